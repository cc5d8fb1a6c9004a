#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionList.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <QDateTime>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class ConversationSessionSearchService;
class ConversationWorkSessionPersistenceCoordinator;

// The saved-session store, as the live engine uses it.
class LiveSessionStore {
public:
    virtual ~LiveSessionStore() = default;
    // The session's transcript file; touches nothing.
    virtual QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const = 0;
    virtual QCoro::Task<> createSession(ConversationSessionRecord record) = 0;
    virtual QCoro::Task<> updateSession(ConversationSessionRecord record) = 0;
    virtual QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) = 0;
    virtual QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid> profileID) = 0;
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() = 0;
};

// What the view model's families call of the saved-session store and its search: every call runs
// on the store's queue (or the search's own task) and throws the store's error. The live engine's
// calls are a part of it. The program's is CoordinatorWorkSessionStore over the view model's one
// coordinator and one search service; tests script it.
class WorkSessionStore : public LiveSessionStore {
public:
    virtual QCoro::Task<> recoverInterruptedSessions() = 0;
    virtual QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) = 0;
    // The listing as the index file holds it, open-item counts as last written; a store without
    // such a file answers with loadIndex.
    virtual QCoro::Task<ConversationSessionList> loadListedIndex() { co_return co_await loadIndex(); }
    virtual QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) = 0;
    virtual QCoro::Task<> saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record) = 0;
    // Rewrites the session's outcome-review file.
    virtual QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) = 0;
    // Replaces the session's saved outputs with this list, then refreshes its index line.
    virtual QCoro::Task<> saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record) = 0;
    // Every saved session, off the main thread; a cancelled token ends it with CancellationError.
    virtual QCoro::Task<ConversationSessionSearchResponse> search(QString query, int limit, CancellationToken cancellation) = 0;
};

// The store of the program: the persistence coordinator and the search service of the view model.
class CoordinatorWorkSessionStore final : public WorkSessionStore {
public:
    CoordinatorWorkSessionStore(std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                                std::shared_ptr<ConversationSessionSearchService> search);

    QCoro::Task<> recoverInterruptedSessions() override;
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override;
    QCoro::Task<ConversationSessionList> loadListedIndex() override;
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid> profileID) override;
    QCoro::Task<> createSession(ConversationSessionRecord record) override;
    QCoro::Task<> updateSession(ConversationSessionRecord record) override;
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override;
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) override;
    QCoro::Task<> saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record) override;
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override;
    QCoro::Task<> saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record) override;
    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const override;
    QCoro::Task<ConversationSessionSearchResponse> search(QString query, int limit, CancellationToken cancellation) override;

private:
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> m_persistence;
    std::shared_ptr<ConversationSessionSearchService> m_search;
};

} // namespace ombrelo
