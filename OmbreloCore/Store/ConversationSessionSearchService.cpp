/*
 * Runs a search of the saved sessions on a worker pool thread and returns its answer through a
 * promise that the calling coroutine awaits. The job copies the root path, the file service and
 * the token, and builds its own read-only storage, so it uses nothing of the service object once
 * queued.
 */
#include "OmbreloCore/Store/ConversationSessionSearchService.h"

#include "OmbreloCore/Foundation/AwaitedResult.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

ConversationSessionSearchService::ConversationSessionSearchService(QString rootURL, std::shared_ptr<WorkSessionFileService> fileService)
    : m_rootURL(std::move(rootURL)), m_files(std::move(fileService)) {}

QCoro::Task<ConversationSessionSearchResponse> ConversationSessionSearchService::search(QString query, int limit, CancellationToken cancellation) {
    auto promise = std::make_shared<QPromise<ConversationSessionSearchResponse>>();
    QFuture<ConversationSessionSearchResponse> future = promise->future();
    promise->start();
    workerPool().start([promise, root = m_rootURL, files = m_files, query = std::move(query), limit, cancellation] {
        try {
            ConversationWorkSessionStorage view(root, files, nullptr, ConversationWorkSessionStorage::Access::readOnly);
            promise->addResult(view.searchSessions(query, limit, ConversationSessionSearchEngine::defaultPerSessionResultLimit, cancellation));
        } catch (...) {
            // Failures, cancellation among them, travel to the awaiting caller this way. Both
            // paths then reach finish().
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await awaitedResult(std::move(future));
}

} // namespace ombrelo
