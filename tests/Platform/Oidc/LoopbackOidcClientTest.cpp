#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Http/TestBrowser.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Oidc/LoopbackRedirectServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Sends one raw request to the listener of a start address.
QByteArray hitRedirect(const QUrl& startAddress, const QString& pathAndQuery) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(startAddress.port()));
    if (!socket.waitForConnected(test::scaledMs(std::chrono::seconds(30)))) return {};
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

// One HTTP request to the listener from a child process running as another user (nobody), as an
// attacker on the machine would send it; the raw answer, or nothing when none came.
QByteArray requestAsAnotherUser(quint16 port, const QByteArray& pathAndQuery) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const QByteArray request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent has threads.
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) ::_exit(4);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            if (::write(out[1], buffer, size_t(n)) != n) ::_exit(5);
        ::_exit(0);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return {};
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    QByteArray answer;
    // The listener runs on this thread's event loop: keep it turning until the child is done.
    test::waitUntil([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) answer.append(buffer, n);
        return n == 0;
    }, 60s);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

// A stand-in for the desktop's opener in a folder of its own, as "xdg-open" on a search path.
struct StandInOpener {
    QTemporaryDir folder;

    explicit StandInOpener(const QByteArray& script) {
        QFile file(folder.filePath(QStringLiteral("xdg-open")));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList searchPath() const { return {folder.path()}; }
    QByteArray written(const char* name) const {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST(LoopbackOidcClient, RunsTheCodeFlowWithPkceAndReturnsTheIdToken) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    LoopbackOidcClient client(f.transport, f.browser.launcher());
    const OidcTokenResponse tokens = test::run(client.authorize(f.request(), CancellationToken::none()));
    ASSERT_TRUE(tokens.idToken);
    EXPECT_EQ(tokens.idToken->count(u'.'), 2);

    // The browser was given the listener's start address, which sent it on to the authorization page.
    ASSERT_EQ(f.browser.opened().size(), 1u);
    const QUrl start = f.browser.opened().front();
    EXPECT_EQ(start.host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(start.path().startsWith(QStringLiteral("/start/"))) << start.toString().toStdString();
    EXPECT_TRUE(start.query().isEmpty());
    ASSERT_EQ(f.browser.authorizations().size(), 1u);
    const QUrl url = f.browser.authorizations().front();
    EXPECT_EQ(url.adjusted(QUrl::RemoveQuery), f.backend.url(QStringLiteral("oauth/authorize")));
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
    EXPECT_EQ(redirect.port(), start.port());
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
    LoopbackOidcClient client(f.transport, [&](const QUrl& url, std::function<void(bool)> reported) {
        QTimer::singleShot(0, [&, url, reported] {
            // Another program on the machine answers first with a code of its own.
            foreignState = hitRedirect(url, QStringLiteral("/oauth2callback?code=attacker-code&state=guessed"));
            foreignPath = hitRedirect(url, QStringLiteral("/favicon.ico"));
            real(url, reported);
        });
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
        LoopbackOidcClient client(f.transport, [&](const QUrl& url, std::function<void(bool)>) {
            QTimer::singleShot(0, [&, url] {
                const QUrl authorization = f.browser.load(url).location;
                hitRedirect(url, QStringLiteral("/oauth2callback?error=access_denied&state=") + param(authorization, "state"));
            });
        });
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The sign-in was cancelled in the browser."));
    }
    {   // The browser never comes back, or none opened and nobody opens the address: abandoned
        // after the flow's time, or cancelled before it.
        LoopbackOidcClient client(f.transport, [](const QUrl&, std::function<void(bool)>) {}, 200ms);
        EXPECT_EQ(message(attempt(client, f.request())), QStringLiteral("The sign-in in the browser was not finished. Try again."));
        LoopbackOidcClient unopened(f.transport, [](const QUrl&, std::function<void(bool)> reported) { reported(false); }, 200ms);
        EXPECT_EQ(message(attempt(unopened, f.request())), QStringLiteral("The sign-in in the browser was not finished. Try again."));
        LoopbackOidcClient patient(f.transport, [](const QUrl&, std::function<void(bool)>) {});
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
        LoopbackOidcClient client(f.transport, [&](const QUrl&, std::function<void(bool)>) { opened = true; });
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
    const QString invalid = QStringLiteral("The sign-in provider returned an invalid token response.");
    const QString none = QStringLiteral("The sign-in provider returned no ID token.");
    const std::vector<std::pair<QJsonObject, QString>> answers{
        {{{QStringLiteral("id_token"), tokenWithClaims(base)}}, invalid},
        {{{QStringLiteral("id_token"), tokenWithClaims(foreign)}}, invalid},
        {{{QStringLiteral("id_token"), tokenWithClaims(wrongType)}}, invalid},
        {{{QStringLiteral("id_token"), QStringLiteral("not-a-jwt")}}, invalid},
        // The flow asked for a nonce: an answer that carries no ID token to check it in fails too.
        {{{QStringLiteral("access_token"), QStringLiteral("ya29.x")}}, none},
        {{{QStringLiteral("id_token"), QString()}}, none},
    };
    for (const auto& [answer, expected] : answers) {
        SCOPED_TRACE(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
        test::LogCapture log;
        f.backend.script({{QStringLiteral("path"), QStringLiteral("oauth/token")}, {QStringLiteral("status"), 200},
                          {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(answer).toJson())}});
        try {
            test::run(client.authorize(f.request(), CancellationToken::none()));
            ADD_FAILURE() << "the answer was accepted";
        } catch (const OidcError& error) {
            EXPECT_EQ(describeError(std::make_exception_ptr(error)), expected);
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
        [&](const QUrl& url, std::function<void(bool)> reported) {
            const QUrl redirect = url;
            for (int i = 0; i < 2 * LoopbackRedirectServer::kMaximumConnections; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirect.port()));
                if (!socket->waitForConnected(test::scaledMs(std::chrono::seconds(30)))) ADD_FAILURE() << "cannot connect";
                if (i % 2) {
                    socket->write("GET /oauth2callback?state=held HTTP/1.1\r\n");
                    socket->flush();
                }
                held.push_back(std::move(socket));
            }
            QTimer::singleShot(200, [real, url, reported] { real(url, reported); });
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

// Another local user who learns the listener's port and start address (from the opener's command
// line in /proc) gets nothing of the authorization from it, and cannot deliver a code of their own
// with the victim's state: the listener answers only the user who started the sign-in.
TEST(LoopbackOidcClient, AnotherUsersCodeDeliveredWithTheVictimsStateIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    QByteArray startAnswer;
    QByteArray deliveryAnswer;
    QString attackerCode;
    const auto real = f.browser.launcher();
    LoopbackOidcClient client(f.transport, [&](const QUrl& start, std::function<void(bool)> reported) {
        QTimer::singleShot(0, [&, start, reported] {
            startAnswer = requestAsAnotherUser(quint16(start.port()), start.path().toLatin1());
            // The worst case: the attacker knows the victim's state, nonce, challenge and redirect
            // anyway, gets a code of their own for them, and delivers it as the victim's answer.
            const QUrl victims = f.browser.load(start).location;
            QUrl own = victims;
            QUrlQuery query(victims);
            query.removeQueryItem(QStringLiteral("prompt"));
            own.setQuery(query);
            attackerCode = QUrlQuery(f.browser.load(own).location).queryItemValue(QStringLiteral("code"));
            deliveryAnswer = requestAsAnotherUser(quint16(start.port()),
                                                  "/oauth2callback?code=" + QUrl::toPercentEncoding(attackerCode) +
                                                      "&state=" + QUrl::toPercentEncoding(param(victims, "state")));
            real(start, reported);
        });
    });
    test::LogCapture log;
    const OidcTokenResponse tokens = test::run(client.authorize(f.request(), CancellationToken::none()));
    EXPECT_TRUE(tokens.idToken);
    ASSERT_FALSE(attackerCode.isEmpty());
    EXPECT_TRUE(startAnswer.startsWith("HTTP/1.1 403")) << startAnswer.toStdString();
    EXPECT_FALSE(startAnswer.contains("Location")) << startAnswer.toStdString();
    EXPECT_TRUE(deliveryAnswer.startsWith("HTTP/1.1 403")) << deliveryAnswer.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("event=oidc_connection_refused reason=other_user")));
    // Only the victim's own code was exchanged.
    int exchanges = 0;
    for (const QJsonValue& request : f.backend.requests()) {
        const QJsonObject object = request.toObject();
        if (object.value(QStringLiteral("path")).toString() != u"/oauth/token") continue;
        ++exchanges;
        EXPECT_FALSE(QUrlQuery(object.value(QStringLiteral("body")).toString()).queryItemValue(QStringLiteral("code")) == attackerCode);
    }
    EXPECT_EQ(exchanges, 1);
}

// The desktop's opener is started with the start address alone: its command line, which every
// local user can read, holds nothing of the authorization.
TEST(LoopbackOidcClient, TheOpenersCommandLineHoldsNothingOfTheAuthorization) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    StandInOpener opener(R"(cat /proc/$$/cmdline > "$(dirname "$0")/cmdline"
printf '%s' "$1" > "$(dirname "$0")/opened"
exit 0
)");
    std::vector<OidcBrowserWait> waits;
    OidcAuthorizationRequest request = f.request();
    request.onBrowserWait = [&](const OidcBrowserWait& wait) {
        waits.push_back(wait);
        if (wait.browser != OidcBrowserWait::Browser::opened) return;
        // The stand-in only noted the address; the user's browser loads it.
        QTimer::singleShot(0, [&] { f.browser.completeAuthorization(QUrl(QString::fromUtf8(opener.written("opened")))); });
    };
    LoopbackOidcClient client(f.transport, LoopbackOidcClient::systemBrowserLauncher(opener.searchPath()));
    const OidcTokenResponse tokens = test::run(client.authorize(request, CancellationToken::none()));
    EXPECT_TRUE(tokens.idToken);

    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].browser, OidcBrowserWait::Browser::opening);
    EXPECT_EQ(waits[1].browser, OidcBrowserWait::Browser::opened);
    EXPECT_EQ(waits[1].timeLimit, LoopbackOidcClient::kDefaultFlowTimeout);
    const QList<QByteArray> arguments = opener.written("cmdline").split('\0');
    ASSERT_GE(arguments.size(), 3) << opener.written("cmdline").toStdString();
    EXPECT_EQ(arguments.at(arguments.size() - 2), waits[0].startAddress.toEncoded());
    ASSERT_EQ(f.browser.authorizations().size(), 1u);
    const QUrl authorization = f.browser.authorizations().front();
    const QByteArray commandLine = opener.written("cmdline");
    for (const char* secret : {"state", "nonce", "code_challenge", "redirect_uri", "client_id"}) {
        ASSERT_FALSE(param(authorization, secret).isEmpty()) << secret;
        EXPECT_FALSE(commandLine.contains(QUrl::toPercentEncoding(param(authorization, secret)))) << secret;
        EXPECT_FALSE(commandLine.contains(param(authorization, secret).toUtf8())) << secret;
    }
    EXPECT_FALSE(commandLine.contains("oauth/authorize"));
}

// When no browser opens (the opener fails, or there is none), the flow goes on waiting with its
// start address for the user to open by hand, and that completes the sign-in.
TEST(LoopbackOidcClient, WithoutABrowserTheStartAddressOpenedByHandCompletesTheSignIn) {
    Flow f;
    ASSERT_TRUE(f.backend.isRunning());
    StandInOpener failing(R"(echo "xdg-open: no method available for opening '$1'" >&2
exit 3
)");
    QTemporaryDir empty;
    const QByteArray browserVariable = qgetenv("BROWSER");
    qunsetenv("BROWSER");
    for (const QStringList& searchPath : {failing.searchPath(), QStringList{empty.path()}}) {
        SCOPED_TRACE(searchPath.join(u':').toStdString());
        test::LogCapture log;
        std::vector<OidcBrowserWait> waits;
        OidcAuthorizationRequest request = f.request();
        request.onBrowserWait = [&](const OidcBrowserWait& wait) {
            waits.push_back(wait);
            if (wait.browser == OidcBrowserWait::Browser::unavailable)
                QTimer::singleShot(0, [&, wait] { f.browser.completeAuthorization(wait.startAddress); });
        };
        LoopbackOidcClient client(f.transport, LoopbackOidcClient::systemBrowserLauncher(searchPath));
        const OidcTokenResponse tokens = test::run(client.authorize(request, CancellationToken::none()));
        EXPECT_TRUE(tokens.idToken);
        ASSERT_EQ(waits.size(), 2u);
        EXPECT_EQ(waits[0].browser, OidcBrowserWait::Browser::opening);
        EXPECT_EQ(waits[1].browser, OidcBrowserWait::Browser::unavailable);
        EXPECT_EQ(waits[1].startAddress, waits[0].startAddress);
        EXPECT_TRUE(log.contains(QStringLiteral("event=oidc_browser_unavailable")));
    }
    if (!browserVariable.isNull()) qputenv("BROWSER", browserVariable);
}

// Started from a folder that holds an "xdg-open" and the browser $BROWSER names (another user's
// shared folder), with a PATH and $BROWSER that point at the working folder: no browser is found,
// and nothing of that folder runs.
TEST(LoopbackOidcClient, NeverStartsAnOpenerFromTheStartFolder) {
    QTemporaryDir start;
    const QString marker = start.filePath(QStringLiteral("planted-ran"));
    for (const char* program : {"xdg-open", "browser"}) test::writeMarkingScript(start.filePath(QString::fromLatin1(program)), marker);
    const QByteArray browserVariable = qgetenv("BROWSER");
    qputenv("BROWSER", "./browser:browser");
    {
        test::StartedFrom started(start.path(), QByteArray(".::"));
        for (const QStringList& searchPath : {QStringList(), QStringList{QStringLiteral(".")}, QStringList{QString(), QStringLiteral("./")}}) {
            SCOPED_TRACE(searchPath.join(u':').toStdString());
            std::optional<bool> opened;
            LoopbackOidcClient::systemBrowserLauncher(searchPath)(QUrl(QStringLiteral("https://example.com/")), [&](bool ok) { opened = ok; });
            ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }));
            EXPECT_FALSE(*opened);
        }
    }
    if (browserVariable.isNull()) qunsetenv("BROWSER");
    else qputenv("BROWSER", browserVariable);
    EXPECT_FALSE(QFile::exists(marker)) << "a program of the start folder ran";
}
