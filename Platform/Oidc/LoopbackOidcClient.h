#pragma once

#include "OmbreloCore/Account/OidcClient.h"
#include "OmbreloCore/Backend/HttpTransport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// The authorization-code flow of a native application: the system browser, a redirect to a
// one-time listener on 127.0.0.1, a PKCE S256 challenge, a state that the redirect must echo and
// an OpenID nonce that the returned ID token must carry. The browser opener is given only the
// listener's start address, never the authorization address itself. Main thread.
class LoopbackOidcClient final : public OidcClient {
public:
    // Opens the address in the user's browser, and calls `reported` once on the main thread with
    // whether that worked, as soon as it is known. An opener that keeps running (a browser in its
    // foreground) may never report; the flow waits all the same.
    using BrowserLauncher = std::function<void(const QUrl& address, std::function<void(bool opened)> reported)>;

    static constexpr std::chrono::minutes kDefaultFlowTimeout{10};

    explicit LoopbackOidcClient(std::shared_ptr<HttpTransport> transport, BrowserLauncher launcher = systemBrowserLauncher(QStringList()),
                                std::chrono::milliseconds flowTimeout = kDefaultFlowTimeout);

    QCoro::Task<OidcTokenResponse> authorize(OidcAuthorizationRequest request, CancellationToken cancellation) override;

    // The desktop's opener: "xdg-open", else the program $BROWSER names, looked up in `searchPath`
    // (the process's PATH when empty; never the working folder). It fails when neither is found or the opener ends with a
    // failure status ("no method available").
    static BrowserLauncher systemBrowserLauncher(QStringList searchPath = {});
    // Base64url without padding of `bytes` bytes from the system's secure random source.
    static QString randomURLSafeString(int bytes);
    // The S256 challenge of a verifier: base64url of its SHA-256, without padding.
    static QString codeChallenge(const QString& verifier);
    // HTTPS, or HTTP to a loopback host.
    static bool isAllowedEndpoint(const QUrl& url);
    // The "nonce" claim of an ID token (its signature is the backend's to check); nothing when
    // the token is no JWT or carries none.
    static std::optional<QString> idTokenNonce(const QString& idToken);

private:
    QCoro::Task<OidcTokenResponse> exchange(const OidcAuthorizationRequest& request, const QString& code, const QString& redirectURI,
                                            const QString& verifier, CancellationToken cancellation);

    std::shared_ptr<HttpTransport> m_transport;
    BrowserLauncher m_launcher;
    std::chrono::milliseconds m_flowTimeout;
};

} // namespace ombrelo
