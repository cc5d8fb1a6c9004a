#pragma once

#include "OmbreloApp/Ui/Window/AppSettingsSection.h"
#include "OmbreloApp/Ui/Window/ConversationTranscriptSearchJump.h"
#include "OmbreloApp/Ui/Window/StateCell.h"
#include "OmbreloApp/Ui/Window/UserReportCategory.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

class DefaultsStore;

// The main window's own state: which sheet, dialog and panel is shown, pending jumps, the forms
// of the window's sheets. Surfaces open each other only by setting these cells; each cell has
// its change signal. It lives as long as the window and survives sign-in and sign-out.
class MainWindowState {
public:
    static constexpr const char* kDidChooseInterfaceLanguageKey = "OmbriAI.didChooseInterfaceLanguage";

    // Reads the standard defaults once, for the first-run interface-language sheet.
    explicit MainWindowState(const DefaultsStore& userDefaults);
    ~MainWindowState();
    MainWindowState(const MainWindowState&) = delete;
    MainWindowState& operator=(const MainWindowState&) = delete;

    // Work that comes back to these cells (a jump cleared later, a sheet's submission) awaits and
    // posts through this guard.
    OwnerGuard guard() const { return m_lifetime.guard(); }

    // Window frame.
    StateCell<bool> usesCompactDesktopLayout{false};
    StateCell<bool> isCompactSidebarPresented{false};

    // Launch, update and first-run prompts.
    StateCell<std::optional<QString>> presentedAutomaticOptionalUpdateBuild;
    StateCell<std::optional<QString>> presentedRequiredUpdateBuild;
    StateCell<bool> didEvaluateAutomaticReviewPrompt{false};
    StateCell<bool> isInterfaceLanguageSetupPresented;

    // Feedback and review sheet.
    StateCell<bool> isUserReportPresented{false};
    StateCell<bool> userReportWasAutoPresented{false};
    StateCell<UserReportCategory> userReportCategory{UserReportCategory::general};
    StateCell<int> userReportRating{5};
    StateCell<bool> userReportPublicReviewConsent{true};
    StateCell<QString> userReportPublicReviewerName;
    StateCell<QString> userReportSubject;
    StateCell<QString> userReportMessage;
    StateCell<bool> isSubmittingUserReport{false};
    StateCell<std::optional<QString>> userReportSubmissionMessage;

    // Confirmation dialogs.
    StateCell<bool> isFreshOutcomeConfirmationPresented{false};
    StateCell<bool> isReplacementProfilePickerPresented{false};

    // Sheets.
    StateCell<bool> isSummaryPresented{false};
    StateCell<bool> isSessionDetailsPresented{false};
    StateCell<bool> isCalendarMeetingPickerPresented{false};
    StateCell<bool> isConversationSessionSearchPresented{false};
    StateCell<bool> isOpeningConversationSessionSearchResult{false}; // the search sheet's open lock
    StateCell<std::optional<ConversationSessionSearchResult>> pendingConversationSessionSearchResult;
    StateCell<std::optional<ConversationTranscriptEntry>> selectedOutcomeEvidenceEntry;
    StateCell<std::optional<WorkItemIndexEntry>> followUpWorkItem;
    StateCell<bool> isCreatingFollowUpDraft{false};
    StateCell<bool> isSettingsPresented{false};
    StateCell<AppSettingsSection> selectedSettingsSection{AppSettingsSection::audio};
    StateCell<bool> includesConversationSessionsInExport{false};
    StateCell<bool> encryptsPortableExport{false};
    StateCell<bool> isProfilesPresented{false};
    StateCell<bool> isAccountPresented{false};

    // Conversation workspace.
    StateCell<bool> isWorkInboxSelected{false};
    StateCell<std::optional<QUuid>> workInboxSessionFilterID;
    StateCell<std::optional<ConversationTranscriptSearchJump>> conversationTranscriptSearchJump;
    StateCell<std::optional<QUuid>> conversationSessionNoteSearchJump;
    StateCell<bool> isQuickNotePresented{false};
    StateCell<QString> quickNoteText;
    StateCell<bool> isClearConversationConfirmationPresented{false};

    // Session navigator and sidebar.
    StateCell<std::optional<ConversationSessionIndexEntry>> sessionPendingDeletion;
    StateCell<std::optional<ConversationSessionIndexEntry>> sessionPendingRename;
    StateCell<QString> sessionRenameText;
    StateCell<bool> isConversationProfileDropdownPresented{false};
    StateCell<QString> conversationProfileFilterQuery;
    StateCell<bool> isConversationProfileFilterFocused{false};
    StateCell<bool> isConversationModeDescriptionHovered{false};
    StateCell<bool> isReplySuggestionDescriptionHovered{false};

private:
    OwnerLifetime m_lifetime;
};

} // namespace ombrelo
