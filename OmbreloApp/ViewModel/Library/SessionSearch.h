#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class WorkSessionStore;

// Search over the saved sessions for the search sheet: which session "This session" means, the
// search itself (never on the main thread) and opening a result. Main thread.
class SessionSearch {
public:
    static constexpr int kResultLimit = 120;
    using OpenSession = std::function<QCoro::Task<>(QUuid sessionID)>;

    SessionSearch(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store, OpenSession openConversationSession);

    std::optional<QUuid> currentConversationSessionSearchID() const;
    bool hasSearchableConversationSession() const { return currentConversationSessionSearchID().has_value(); }
    // Throws the store's error for all sessions; a cancelled token cancels the search.
    QCoro::Task<ConversationSessionSearchResponse> searchConversationSessions(QString query, ConversationSessionSearchScope scope,
                                                                              CancellationToken cancellation = CancellationToken());
    bool canOpenConversationSessionSearchResult(const ConversationSessionSearchResult& result) const;
    QCoro::Task<bool> openConversationSessionSearchResult(ConversationSessionSearchResult result);

private:
    ViewModelContext& m_context;
    std::shared_ptr<WorkSessionStore> m_store;
    OpenSession m_open;
};

} // namespace ombrelo
