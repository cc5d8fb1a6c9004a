#include "Platform/Oidc/LoopbackOidcClient.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Oidc/LoopbackRedirectServer.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace ombrelo {

namespace {

constexpr qsizetype kMaximumTokenResponseBytes = 1024 * 1024;

QByteArray formEncoded(const std::vector<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

bool sameSecret(const QString& a, const QString& b) {
    // Length first, then every character, so the time taken says nothing about a prefix.
    if (a.size() != b.size()) return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

} // namespace

std::optional<QString> LoopbackOidcClient::idTokenNonce(const QString& idToken) {
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3) return std::nullopt;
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

bool LoopbackOidcClient::openInSystemBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString LoopbackOidcClient::randomURLSafeString(int bytes) {
    std::vector<quint32> words(static_cast<std::size_t>((bytes + 3) / 4));
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString LoopbackOidcClient::codeChallenge(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool LoopbackOidcClient::isAllowedEndpoint(const QUrl& url) {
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

    const QString state = randomURLSafeString(32);
    const QString verifier = randomURLSafeString(32); // 43 characters
    // The ID token must carry this back: one issued for another authorization is never used.
    const QString nonce = randomURLSafeString(32);
    auto server = std::make_shared<LoopbackRedirectServer>(request.redirectPath, state);
    if (!server->listen()) throw OidcError::invalidConfiguration(QStringLiteral("no loopback port for the redirect"));
    const QString redirectURI = server->redirectURI();

    QUrl url = request.authorizationEndpoint;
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
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty()) encoded += u'&';
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    }
    url.setQuery(encoded, QUrl::StrictMode);

    std::weak_ptr<LoopbackRedirectServer> weak = server;
    const CancellationRegistration registration = cancellation.onCancelled([weak] {
        if (auto alive = weak.lock())
            QMetaObject::invokeMethod(alive.get(), [alive] { alive->finishWithError(std::make_exception_ptr(CancellationError())); },
                                      Qt::QueuedConnection);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, server.get(),
                     [raw = server.get()] { raw->finishWithError(std::make_exception_ptr(OidcError::abandoned())); });
    timeout.start(m_flowTimeout);

    if (!m_launcher || !m_launcher(url)) throw OidcError::browserUnavailable();
    if (!server->isFinished()) co_await qCoro(server.get(), &LoopbackRedirectServer::finished);
    timeout.stop();
    if (server->error()) std::rethrow_exception(server->error());
    const QString code = *server->code();
    cancellation.throwIfCancelled();
    OidcTokenResponse tokens = co_await exchange(request, code, redirectURI, verifier, cancellation);
    if (tokens.idToken) {
        const auto returned = idTokenNonce(*tokens.idToken);
        if (!returned || !sameSecret(*returned, nonce)) {
            Log::warning(QStringLiteral("oidc_id_token_refused"), {{QStringLiteral("reason"), returned ? "nonce_mismatch" : "nonce_missing"}});
            throw OidcError::invalidTokenResponse();
        }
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
    const QJsonValue idToken = body.value(QStringLiteral("id_token"));
    OidcTokenResponse out;
    if (idToken.isString()) out.idToken = idToken.toString();
    else if (!idToken.isUndefined() && !idToken.isNull()) throw OidcError::invalidTokenResponse();
    co_return out;
}

} // namespace ombrelo
