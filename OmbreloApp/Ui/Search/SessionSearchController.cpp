/*
 * Runs the search sheet's state as two independent flows, one for searching and one for opening a
 * match. Changes of query, scope or view model lead to restartIfChanged, which starts a new search
 * when the resulting request differs from the last one started. Opening is guarded by a generation
 * number, shared by the open action and its time limit, so that whichever finishes first settles
 * the outcome. State is written before changed is emitted, because listeners read it back at once.
 */
#include "OmbreloApp/Ui/Search/SessionSearchController.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/Log.h"


namespace ombrelo {

// Calls the snapshot callback straight away, so it must be set. The scope starts at the current
// session if there is one to search, otherwise at all sessions.
SessionSearchController::SessionSearchController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    m_snapshot = m_dependencies.snapshot();
    m_scope = m_snapshot.hasSearchableSession() ? ConversationSessionSearchScope::currentSession : ConversationSessionSearchScope::allSessions;
}

SessionSearchController::~SessionSearchController() {
    if (m_task) m_task->cancel();
    if (m_openBound) m_openBound->cancel();
}

// Until this runs, setters store their values without searching, as restartIfChanged returns
// early.
void SessionSearchController::start() {
    if (m_started) return;
    m_started = true;
    restart();
}

void SessionSearchController::setQuery(const QString& query) {
    // The comparison uses the capped text, so input that differs only beyond the cap starts no new
    // search.
    const QString capped = cappedSessionSearchQuery(query);
    if (capped == m_query) return;
    m_query = capped;
    emit changed();
    restartIfChanged();
}

void SessionSearchController::setScope(ConversationSessionSearchScope scope) {
    if (scope == m_scope) return;
    m_scope = scope;
    emit changed();
    restartIfChanged();
}

void SessionSearchController::viewModelChanged() {
    const bool hadSession = m_snapshot.hasSearchableSession();
    m_snapshot = m_dependencies.snapshot();
    // Falls back only when a searchable session has just disappeared. The choice is not reversed
    // when one returns.
    if (hadSession && !m_snapshot.hasSearchableSession() && m_scope == ConversationSessionSearchScope::currentSession)
        m_scope = ConversationSessionSearchScope::allSessions;
    emit changed();
    restartIfChanged();
}

void SessionSearchController::restartIfChanged() {
    if (!m_started) return;
    // m_running is kept after a search ends, so a view model change that leaves the request equal
    // does not repeat a finished search.
    if (m_running && *m_running == request()) return;
    restart();
}

void SessionSearchController::restart() {
    if (m_task) m_task->cancel();
    const SessionSearchRequest current = request();
    // Recorded before changed is emitted, so a listener that calls back in with the same request
    // does not start a second search.
    m_running = current;
    // A query that trims to nothing shows the idle phase at once, with nothing of the last search.
    if (Text::trimmed(current.query).isEmpty()) {
        m_response = ConversationSessionSearchResponse::empty();
        m_errorMessage = std::nullopt;
        m_isSearching = false;
        m_task.reset();
        emit changed();
        return;
    }
    // m_response is left alone here: the previous answer stays readable until the new one replaces
    // it.
    m_isSearching = true;
    m_errorMessage = std::nullopt;
    emit changed();
    m_task = OwnerGuard::of(this).startTask([self = this, current](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> searching = self->performSearch(current, token);
        co_await std::move(searching);
    });
}

bool SessionSearchController::stillCurrent(const SessionSearchRequest& request) {
    // Reads the snapshot afresh, replacing m_snapshot, so a session change that has not been
    // announced yet already makes the answer outdated.
    m_snapshot = m_dependencies.snapshot();
    return this->request() == request;
}

QCoro::Task<> SessionSearchController::performSearch(SessionSearchRequest request, CancellationToken token) {
    const OwnerGuard guard = OwnerGuard::of(this);
    SessionSearchController* self = this;
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    // The delay merges fast typing: with changes at 0, 100 and 200 ms the first two waits are
    // cancelled, and one search starts at 420 ms.
    QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kSearchDelay, token);
    const bool waited = co_await guard(std::move(waiting));
    if (!waited || token.isCancelled()) co_return;

    const QString trimmed = Text::trimmed(request.query);
    ++m_searchCount;
    try {
        QCoro::Task<ConversationSessionSearchResponse> asking = m_dependencies.search(trimmed, request.scope, token);
        ConversationSessionSearchResponse response = co_await guard(std::move(asking));
        // The token is tested first, so a cancelled search does not refresh the snapshot.
        if (token.isCancelled() || !self->stillCurrent(request)) co_return;
        self->m_response = std::move(response);
        self->m_isSearching = false;
        emit self->changed();
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        // Comes before self is used: if the controller is gone, the exception leaves the coroutine
        // here.
        rethrowIfOwnerGone();
        Log::error(QStringLiteral("session_search_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
        if (token.isCancelled() || !self->stillCurrent(request)) co_return;
        self->m_response = ConversationSessionSearchResponse::empty();
        self->m_errorMessage = self->m_dependencies.localized(QStringLiteral("Your local session archive could not be searched."));
        self->m_isSearching = false;
        emit self->changed();
    }
}

void SessionSearchController::open(const ConversationSessionSearchResult& result) {
    if (m_openingResultID) return;
    m_openingResultID = result.id();
    // For example, opening takes generation 1 and the time limit raises it to 2 after 15 seconds;
    // an answer at 20 seconds still carries 1 and is dropped.
    const quint64 generation = ++m_openGeneration;
    emit changed();

    const OwnerGuard guard = OwnerGuard::of(this);
    // Opening may never answer (a store that hangs): the lock then lets the sheet go after a while.
    if (m_openBound) m_openBound->cancel();
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    m_openBound = guard.startTask([guard, self = this, generation, clock](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kOpenLockLimit, token);
        const bool expired = co_await guard(std::move(waiting));
        // A cancelled wait gives false, so an answer in time ends this task without touching the
        // lock.
        if (!expired || self->m_openGeneration != generation || !self->m_openingResultID) co_return;
        ++self->m_openGeneration;
        self->m_openingResultID = std::nullopt;
        emit self->changed();
    });

    const auto openResult = m_dependencies.openResult;
    startAsyncAction(guard, [guard, self = this, generation, openResult, result]() -> QCoro::Task<> {
        bool opened = false;
        if (openResult) {
            QCoro::Task<bool> opening = openResult(result);
            opened = co_await guard(std::move(opening));
        }
        // A late answer, after the lock gave way, changes nothing any more.
        if (self->m_openGeneration != generation) co_return;
        if (self->m_openBound) self->m_openBound->cancel();
        if (opened) {
            // Closing may delete the sheet and this controller with it: nothing of it is used after.
            const std::function<void()> close = self->m_dependencies.close;
            // Calls the local copy, which survives even if closing destroys m_dependencies. The
            // opening ID stays set, so the sheet remains locked until it goes away.
            if (close) close();
            co_return;
        }
        // A refused or absent open action releases the lock, and another match can be tried.
        self->m_openingResultID = std::nullopt;
        emit self->changed();
    });
}

} // namespace ombrelo
