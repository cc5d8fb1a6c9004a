/*
 * Runs the account session: restoring it from the stored token, signing in through the browser and
 * signing out, while publishing the state the interface follows. restoreSession(), signIn() and
 * signOut() keep out of each other's way through m_isBusy, and await the store and the backend
 * under an OwnerGuard because the manager may be destroyed meanwhile. Backend calls go through
 * request(), which turns a refused request into an AuthenticationError; the calling flow decides
 * what that means for token, user and message. m_accessToken and m_user are set and cleared
 * together in these flows.
 */
#include "OmbreloApp/Account/AuthenticationManager.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QWindow>
#include <stdexcept>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// Owns the shared manager; empty until replaceShared() installs one.
std::unique_ptr<AuthenticationManager>& sharedManagerSlot() {
    static std::unique_ptr<AuthenticationManager> slot;
    return slot;
}

// The backend may echo what it was sent; a credential never reaches a text shown or logged.
std::optional<QString> scrubbed(std::optional<QString> text, const QStringList& secrets) {
    if (!text) return text;
    // Empty entries are skipped, since replacing an empty text would put the marker around every
    // character.
    for (const QString& secret : secrets)
        if (!secret.isEmpty()) text->replace(secret, QStringLiteral("[REDACTED]"));
    return text;
}

// The environment goes before the bundle, and the bundle before the fallback. A configured value
// that turns out unusable gives none instead of the fallback, so a mistyped setting does not
// silently lead to the default endpoint.
std::optional<QUrl> endpoint(const QJsonObject& bundleInfo, const QHash<QString, QString>& environment, const QString& environmentName,
                             const QString& bundleKey, const QString& fallback) {
    QString candidate = Text::trimmed(environment.value(environmentName));
    if (candidate.isEmpty() && bundleInfo.value(bundleKey).isString()) candidate = Text::trimmed(bundleInfo.value(bundleKey).toString());
    if (candidate.isEmpty()) candidate = fallback;
    const QUrl url(candidate, QUrl::StrictMode);
    // An address without a host, or with a user name or password in it, is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    static const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("::1")};
    // Plain http is accepted for the machine itself only: http to localhost passes, http to
    // another host gives none. QUrl::host() returns IPv6 hosts without brackets, which is how the
    // list writes them.
    if (url.scheme() == u"https" || (url.scheme() == u"http" && loopback.contains(url.host()))) return url;
    return std::nullopt;
}

} // namespace

AuthenticationManager::AuthenticationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {}

// Tells pending work to stop: the browser flow, the scheduled refresh, and last the lifetime
// token, which request() uses by default and signIn() links to its own.
AuthenticationManager::~AuthenticationManager() {
    if (m_currentAuthorizationFlow) m_currentAuthorizationFlow->cancel();
    if (m_temporaryAIRestrictionRefresh) m_temporaryAIRestrictionRefresh->cancel();
    m_lifetime.cancel();
}

AuthenticationManager& AuthenticationManager::shared() {
    if (!sharedManagerSlot()) throw std::logic_error("AuthenticationManager::shared() before the composition root installed one");
    return *sharedManagerSlot();
}

AuthenticationManager* AuthenticationManager::sharedIfInstalled() { return sharedManagerSlot().get(); }

// The former manager goes back to the caller, who decides when it is destroyed; null leaves the
// slot empty.
std::unique_ptr<AuthenticationManager> AuthenticationManager::replaceShared(std::unique_ptr<AuthenticationManager> manager) {
    std::swap(sharedManagerSlot(), manager);
    return manager;
}

// MARK: published state

void AuthenticationManager::setUser(std::optional<AuthenticatedUser> user) {
    // In this and the following setters the value is stored before the signal, so a slot that
    // reads it back sees the new one. The signal goes out even when the value has not changed.
    m_user = std::move(user);
    emit userChanged();
}

void AuthenticationManager::setBusy(bool busy) {
    m_isBusy = busy;
    emit isBusyChanged();
}

void AuthenticationManager::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void AuthenticationManager::setServerUnderMaintenance(bool maintenance) {
    m_isServerUnderMaintenance = maintenance;
    emit isServerUnderMaintenanceChanged();
}

void AuthenticationManager::setAIAccess(std::optional<AIServiceAccess> access) {
    m_aiAccess = std::move(access);
    emit aiAccessChanged();
}

void AuthenticationManager::setRefreshingAccount(bool refreshing) {
    m_isRefreshingAccount = refreshing;
    emit isRefreshingAccountChanged();
}

void AuthenticationManager::setAccountRefreshErrorMessage(std::optional<QString> message) {
    m_accountRefreshErrorMessage = std::move(message);
    emit accountRefreshErrorMessageChanged();
}

void AuthenticationManager::setSignInBrowserWait(std::optional<OidcBrowserWait> wait) {
    m_signInBrowserWait = std::move(wait);
    emit signInBrowserWaitChanged();
}

// MARK: configuration

QHash<QString, QString> AuthenticationManager::processEnvironment() {
    // Copies only names beginning with OMR_, so the rest of the environment does not reach the
    // configuration code or the error reporter.
    QHash<QString, QString> out;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys())
        if (key.startsWith(QStringLiteral("OMR_"))) out.insert(key, environment.value(key));
    return out;
}

QJsonObject AuthenticationManager::mainBundleInfo() { return BundleInfo::main().values(); }

std::optional<QString> AuthenticationManager::localHostName() { return nonEmpty(QSysInfo::machineHostName()); }

bool AuthenticationManager::hasApplicationWindow() {
    // The cast gives null without an application object and under a plain QCoreApplication, where
    // there are no windows to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::focusWindow() != nullptr || !QGuiApplication::topLevelWindows().isEmpty();
}

ServerConfiguration AuthenticationManager::serverConfiguration() const {
    return ServerConfiguration::fromRuntime(m_dependencies.environment(), m_dependencies.bundleInfo());
}

// Lets a blank setting count as unset and returns the trimmed text: " x " becomes "x", and three
// spaces become none.
std::optional<QString> AuthenticationManager::nonEmpty(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString trimmed = Text::trimmed(*text);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Turns "a.b.c" into "c.b.a". Empty pieces are skipped, and a text with fewer than two pieces
// gives none.
std::optional<QString> AuthenticationManager::reversedClientID(const QString& clientID) {
    QStringList pieces = clientID.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    std::reverse(pieces.begin(), pieces.end());
    return pieces.join(u'.');
}

std::optional<GoogleOAuthConfiguration> AuthenticationManager::googleOAuthConfiguration(const QJsonObject& bundleInfo,
                                                                                         const QHash<QString, QString>& environment) {
    const auto text = [&](const QString& environmentName, const QString& key) -> std::optional<QString> {
        // A blank variable does not hide the bundle's value, because nonEmpty() turns it into
        // none.
        if (auto fromEnvironment = nonEmpty(environment.value(environmentName))) return fromEnvironment;
        const QJsonValue value = bundleInfo.value(key);
        return value.isString() ? nonEmpty(value.toString()) : std::nullopt;
    };
    const auto clientID = text(kClientIDEnvironmentName, kClientIDBundleKey);
    const auto serverClientID = text(kServerClientIDEnvironmentName, kServerClientIDBundleKey);
    // All or nothing: signIn() reports a single missing piece as not configured before a browser
    // is opened.
    if (!clientID || !serverClientID) return std::nullopt;
    const auto authorization = endpoint(bundleInfo, environment, kAuthorizationEndpointEnvironmentName, kAuthorizationEndpointBundleKey,
                                        kDefaultAuthorizationEndpoint);
    const auto token = endpoint(bundleInfo, environment, kTokenEndpointEnvironmentName, kTokenEndpointBundleKey, kDefaultTokenEndpoint);
    if (!authorization || !token) return std::nullopt;
    return GoogleOAuthConfiguration{*clientID, *serverClientID, *authorization, *token};
}

// MARK: requests

QCoro::Task<QByteArray> AuthenticationManager::request(QString path, QByteArray method, std::optional<QString> token,
                                                       std::optional<QByteArray> body, QStringList secrets,
                                                       std::optional<CancellationToken> cancellation) {
    const ServerConfiguration configuration = serverConfiguration();
    HttpRequest request;
    request.method = std::move(method);
    request.url = configuration.url({path});
    request.timeout = m_dependencies.requestTimeout;
    request.setHeader("Accept", "application/json");
    if (body) request.setHeader("Content-Type", "application/json");
    if (token) {
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
        // The bearer token joins the secrets, so a backend message that repeats it is scrubbed
        // before it enters an error.
        secrets << *token;
    }
    request.body = std::move(body);
    const OwnerGuard guard = OwnerGuard::of(this);
    // Held in the coroutine's own frame, like the cancellation token below, so both outlast the
    // manager if it is destroyed during the send.
    const std::shared_ptr<HttpTransport> transport = m_dependencies.transport;
    // signIn() passes its own token so that Cancel reaches the request; a call without one ends
    // with the manager.
    const CancellationToken lifetime = cancellation.value_or(m_lifetime);
    QCoro::Task<HttpResponse> sending = transport->send(request, lifetime);
    const HttpResponse response = co_await guard(std::move(sending));
    // An answer that arrives after cancellation is discarded here, before it can change any state.
    lifetime.throwIfCancelled();
    if (!response.isHttp) throw AuthenticationError::invalidServerResponse();
    if (response.isSuccess()) {
        // A successful answer shows that the backend is serving again. A failed one leaves the
        // flag alone, and the caller judges it.
        setServerUnderMaintenance(false);
        co_return response.body;
    }
    throw AuthenticationError::server(response.status, scrubbed(AccountWire::decodeServerErrorMessage(response.body), secrets));
}

// MARK: session

void AuthenticationManager::endSession() {
    // The counter goes up when a session ends, as it does when one is opened, so a value noted
    // earlier no longer matches.
    ++m_authenticationGeneration;
    // Cleared before the user, so a slot on userChanged no longer finds the old token.
    m_accessToken.reset();
    setUser(std::nullopt);
    resetAIAccess();
}

void AuthenticationManager::readSavedTokenAhead() {
    // Starts reading the store early so that restoreSession() has less to wait for. It does
    // nothing with a user present, an operation running or a read already pending.
    if (!m_user && !m_isBusy && !m_savedTokenRead) m_savedTokenRead = m_dependencies.tokenStore.startLoading();
}

QCoro::Task<std::optional<QString>> AuthenticationManager::loadSavedToken(AuthTokenStore store) {
    if (!m_savedTokenRead) co_return co_await store.loadAsync();
    // Taken out before the wait, so one early read serves one caller and a later call asks the
    // store afresh.
    QFuture<std::optional<QString>> read = *std::exchange(m_savedTokenRead, std::nullopt);
    co_return co_await read;
}

QCoro::Task<> AuthenticationManager::restoreSession() {
    // Asks the backend whether the stored token still holds. Accepted, it opens the session;
    // refused with 401 or 403, it is deleted; after any other failure the local session ends but
    // the token stays stored. Without a stored token the user simply remains signed out, with no
    // message.
    if (m_user || m_isBusy) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    setBusy(true);
    const AuthTokenStore store = m_dependencies.tokenStore;
    std::optional<QString> token;
    bool readable = true;
    try {
        QCoro::Task<std::optional<QString>> loading = loadSavedToken(store);
        token = co_await guard(std::move(loading));
    } catch (...) {
        // Has to come first in the handler: with the manager gone it leaves the coroutine, and the
        // lines below would otherwise touch members of a destroyed object.
        rethrowIfOwnerGone();
        readable = false;
    }
    if (!readable) {
        setErrorMessage(kSavedSessionUnreadableMessage);
        setBusy(false);
        co_return;
    }
    if (!token) {
        setBusy(false);
        co_return;
    }

    std::optional<AccountWire::CurrentUserResponse> answer;
    std::exception_ptr failure;
    m_isVerifyingSavedSession = true;
    try {
        QCoro::Task<QByteArray> asking = request(QStringLiteral("api/v1/auth/me"), "GET", token, std::nullopt, QStringList());
        const QByteArray body = co_await guard(std::move(asking));
        answer = AccountWire::decodeCurrentUserResponse(body);
    } catch (...) {
        rethrowIfOwnerGone();
        // Kept for later because C++ forbids co_await inside a handler, and a refused token has to
        // be deleted with an await below.
        failure = std::current_exception();
    }
    m_isVerifyingSavedSession = false;

    std::optional<AuthenticationError> rejection;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthenticationError& error) {
            // Only an answer with a status counts as a rejection. A network failure or an
            // unreadable body leaves this empty and ends in the last branch.
            if (error.kind() == AuthenticationErrorCase::server) rejection = error;
        } catch (...) {
        }
        // Every failure is logged with its cause; the user sees what it means for the session below.
        Log::error(QStringLiteral("account_restore_failed"), {{QStringLiteral("error"), describeError(failure)}});
    }
    if (answer) {
        ++m_authenticationGeneration;
        // Set before the user, so a slot on userChanged can already make requests with the token.
        m_accessToken = token;
        setUser(answer->user);
        resetAIAccess();
        setErrorMessage(std::nullopt);
    } else if (rejection && (rejection->status() == 401 || rejection->status() == 403)) {
        // These two statuses say that the token itself is refused. A 500 or a lost connection says
        // nothing about it, so there the token is kept.
        try {
            QCoro::Task<> deleting = store.deleteAsync();
            co_await guard(std::move(deleting));
        } catch (...) {
            rethrowIfOwnerGone();
            // The session ends all the same; a token left behind is rejected again at the next start.
            Log::error(QStringLiteral("rejected_token_delete_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
        }
        endSession();
        setErrorMessage(kSessionInvalidMessage);
    } else if (rejection && rejection->status() == 503 && !rejection->serverMessage()) {
        endSession(); // the token stays stored for a later try
        markServerMaintenance();
    } else {
        // Also taken for a 503 that carries a message. The token stays in the store and the next
        // start tries it again.
        endSession();
        setErrorMessage(kSessionUnverifiedMessage);
    }
    setBusy(false);
}

QCoro::Task<> AuthenticationManager::signIn() {
    if (m_isBusy) co_return;
    // Configuration and window are checked before the busy flag is set, so these early exits have
    // nothing to undo.
    const auto configuration = googleOAuthConfiguration(m_dependencies.bundleInfo(), m_dependencies.environment());
    if (!configuration) {
        setErrorMessage(kNotConfiguredMessage);
        co_return;
    }
    if (!m_dependencies.hasPresentingWindow()) {
        setErrorMessage(kNoWindowMessage);
        co_return;
    }
    const OwnerGuard guard = OwnerGuard::of(this);
    // One token ends every step of this sign-in: the user's Cancel, or the manager going away.
    const CancellationToken signing;
    const CancellationRegistration lifetimeLink = m_lifetime.onCancelled([signing] { signing.cancel(); });
    m_signInCancellation = signing;
    setBusy(true);
    const AuthTokenStore store = m_dependencies.tokenStore;
    std::exception_ptr failure;
    try {
        // Asked first, so that an unavailable backend is noticed before the user goes through the
        // browser.
        QCoro::Task<> verifying = verifyServerAvailability(signing);
        co_await guard(std::move(verifying));
        // Cancel can arrive just as a step completes; the check after the step keeps the next one
        // from starting.
        signing.throwIfCancelled();
        setServerUnderMaintenance(false);
        QCoro::Task<QString> authorizing = googleIDToken(*configuration, signing);
        const QString idToken = co_await guard(std::move(authorizing));
        signing.throwIfCancelled();
        const QString deviceName = m_dependencies.hostName().value_or(kFallbackDeviceName);
        const QByteArray body = AccountWire::googleLoginRequest(idToken, deviceName);
        // The ID token travels in the body, where request() does not know it for a credential, so
        // it is named here to be scrubbed from a refusal.
        const QStringList secrets(idToken);
        QCoro::Task<QByteArray> posting = request(QStringLiteral("api/v1/auth/google"), "POST", std::nullopt, body, secrets, signing);
        const QByteArray answer = co_await guard(std::move(posting));
        signing.throwIfCancelled();
        const AccountWire::LoginResponse login = AccountWire::decodeLoginResponse(answer);
        // An early read may hold what the store contained before this sign-in, so it must not
        // serve a later restore.
        m_savedTokenRead.reset();
        // Saved before the session opens: if saving fails, the handler below runs and no session
        // exists that would be lost at the next start. Cancel is not checked after this point, so
        // a stored token and an open session go together.
        QCoro::Task<> saving = store.saveAsync(login.token);
        co_await guard(std::move(saving));
        ++m_authenticationGeneration;
        m_accessToken = login.token;
        setUser(login.user);
        resetAIAccess();
        setErrorMessage(std::nullopt);
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    m_signInCancellation.reset();
    // The user's Cancel is no failure: nothing to show.
    const bool cancelledByUser = signing.isCancelled() && !m_lifetime.isCancelled();
    // The order matters: the maintenance check is asked only about a failure the user did not
    // cause, and when it answers true no error text is set.
    if (failure && !cancelledByUser && !handleMaintenanceResponse(failure)) setErrorMessage(describeError(failure));
    setBusy(false);
}

void AuthenticationManager::cancelSignIn() {
    // Only gives the signal; signIn() then unwinds by itself and resets the busy flag. Without a
    // sign-in under way nothing happens.
    if (m_signInCancellation) m_signInCancellation->cancel();
}

QCoro::Task<QString> AuthenticationManager::googleIDToken(GoogleOAuthConfiguration configuration, CancellationToken flow) {
    OidcAuthorizationRequest authorization;
    authorization.authorizationEndpoint = configuration.authorizationEndpoint;
    authorization.tokenEndpoint = configuration.tokenEndpoint;
    authorization.clientID = configuration.clientID;
    authorization.scopes = {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
    authorization.responseType = QStringLiteral("code");
    authorization.additionalParameters = {{QStringLiteral("audience"), configuration.serverClientID},
                                          {QStringLiteral("include_granted_scopes"), QStringLiteral("true")},
                                          {QStringLiteral("prompt"), QStringLiteral("select_account")}};
    // A flow started earlier is released (and ended) in favour of this one.
    if (m_currentAuthorizationFlow) m_currentAuthorizationFlow->cancel();
    m_currentAuthorizationFlow = flow;
    const OwnerGuard guard = OwnerGuard::of(this);
    // The client can call this late. The guard is captured by value, so the check works without
    // touching a manager that may be gone.
    authorization.onBrowserWait = [guard, this, flow](const OidcBrowserWait& wait) {
        if (guard.isAlive() && !flow.isCancelled()) setSignInBrowserWait(wait);
    };
    const std::shared_ptr<OidcClient> client = m_dependencies.oidcClient;
    OidcTokenResponse tokens;
    std::exception_ptr failure;
    try {
        QCoro::Task<OidcTokenResponse> authorizing = client->authorize(authorization, flow);
        tokens = co_await guard(std::move(authorizing));
    } catch (const OidcError& error) {
        // Kept as the account's own wording for an answer without an ID token.
        failure = error.kind() == OidcErrorCase::missingIdToken ? std::make_exception_ptr(AuthenticationError::missingGoogleIDToken())
                                                               : std::current_exception();
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // Flow and browser notice are cleared after a failure as well as a success, which is why the
    // exception is held back until here.
    m_currentAuthorizationFlow.reset();
    if (m_signInBrowserWait) setSignInBrowserWait(std::nullopt);
    if (failure) std::rethrow_exception(failure);
    // The exchange can succeed and still bring an absent or empty ID token; both count as missing.
    if (!tokens.idToken || tokens.idToken->isEmpty()) throw AuthenticationError::missingGoogleIDToken();
    co_return *tokens.idToken;
}

QCoro::Task<> AuthenticationManager::signOut() {
    // The order is backend, store, local session: the request needs the token, so it goes out
    // while the token is still held.
    if (m_isBusy) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    setBusy(true);
    const AuthTokenStore store = m_dependencies.tokenStore;
    // With no token in memory the request is skipped but the store is still emptied, which removes
    // a token kept after a failed restore.
    if (m_accessToken) {
        try {
            QCoro::Task<QByteArray> ending = request(QStringLiteral("api/v1/auth/session"), "DELETE", m_accessToken, std::nullopt, QStringList());
            const QByteArray answer = co_await guard(std::move(ending));
            AccountWire::decodeOptionalEmptyResponse(answer);
        } catch (...) {
            rethrowIfOwnerGone();
            // The backend may keep its session; the local one ends all the same.
        }
    }
    std::optional<QString> removalFailure;
    try {
        // An early read may still hold the token that is about to be deleted.
        m_savedTokenRead.reset();
        QCoro::Task<> deleting = store.deleteAsync();
        co_await guard(std::move(deleting));
    } catch (const std::exception& error) {
        removalFailure = describeError(error);
    }
    // Reached after a reported removal failure too, so the session on this machine ends although
    // the token may remain stored.
    endSession();
    // A token left in the store would sign the user in again at the next start: say so.
    setErrorMessage(removalFailure ? std::optional<QString>(kSignOutIncompletePrefix + *removalFailure) : std::nullopt);
    setBusy(false);
}

} // namespace ombrelo
