/*
 * Searches either all sessions through the store or the current session through a snapshot scanned
 * on the worker pool, and opens the result picked. The current session is the selected one or,
 * without a selection, the live one; the search and the opening checks follow that same order.
 * Opening goes through the callback given to the constructor, and success is judged by the
 * selection it leaves behind.
 */
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"

#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

SessionSearch::SessionSearch(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store, OpenSession openConversationSession)
    : m_context(context), m_store(std::move(store)), m_open(std::move(openConversationSession)) {}

// Keep this order in step with searchConversationSessions, or the ID given here could belong to a
// session other than the one searched.
std::optional<QUuid> SessionSearch::currentConversationSessionSearchID() const {
    const ViewModelState& s = m_context.state;
    if (s.library.selectedConversationSession()) return s.library.selectedConversationSession()->id;
    if (s.live.runtimeConversationSession) return s.live.runtimeConversationSession->id;
    return std::nullopt;
}

QCoro::Task<ConversationSessionSearchResponse> SessionSearch::searchConversationSessions(QString query, ConversationSessionSearchScope scope,
                                                                                         CancellationToken cancellation) {
    if (scope == ConversationSessionSearchScope::allSessions) {
        const std::shared_ptr<WorkSessionStore> store = m_store;
        QCoro::Task<ConversationSessionSearchResponse> searching = store->search(std::move(query), kResultLimit, std::move(cancellation));
        co_return co_await std::move(searching);
    }

    const ViewModelState& s = m_context.state;
    std::optional<ConversationSessionRecord> record = s.library.selectedConversationSession();
    if (!record) record = s.live.runtimeConversationSession;
    // With neither a selected nor a live session the answer is an empty response, not an error.
    if (!record) co_return ConversationSessionSearchResponse::empty();
    // What is shown now, live entries not yet written included; later changes do not reach it.
    auto snapshot = std::make_shared<const ConversationWorkSessionSnapshot>(*record, s.transcript.conversationTranscript(),
                                                                            s.library.conversationSessionMarkers(),
                                                                            s.library.conversationSessionArtifacts(), std::vector<WorkItem>{},
                                                                            std::vector<OutcomeReviewRecord>{});
    // QPromise cannot be copied; the shared pointer lets the lambda that holds it be copied and
    // keeps it alive until the worker has finished.
    auto promise = std::make_shared<QPromise<ConversationSessionSearchResponse>>();
    promise->start();
    QFuture<ConversationSessionSearchResponse> future = promise->future();
    // The lambda holds the snapshot, query and token itself and reads nothing of the view model,
    // so the state can change while the search runs.
    workerPool().start(
        [promise, snapshot, query, cancellation] {
            promise->addResult(ConversationSessionSearchEngine::search(*snapshot, query, kResultLimit, cancellation));
            promise->finish();
        },
        QThread::HighPriority);
    co_return co_await future;
}

// The current session can be opened even during a call, since there is nothing to switch. A
// different one needs the call, routing, profile switch, workspace operation and archive loading
// all to be at rest.
bool SessionSearch::canOpenConversationSessionSearchResult(const ConversationSessionSearchResult& result) const {
    if (std::optional(result.sessionID) == currentConversationSessionSearchID()) return true;
    const ViewModelState& s = m_context.state;
    if (s.live.isRunning() || s.routing.isBusy() || s.profiles.isConversationProfileSwitching()) return false;
    if (!s.library.sessionWorkspaceOperationGate.isIdle()) return false;
    return !s.library.isConversationSessionArchiveLoading();
}

QCoro::Task<bool> SessionSearch::openConversationSessionSearchResult(ConversationSessionSearchResult result) {
    // Tested again here, because the state may have changed since the result was offered.
    if (!canOpenConversationSessionSearchResult(result)) co_return false;
    if (std::optional(result.sessionID) == currentConversationSessionSearchID()) co_return true;
    const OwnerGuard guard = m_context.guard;
    if (m_open) {
        QCoro::Task<> opening = m_open(result.sessionID);
        co_await guard(std::move(opening));
    }
    // The callback returns no value, so the selection tells whether the session was opened.
    // Without a callback the selection stays as it was and the answer is false.
    const std::optional<ConversationSessionRecord>& selected = m_context.state.library.selectedConversationSession();
    co_return selected && selected->id == result.sessionID;
}

} // namespace ombrelo
