#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class SessionDraft;

// What profile changes need of families reached through no interface of the core.
struct ConversationProfileHooks {
    std::function<QCoro::Task<bool>()> flushOutcomeReviewPersistence;
    std::function<void()> cancelConversationTranscriptLoad;
    std::function<void()> startConversationTranscriptLoad;
    std::function<std::shared_ptr<ConversationTranscriptPersistenceCoordinator>(const QUuid& profileID)> makeLegacyProfileTranscriptPersistence;
    std::function<void()> clearOutcomeWorkspaceState;
    // Removes a deleted profile's own history file; throws the file error.
    std::function<void(const QUuid& profileID)> removeProfileHistory;
};

// The conversation profiles: creating, copying, deleting and saving them, switching the active
// one under the workspace lease, and copying a profile's settings into the published state.
// Every change is written before it is published. Main thread.
class ConversationProfiles {
public:
    static constexpr std::size_t kProfileLimit = 30;
    static constexpr qsizetype kNameLimit = 40;

    ConversationProfiles(ViewModelContext& context, SessionDraft& draft, ConversationProfileHooks hooks);

    std::optional<ConversationProfile> createConversationProfile();
    std::optional<ConversationProfile> duplicateConversationProfile(const QUuid& profileID);
    bool deleteConversationProfile(const QUuid& profileID);
    bool saveConversationProfile(const ConversationProfile& edited, bool showsConfirmation);

    QString displayedConversationProfileName() const;
    bool canEditConversationProfiles() const;
    bool canSwitchConversationProfile() const;
    bool selectConversationProfile(const QUuid& profileID);
    // The caller holds the lease and has set the switching flag; both end here on every way out.
    QCoro::Task<> switchConversationProfile(QUuid targetID, SessionWorkspaceOperationLease lease);
    void applyConversationProfileSettings(const ConversationProfile& profile);
    bool persistConversationProfiles(const std::vector<ConversationProfile>& profiles, const QUuid& activeID);

    QString uniqueConversationProfileName(const QString& proposed) const;

private:
    ViewModelContext& m_context;
    SessionDraft& m_draft;
    ConversationProfileHooks m_hooks;
};

} // namespace ombrelo
