#pragma once

#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

struct ConversationSessionArtifact;

// What the saved-outputs sheet reads of the view model.
struct SavedOutputsSnapshot {
    struct Output {
        QUuid id;
        ConversationSessionOutputType type = ConversationSessionOutputType::conciseSummary;
        bool matchesCurrentTranscript = true;
    };
    std::optional<QString> conversationSummary;
    std::vector<Output> completedOutputs; // in stored order
};

struct SavedOutputsView {
    struct MenuEntry {
        QUuid id;
        QString title;
        friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
    };
    QString title;
    QString subtitle;
    QString notice;
    std::optional<QString> menuTitle; // the "Saved outputs" menu, only with completed outputs
    std::vector<MenuEntry> menu;
    std::optional<QString> richText; // the output, or the empty state below
    QString emptyTitle;
    QString emptyDescription;
    friend bool operator==(const SavedOutputsView&, const SavedOutputsView&) = default;
};

// A saved output's label in menus: its type's name, and " · Earlier" when it was made from an
// earlier state of the selected session's transcript.
QString savedOutputMenuTitle(ConversationSessionOutputType type, bool matchesCurrentTranscript,
                             const std::function<QString(const QString&)>& localized);

namespace SavedOutputsPresenter {
SavedOutputsView present(const SavedOutputsSnapshot& snapshot, const std::function<QString(const QString&)>& localized);
} // namespace SavedOutputsPresenter

} // namespace ombrelo
