/*
 * Passes session operations on to the persistence coordinator, and searches to the search service,
 * adding no rules of its own. Every coroutine here follows one pattern: copy the shared pointer
 * into a local, start the call as a named task, then await that task. The local keeps the service
 * alive until the call has ended, even if this store is destroyed meanwhile. Results and
 * exceptions reach the caller through the await as they are.
 */
#include "OmbreloApp/ViewModel/WorkSessionStore.h"

#include "OmbreloCore/Store/ConversationSessionSearchService.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

namespace ombrelo {

// Each awaited call is a named task first (GCC 12 destroys temporaries of an awaited expression wrongly).

CoordinatorWorkSessionStore::CoordinatorWorkSessionStore(std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                                                         std::shared_ptr<ConversationSessionSearchService> search)
    : m_persistence(std::move(persistence)), m_search(std::move(search)) {}

// After the first suspension the body must not touch m_persistence, as the store may be gone by
// then; the local copy lives in the coroutine frame. The same holds for the methods below.
QCoro::Task<> CoordinatorWorkSessionStore::recoverInterruptedSessions() {
    const auto persistence = m_persistence;
    QCoro::Task<> recovering = persistence->recoverInterruptedSessions();
    co_await std::move(recovering);
}

// The profile is taken by value because a reference could dangle once the caller goes on while
// this coroutine is suspended. The frame owns it and moves it into the call.
QCoro::Task<> CoordinatorWorkSessionStore::migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) {
    const auto persistence = m_persistence;
    QCoro::Task<> migrating = persistence->migrateLegacyProfileHistoryIfNeeded(std::move(profile));
    co_await std::move(migrating);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorWorkSessionStore::loadIndex() {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = persistence->loadIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<ConversationSessionList> CoordinatorWorkSessionStore::loadListedIndex() {
    const auto persistence = m_persistence;
    QCoro::Task<ConversationSessionList> loading = persistence->loadListedIndex();
    co_return co_await std::move(loading);
}

// An absent profileID is passed on as nullopt, so how a session is found without its profile is
// decided by the coordinator, not here.
QCoro::Task<ConversationWorkSessionSnapshot> CoordinatorWorkSessionStore::loadSession(QUuid sessionID, std::optional<QUuid> profileID) {
    const auto persistence = m_persistence;
    QCoro::Task<ConversationWorkSessionSnapshot> loading = persistence->loadSession(sessionID, profileID);
    co_return co_await std::move(loading);
}

QCoro::Task<> CoordinatorWorkSessionStore::createSession(ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<> creating = persistence->createSession(std::move(record));
    co_await std::move(creating);
}

QCoro::Task<> CoordinatorWorkSessionStore::updateSession(ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<> updating = persistence->updateSession(std::move(record));
    co_await std::move(updating);
}

// Returns the record the coordinator hands back, so a caller can take over that one instead of
// patching its own copy.
QCoro::Task<ConversationSessionRecord> CoordinatorWorkSessionStore::renameSession(QUuid profileID, QUuid sessionID, QString title,
                                                                                  QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<ConversationSessionRecord> renaming = persistence->renameSession(profileID, sessionID, std::move(title), std::move(updatedAt));
    co_return co_await std::move(renaming);
}

// The session id comes first here, while renameSession and transcriptFileURL take the profile id
// first. Both are QUuid, so swapped arguments would still compile.
QCoro::Task<> CoordinatorWorkSessionStore::deleteSession(QUuid sessionID, QUuid profileID) {
    const auto persistence = m_persistence;
    QCoro::Task<> deleting = persistence->deleteSession(sessionID, profileID);
    co_await std::move(deleting);
}

// Takes the session record along with the list, as the two saves below do; both are moved into the
// call, so neither may be read after that line.
QCoro::Task<> CoordinatorWorkSessionStore::saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<> saving = persistence->saveMarkers(std::move(markers), std::move(record));
    co_await std::move(saving);
}

QCoro::Task<> CoordinatorWorkSessionStore::saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<> saving = persistence->saveOutcomeReviews(std::move(reviews), std::move(record));
    co_await std::move(saving);
}

QCoro::Task<> CoordinatorWorkSessionStore::saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<> saving = persistence->saveArtifacts(std::move(artifacts), std::move(record));
    co_await std::move(saving);
}

// Not a coroutine: it answers at once and never suspends, so the member can be used directly
// without a local copy.
QString CoordinatorWorkSessionStore::transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const {
    return m_persistence->transcriptFileURL(profileID, sessionID);
}

// The one operation that goes to m_search, so the local copy holds that service instead. The limit
// is passed on unchecked, zero and negative values included, and the cancellation token goes with
// the call, which leaves stopping early to the service.
QCoro::Task<ConversationSessionSearchResponse> CoordinatorWorkSessionStore::search(QString query, int limit, CancellationToken cancellation) {
    const auto service = m_search;
    QCoro::Task<ConversationSessionSearchResponse> searching = service->search(std::move(query), limit, std::move(cancellation));
    co_return co_await std::move(searching);
}

} // namespace ombrelo
