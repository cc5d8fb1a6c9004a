/*
 * Walks an OAuth authorization over plain HTTP one response at a time, so that a test can look at
 * each redirect address. load() fetches a single address while the event loop runs,
 * completeAuthorization() chains up to three such loads, and launcher() wraps that chain in a
 * callback that records what was opened and where it ended. issueIdToken() needs one load to get a
 * code, then exchanges it for a token over a transport of its own.
 */
#include "TestBrowser.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace ombrelo::test {

TestBrowser::TestBrowser() : m_network(new QNetworkAccessManager()) {}

TestBrowser::~TestBrowser() { delete m_network; }

TestBrowser::Page TestBrowser::load(const QUrl& url) {
    QNetworkRequest request(url);
    // Under a following policy the reply would end at the last page, and the 302 with its Location
    // would be lost.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    waitUntil([reply] { return reply->isFinished(); });
    Page page;
    // Without an HTTP response the attribute is an invalid QVariant, which toInt() turns into 0.
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The address is kept as sent, not resolved against the request, so the next load needs an
    // absolute Location.
    page.location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    page.body = reply->readAll();
    reply->deleteLater();
    return page;
}

TestBrowser::Page TestBrowser::completeAuthorization(const QUrl& startAddress) {
    const Page start = load(startAddress);
    // Any status but 302 ends the chain, and that page becomes the result, so a refused
    // authorization shows up as the final page.
    if (start.status != 302) return start;
    m_authorizations.push_back(start.location);
    const Page authorization = load(start.location);
    if (authorization.status != 302) return authorization;
    return load(authorization.location);
}

std::function<void(const QUrl&, std::function<void(bool)>)> TestBrowser::launcher() {
    return [this](const QUrl& url, std::function<void(bool)> reported) {
        m_opened.push_back(url);
        // m_network is the timer's context object: once the destructor has deleted it, Qt drops a
        // callback that has not fired yet, which would otherwise use a dangling this.
        QTimer::singleShot(0, m_network, [this, url, reported] {
            // The report goes first because completeAuthorization() does not return until its
            // loads are over.
            reported(true);
            m_finalPages.push_back(completeAuthorization(url));
        });
    };
}

QString issueIdToken(DevBackendProcess& backend, const QString& clientID) {
    const QString verifier = QStringLiteral("test-verifier-0123456789-0123456789-0123456789");
    // PKCE's S256: the 32-byte hash becomes 43 characters of unpadded base64url. The server
    // recomputes it from code_verifier, so both requests must come from the same verifier.
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Nothing has to listen here, since load() does not follow the redirect and the code is read
    // from its Location. The exchange must repeat the same address.
    const QString redirect = QStringLiteral("http://127.0.0.1:9/oauth2callback");
    QUrl authorize = backend.url(QStringLiteral("oauth/authorize"));
    authorize.setQuery(QUrlQuery{{QStringLiteral("response_type"), QStringLiteral("code")},
                                 {QStringLiteral("client_id"), clientID},
                                 {QStringLiteral("redirect_uri"), redirect},
                                 {QStringLiteral("scope"), QStringLiteral("openid email")},
                                 {QStringLiteral("state"), QStringLiteral("s")},
                                 {QStringLiteral("code_challenge"), challenge},
                                 {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
    TestBrowser browser;
    const TestBrowser::Page page = browser.load(authorize);
    const QString code = QUrlQuery(page.location).queryItemValue(QStringLiteral("code"));
    // ASSERT_ macros cannot be used in a function that returns a value, so a failure is recorded
    // and the exchange still runs.
    EXPECT_FALSE(code.isEmpty());

    HttpRequest exchange;
    exchange.method = "POST";
    exchange.url = backend.url(QStringLiteral("oauth/token"));
    exchange.setHeader("Content-Type", "application/x-www-form-urlencoded");
    exchange.body = "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code) +
                    "&redirect_uri=" + QUrl::toPercentEncoding(redirect) + "&client_id=" + QUrl::toPercentEncoding(clientID) +
                    "&code_verifier=" + verifier.toLatin1();
    QtHttpTransport transport;
    const HttpResponse answer = run(transport.send(exchange, CancellationToken::none()));
    EXPECT_EQ(answer.status, 200);
    // An answer that is not JSON, or has no id_token, comes out as an empty string.
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("id_token")).toString();
}

} // namespace ombrelo::test
