#pragma once

#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloCore/Sessions/CalendarMeeting.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class TranslatorViewModel;

// The view-model operations the window's dialogs and sheets call, in one place: each is bound to
// the view model's member where the view model has it. One left empty is an operation whose
// family is not built yet; the control that would call it does nothing.
struct WindowOperations {
    std::function<QCoro::Task<>(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID)> summarizeConversation;
    std::function<void()> schedulePendingLocalReminderOffer;
    std::function<void()> dismissLocalReminderOffer;
    std::function<QCoro::Task<>(QUuid replacementProfileID)> resumeSelectedConversationSession;
    std::function<std::optional<QString>()> selectedConversationSessionMissingProfileName;
    std::function<bool(const CalendarMeeting&)> applyCalendarMeetingToSessionDraft;
    std::function<QCoro::Task<bool>(WorkItemIndexEntry, bool includesItemContext)> prepareFollowUpConversationSession;
    std::function<QCoro::Task<bool>(ConversationSessionSearchResult)> openConversationSessionSearchResult;
    std::function<void(QUuid artifactID)> showConversationSessionArtifact;
    std::function<std::vector<ConversationSessionArtifact>()> completedConversationSessionArtifacts;
    std::function<bool(const ConversationSessionArtifact&)> artifactMatchesSelectedConversationTranscript;
    // The settings page's export (true: the file was written) and import (the preferences to apply).
    std::function<QCoro::Task<bool>(QString interfaceLanguage, bool includeConversationSessions, bool encryptWithPassword,
                                    std::optional<OutcomeTemplateLibrary> outcomeTemplates)>
        exportAppConfiguration;
    std::function<QCoro::Task<std::optional<ImportedAppConfigurationPreferences>>(OutcomeTemplateLibrary currentOutcomeTemplates)> importAppConfiguration;

    // The program's: bound to the given view model, which must outlive the operations.
    static WindowOperations forViewModel(TranslatorViewModel& viewModel);
};

} // namespace ombrelo
