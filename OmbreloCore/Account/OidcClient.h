#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/CancellationToken.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Where a browser sign-in stands while it waits for the browser.
struct OidcBrowserWait {
    enum class Browser {
        opening,     // the opener runs
        opened,      // the opener said the browser has the address
        unavailable, // no browser could be opened: the user has to open the address by hand
    };
    // The address the browser opens first. It carries nothing of the authorization (no state,
    // nonce or challenge) and answers only while this sign-in waits, and only this user.
    QUrl startAddress;
    Browser browser = Browser::opening;
    // How long the sign-in waits for the browser from its start.
    std::chrono::milliseconds timeLimit{0};
    friend bool operator==(const OidcBrowserWait&, const OidcBrowserWait&) = default;
};

// An OAuth 2.0 authorization-code request of a public client (no secret) for OpenID Connect.
struct OidcAuthorizationRequest {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientID;
    QStringList scopes;
    QString responseType = QStringLiteral("code");
    // Path of the loopback redirect; the client picks the address and port.
    QString redirectPath = QStringLiteral("/oauth2callback");
    std::vector<std::pair<QString, QString>> additionalParameters;
    // Told on the main thread each time the wait for the browser changes.
    std::function<void(const OidcBrowserWait&)> onBrowserWait;
};

// What the token endpoint answered; only the ID token is used.
struct OidcTokenResponse {
    std::optional<QString> idToken;
};

enum class OidcErrorCase {
    invalidConfiguration,
    browserUnavailable,
    authorizationFailed,
    abandoned,
    tokenRequestFailed,
    invalidTokenResponse,
    missingIdToken,
};

// A failed browser authorization. Texts never carry the code, the verifier or a token.
class OidcError : public TypedAppError<OidcErrorCase> {
public:
    static inline const QString kDomain = QStringLiteral("dev.ombrelo.oidc");

    static OidcError invalidConfiguration(const QString& what);
    static OidcError browserUnavailable();
    // The provider's "error" code, checked to be a plain identifier before it is shown.
    static OidcError authorizationFailed(const QString& providerError);
    static OidcError abandoned();
    static OidcError tokenRequestFailed(int status, const QString& providerError);
    static OidcError invalidTokenResponse();
    // The token answer held no ID token although the authorization asked for one.
    static OidcError missingIdToken();

private:
    OidcError(OidcErrorCase kase, QString message);
};

// Runs the authorization in the system browser and exchanges the code for tokens. Cancelling the
// token ends a running flow with CancellationError.
class OidcClient {
public:
    virtual ~OidcClient() = default;
    virtual QCoro::Task<OidcTokenResponse> authorize(OidcAuthorizationRequest request, CancellationToken cancellation) = 0;

    // A provider error code fit to show: letters, digits, "_", "-", "." only, at most 64 characters.
    static QString plainProviderError(const QString& raw);
};

} // namespace ombrelo
