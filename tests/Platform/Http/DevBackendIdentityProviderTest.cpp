#include "DevBackendProcess.h"
#include "TestBrowser.h"

#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrelo;

namespace {

const QString kClient = QStringLiteral("desktop-client.apps.example");
// The tests read the code from the Location of the 302, so nothing has to listen on this port.
const QString kRedirect = QStringLiteral("http://127.0.0.1:49152/oauth2callback");
// At 46 characters this is within the 43 to 128 that PKCE allows for a verifier.
const QString kVerifier = QStringLiteral("verifier-abcdefghijklmnopqrstuvwxyz-0123456789");

// Computes the S256 challenge: the SHA-256 digest is 32 bytes, which is 44 base64 characters with
// one "=" of padding, so 43 remain once it is omitted. The URL-safe alphabet and the missing
// padding are part of the S256 definition; plain base64 would not match.
QString challengeOf(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Members are destroyed in reverse order, so the transport and browser are gone before the backend
// process is stopped.
struct Provider {
    test::DevBackendProcess backend;
    test::TestBrowser browser;
    QtHttpTransport transport;

    // Loads the authorization page for a valid request changed by the overrides. With no overrides
    // the request is the one expected to succeed.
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
            // Removing first makes an override replace the default instead of adding a second
            // value for the key. A null value stops there, so {"code_challenge", QString()} sends
            // a request with no challenge at all, while an empty but non-null string would send
            // the key with an empty value.
            query.removeAllQueryItems(key);
            if (!value.isNull()) query.addQueryItem(key, value);
        }
        QUrl url = backend.url(QStringLiteral("oauth/authorize"));
        url.setQuery(query);
        return browser.load(url);
    }
    // Redeems a code at the token endpoint. The redirect address is sent again because the
    // provider compares it with the one the code was issued for; the default matches what
    // authorize() sends.
    HttpResponse exchange(const QString& code, const QString& verifier, const QString& redirect = kRedirect) {
        HttpRequest request;
        request.method = "POST";
        request.url = backend.url(QStringLiteral("oauth/token"));
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        // The body is form-encoded by hand, so the values are percent-encoded: a raw "&" or "+" in
        // a code would otherwise be read as a separator or a space.
        request.body = "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code) + "&redirect_uri=" +
                       QUrl::toPercentEncoding(redirect) + "&client_id=" + QUrl::toPercentEncoding(kClient) +
                       "&code_verifier=" + QUrl::toPercentEncoding(verifier);
        return test::run(transport.send(request, CancellationToken::none()));
    }
    static QString error(const HttpResponse& response) {
        // A body that is not a JSON object, or has no "error" member, gives an empty string, so a
        // comparison with an expected error name fails instead of crashing.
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
    // Header, payload and signature. The assertion has to stop the test here, since parts[1] is
    // read next.
    ASSERT_EQ(parts.size(), 3);
    // Decodes the payload without checking the signature; fromBase64 accepts the missing padding.
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    EXPECT_EQ(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("backend-client.apps.example"));
    // The two client identifiers differ on purpose: "aud" must carry the requested audience, and
    // "azp" the application that asked.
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
        // The rest of the request stays valid, so the redirect address alone accounts for the 400.
        const auto page = p.authorize({{QStringLiteral("redirect_uri"), redirect}});
        EXPECT_EQ(page.status, 400) << redirect.toStdString();
        EXPECT_TRUE(page.location.isEmpty());
    }
    // Without S256 the answer goes back to the application as an error, with the state.
    for (const auto& override : QList<QPair<QString, QString>>{{QStringLiteral("code_challenge_method"), QStringLiteral("plain")},
                                                                {QStringLiteral("code_challenge"), QString()}}) {
        // The redirect address is valid in these cases, which is why the error can travel back in
        // a 302 rather than a 400 page.
        const auto page = p.authorize({override});
        ASSERT_EQ(page.status, 302);
        EXPECT_EQ(QUrlQuery(page.location).queryItemValue(QStringLiteral("error")), QStringLiteral("invalid_request"));
        EXPECT_EQ(QUrlQuery(page.location).queryItemValue(QStringLiteral("state")), QStringLiteral("state-7Qx"));
    }

    // A wrong verifier spends the code: the right one cannot use it afterwards.
    const QString code = QUrlQuery(p.authorize().location).queryItemValue(QStringLiteral("code"));
    // This verifier has 48 characters and is well formed, so it fails for not matching the
    // challenge and not for its length.
    const HttpResponse wrong = p.exchange(code, QStringLiteral("another-verifier-abcdefghijklmnopqrstuvwxyz-0123"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(Provider::error(wrong), QStringLiteral("invalid_grant"));
    EXPECT_EQ(Provider::error(p.exchange(code, kVerifier)), QStringLiteral("invalid_grant"));

    // A code sent back with another redirect address is refused too.
    const QString second = QUrlQuery(p.authorize().location).queryItemValue(QStringLiteral("code"));
    // The code is fresh and the verifier right, leaving the redirect address as the sole mismatch.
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
    // Swaps the payload but keeps the header and signature of a genuine token, so the signature no
    // longer covers the content. The expiry lies centuries ahead, in 2286, so the token cannot be
    // refused as expired.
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

// Given a state file, a sign-in outlives the process: the next run with that file accepts its
// session until it is signed out; a file it cannot read (a link, a pipe, garbage) is replaced, and
// the run starts without earlier sign-ins instead of hanging or following the link.
TEST(DevBackendIdentityProvider, AStateFileKeepsSignInsForTheNextRun) {
    QTemporaryDir folder;
    // The "backend" folder is not created here; the process has to make it, and its permissions
    // are checked further down.
    const QString state = folder.path() + QStringLiteral("/backend/state.json");
    QtHttpTransport transport;
    // Sends one request to whichever process is passed in. An empty bearer leaves out the
    // Authorization header, and an empty body leaves out the content type too.
    const auto call = [&](test::DevBackendProcess& backend, const QByteArray& method, const QString& path, const QString& bearer,
                          const QByteArray& body = {}) {
        HttpRequest request;
        request.method = method;
        request.url = backend.url(path);
        if (!bearer.isEmpty()) request.setHeader("Authorization", ("Bearer " + bearer).toUtf8());
        if (!body.isEmpty()) {
            request.setHeader("Content-Type", "application/json");
            request.body = body;
        }
        return test::run(transport.send(request, CancellationToken::none()));
    };
    const auto signIn = [&](test::DevBackendProcess& backend) {
        const HttpResponse answer =
            call(backend, "POST", QStringLiteral("api/v1/auth/google"), {},
                 Json::compact(QJsonObject{{QStringLiteral("id_token"), test::issueIdToken(backend, kClient)},
                                           {QStringLiteral("device_name"), QStringLiteral("box")}}));
        // EXPECT rather than ASSERT, because a lambda that returns a value cannot use the fatal
        // form.
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("token")).toString();
    };

    QString kept;
    QString signedOut;
    {
        // The inner scope ends the first process before the second one opens the same file.
        test::DevBackendProcess first({QStringLiteral("--state"), state});
        ASSERT_TRUE(first.isRunning());
        kept = signIn(first);
        // Two sessions from one run: one stays valid and one is signed out, so the next run must
        // remember both the sign-in and the sign-out.
        signedOut = signIn(first);
        EXPECT_EQ(call(first, "DELETE", QStringLiteral("api/v1/auth/session"), signedOut).status, 204);
        EXPECT_TRUE(first.terminate());
    }
    // Mode 0600 leaves nothing under this mask, while 0640 would leave ReadGroup and fail.
    EXPECT_EQ(QFileInfo(state).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Without the execute bit on the folder, group and others cannot reach anything inside it,
    // whatever the file's own mode.
    EXPECT_EQ(QFileInfo(QFileInfo(state).path()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther), QFileDevice::Permissions());
    {
        test::DevBackendProcess second({QStringLiteral("--state"), state});
        ASSERT_TRUE(second.isRunning());
        EXPECT_EQ(call(second, "GET", QStringLiteral("api/v1/auth/me"), kept).status, 200);
        EXPECT_EQ(call(second, "GET", QStringLiteral("api/v1/auth/me"), signedOut).status, 401);
        // Its identity provider's key is the first run's too: both runs' ID tokens buy sessions.
        EXPECT_FALSE(signIn(second).isEmpty());
    }

    struct Unreadable {
        const char* what;
        std::function<void()> plant;
    };
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere");
    // The garbage is JSON cut off before its closing brace. The link points to an existing empty
    // file, so following it would succeed and leave a trace there.
    for (const Unreadable& c : std::vector<Unreadable>{
             {"garbage", [&] { QFile f(state); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("{\"schema_version\": 1, \"signing_key\": 7"); }},
             {"a link", [&] { QFile(elsewhere).open(QIODevice::WriteOnly); ASSERT_TRUE(QFile::link(elsewhere, state)); }},
             {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(state).constData(), 0600), 0); }}}) {
        SCOPED_TRACE(c.what);
        // Clears the path first, because creating a link or a pipe fails where something already
        // exists. For a link this removes the link and not its target.
        QFile::remove(state);
        c.plant();
        test::DevBackendProcess backend({QStringLiteral("--state"), state});
        ASSERT_TRUE(backend.isRunning());
        // This session was accepted by the second run, so the 401 shows that the earlier sign-ins
        // are gone.
        EXPECT_EQ(call(backend, "GET", QStringLiteral("api/v1/auth/me"), kept).status, 401);
        // Both checks are needed: isFile() is also true for a link to a regular file, and
        // isSymLink() alone would not notice a leftover pipe.
        EXPECT_FALSE(QFileInfo(state).isSymLink());
        EXPECT_TRUE(QFileInfo(state).isFile());
    }
    EXPECT_EQ(QFileInfo(elsewhere).size(), 0) << "the link was followed";
}
