#include "DevBackendProcess.h"
#include "TestBrowser.h"

#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const QString kClient = QStringLiteral("desktop-client.apps.example");
const QString kRedirect = QStringLiteral("http://127.0.0.1:49152/oauth2callback");
const QString kVerifier = QStringLiteral("verifier-abcdefghijklmnopqrstuvwxyz-0123456789");

QString challengeOf(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct Provider {
    test::DevBackendProcess backend;
    test::TestBrowser browser;
    QtHttpTransport transport;

    test::TestBrowser::Page authorize(QList<QPair<QString, QString>> overrides = {}) {
        QUrlQuery query{{QStringLiteral("response_type"), QStringLiteral("code")},
                        {QStringLiteral("client_id"), kClient},
                        {QStringLiteral("redirect_uri"), kRedirect},
                        {QStringLiteral("scope"), QStringLiteral("openid profile email")},
                        {QStringLiteral("state"), QStringLiteral("state-7Qx")},
                        {QStringLiteral("code_challenge"), challengeOf(kVerifier)},
                        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                        {QStringLiteral("audience"), QStringLiteral("backend-client.apps.example")},
                        {QStringLiteral("nonce"), QStringLiteral("nonce-4Rt")}};
        for (const auto& [key, value] : overrides) {
            query.removeAllQueryItems(key);
            if (!value.isNull()) query.addQueryItem(key, value);
        }
        QUrl url = backend.url(QStringLiteral("oauth/authorize"));
        url.setQuery(query);
        return browser.load(url);
    }
    HttpResponse exchange(const QString& code, const QString& verifier, const QString& redirect = kRedirect) {
        HttpRequest request;
        request.method = "POST";
        request.url = backend.url(QStringLiteral("oauth/token"));
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code) + "&redirect_uri=" +
                       QUrl::toPercentEncoding(redirect) + "&client_id=" + QUrl::toPercentEncoding(kClient) +
                       "&code_verifier=" + QUrl::toPercentEncoding(verifier);
        return test::run(transport.send(request, CancellationToken::none()));
    }
    static QString error(const HttpResponse& response) {
        return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString();
    }
};

} // namespace

TEST(DevBackendIdentityProvider, RedirectsToTheLoopbackWithACodeAndTheState) {
    Provider p;
    ASSERT_TRUE(p.backend.isRunning());
    const auto page = p.authorize();
    ASSERT_EQ(page.status, 302);
    EXPECT_EQ(page.location.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(page.location.port(), 49152);
    EXPECT_EQ(page.location.path(), QStringLiteral("/oauth2callback"));
    const QUrlQuery answer(page.location);
    EXPECT_EQ(answer.queryItemValue(QStringLiteral("state")), QStringLiteral("state-7Qx"));
    EXPECT_FALSE(answer.queryItemValue(QStringLiteral("code")).isEmpty());

    // The claims say who signed in and for which backend.
    const HttpResponse tokens = p.exchange(answer.queryItemValue(QStringLiteral("code")), kVerifier);
    ASSERT_EQ(tokens.status, 200);
    const QString idToken = QJsonDocument::fromJson(tokens.body).object().value(QStringLiteral("id_token")).toString();
    const QStringList parts = idToken.split(u'.');
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    EXPECT_EQ(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("backend-client.apps.example"));
    EXPECT_EQ(claims.value(QStringLiteral("azp")).toString(), kClient);
    // The authorization's nonce comes back in the token.
    EXPECT_EQ(claims.value(QStringLiteral("nonce")).toString(), QStringLiteral("nonce-4Rt"));
}

TEST(DevBackendIdentityProvider, RefusesWhatAPublicClientMustNotGetAway) {
    Provider p;
    ASSERT_TRUE(p.backend.isRunning());
    // Redirect addresses off the machine, or without a port, are never redirected to.
    for (const QString& redirect : {QStringLiteral("https://attacker.example/cb"), QStringLiteral("http://127.0.0.1/cb"),
                                    QStringLiteral("http://192.168.1.10:8080/cb")}) {
        const auto page = p.authorize({{QStringLiteral("redirect_uri"), redirect}});
        EXPECT_EQ(page.status, 400) << redirect.toStdString();
        EXPECT_TRUE(page.location.isEmpty());
    }
    // Without S256 the answer goes back to the application as an error, with the state.
    for (const auto& override : QList<QPair<QString, QString>>{{QStringLiteral("code_challenge_method"), QStringLiteral("plain")},
                                                                {QStringLiteral("code_challenge"), QString()}}) {
        const auto page = p.authorize({override});
        ASSERT_EQ(page.status, 302);
        EXPECT_EQ(QUrlQuery(page.location).queryItemValue(QStringLiteral("error")), QStringLiteral("invalid_request"));
        EXPECT_EQ(QUrlQuery(page.location).queryItemValue(QStringLiteral("state")), QStringLiteral("state-7Qx"));
    }

    // A wrong verifier spends the code: the right one cannot use it afterwards.
    const QString code = QUrlQuery(p.authorize().location).queryItemValue(QStringLiteral("code"));
    const HttpResponse wrong = p.exchange(code, QStringLiteral("another-verifier-abcdefghijklmnopqrstuvwxyz-0123"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(Provider::error(wrong), QStringLiteral("invalid_grant"));
    EXPECT_EQ(Provider::error(p.exchange(code, kVerifier)), QStringLiteral("invalid_grant"));

    // A code sent back with another redirect address is refused too.
    const QString second = QUrlQuery(p.authorize().location).queryItemValue(QStringLiteral("code"));
    EXPECT_EQ(Provider::error(p.exchange(second, kVerifier, QStringLiteral("http://127.0.0.1:1/other"))), QStringLiteral("invalid_grant"));
}

TEST(DevBackendIdentityProvider, OnlyItsOwnIdTokensBuyASessionEachWithItsOwnToken) {
    Provider p;
    ASSERT_TRUE(p.backend.isRunning());
    const auto post = [&](const QString& idToken) {
        HttpRequest request;
        request.method = "POST";
        request.url = p.backend.url(QStringLiteral("api/v1/auth/google"));
        request.setHeader("Content-Type", "application/json");
        request.body = Json::compact(QJsonObject{{QStringLiteral("id_token"), idToken}, {QStringLiteral("device_name"), QStringLiteral("box")}});
        return test::run(p.transport.send(request, CancellationToken::none()));
    };
    const QString idToken = test::issueIdToken(p.backend, kClient);
    QStringList forged = idToken.split(u'.');
    forged[1] = QString::fromLatin1(QByteArray(R"({"sub":"someone-else","exp":9999999999})").toBase64(QByteArray::Base64UrlEncoding |
                                                                                                     QByteArray::OmitTrailingEquals));
    const HttpResponse refused = post(forged.join(u'.'));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(QJsonDocument::fromJson(refused.body).object().value(QStringLiteral("message")).toString(),
              QStringLiteral("The Google sign-in could not be verified."));
    const HttpResponse first = post(idToken);
    const HttpResponse second = post(idToken);
    ASSERT_EQ(first.status, 200);
    const QString token = QJsonDocument::fromJson(first.body).object().value(QStringLiteral("token")).toString();
    EXPECT_NE(token, QJsonDocument::fromJson(second.body).object().value(QStringLiteral("token")).toString());
}
