#pragma once

#include "OmbreloCore/Account/OidcClient.h"

#include <deque>
#include <exception>
#include <variant>
#include <vector>

namespace ombrelo {

// The browser sign-in of the tests: answers from a script, records every request, and can hold
// a flow open until released or cancelled.
class ScriptedOidcClient final : public OidcClient {
public:
    void enqueueIdToken(std::optional<QString> idToken);
    void enqueueError(std::exception_ptr error);
    // While holding, a flow waits until release() or its cancellation.
    void setHolding(bool holding);
    void release();
    // What a held flow tells of its wait for the browser (through the request's onBrowserWait).
    void setBrowserWait(std::optional<OidcBrowserWait> wait) { m_browserWait = std::move(wait); }

    const std::vector<OidcAuthorizationRequest>& requests() const { return m_requests; }
    int runningFlows() const { return m_running; }

    QCoro::Task<OidcTokenResponse> authorize(OidcAuthorizationRequest request, CancellationToken cancellation) override;

private:
    std::deque<std::variant<OidcTokenResponse, std::exception_ptr>> m_script;
    std::vector<OidcAuthorizationRequest> m_requests;
    bool m_holding = false;
    std::optional<OidcBrowserWait> m_browserWait;
    int m_running = 0;
};

} // namespace ombrelo
