#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Http/TestBrowser.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Oidc/LoopbackRedirectServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

struct Flow {
    test::DevBackendProcess backend;
    test::TestBrowser browser;
    std::shared_ptr<QtHttpTransport> transport = std::make_shared<QtHttpTransport>();

    OidcAuthorizationRequest request() {
        OidcAuthorizationRequest r;
        r.authorizationEndpoint = backend.url(QStringLiteral("oauth/authorize"));
        r.tokenEndpoint = backend.url(QStringLiteral("oauth/token"));
        r.clientID = QStringLiteral("desktop.apps.example");
        r.scopes = {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
        r.additionalParameters = {{QStringLiteral("audience"), QStringLiteral("backend.apps.example")},
                                  {QStringLiteral("prompt"), QStringLiteral("select_account")}};
        return r;
    }
};

// Sends one raw request to the listener named in an authorization URL's redirect address.
QByteArray hitRedirect(const QUrl& authorizationURL, const QString& pathAndQuery) {
    const QUrl redirect(QUrlQuery(authorizationURL).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirect.port()));
    if (!socket.waitForConnected(5000)) return {};
    socket.write("GET " + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    test::waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("</html>");
    });
    return answer;
}

QString param(const QUrl& url, const char* name) { return QUrlQuery(url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); }

QJsonObject claimsOf(const QString& idToken) {
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3) return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

// An unsigned token of that shape (the client reads its claims; the backend checks signatures).
QString tokenWithClaims(const QJsonObject& claims) {
    const auto part = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)); };
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2ln");
}

} // namespace

TEST(LoopbackOidcClient, RunsTheCodeFlowWithPkceAndReturnsTheIdToken) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    LoopbackOidcClient client(f.transport, f.browser.launcher());
    const OidcTokenResponse tokens = test::run(client.authorize(f.request(), CancellationToken::none()));
    ASSERT_TRUE(tokens.idToken);
    EXPECT_EQ(tokens.idToken->count(u'.'), 2);

    ASSERT_EQ(f.browser.opened().size(), 1u);
    const QUrl url = f.browser.opened().front();
    EXPECT_EQ(param(url, "response_type"), QStringLiteral("code"));
    EXPECT_EQ(param(url, "scope"), QStringLiteral("openid profile email"));
    EXPECT_EQ(param(url, "code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(param(url, "audience"), QStringLiteral("backend.apps.example"));
    EXPECT_GE(param(url, "state").size(), 43);
    // The ID token carries back the nonce of this authorization.
    EXPECT_GE(param(url, "nonce").size(), 43);
    EXPECT_NE(param(url, "nonce"), param(url, "state"));
    EXPECT_EQ(claimsOf(*tokens.idToken).value(QStringLiteral("nonce")).toString(), param(url, "nonce"));
    const QUrl redirect(param(url, "redirect_uri"));
    EXPECT_EQ(redirect.scheme(), QStringLiteral("http"));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(redirect.port(), 0);
    EXPECT_EQ(redirect.path(), QStringLiteral("/oauth2callback"));
    ASSERT_EQ(f.browser.finalPages().size(), 1u);
    EXPECT_EQ(f.browser.finalPages().front().status, 200);
    EXPECT_TRUE(f.browser.finalPages().front().body.contains("Sign-in complete"));

    // The token request proves the verifier behind the challenge; the listener is gone afterwards.
    const QJsonObject exchange = f.backend.requests().last().toObject();
    EXPECT_EQ(exchange.value(QStringLiteral("path")).toString(), QStringLiteral("/oauth/token"));
    const QUrlQuery form(exchange.value(QStringLiteral("body")).toString());
    EXPECT_EQ(LoopbackOidcClient::codeChallenge(form.queryItemValue(QStringLiteral("code_verifier"))), param(url, "code_challenge"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), redirect.toString());
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirect.port()));
    EXPECT_FALSE(late.waitForConnected(1000));
}

TEST(LoopbackOidcClient, RefusesARedirectWithAnotherStateAndWaitsForItsOwn) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    QByteArray foreignState;
    QByteArray foreignPath;
    const auto real = f.browser.launcher();
    LoopbackOidcClient client(f.transport, [&](const QUrl& url) {
        QTimer::singleShot(0, [&, url] {
            // Another program on the machine answers first with a code of its own.
            foreignState = hitRedirect(url, QStringLiteral("/oauth2callback?code=attacker-code&state=guessed"));
            foreignPath = hitRedirect(url, QStringLiteral("/favicon.ico"));
            real(url);
        });
        return true;
    });
    const OidcTokenResponse tokens = test::run(client.authorize(f.request(), CancellationToken::none()));
    EXPECT_TRUE(tokens.idToken);
    EXPECT_TRUE(foreignState.startsWith("HTTP/1.1 400")) << foreignState.toStdString();
    EXPECT_TRUE(foreignPath.startsWith("HTTP/1.1 404")) << foreignPath.toStdString();
    // The foreign code was never exchanged.
    for (const QJsonValue& request : f.backend.requests())
        EXPECT_FALSE(request.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("attacker-code")));
}

TEST(LoopbackOidcClient, EndsEveryOtherWayWithAClearErrorAndNoSecretInIt) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    const auto message = [](std::exception_ptr error) { return describeError(error); };
    const auto attempt = [&](LoopbackOidcClient& client, OidcAuthorizationRequest request, CancellationToken token = CancellationToken::none()) {
        try {
            test::run(client.authorize(std::move(request), token));
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };

    {   // The user declines in the browser.
        LoopbackOidcClient client(f.transport, [&](const QUrl& url) {
            QTimer::singleShot(0, [url] { hitRedirect(url, QStringLiteral("/oauth2callback?error=access_denied&state=") + param(url, "state")); });
            return true;
        });
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The sign-in was cancelled in the browser."));
    }
    {   // No browser.
        LoopbackOidcClient client(f.transport, [](const QUrl&) { return false; });
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The web browser could not be opened for sign-in."));
    }
    {   // The browser never comes back: abandoned after the flow's time, or cancelled before it.
        LoopbackOidcClient client(f.transport, [](const QUrl&) { return true; }, 200ms);
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The sign-in in the browser was not finished. Try again."));
        LoopbackOidcClient patient(f.transport, [](const QUrl&) { return true; });
        CancellationToken token;
        QTimer::singleShot(50, [token] { token.cancel(); });
        const auto error = attempt(patient, f.request(), token);
        EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    }
    {   // The token endpoint refuses, or answers garbage.
        LoopbackOidcClient client(f.transport, f.browser.launcher());
        f.backend.script({{QStringLiteral("path"), QStringLiteral("oauth/token")}, {QStringLiteral("status"), 400},
                          {QStringLiteral("body"), QStringLiteral(R"({"error":"invalid_grant","error_description":"code xyz"})")}});
        EXPECT_EQ(message(attempt(client, f.request())),
                  QStringLiteral("The sign-in provider did not complete the sign-in (status 400, invalid_grant)."));
        f.backend.script({{QStringLiteral("path"), QStringLiteral("oauth/token")}, {QStringLiteral("status"), 200},
                          {QStringLiteral("body"), QStringLiteral("<html>not json")}});
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The sign-in provider returned an invalid token response."));
    }
    {   // Endpoints off the machine over plain HTTP are refused before anything opens.
        bool opened = false;
        LoopbackOidcClient client(f.transport, [&](const QUrl&) { return opened = true; });
        OidcAuthorizationRequest request = f.request();
        request.tokenEndpoint = QUrl(QStringLiteral("http://idp.example/token"));
        EXPECT_EQ(message(attempt(client, request)), QStringLiteral("The sign-in provider is not set up correctly: token endpoint."));
        EXPECT_FALSE(opened);
    }
}

// An ID token that was not issued for this authorization (another nonce, or none) is never used.
TEST(LoopbackOidcClient, RefusesAnIdTokenWithoutThisAuthorizationsNonce) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    LoopbackOidcClient client(f.transport, f.browser.launcher());
    const QJsonObject base{{QStringLiteral("sub"), QStringLiteral("someone")}, {QStringLiteral("exp"), 9999999999LL}};
    QJsonObject foreign = base;
    foreign.insert(QStringLiteral("nonce"), QStringLiteral("nonce-of-another-authorization-0123456789abcdef"));
    QJsonObject wrongType = base;
    wrongType.insert(QStringLiteral("nonce"), 42);
    for (const QString& idToken : {tokenWithClaims(base), tokenWithClaims(foreign), tokenWithClaims(wrongType), QStringLiteral("not-a-jwt")}) {
        SCOPED_TRACE(idToken.toStdString());
        test::LogCapture log;
        f.backend.script({{QStringLiteral("path"), QStringLiteral("oauth/token")}, {QStringLiteral("status"), 200},
                          {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id_token"), idToken}}).toJson())}});
        try {
            test::run(client.authorize(f.request(), CancellationToken::none()));
            ADD_FAILURE() << "the token was accepted";
        } catch (const OidcError& error) {
            EXPECT_EQ(describeError(std::make_exception_ptr(error)), QStringLiteral("The sign-in provider returned an invalid token response."));
        }
        EXPECT_TRUE(log.contains(QStringLiteral("event=oidc_id_token_refused")));
    }
}

// Local programs that connect to the listener and send nothing, or only a request line, cannot
// keep the browser's redirect out; they are closed soon.
TEST(LoopbackOidcClient, ConnectionsThatHoldTheListenerDoNotKeepTheBrowserOut) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    const auto real = f.browser.launcher();
    LoopbackOidcClient client(
        f.transport,
        [&](const QUrl& url) {
            const QUrl redirect(param(url, "redirect_uri"));
            for (int i = 0; i < 2 * LoopbackRedirectServer::kMaximumConnections; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirect.port()));
                if (!socket->waitForConnected(5000)) ADD_FAILURE() << "cannot connect";
                if (i % 2) {
                    socket->write("GET /oauth2callback?state=held HTTP/1.1\r\n");
                    socket->flush();
                }
                held.push_back(std::move(socket));
            }
            QTimer::singleShot(200, [real, url] { real(url); });
            return true;
        },
        20s);
    const OidcTokenResponse tokens = test::run(client.authorize(f.request(), CancellationToken::none()));
    EXPECT_TRUE(tokens.idToken);
    ASSERT_EQ(f.browser.finalPages().size(), 1u);
    EXPECT_EQ(f.browser.finalPages().front().status, 200);
    // Every held connection is gone.
    EXPECT_TRUE(test::waitUntil([&] {
        return std::all_of(held.begin(), held.end(), [](const auto& socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
    }));
}

TEST(LoopbackOidcClient, ChallengeIsTheBase64UrlSha256OfTheVerifier) {
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(LoopbackOidcClient::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString a = LoopbackOidcClient::randomURLSafeString(32);
    EXPECT_EQ(a.size(), 43);
    EXPECT_NE(a, LoopbackOidcClient::randomURLSafeString(32));
    EXPECT_FALSE(a.contains(u'=') || a.contains(u'+') || a.contains(u'/'));
}
