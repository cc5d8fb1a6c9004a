/*
 * Turns a review input into plain view structs for the header, group headings, summary card and
 * finish bar, with localized texts, colour roles and flags for what is shown or enabled. The
 * functions keep no state and work from their arguments, so a widget can call them again after
 * every input change. Texts are mostly filled in even for parts that are hidden, and the flags
 * decide what appears. Finishing needs a current transcript and no open items; exporting needs a
 * completed review that is still current, and saving blocks both.
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo {

// The switch has no default, so a compiler can warn when a section is added without a title. The
// empty string after it covers a value outside the enum.
QString outcomeSectionTitle(OutcomeTemplateSection section, const InterfaceLanguageManager& language) {
    switch (section) {
    case OutcomeTemplateSection::summary: return language.localized(QStringLiteral("Summary"));
    case OutcomeTemplateSection::decisions: return language.localized(QStringLiteral("Decisions"));
    case OutcomeTemplateSection::actions: return language.localized(QStringLiteral("Actions"));
    case OutcomeTemplateSection::openQuestions: return language.localized(QStringLiteral("Open questions"));
    case OutcomeTemplateSection::risks: return language.localized(QStringLiteral("Risks"));
    }
    return {};
}

OutcomeReviewHeaderView presentOutcomeReviewHeader(const OutcomeReviewInput& input, const InterfaceLanguageManager& language) {
    OutcomeReviewHeaderView view;
    view.title = language.localized(QStringLiteral("Work result"));
    if (input.isCurrent) {
        view.statusText = language.localized(QStringLiteral("Current transcript"));
        view.statusSymbol = QStringLiteral("check-seal-filled");
        view.statusTint = ReviewTint::green;
    } else {
        view.statusText = language.localized(QStringLiteral("Earlier transcript"));
        view.statusSymbol = QStringLiteral("document-open-recent");
        view.statusTint = ReviewTint::orange;
    }
    view.guidance = language.localized(QStringLiteral("Confirm what is correct, fix exceptions, then finish the review."));
    const bool completed = input.review.status == OutcomeReviewStatus::completed;
    // Undo and export follow each other: undo is offered until the review is completed, and the
    // menu is enabled only from then on.
    view.showsUndo = !completed;
    view.undo.title = language.localized(QStringLiteral("Undo"));
    view.undo.symbol = QStringLiteral("edit-undo");
    view.undo.isEnabled = !input.isSaving && input.canUndo;

    view.menuTitle = language.localized(QStringLiteral("Export/Share"));
    view.isMenuEnabled = completed && !input.isSaving && input.isCurrent;
    // The transcript is checked before completion because finishing would not help an outdated
    // result. A completed review of an earlier transcript therefore asks for a new result, not for
    // finishing the review.
    if (!input.isCurrent) view.menuHelp = language.localized(QStringLiteral("Create and review a result for the current transcript before sharing."));
    else if (!completed) view.menuHelp = language.localized(QStringLiteral("Finish the review before copying or exporting this result."));
    else view.menuHelp = language.localized(QStringLiteral("Copy or export the reviewed result."));

    using Kind = OutcomeReviewMenuEntry::Kind;
    const auto& enabled = input.enabledDestinations;
    // One destination, copy, brings two entries: the whole result and the section submenu. Entries
    // depend only on the enabled destinations, so they are listed even while the menu is disabled.
    if (enabled.contains(OutcomeTemplateDestination::copy)) {
        view.menuEntries.push_back({Kind::copyResult, language.localized(QStringLiteral("Copy result")), QStringLiteral("edit-copy"), {}});
        OutcomeReviewMenuEntry sections{Kind::copySection, language.localized(QStringLiteral("Copy section")), {}, {}};
        // The submenu takes its sections, and their order, from what is available for this outcome
        // and review, not from the full enum.
        for (const OutcomeTemplateSection section : availableOutcomeSections(input.outcome, input.review))
            sections.sections.emplace_back(section, outcomeSectionTitle(section, language));
        view.menuEntries.push_back(std::move(sections));
    }
    if (enabled.contains(OutcomeTemplateDestination::markdown))
        view.menuEntries.push_back({Kind::markdown, language.localized(QStringLiteral("Markdown\u2026")), QStringLiteral("format-text-rich"), {}});
    if (enabled.contains(OutcomeTemplateDestination::actionCSV))
        view.menuEntries.push_back({Kind::actionsCSV, language.localized(QStringLiteral("Actions CSV\u2026")), QStringLiteral("x-office-spreadsheet"), {}});
    if (enabled.contains(OutcomeTemplateDestination::calendar))
        view.menuEntries.push_back({Kind::calendar, language.localized(QStringLiteral("Calendar events\u2026")), QStringLiteral("x-office-calendar"), {}});
    if (enabled.contains(OutcomeTemplateDestination::email))
        view.menuEntries.push_back({Kind::email, language.localized(QStringLiteral("Email draft\u2026")), QStringLiteral("mail-unread"), {}});
    return view;
}

OutcomeReviewGroupViews presentOutcomeReviewGroups(const OutcomeReviewGroups& groups, const InterfaceLanguageManager& language) {
    // The format expects a 64-bit signed number, hence the cast from size_t.
    const auto count = [&language](std::size_t n) {
        return language.localizedFormat(QStringLiteral("%lld"), {static_cast<qint64>(n)});
    };
    // The initializers are positional and must stay in the order attention, regular, resolved. All
    // three have the same type, so swapping two would still compile and put the headings over the
    // wrong groups.
    return {
        {language.localized(QStringLiteral("Needs attention")), QStringLiteral("dialog-warning"), ReviewTint::orange,
         count(groups.attentionItems.size())},
        {language.localized(QStringLiteral("Clear items")), QStringLiteral("check-circle"), ReviewTint::accent,
         count(groups.regularItems.size())},
        {language.localized(QStringLiteral("Reviewed")), QStringLiteral("check-seal"), ReviewTint::green,
         count(groups.resolvedItems.size())},
    };
}

QString summaryEditorStartText(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review) {
    const OutcomeSummaryReview& summary = review.summaryReview;
    // The edited text counts only while the resolution is still edited. If the summary was edited
    // and later dismissed, the editor starts from the original summary even when the record still
    // holds the edited text. A missing or empty edit also falls back to the original.
    if (summary.resolution == OutcomeItemReviewResolution::edited && summary.editedText && !summary.editedText->isEmpty())
        return *summary.editedText;
    return outcome.summary;
}

// The badge shows the stored resolution, while the editor flag and text are the widget's own
// state. Opening the editor therefore changes the content but leaves the badge as it was until a
// new review comes in.
OutcomeSummaryCardView presentOutcomeSummaryCard(const OutcomeReviewInput& input, bool isEditingSummary, const QString& editedSummary,
                                                 const InterfaceLanguageManager& language) {
    OutcomeSummaryCardView view;
    view.heading = language.localized(QStringLiteral("Summary"));
    const OutcomeItemReviewResolution resolution = input.review.summaryReview.resolution;
    switch (resolution) {
    case OutcomeItemReviewResolution::needsReview:
        view.badgeText = language.localized(QStringLiteral("Needs review"));
        view.badgeSymbol = QStringLiteral("circle-dashed");
        view.badgeTint = ReviewTint::orange;
        break;
    case OutcomeItemReviewResolution::confirmed:
        view.badgeText = language.localized(QStringLiteral("Confirmed"));
        view.badgeSymbol = QStringLiteral("emblem-default");
        view.badgeTint = ReviewTint::green;
        break;
    case OutcomeItemReviewResolution::edited:
        view.badgeText = language.localized(QStringLiteral("Edited"));
        view.badgeSymbol = QStringLiteral("edit-circle-filled");
        view.badgeTint = ReviewTint::blue;
        break;
    case OutcomeItemReviewResolution::dismissed:
        view.badgeText = language.localized(QStringLiteral("Excluded"));
        view.badgeSymbol = QStringLiteral("minus-circle-filled");
        view.badgeTint = ReviewTint::secondary;
        break;
    }
    // Editing is tested first, so a dismissed summary can be opened in the editor instead of
    // staying on the excluded notice.
    if (isEditingSummary) view.content = OutcomeSummaryCardView::Content::editor;
    else if (resolution == OutcomeItemReviewResolution::dismissed) view.content = OutcomeSummaryCardView::Content::excluded;
    else view.content = OutcomeSummaryCardView::Content::text;
    view.text = reviewedOutcomeSummaryText(input.outcome, input.review);
    view.excludedText = language.localized(QStringLiteral("Excluded from the reviewed result"));
    view.editorTitle = language.localized(QStringLiteral("Reviewed summary"));

    // The buttons belong to a review in progress; in any other status the card is read-only.
    view.showsButtons = input.review.status == OutcomeReviewStatus::inProgress;
    view.cancel.title = language.localized(QStringLiteral("Cancel"));
    view.saveEdit.title = language.localized(QStringLiteral("Save edit"));
    view.saveEdit.accessibleName = language.localized(QStringLiteral("Save summary edit"));
    // Whitespace alone cannot be saved: "  " disables the button, while " Done " enables it. Only
    // the check trims; the typed text is not altered here.
    view.saveEdit.isEnabled = !editedSummary.trimmed().isEmpty();
    // A confirmed summary has no need of this button. It is offered while the summary needs
    // review, and to go back from an edit or an exclusion.
    view.showsUseOriginal = resolution != OutcomeItemReviewResolution::confirmed;
    view.useOriginal.title = language.localized(QStringLiteral("Use original summary"));
    view.edit.title = language.localized(QStringLiteral("Edit"));
    view.edit.accessibleName = language.localized(QStringLiteral("Edit summary"));
    view.exclude.title = language.localized(QStringLiteral("Exclude"));
    view.exclude.accessibleName = language.localized(QStringLiteral("Exclude summary"));
    return view;
}

// The open count comes from the review record and the batch size from the groups, so both
// arguments must describe the same outcome and review or the bar contradicts itself.
OutcomeFinishBarView presentOutcomeFinishBar(const OutcomeReviewInput& input, const OutcomeReviewGroups& groups,
                                             const InterfaceLanguageManager& language) {
    OutcomeFinishBarView view;
    const bool completed = input.review.status == OutcomeReviewStatus::completed;
    // The row and the finished label are opposites: exactly one of them is shown.
    view.showsRow = !completed;
    view.showsProgress = input.isSaving;
    // The count is taken against the outcome, and zero has its own sentence. With 3 open items the
    // plural form is used and finishing stays disabled.
    const qint64 open = input.review.unresolvedItemCount(input.outcome);
    view.statusText = open == 0 ? language.localized(QStringLiteral("All items have been reviewed."))
                                : language.localizedCount(open, QStringLiteral("%lld item still needs a decision."),
                                                          QStringLiteral("%lld items still need a decision."));
    // The batch button is hidden when there are no clear items, so its title with a zero count is
    // never displayed.
    view.showsBatch = !groups.regularItems.empty();
    view.batch.title = language.localizedCount(static_cast<qint64>(groups.regularItems.size()), QStringLiteral("Confirm %lld clear item"),
                                               QStringLiteral("Confirm %lld clear items"));
    view.batch.isEnabled = !input.isSaving;
    view.finish.title = language.localized(QStringLiteral("Finish review"));
    // All three conditions must hold. With no open items but an earlier transcript, the status
    // says everything has been reviewed while the button stays disabled; the transcript note below
    // gives the reason.
    view.finish.isEnabled = !input.isSaving && open == 0 && input.isCurrent;
    view.showsFinishedLabel = completed;
    view.finishedText = language.localized(QStringLiteral("Review finished. Confirmed actions are available in Work Inbox."));
    view.showsTranscriptNote = !input.isCurrent;
    view.transcriptNote = language.localized(QStringLiteral("The transcript changed. Create a current result before finishing this review."));
    return view;
}

} // namespace ombrelo
