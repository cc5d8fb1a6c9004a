/*
 * Checks how the manifest manager asks the server for the current version and what update it then
 * shows. Most tests queue answers in a recording transport, and they are used in the order they
 * were queued. The last test goes through the real HTTP transport to a backend process. The
 * running version is fixed at build 10, so each manifest's result follows from its own build
 * numbers. Failures are told apart by what stays visible, by the maintenance counter and by the
 * captured log.
 */
#include "../../Platform/Http/DevBackendProcess.h"
#include "../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Http/RecordingHttpTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Offers build 20 to the running build 10 and names no minimum, so the update is available but not
// required.
const QByteArray kAvailable = R"({"latest": {"version": "2.0", "build": "20", "requires_installer": false,
                                  "download_url": "https://downloads.example.com/OmbriAI-2.0.deb"}})";
// The minimum build 15 lies above the running build 10, which makes the update required. The
// message is expected to reach the visible update.
const QByteArray kRequired = R"({"latest": {"version": "2.0", "build": "20", "requires_installer": true},
                                 "minimum": {"build": "15", "message": "This version can no longer reach the server."}})";

// The maintenance callback captures this, so a fixture must stay where it was constructed.
struct ManifestFixture {
    explicit ManifestFixture(std::shared_ptr<HttpTransport> transport, QString baseURL = QStringLiteral("https://api.example.com/base")) {
        AppVersionManifestManager::Dependencies parts;
        parts.transport = std::move(transport);
        // The base URL is handed over through an environment map, so the real process environment
        // plays no part.
        parts.environment = [baseURL] { return QHash<QString, QString>{{ServerConfiguration::baseURLEnvironmentName, baseURL}}; };
        parts.bundleInfo = [] { return QJsonObject{}; };
        parts.currentVersion = [] { return CurrentAppVersion{QStringLiteral("1.0"), QStringLiteral("10")}; };
        parts.markServerMaintenance = [this] { ++maintenanceMarks; };
        manager = std::make_unique<AppVersionManifestManager>(std::move(parts));
    }
    void refresh(bool force) { test::run(manager->refresh(force)); }

    int maintenanceMarks = 0;
    // Declared last and so destroyed first, while the counter its callback increments still
    // exists.
    std::unique_ptr<AppVersionManifestManager> manager;
};

} // namespace

TEST(AppVersionManifestManagerTest, TheRequestCarriesNoCredentialsNoCacheAndTheRunningBuild) {
    auto transport = std::make_shared<RecordingHttpTransport>();
    transport->enqueue(200, kAvailable);
    ManifestFixture f(transport);
    f.refresh(false);
    ASSERT_EQ(transport->requests().size(), 1u);
    const HttpRequest request = transport->requests().front();
    EXPECT_EQ(request.method, QByteArray("GET"));
    // The path of the base URL is kept as a prefix: "/base" comes before the endpoint.
    EXPECT_EQ(request.url.path(), QStringLiteral("/base/api/v1/app-version"));
    EXPECT_EQ(request.url.query(), QStringLiteral("platform=linux&version=1.0&build=10"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(request.header("Pragma"), QByteArray("no-cache"));
    EXPECT_FALSE(request.header("Authorization"));
    // Local caching is switched off in the request itself as well as through the two headers
    // above.
    EXPECT_EQ(request.cachePolicy, HttpRequest::CachePolicy::reloadIgnoringLocalCache);
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(10'000));
    ASSERT_TRUE(f.manager->visibleUpdate());
    EXPECT_EQ(f.manager->visibleUpdate()->kind, AppUpdatePolicy::Kind::available);
    EXPECT_FALSE(f.manager->isChecking());
}

TEST(AppVersionManifestManagerTest, WithoutForceItChecksOncePerProcessAndAForcedCheckDuringACheckIsIgnored) {
    auto transport = std::make_shared<RecordingHttpTransport>();
    // The first check fails on purpose, to show that a failure also uses up the one unforced
    // check.
    transport->enqueue(500, QByteArray("{}"));
    ManifestFixture f(transport);
    f.refresh(false);
    f.refresh(false);
    EXPECT_EQ(transport->requests().size(), 1u) << "a failed first check is not repeated without force";
    EXPECT_FALSE(f.manager->visibleUpdate());

    // The transport now keeps its answers back, which leaves a check in flight for as long as the
    // test needs it.
    transport->setHolding(true);
    transport->enqueue(200, kAvailable);
    bool firstDone = false;
    // Started detached, because the fixture's refresh would block until the held answer arrives.
    // The pointers refer to locals, so the test waits for the flag before it ends.
    [](AppVersionManifestManager* m, bool* done) -> QCoro::Task<> {
        co_await m->refresh(true);
        *done = true;
    }(f.manager.get(), &firstDone);
    ASSERT_TRUE(test::waitUntil([&] { return transport->pendingCount() == 1; }));
    EXPECT_TRUE(f.manager->isChecking());
    // This call returns although the answer is still held, because a second check does not wait
    // for the first.
    f.refresh(true);
    EXPECT_EQ(transport->requests().size(), 2u) << "not queued, ignored";
    transport->release();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(f.manager->visibleUpdate());
    EXPECT_FALSE(f.manager->isChecking());
}

// Every failure but maintenance (which has its own state) is logged with what caused it.
TEST(AppVersionManifestManagerTest, FailuresClearAnAvailableUpdateAndA503AlsoStartsMaintenance) {
    // Each row gives the answer to a forced check that follows a successful one.
    struct Case {
        int status;
        QByteArray body;
        int maintenanceMarks;
        const char* logged; // null: no log line
    };
    const Case cases[] = {
        {503, R"({"error": {"code": "service_maintenance"}})", 1, nullptr},
        {500, "{}", 0, "status=500 cause=\"\""},
        {404, "{}", 0, "status=404 cause=\"\""},
        {200, R"({"latest": {"version": "2", "build": "20"}})", 0, "requires_installer"}, // no requires_installer
        {200, "<html>", 0, "status=200 cause="},
    };
    for (const Case& c : cases) {
        auto transport = std::make_shared<RecordingHttpTransport>();
        // The first answer makes an update visible, so its disappearance after the second can be
        // observed.
        transport->enqueue(200, kAvailable);
        transport->enqueue(c.status, c.body);
        ManifestFixture f(transport);
        f.refresh(false);
        ASSERT_TRUE(f.manager->visibleUpdate());
        // Starts capturing after the first check, so the lines belong to the failing one.
        test::LogCapture log;
        f.refresh(true);
        EXPECT_FALSE(f.manager->visibleUpdate()) << c.status << " " << c.body.constData();
        EXPECT_EQ(f.maintenanceMarks, c.maintenanceMarks) << c.status;
        const QStringList lines = log.lines().filter(QStringLiteral("event=app_version_check_failed"));
        // Maintenance increments the counter and must leave no failure line, so the row ends here.
        if (!c.logged) {
            EXPECT_TRUE(lines.isEmpty()) << c.status;
            continue;
        }
        // A missing line would make the index below invalid, hence the hard stop.
        ASSERT_EQ(lines.size(), 1) << c.status << " " << c.body.constData();
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.logged))) << lines[0].toStdString();
    }
    // No network at all.
    auto transport = std::make_shared<RecordingHttpTransport>();
    transport->enqueue(200, kAvailable);
    // Here the transport throws instead of answering, so there is no status code, yet one failure
    // line is still expected.
    transport->enqueueFailure(std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("offline"))));
    ManifestFixture f(transport);
    f.refresh(false);
    test::LogCapture log;
    f.refresh(true);
    EXPECT_FALSE(f.manager->visibleUpdate());
    EXPECT_EQ(log.lines().filter(QStringLiteral("event=app_version_check_failed")).size(), 1) << log.lines().join(u'\n').toStdString();
}

// Going offline and pressing "Check again" must not lift a required update; a check that answers
// lifts it.
TEST(AppVersionManifestManagerTest, FailedForcedCheckKeepsRequiredBlock) {
    auto transport = std::make_shared<RecordingHttpTransport>();
    // Four answers for four checks: required, a timeout, a server error, and last a manifest whose
    // latest build 10 equals the running one and which names no minimum.
    transport->enqueue(200, kRequired);
    transport->enqueueFailure(std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::timedOut, QStringLiteral("offline"))));
    transport->enqueue(500, "{}");
    transport->enqueue(200, R"({"latest": {"version": "1.0", "build": "10", "requires_installer": false}})");
    ManifestFixture f(transport);
    f.refresh(false);
    ASSERT_TRUE(f.manager->visibleUpdate());
    ASSERT_EQ(f.manager->visibleUpdate()->kind, AppUpdatePolicy::Kind::required);
    // Unlike an available update, a required one survives a failed check.
    f.refresh(true);
    EXPECT_TRUE(f.manager->visibleUpdate()) << "offline";
    f.refresh(true);
    EXPECT_TRUE(f.manager->visibleUpdate()) << "server error";
    // The first valid answer since the block removes it, so the block ends through the server's
    // word and not through the number of attempts.
    f.refresh(true);
    EXPECT_FALSE(f.manager->visibleUpdate()) << "the backend no longer requires it";
}

TEST(AppVersionManifestManagerTest, DevBackendServesTheManifestTheTestScripts) {
    test::DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    // The address comes from the started process, so the request travels over a real connection.
    ManifestFixture f(std::make_shared<QtHttpTransport>(), backend.configuration().baseURL().toString());
    f.refresh(false);
    EXPECT_FALSE(f.manager->visibleUpdate()) << "by default the asking build is the latest";

    backend.control(QStringLiteral("app-version"), QJsonObject{{QStringLiteral("manifest"), QJsonDocument::fromJson(kRequired).object()}});
    f.refresh(true);
    ASSERT_TRUE(f.manager->visibleUpdate());
    EXPECT_EQ(f.manager->visibleUpdate()->kind, AppUpdatePolicy::Kind::required);
    EXPECT_EQ(f.manager->visibleUpdate()->message, QStringLiteral("This version can no longer reach the server."));

    // A valid answer replaces the earlier one completely, so a required update can turn into an
    // available one.
    backend.control(QStringLiteral("app-version"), QJsonObject{{QStringLiteral("manifest"), QJsonDocument::fromJson(kAvailable).object()}});
    f.refresh(true);
    ASSERT_TRUE(f.manager->visibleUpdate());
    EXPECT_EQ(f.manager->visibleUpdate()->kind, AppUpdatePolicy::Kind::available);
    EXPECT_EQ(f.manager->visibleUpdate()->downloadURL, QUrl(QStringLiteral("https://downloads.example.com/OmbriAI-2.0.deb")));

    // A malformed answer, then maintenance.
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v1/app-version")}, {QStringLiteral("status"), 200},
                               {QStringLiteral("body"), QStringLiteral("{\"latest\": 7}")}});
    f.refresh(true);
    EXPECT_FALSE(f.manager->visibleUpdate());
    backend.control(QStringLiteral("maintenance"), QJsonObject{{QStringLiteral("active"), true}});
    f.refresh(true);
    // One mark in total: the malformed answer before did not count as maintenance.
    EXPECT_EQ(f.maintenanceMarks, 1);
    const QJsonArray requests = backend.requests();
    // Guards the access to the last element, which needs a non-empty array.
    ASSERT_FALSE(requests.isEmpty());
    const QJsonObject last = requests.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/app-version"));
}
