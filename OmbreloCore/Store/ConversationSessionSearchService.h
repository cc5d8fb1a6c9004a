#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"
#include "OmbreloCore/Store/WorkSessionFileService.h"

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Searches every saved session off the caller's thread, on a read-only view of the store of its own:
// it never replays a journal, never writes and takes no lock, so it never waits for the persistence
// coordinator nor holds it up. Cancelling the token stops it within one session load
// (CancellationError). Can be shared freely.
class ConversationSessionSearchService {
public:
    explicit ConversationSessionSearchService(QString rootURL,
                                              std::shared_ptr<WorkSessionFileService> fileService = WorkSessionFileService::standard());

    const QString& rootURL() const noexcept { return m_rootURL; }

    QCoro::Task<ConversationSessionSearchResponse> search(QString query, int limit = ConversationSessionSearchEngine::defaultResultLimit,
                                                          CancellationToken cancellation = CancellationToken());

private:
    QString m_rootURL;
    std::shared_ptr<WorkSessionFileService> m_files;
};

} // namespace ombrelo
