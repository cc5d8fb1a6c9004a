/*
 * Drives the account code end to end: browser sign-in, session restore, maintenance, unusable
 * answers, sign-out and a locked account, all against a running development backend and a real
 * keyring service. A test builds one Desktop, which owns the backend, transport, secret store and
 * temporary folders, and asks it for an AuthenticationManager. Managers are destroyed and rebuilt
 * within a test while the Desktop stays, so a session passes from one manager to the next through
 * the keyring and the backend. The checks compare the manager's state with the backend's request
 * record and the stored token.
 */
#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Http/TestBrowser.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Secrets/LibsecretSecretStore.h"
#include "support/SecretServiceSession.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The whole account stack as the program builds it, against dev-backend and a real Secret Service,
// with a test browser that follows the authorization over HTTP.
struct Desktop {
    // A null pointer is the sign of failure here: the tests assert it before anything else and
    // print failure() as the reason.
    test::SecretServiceSession* secretService = test::SecretServiceSession::shared();
    // Members are built in this order and destroyed in reverse, so the temporary folders are there
    // before the backend, browser and secret store and outlast them.
    test::TemporaryRoots roots;
    test::LogCapture log;
    test::DevBackendProcess backend;
    test::TestBrowser browser;
    QWidget window;
    // One transport serves the managers, the OIDC client, resetScript() and the clients the tests
    // build themselves.
    std::shared_ptr<QtHttpTransport> transport = std::make_shared<QtHttpTransport>();
    std::shared_ptr<LibsecretSecretStore> secrets = std::make_shared<LibsecretSecretStore>();
    // start() copies this value into the manager it builds, so a change reaches managers started
    // afterwards and not a running one.
    std::chrono::milliseconds requestTimeout{60'000};

    Desktop() {
        window.show(); // the window a sign-in belongs to
    }

    // The values are taken from the backend at the time of the call. Both the manager and the
    // error reporter receive this as a callback, which points them at the same process.
    QHash<QString, QString> environment() const {
        return {{QStringLiteral("OMR_SERVER_BASE_URL"), backend.configuration().baseURL().toString()},
                {QStringLiteral("OMR_OAUTH_AUTHORIZATION_ENDPOINT"), backend.url(QStringLiteral("oauth/authorize")).toString()},
                {QStringLiteral("OMR_OAUTH_TOKEN_ENDPOINT"), backend.url(QStringLiteral("oauth/token")).toString()}};
    }

    // A fresh manager, as after a start of the program.
    std::unique_ptr<AuthenticationManager> start() {
        AuthenticationManager::Dependencies dependencies{transport, AuthTokenStore(secrets, false),
                                                         std::make_shared<LoopbackOidcClient>(transport, browser.launcher())};
        // The callback keeps a plain pointer to this Desktop, so a manager must not outlive it.
        // The tests declare the manager after the Desktop, and reverse destruction then keeps that
        // order.
        dependencies.environment = [this] { return environment(); };
        dependencies.bundleInfo = [] {
            return QJsonObject{{QStringLiteral("GIDClientID"), QStringLiteral("1234-desktop.apps.example")},
                               {QStringLiteral("GIDServerClientID"), QStringLiteral("5678-backend.apps.example")}};
        };
        dependencies.requestTimeout = requestTimeout;
        return std::make_unique<AuthenticationManager>(std::move(dependencies));
    }

    // Drops every scripted answer, the request record and the sessions.
    void resetScript() {
        HttpRequest reset;
        reset.method = "POST";
        reset.url = backend.url(QStringLiteral("__control/reset"));
        // Waits until the reset has been answered, so that a script set right after it cannot be
        // wiped by a reset still on its way.
        test::run(transport->send(reset, CancellationToken::none()));
    }

    // Reads the keyring past the manager, under the service and account the token store uses by
    // default, so a check sees what a later start would find. An empty optional means that there
    // is no entry.
    std::optional<QByteArray> storedToken() {
        return secrets->read({AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount, {}});
    }

    // Turns the backend's record into strings such as "GET /oauth/authorize", in recorded order,
    // so that one list comparison checks both which requests were sent and their sequence.
    QStringList paths() {
        QStringList out;
        for (const QJsonValue& request : backend.requests())
            out << request.toObject().value(QStringLiteral("method")).toString() + u' ' + request.toObject().value(QStringLiteral("path")).toString();
        return out;
    }

    // Every byte written under the test's own folders.
    QByteArray files() const {
        QByteArray all;
        // Hidden files and subfolders are included, because a token written to a dot file or a
        // nested folder would count as a leak too.
        QDirIterator it(roots.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }
};

} // namespace

// Follows one session through its whole life: sign-in, restart, use by the error reporter,
// sign-out and another restart. The sections build on each other, so their order matters.
TEST(SignInEndToEnd, SignsInThroughTheBrowserRestoresAfterARestartAndSignsOut) {
    Desktop d;
    ASSERT_NE(d.secretService, nullptr) << test::SecretServiceSession::failure().toStdString();
    ASSERT_TRUE(d.backend.isRunning());

    auto manager = d.start();
    test::run(manager->signIn());
    ASSERT_TRUE(manager->user()) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(manager->user()->email, QStringLiteral("dev.user@example.com"));
    // Kept as a copy, because the manager it comes from is destroyed long before the last
    // comparison with it.
    const QString token = *manager->accessToken();
    EXPECT_TRUE(token.startsWith(QStringLiteral("dev-session-")));
    EXPECT_EQ(d.storedToken(), token.toUtf8());
    // Comparing the exact list also shows that nothing else was sent: the version check comes
    // first, then the authorization, the exchange for a token and last the backend's own sign-in.
    EXPECT_EQ(d.paths(), (QStringList{QStringLiteral("GET /api/v1/app-version"), QStringLiteral("GET /oauth/authorize"),
                                      QStringLiteral("POST /oauth/token"), QStringLiteral("POST /api/v1/auth/google")}));
    ASSERT_EQ(d.browser.finalPages().size(), 1u);
    EXPECT_TRUE(d.browser.finalPages().front().body.contains("Sign-in complete"));

    // A restart: the new manager finds the session in the keyring and the backend confirms it.
    manager.reset();
    manager = d.start();
    // Building a manager restores nothing by itself; the user stays empty until restoreSession()
    // has run.
    EXPECT_FALSE(manager->user());
    test::run(manager->restoreSession());
    ASSERT_TRUE(manager->user());
    EXPECT_EQ(manager->accessToken(), token);
    // The restore ends with a request to the backend that carries the stored token, so finding a
    // token in the keyring is not enough to be signed in.
    const QJsonObject me = d.backend.requests().last().toObject();
    EXPECT_EQ(me.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/auth/me"));
    EXPECT_EQ(me.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer ") + token);

    // Signed in, the error reporter sends with this session's token.
    AppErrorReporter reporter({std::make_shared<AppErrorReportDeliveryQueue>(d.transport), [&] { return manager->accessToken(); },
                               Clock::system(), [&] { return d.environment(); }, [] { return QJsonObject(); }});
    // The error's text contains the token, so the body check further down shows that it is taken
    // out of the report while the Authorization header still carries it.
    reporter.submit(AppError(QStringLiteral("dev.ombrelo.test"), 3, QStringLiteral("failed with ") + token), QStringLiteral("translate_phrase"),
                    AppErrorCategory::translation, AppErrorSeverity::error, true, {});
    // Delivery may finish after submit() has returned, so the test polls the record. The assert
    // matters: last() below is this report only once it has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return d.paths().contains(QStringLiteral("POST /api/v1/error-reports")); }));
    const QJsonObject report = d.backend.requests().last().toObject();
    EXPECT_EQ(report.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer ") + token);
    // The record holds the request body as a string, which has to be parsed as JSON a second time.
    const QJsonObject body = QJsonDocument::fromJson(report.value(QStringLiteral("body")).toString().toUtf8()).object();
    EXPECT_EQ(body.value(QStringLiteral("app")).toObject().value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_FALSE(report.value(QStringLiteral("body")).toString().contains(token));

    // Sign-out ends the backend's session and leaves nothing in the keyring: the next start stays out.
    test::run(manager->signOut());
    EXPECT_FALSE(manager->user());
    EXPECT_FALSE(manager->errorMessage());
    EXPECT_EQ(d.storedToken(), std::nullopt);
    EXPECT_EQ(d.paths().last(), QStringLiteral("DELETE /api/v1/auth/session"));
    manager.reset();
    manager = d.start();
    // Counted before the restore: an equal count afterwards shows that restoreSession() with an
    // empty keyring sends no request at all.
    const auto sent = d.paths().size();
    test::run(manager->restoreSession());
    EXPECT_FALSE(manager->user());
    EXPECT_EQ(d.paths().size(), sent);

    // The token never reached a log line or a file of ours.
    for (const QString& line : d.log.lines()) EXPECT_FALSE(line.contains(token)) << line.toStdString();
    EXPECT_FALSE(d.files().contains(token.toUtf8()));
}

// Meets a stored session with three kinds of bad answer, each time with a new manager. None of
// them says that the session is invalid, so the token must stay in the keyring throughout.
TEST(SignInEndToEnd, MaintenanceGarbageAndSilenceLeaveAClearState) {
    Desktop d;
    ASSERT_NE(d.secretService, nullptr) << test::SecretServiceSession::failure().toStdString();
    ASSERT_TRUE(d.backend.isRunning());
    // Has to come before start(), which is where the limit is read.
    d.requestTimeout = 500ms;
    auto manager = d.start();
    test::run(manager->signIn());
    ASSERT_TRUE(manager->user());
    const QString token = *manager->accessToken();
    // Destroys the old manager before it builds the next, as a real restart would. The manager is
    // captured by reference, so the checks after each call look at the new one.
    const auto restart = [&] {
        manager.reset();
        manager = d.start();
        test::run(manager->restoreSession());
        EXPECT_FALSE(manager->isBusy());
    };

    // Maintenance: signed out for now, no message, the session kept for later.
    d.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/*")}, {QStringLiteral("status"), 503},
                      {QStringLiteral("code"), QStringLiteral("service_maintenance")}, {QStringLiteral("times"), -1}});
    // The scripted entry with times -1 is still in force at the retry below, so the restore and
    // the retry meet the same 503.
    restart();
    EXPECT_FALSE(manager->user());
    EXPECT_TRUE(manager->isServerUnderMaintenance());
    EXPECT_FALSE(manager->errorMessage());
    EXPECT_EQ(d.storedToken(), token.toUtf8());
    test::run(manager->retryAfterMaintenance());
    EXPECT_TRUE(manager->isServerUnderMaintenance());
    EXPECT_FALSE(manager->errorMessage());

    // Garbage, then silence: the session could not be verified; nothing hangs.
    d.resetScript();
    // A status of 200 must not pass for a confirmation when the body is not the expected JSON. The
    // reset above is needed because the maintenance entry's wildcard covers this path as well.
    d.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/auth/me")}, {QStringLiteral("status"), 200},
                      {QStringLiteral("body"), QStringLiteral("<html>proxy login</html>")}});
    restart();
    EXPECT_EQ(manager->errorMessage(), AuthenticationManager::kSessionUnverifiedMessage);
    // The answer is delayed by 30,000 ms and the request limit is 500 ms, so the manager gives up
    // long before it comes and ends in the same state as with garbage.
    d.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/auth/me")}, {QStringLiteral("delay_ms"), 30'000}});
    restart();
    EXPECT_EQ(manager->errorMessage(), AuthenticationManager::kSessionUnverifiedMessage);
    EXPECT_EQ(d.storedToken(), token.toUtf8());
}

// The restriction arrives inside a refused summary request, sent by a client of its own. The test
// carries it from the caught error to the manager by hand, then checks the state, the text and the
// reporting rule.
TEST(SignInEndToEnd, ALockedAccountShowsItsTextAndIsNeverReported) {
    Desktop d;
    ASSERT_NE(d.secretService, nullptr) << test::SecretServiceSession::failure().toStdString();
    ASSERT_TRUE(d.backend.isRunning());
    auto manager = d.start();
    test::run(manager->signIn());
    ASSERT_TRUE(manager->user());

    d.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/summaries")},
                      {QStringLiteral("ai_access"), QJsonObject{{QStringLiteral("status"), QStringLiteral("permanently_locked")}}}});
    ServerAPIClient client(d.backend.configuration(), *manager->accessToken(), d.transport);
    const auto refusal = test::caught<ServerAPIError>([&] {
        test::run(client.summarize({}, std::nullopt, std::nullopt, std::nullopt, QUuid::createUuid()));
    });
    // The two asserts guard the dereferences that follow: the first that an error was caught, the
    // second that it carries a restriction.
    ASSERT_TRUE(refusal);
    ASSERT_TRUE(refusal->aiAccessRestriction());
    manager->applyAIServiceAccess(*refusal->aiAccessRestriction());
    EXPECT_TRUE(manager->aiAccess() && manager->aiAccess()->isPermanentlyLocked());
    EXPECT_FALSE(manager->hasPendingAIRestrictionRefresh());
    EXPECT_EQ(AIServiceAccessText::userFacingMessage(*manager->aiAccess()),
              QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake."));
    EXPECT_FALSE(AppErrorReporter::shouldSubmit(*refusal));
}
