/*
 * Builds the strings of the saved-outputs sheet from a snapshot, without touching widgets or the
 * view model. Equal input in the same language gives an equal view, which lets the sheet compare
 * two views and skip a redraw.
 */
#include "OmbreloApp/Ui/Sheets/SavedOutputsPresenter.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Ui/Sheets/SavedOutputMarkdown.h"

namespace ombrelo {

QString savedOutputMenuTitle(ConversationSessionOutputType type, bool matchesCurrentTranscript,
                             const std::function<QString(const QString&)>& localized) {
    const QString name = interfaceDisplayName(type);
    return matchesCurrentTranscript ? name : name + QStringLiteral(" \u00B7 ") + localized(QStringLiteral("Earlier"));
}

namespace SavedOutputsPresenter {

SavedOutputsView present(const SavedOutputsSnapshot& snapshot, const std::function<QString(const QString&)>& localized) {
    SavedOutputsView view;
    view.title = localized(QStringLiteral("Saved generated output"));
    view.subtitle = localized(QStringLiteral("A read-only generation snapshot kept with this Session."));
    view.notice = localized(
        QStringLiteral("This snapshot may predate review. Use the reviewed Work result for copy, export, calendar, or email actions."));
    // Left unset for an empty list, which is what the sheet goes by when it hides the menu button.
    if (!snapshot.completedOutputs.empty()) view.menuTitle = localized(QStringLiteral("Saved outputs"));
    for (const SavedOutputsSnapshot::Output& output : snapshot.completedOutputs)
        view.menu.push_back({output.id, savedOutputMenuTitle(output.type, output.matchesCurrentTranscript, localized)});
    // A summary that exists but is empty still gives rich text; the empty state needs the summary
    // to be missing.
    if (snapshot.conversationSummary) view.richText = SavedOutputMarkdown::toRichText(*snapshot.conversationSummary);
    // Filled in either case, so the sheet can set these labels whichever page it shows.
    view.emptyTitle = localized(QStringLiteral("No output yet"));
    view.emptyDescription = localized(QStringLiteral("Create a Work result from the completed Session first."));
    return view;
}

} // namespace SavedOutputsPresenter

} // namespace ombrelo
