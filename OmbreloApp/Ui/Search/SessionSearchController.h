#pragma once

#include "OmbreloApp/Ui/Search/SessionSearchPresenter.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class TaskHandle;

// The search sheet's state and its one search at a time: every change of the request cancels the
// running search and starts another, which waits for a quiet moment, asks, and writes its answer
// only while its request is still the one on show. Opening a match locks the sheet until the
// open action answers, or for at most kOpenLockLimit. Main thread.
class SessionSearchController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{220};
    static constexpr std::chrono::milliseconds kOpenLockLimit{15000};

    struct Dependencies {
        std::function<SessionSearchSnapshot()> snapshot;
        std::function<QCoro::Task<ConversationSessionSearchResponse>(QString query, ConversationSessionSearchScope, CancellationToken)> search;
        std::function<QCoro::Task<bool>(ConversationSessionSearchResult)> openResult;
        std::function<void()> close;               // sets the presenter's flag false
        std::function<QString(QString)> localized; // English key to the interface language
        std::shared_ptr<Clock> clock;
    };

    explicit SessionSearchController(Dependencies dependencies, QObject* parent = nullptr);
    ~SessionSearchController() override;

    const QString& query() const noexcept { return m_query; }
    ConversationSessionSearchScope scope() const noexcept { return m_scope; }
    const ConversationSessionSearchResponse& response() const noexcept { return m_response; }
    bool isSearching() const noexcept { return m_isSearching; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString>& openingResultID() const noexcept { return m_openingResultID; }
    const SessionSearchSnapshot& snapshot() const noexcept { return m_snapshot; }
    SessionSearchPhase phase() const { return sessionSearchPhase(m_query, m_errorMessage, m_isSearching, m_response); }
    // How many searches have reached the view model (tests, the benchmark).
    int searchCount() const noexcept { return m_searchCount; }

    // The sheet is shown: the first search runs for the request on show.
    void start();
    void setQuery(const QString& query);
    void setScope(ConversationSessionSearchScope scope);
    // The view model announced a change: re-read it, fall back to all sessions when the current
    // session went away, and search again when the request changed.
    void viewModelChanged();
    // Ignored while another match is being opened.
    void open(const ConversationSessionSearchResult& result);

signals:
    void changed();

private:
    SessionSearchRequest request() const { return SessionSearchRequest::make(m_query, m_scope, m_snapshot); }
    void restartIfChanged();
    void restart();
    QCoro::Task<> performSearch(SessionSearchRequest request, CancellationToken token);
    bool stillCurrent(const SessionSearchRequest& request);

    Dependencies m_dependencies;
    QString m_query;
    ConversationSessionSearchScope m_scope = ConversationSessionSearchScope::allSessions;
    ConversationSessionSearchResponse m_response;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_openingResultID;
    quint64 m_openGeneration = 0;
    SessionSearchSnapshot m_snapshot;
    std::optional<SessionSearchRequest> m_running;
    std::shared_ptr<TaskHandle> m_task;
    std::shared_ptr<TaskHandle> m_openBound;
    bool m_started = false;
    int m_searchCount = 0;
};

} // namespace ombrelo
