/*
 * Signs the user in through a browser and trades the resulting code for an ID token. The
 * authorizing coroutine checks its input, makes the one-time values, starts a listener, builds the
 * authorization address and hands the launcher the listener's start address. Redirect,
 * cancellation and timeout all end at the listener, so the wait has one exit and one place to look
 * for an error or a code. The code is then exchanged together with the verifier, and the nonce is
 * compared last, before any token is returned. What the browser opener reports only feeds the
 * progress callback; it does not end the flow.
 */
#include "Platform/Oidc/LoopbackOidcClient.h"

#include "OmbreloCore/Foundation/ChildSpawnAttributes.h"
#include "OmbreloCore/Foundation/ExecutableSearch.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Oidc/LoopbackRedirectServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qcoro/qcorosignal.h>

extern char** environ;

namespace ombrelo {

namespace {

// Bounds both the token endpoint's answer and the decoded payload of the ID token.
constexpr qsizetype kMaximumTokenResponseBytes = 1024 * 1024;

QByteArray formEncoded(const std::vector<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) out += '&';
        // Keys and values are encoded separately, so the only bare "=" and "&" are separators:
        // scope with "a b" gives scope=a%20b.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

bool sameSecret(const QString& a, const QString& b) {
    // Length first, then every character, so the time taken says nothing about a prefix.
    if (a.size() != b.size()) return false;
    char16_t difference = 0;
    // Differing bits pile up and later matches cannot clear them: "a" (0x61) against "c" (0x63)
    // leaves 0x02, whatever follows.
    for (qsizetype i = 0; i < a.size(); ++i) difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

// Starts the opener with the address as its one argument and reports its exit status. The opener
// is never stopped here: with some desktops it is the browser's own process for as long as the
// browser runs. It is reaped when it ends, whatever became of the flow.
void startBrowserOpener(const QString& program, const QUrl& address, std::function<void(bool)> reported) {
    // These two arrays own the bytes that argv points into, so they must outlive the spawn call.
    // No shell is involved, so an "&" in the address has no special meaning.
    const QByteArray path = QFile::encodeName(program);
    QByteArray argument = address.toEncoded();
    char* argv[] = {const_cast<char*>(path.constData()), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener reads from /dev/null and cannot take input from the application's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const ChildSpawnAttributes attributes;
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, attributes.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns the error number instead of setting errno.
        Log::warning(QStringLiteral("oidc_browser_not_started"), {{QStringLiteral("errno"), spawned}});
        // Reported from the event loop, so the callback does not run inside the launcher call.
        QTimer::singleShot(0, qApp, [reported] { reported(false); });
        return;
    }
    // A pidfd becomes readable when the process ends, which lets the event loop wait for the child
    // without blocking.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // No way to watch it without blocking: the flow waits without knowing.
        Log::warning(QStringLiteral("oidc_browser_not_watched"), {{QStringLiteral("errno"), errno}});
        return;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    // Owned by the application object and not by the flow, so the child is still reaped after the
    // flow has ended or been cancelled.
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pidfd, reported] {
        siginfo_t info{};
        if (::waitid(idtype_t(3 /* P_PIDFD */), id_t(pidfd), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) return;
        // With WNOHANG a child that has not ended leaves si_pid at the zero it was initialised
        // with; the notifier stays on.
        if (info.si_pid == 0) return;
        // Disabled before the descriptor is closed: deletion happens later, and the number could
        // by then belong to another file.
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(pidfd);
        // si_status is an exit code or a signal number depending on si_code, so both are checked.
        // Exit 0 succeeds; exit 3 fails; death by signal 15 fails and is logged as status 15 with
        // signal true.
        const bool succeeded = info.si_code == CLD_EXITED && info.si_status == 0;
        if (!succeeded)
            Log::warning(QStringLiteral("oidc_browser_opener_failed"),
                         {{QStringLiteral("status"), info.si_status}, {QStringLiteral("signal"), info.si_code != CLD_EXITED}});
        reported(succeeded);
    });
}

} // namespace

// Only the middle of the three dot-separated parts is decoded. Every malformed input gives nullopt
// instead of an exception, so the caller has one case to handle.
std::optional<QString> LoopbackOidcClient::idTokenNonce(const QString& idToken) {
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3) return std::nullopt;
    // JWT parts carry no padding, and a character outside the alphabet fails the decoding instead
    // of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    try {
        const QJsonValue nonce = Json::parseObject(*decoded, kMaximumTokenResponseBytes).value(QStringLiteral("nonce"));
        if (!nonce.isString()) return std::nullopt;
        return nonce.toString();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

LoopbackOidcClient::LoopbackOidcClient(std::shared_ptr<HttpTransport> transport, BrowserLauncher launcher,
                                       std::chrono::milliseconds flowTimeout)
    : m_transport(std::move(transport)), m_launcher(std::move(launcher)), m_flowTimeout(flowTimeout) {}

LoopbackOidcClient::BrowserLauncher LoopbackOidcClient::systemBrowserLauncher(QStringList searchPath) {
    // The folders become one colon-separated string, as in PATH. The lambda keeps its own copy
    // because it outlives this call.
    const std::optional<QString> folders = searchPath.isEmpty() ? std::nullopt : std::optional<QString>(searchPath.join(u':'));
    return [folders](const QUrl& address, std::function<void(bool)> reported) {
        // Looked up at each launch, so a change in the installed programs is noticed without a new
        // launcher.
        QString program = ExecutableSearch::find(QStringLiteral("xdg-open"), folders);
        if (program.isEmpty()) {
            // $BROWSER may list several programs; the first one found is used.
            const QString browsers = QProcessEnvironment::systemEnvironment().value(QStringLiteral("BROWSER"));
            for (const QString& candidate : browsers.split(u':', Qt::SkipEmptyParts)) {
                program = ExecutableSearch::find(candidate, folders);
                if (!program.isEmpty()) break;
            }
        }
        if (program.isEmpty()) {
            Log::warning(QStringLiteral("oidc_browser_not_found"));
            QTimer::singleShot(0, qApp, [reported] { reported(false); });
            return;
        }
        startBrowserOpener(program, address, std::move(reported));
    };
}

QString LoopbackOidcClient::randomURLSafeString(int bytes) {
    // Rounded up to whole 32-bit words: 32 bytes take 8 words, 5 bytes take 2, of which the first
    // 5 bytes are used.
    std::vector<quint32> words(static_cast<std::size_t>((bytes + 3) / 4));
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString LoopbackOidcClient::codeChallenge(const QString& verifier) {
    // Hashes the verifier's text, not the random bytes behind it, because the text is what the
    // token endpoint receives and hashes.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool LoopbackOidcClient::isAllowedEndpoint(const QUrl& url) {
    // An address with a user name or password in it is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    static const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("::1")};
    return url.scheme() == u"http" && loopback.contains(url.host());
}

QCoro::Task<OidcTokenResponse> LoopbackOidcClient::authorize(OidcAuthorizationRequest request, CancellationToken cancellation) {
    cancellation.throwIfCancelled();
    if (!isAllowedEndpoint(request.authorizationEndpoint)) throw OidcError::invalidConfiguration(QStringLiteral("authorization endpoint"));
    if (!isAllowedEndpoint(request.tokenEndpoint)) throw OidcError::invalidConfiguration(QStringLiteral("token endpoint"));
    if (request.clientID.isEmpty()) throw OidcError::invalidConfiguration(QStringLiteral("client identifier"));

    // Three independent values with different paths: the state returns in the redirect, the
    // verifier leaves only in the token request, and the nonce returns inside the ID token.
    const QString state = randomURLSafeString(32);
    const QString verifier = randomURLSafeString(32); // 43 characters
    // The ID token must carry this back: one issued for another authorization is never used.
    const QString nonce = randomURLSafeString(32);
    auto server = std::make_shared<LoopbackRedirectServer>(request.redirectPath, state);
    if (!server->listen()) throw OidcError::invalidConfiguration(QStringLiteral("no loopback port for the redirect"));
    // The same string goes into the authorization address and the token request; OAuth requires
    // the two to be identical.
    const QString redirectURI = server->redirectURI();

    QUrl url = request.authorizationEndpoint;
    // Starts from the endpoint's own query, so parameters configured there are kept.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), request.responseType);
    query.addQueryItem(QStringLiteral("client_id"), request.clientID);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectURI);
    query.addQueryItem(QStringLiteral("scope"), request.scopes.join(u' '));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("nonce"), nonce);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    for (const auto& [key, value] : request.additionalParameters) query.addQueryItem(key, value);
    // Every value percent-encoded, so "+" and "&" inside one survive.
    QString encoded;
    // Decoded fully before encoding, so an existing escape is not encoded twice: %2F stays %2F and
    // does not become %252F.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty()) encoded += u'&';
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    }
    url.setQuery(encoded, QUrl::StrictMode);
    // The browser gets the start address; the listener sends it on to this address.
    server->setAuthorizationURL(url);
    const QUrl startAddress = server->startAddress();

    // The callbacks below hold the listener weakly, so a late cancellation or opener report does
    // not keep it alive.
    std::weak_ptr<LoopbackRedirectServer> weak = server;
    // The queued call ends the wait on the listener's own thread, from its event loop, wherever
    // the cancellation came from.
    const CancellationRegistration registration = cancellation.onCancelled([weak] {
        if (auto alive = weak.lock())
            QMetaObject::invokeMethod(alive.get(), [alive] { alive->finishWithError(std::make_exception_ptr(CancellationError())); },
                                      Qt::QueuedConnection);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, server.get(),
                     [raw = server.get()] { raw->finishWithError(std::make_exception_ptr(OidcError::abandoned())); });
    // Limits only the wait for the browser; it is stopped before the exchange, whose request has
    // its own 60 seconds.
    timeout.start(m_flowTimeout);

    const auto onWait = request.onBrowserWait;
    const std::chrono::milliseconds timeLimit = m_flowTimeout;
    const auto tell = [onWait, startAddress, timeLimit](OidcBrowserWait::Browser browser) {
        if (onWait) onWait(OidcBrowserWait{startAddress, browser, timeLimit});
    };
    // Told before the launcher runs, so "opening" comes before "opened" or "unavailable" even if
    // the launcher reports at once.
    tell(OidcBrowserWait::Browser::opening);
    const auto reported = [weak, tell](bool opened) {
        // Only while this flow still waits: a late report of an earlier flow changes nothing.
        const auto alive = weak.lock();
        if (!alive || alive->isFinished()) return;
        if (!opened) Log::warning(QStringLiteral("oidc_browser_unavailable"));
        tell(opened ? OidcBrowserWait::Browser::opened : OidcBrowserWait::Browser::unavailable);
    };
    // Without a launcher the flow goes on: the callback learns that no browser is available and
    // has the start address to offer the user.
    if (m_launcher) m_launcher(startAddress, reported);
    else QTimer::singleShot(0, server.get(), [reported] { reported(false); });
    // A listener that has already finished will not signal again, and awaiting it would hang,
    // hence the check.
    if (!server->isFinished()) co_await qCoro(server.get(), &LoopbackRedirectServer::finished);
    timeout.stop();
    // The error is looked at first; the code is dereferenced only when there is none.
    if (server->error()) std::rethrow_exception(server->error());
    const QString code = *server->code();
    // Catches a cancellation that arrived after the redirect, before the code is spent.
    cancellation.throwIfCancelled();
    // The exchange takes references into this coroutine's frame, which stays alive because it is
    // awaited here.
    OidcTokenResponse tokens = co_await exchange(request, code, redirectURI, verifier, cancellation);
    // The authorization asked for a nonce: only an ID token that carries it back is this
    // authorization's. An answer without one cannot be told from a code obtained elsewhere.
    if (!tokens.idToken || tokens.idToken->isEmpty()) {
        Log::warning(QStringLiteral("oidc_id_token_refused"), {{QStringLiteral("reason"), "id_token_missing"}});
        throw OidcError::missingIdToken();
    }
    const auto returned = idTokenNonce(*tokens.idToken);
    // A missing and a wrong nonce give the caller the same error; only the log tells them apart.
    if (!returned || !sameSecret(*returned, nonce)) {
        Log::warning(QStringLiteral("oidc_id_token_refused"), {{QStringLiteral("reason"), returned ? "nonce_mismatch" : "nonce_missing"}});
        throw OidcError::invalidTokenResponse();
    }
    co_return tokens;
}

QCoro::Task<OidcTokenResponse> LoopbackOidcClient::exchange(const OidcAuthorizationRequest& request, const QString& code,
                                                            const QString& redirectURI, const QString& verifier,
                                                            CancellationToken cancellation) {
    HttpRequest post;
    post.method = "POST";
    post.url = request.tokenEndpoint;
    post.setHeader("Content-Type", "application/x-www-form-urlencoded");
    post.setHeader("Accept", "application/json");
    post.timeout = std::chrono::seconds(60);
    post.body = formEncoded({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("redirect_uri"), redirectURI},
                             {QStringLiteral("client_id"), request.clientID},
                             {QStringLiteral("code_verifier"), verifier}});
    const HttpResponse response = co_await m_transport->send(post, cancellation);
    cancellation.throwIfCancelled();
    if (!response.isHttp) throw OidcError::invalidTokenResponse();
    // Parsed before the status is judged, since a refusal may explain itself in JSON: status 400
    // with error "invalid_grant" passes both on, while a 502 with an HTML page passes the status
    // and an empty string.
    QJsonObject body;
    bool readable = true;
    try {
        body = Json::parseObject(response.body, kMaximumTokenResponseBytes);
    } catch (const DecodingError&) {
        readable = false;
    }
    if (!response.isSuccess())
        throw OidcError::tokenRequestFailed(response.status, readable ? body.value(QStringLiteral("error")).toString() : QString());
    if (!readable) throw OidcError::invalidTokenResponse();
    // An absent or null token is left unset and becomes the missing-token error in the caller; a
    // number or an object is an invalid answer.
    const QJsonValue idToken = body.value(QStringLiteral("id_token"));
    OidcTokenResponse out;
    if (idToken.isString()) out.idToken = idToken.toString();
    else if (!idToken.isUndefined() && !idToken.isNull()) throw OidcError::invalidTokenResponse();
    co_return out;
}

} // namespace ombrelo
