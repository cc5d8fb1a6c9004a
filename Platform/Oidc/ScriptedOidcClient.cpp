/*
 * Plays back queued sign-in answers in order, one per completed wait of authorize(), after an
 * event loop turn and, while held, a polling wait.
 */
#include "Platform/Oidc/ScriptedOidcClient.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ombrelo {

void ScriptedOidcClient::enqueueIdToken(std::optional<QString> idToken) { m_script.emplace_back(OidcTokenResponse{std::move(idToken)}); }

void ScriptedOidcClient::enqueueError(std::exception_ptr error) { m_script.emplace_back(std::move(error)); }

void ScriptedOidcClient::setHolding(bool holding) { m_holding = holding; }

void ScriptedOidcClient::release() {
    m_holding = false;
}

QCoro::Task<OidcTokenResponse> ScriptedOidcClient::authorize(OidcAuthorizationRequest request, CancellationToken cancellation) {
    m_requests.push_back(request);
    ++m_running;
    // A guard rather than a decrement at the end, since the count must also drop when the flow
    // throws or its coroutine is destroyed while suspended.
    struct Running {
        int& count;
        ~Running() { --count; }
    } running{m_running};
    // Answers arrive later on the event loop, as a browser's would.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    if (m_browserWait && request.onBrowserWait) request.onBrowserWait(*m_browserWait);
    while (m_holding && !cancellation.isCancelled()) {
        tick.start(1);
        co_await tick;
    }
    cancellation.throwIfCancelled();
    if (m_script.empty()) throw OidcError::abandoned();
    auto next = std::move(m_script.front());
    // Taken off the queue before it is rethrown, so an error answers one flow only; a cancelled
    // flow leaves the script untouched.
    m_script.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*error);
    co_return std::get<OidcTokenResponse>(next);
}

} // namespace ombrelo
