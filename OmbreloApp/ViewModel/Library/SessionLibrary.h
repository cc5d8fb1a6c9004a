#pragma once

#include "OmbreloApp/ViewModel/SessionLibraryFamily.h"
#include "OmbreloApp/ViewModel/FamilyStores.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <QPromise>
#include <QSet>
#include <functional>
#include <memory>

namespace ombrelo {

// What the library needs of families that are reached through no interface of the core yet.
// Each left empty does what it does while no outcome is shown and no reminder is scheduled.
struct SessionLibraryHooks {
    std::function<QCoro::Task<bool>()> flushOutcomeReviewPersistence;
    std::function<void()> clearOutcomeWorkspaceState;
    std::function<void()> cancelConversationTranscriptLoad;
    std::function<QCoro::Task<>(std::vector<QUuid>)> cancelReminders;
    std::function<void()> clearWorkSessionContinuityContext;
    // The writer of the active profile's history, which the transcript uses while no session is selected.
    std::function<std::shared_ptr<ConversationTranscriptPersistenceCoordinator>(const QUuid& profileID)> makeProfileTranscriptPersistence;
    // The session draft's resolver; left empty, a new session keeps the fields as they are.
    std::function<bool(const SessionConfigurationDraft&, const ConversationProfile&, bool persistsDraft)> applySessionConfigurationDraft;
    std::function<bool()> canEditConversationProfiles;
    // Switches under the given lease, releases it and clears the switching flag on every way out.
    std::function<QCoro::Task<>(QUuid profileID, SessionWorkspaceOperationLease lease)> switchConversationProfile;
    // The writer of a saved session's transcript file.
    std::function<std::shared_ptr<ConversationTranscriptPersistenceCoordinator>(const ConversationSessionRecord&)> makeSessionTranscriptPersistence;
    // Shows the opened session's outcome, review and work items.
    std::function<void(const ConversationWorkSessionSnapshot&, const std::optional<QUuid>& preferredOutcomeID)> applyOutcomeWorkspaceState;
    std::function<void()> normalizeAndSaveConversationContextNote;
    // Starts the live session when none runs (it continues the selected one), stops it otherwise.
    std::function<QCoro::Task<>()> toggle;
};

// The saved-session library: its start-up load, its order, its guard, rename and delete. Main thread.
class SessionLibrary final : public SessionLibraryFamily {
public:
    SessionLibrary(ViewModelContext& context, std::shared_ptr<SessionLibraryStore> store, SessionLibraryHooks hooks = {});

    void startConversationSessionArchiveLoad() override;
    void holdInboxLoad() override;
    void releaseInboxLoad() override;
    bool canMutateConversationSessionLibrary() const;

    QCoro::Task<bool> renameConversationSession(ConversationSessionIndexEntry entry, QString title);
    void deleteConversationSession(const ConversationSessionIndexEntry& entry);

    // Answers whether the workspace now waits for a new session (false when refused).
    QCoro::Task<bool> prepareNewConversationSession();
    QCoro::Task<bool> prepareFollowUpConversationSession(WorkItemIndexEntry entry, bool includesItemContext);

    // Opening a listed session and continuing it under another profile.
    void selectConversationSession(const QUuid& id);
    QCoro::Task<> openConversationSession(QUuid id, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace);
    QCoro::Task<> resumeSelectedConversationSession(QUuid replacementProfileID);
    bool canResumeSelectedConversationSession() const;
    bool selectedConversationSessionNeedsReplacementProfile() const;
    std::optional<QString> selectedConversationSessionMissingProfileName() const;

    // Replaces the row of the same session (or adds it) and keeps library order.
    void upsertConversationSessionIndex(const ConversationSessionIndexEntry& entry);

private:
    QCoro::Task<> loadArchive();
    void applyConversationSessionReviewConfiguration(const ConversationSessionRecord& record);
    QCoro::Task<> deleteSession(ConversationSessionIndexEntry entry);
    void clearDeletedSelection();
    void clearSelectedWorkspace();
    void clearWorkSessionContinuityContext();
    void rebindTranscriptToActiveProfile();
    QString describe(const std::exception& error) const;

    ViewModelContext& m_context;
    std::shared_ptr<SessionLibraryStore> m_store;
    SessionLibraryHooks m_hooks;
    std::shared_ptr<QPromise<void>> m_inboxHold;
};

} // namespace ombrelo
