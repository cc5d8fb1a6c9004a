#pragma once

#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Sessions/CalendarMeeting.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include <QDateTime>
#include <chrono>
#include <set>

namespace ombrelo {

// The session configuration draft: the published brief and settings of the next session become
// a draft saved 0.35 s after the last edit, a stored draft comes back into them, and a field can be
// set back to the active profile's value. Main thread.
class SessionDraft final : public SessionDraftPersistence {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{350};

    explicit SessionDraft(ViewModelContext& context) : m_context(context) {}

    SessionConfigurationDraft makeSessionConfigurationDraft(const ConversationProfile& profile, const QDateTime& now) const;
    // True when applied (and, when asked, saved).
    bool applySessionConfigurationDraft(const SessionConfigurationDraft& draft, const ConversationProfile& profile, bool persistsDraft);
    void scheduleSessionConfigurationDraftPersistence() override;
    void persistSessionConfigurationDraft() override;
    std::set<SessionConfigurationField> sessionConfigurationOverriddenFields() const;
    void clearWorkSessionFollowUpItems();
    void clearWorkSessionContinuityContext();
    bool applyCalendarMeetingToSessionDraft(const CalendarMeeting& meeting);
    void restoreSessionConfigurationField(SessionConfigurationField field);

    // Start-up: brings back the draft of the active profile saved by the previous run.
    void restoreSavedDraft(const ConversationProfile& activeProfile);

private:
    // Adds the published languages to the selectable ones while no catalogue says which exist.
    void keepLanguagesSelectable();
    // The stored draft when it holds `draft` but for the time it last changed.
    std::optional<SessionConfigurationDraft> storedDraftIfUnchanged(const SessionConfigurationDraft& draft) const;

    ViewModelContext& m_context;
};

} // namespace ombrelo
