// Local notifications on a notification server of the tests' own, on a private D-Bus bus: the
// request waits in the data folder until its time, reaches the server once, survives a restart,
// follows the wake-up from sleep, and comes back when the user opens it.
#include "Platform/Notifications/TestNotificationServer.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "Platform/Notifications/NotificationText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace ombrelo {

namespace {

class FreedesktopNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        server = std::make_unique<test::TestNotificationServer>(bus.connect(QStringLiteral("server")), capabilities);
        ASSERT_TRUE(server->isRegistered());
    }

    std::unique_ptr<FreedesktopNotificationCenter> makeCenter(std::shared_ptr<Clock> useClock = nullptr,
                                                              FreedesktopNotificationCenter::Role role = FreedesktopNotificationCenter::Role::application,
                                                              std::function<void()> openApplication = {}) {
        FreedesktopNotificationCenter::Options options;
        options.storeFile = storeFile();
        options.sessionBus = bus.connect(QStringLiteral("client"));
        if (systemBusAtStart) options.systemBus = bus.connect(QStringLiteral("system"));
        options.clock = useClock ? useClock : clock;
        options.role = role;
        options.openApplication = std::move(openApplication);
        options.applicationIcon = QStringLiteral("file:///opt/OmbriAI/bin/icons/hicolor/128x128/apps/dev.ombrelo.app.png");
        return std::make_unique<FreedesktopNotificationCenter>(std::move(options));
    }
    // The session's deliverer: another process in the program, here another centre on its own connection.
    std::unique_ptr<FreedesktopNotificationCenter> makeDeliverer(std::function<void()> openApplication = {}) {
        return makeCenter(nullptr, FreedesktopNotificationCenter::Role::deliverer, std::move(openApplication));
    }

    bool systemBusAtStart = true; // else attached later, as the program does once its window has drawn
    QString storeFile() const { return folder.filePath(QStringLiteral("data/local-notifications.json")); }
    LocalNotificationStore store() const { return LocalNotificationStore(storeFile()); }

    // The server exits and another run of it takes its name, counting its ids from 1 again.
    void restartServer() {
        const QDBusConnection old = server->connection();
        server.reset();
        bus.disconnect(old);
        server = std::make_unique<test::TestNotificationServer>(bus.connect(QStringLiteral("server")), capabilities);
        ASSERT_TRUE(server->isRegistered());
    }
    // A notification of another program, shown on the server directly.
    uint showMail() {
        return server->Notify(QStringLiteral("Mail"), 0, QString(), QStringLiteral("New mail"), QString(),
                              {QStringLiteral("default"), QString()}, {}, -1);
    }

    LocalNotificationRequest request(const QString& id, const QDateTime& fireAt, const QString& body = QStringLiteral("Send the report")) {
        LocalNotificationRequest r;
        r.identifier = id;
        r.title = QStringLiteral("Work item due");
        r.body = body;
        r.userInfo = {{QStringLiteral("work_item_id"), id}};
        r.fireAt = fireAt;
        return r;
    }

    void add(FreedesktopNotificationCenter& center, const LocalNotificationRequest& r) { test::run(center.add(r)); }
    std::vector<LocalNotificationRequest> pending(FreedesktopNotificationCenter& center) { return test::run(center.pendingRequests()); }
    // Lets the event loop run a while so what would wrongly be shown has the chance to be.
    void settleFor(int milliseconds) { test::staysFalseFor([] { return false; }, std::chrono::milliseconds(milliseconds)); }

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QTemporaryDir folder;
    test::PrivateSessionBus bus;
    std::unique_ptr<test::TestNotificationServer> server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
};

// The real clock and the real timer. However long adding the request takes on a busy machine, the
// server's own record of when the call arrived tells whether it came before its time.
TEST_F(FreedesktopNotifications, ARequestReachesTheServerWhenItsTimeComesAndNotBefore) {
    auto real = Clock::system();
    auto center = makeCenter(real);
    // Reminders keep whole seconds (the store writes them so), so the time is a whole second at
    // least two seconds away.
    const QDateTime fireAt = QDateTime::fromSecsSinceEpoch(real->now().toSecsSinceEpoch() + 3, Qt::UTC);
    add(*center, request(QStringLiteral("ombri.work-item.a"), fireAt));

    ASSERT_TRUE(test::waitUntil([&] { return !server->shown.empty(); }));
    const auto& shown = server->shown.front();
    EXPECT_GE(shown.receivedAt, fireAt);
    EXPECT_EQ(shown.applicationName, QStringLiteral("OmbriAI"));
    EXPECT_EQ(shown.icon, QStringLiteral("file:///opt/OmbriAI/bin/icons/hicolor/128x128/apps/dev.ombrelo.app.png"));
    EXPECT_EQ(shown.summary, QStringLiteral("Work item due"));
    EXPECT_EQ(shown.body, QStringLiteral("Send the report"));
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_TRUE(test::waitUntil([&] { return pending(*center).empty(); }));
    // Nothing left to deliver: no timer is armed that could show it again.
    EXPECT_FALSE(center->timerRemaining());
    test::processPendingEvents();
    EXPECT_EQ(server->shown.size(), 1u);
}

// The timer does not run while the program is closed: what came due meanwhile is shown at the next start.
TEST_F(FreedesktopNotifications, WhatCameDueWhileTheProgramWasClosedIsShownAtItsNextStart) {
    {
        auto center = makeCenter();
        add(*center, request(QStringLiteral("ombri.work-item.due"), clock->now().addSecs(3600)));
        add(*center, request(QStringLiteral("ombri.work-item.later"), clock->now().addDays(2)));
        settleFor(100);
        EXPECT_TRUE(server->shown.empty());
    }
    clock->advance(std::chrono::hours(5));

    auto restarted = makeCenter();
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
    settleFor(200);
    EXPECT_EQ(server->shown.size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return pending(*restarted).size() == 1; }));
    EXPECT_EQ(pending(*restarted).front().identifier, QStringLiteral("ombri.work-item.later"));
}

// Monotonic timers stand still while the machine sleeps; logind's wake-up makes the centre read the
// wall clock again, whether its bus came with the centre or later.
TEST_F(FreedesktopNotifications, TheWakeUpFromSleepShowsWhatCameDueWhileAsleep) {
    test::TestLogind logind(bus.connect(QStringLiteral("logind")));
    ASSERT_TRUE(logind.isRegistered());
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "bus at start" : "bus attached later");
        systemBusAtStart = atStart;
        server->shown.clear();
        QFile::remove(storeFile());
        auto center = makeCenter();
        if (!atStart) {
            center->attachSystemBus(bus.connect(QStringLiteral("system")));
            center->attachSystemBus(bus.connect(QStringLiteral("system-again"))); // ignored: one wake-up, not two
        }
        add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now().addSecs(600)));
        settleFor(100);
        ASSERT_TRUE(center->timerRemaining());
        EXPECT_LE(*center->timerRemaining(), FreedesktopNotificationCenter::maximumTimerSlice);

        clock->setNow(clock->now().addSecs(3600)); // asleep for an hour: the wall clock moved, the timer did not
        logind.prepareForSleep(true);
        settleFor(200);
        EXPECT_TRUE(server->shown.empty());
        logind.prepareForSleep(false);
        ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
        settleFor(200);
        EXPECT_EQ(server->shown.size(), 1u);
    }
}

TEST_F(FreedesktopNotifications, RemovedRequestsAreNeverShownAndRemovedShownOnesAreClosed) {
    auto center = makeCenter();
    add(*center, request(QStringLiteral("ombri.work-item.shown"), clock->now()));
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
    add(*center, request(QStringLiteral("ombri.work-item.kept-back"), clock->now().addSecs(30)));
    center->removePendingRequests({QStringLiteral("ombri.work-item.kept-back")});
    clock->advance(std::chrono::minutes(1));
    center->deliverDueNotifications();
    settleFor(200);
    EXPECT_EQ(server->shown.size(), 1u);

    center->removeDeliveredNotifications({QStringLiteral("ombri.work-item.shown")});
    ASSERT_TRUE(test::waitUntil([&] { return server->closedByClient.size() == 1; }));
    EXPECT_EQ(server->closedByClient.front(), server->shown.front().id);
}

// The server's next run (a restart, the next login) counts its ids from 1 again, so the reminder's
// old id now names another program's notification: cancelling the reminder must not close it, nor
// may opening it open the reminder, whether the program ran across the restart or started after it.
TEST_F(FreedesktopNotifications, ACancelClosesOnlyWhatTheServerRunThatShowedTheReminderShows) {
    for (const bool runsAcrossTheRestart : {true, false}) {
        SCOPED_TRACE(runsAcrossTheRestart ? "running across the restart" : "started after the restart");
        QDir(folder.filePath(QStringLiteral("data"))).removeRecursively();
        restartServer();
        std::vector<LocalNotificationRequest> opened;
        const auto start = [&] {
            auto center = makeCenter();
            center->setResponseHandler([&](const LocalNotificationRequest& r) { opened.push_back(r); });
            return center;
        };
        auto center = start();
        add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now()));
        ASSERT_TRUE(test::waitUntil([&] { return store().delivered().size() == 1; }));
        const uint reminderID = server->shown.back().id;

        if (!runsAcrossTheRestart) center.reset();
        restartServer();
        const uint mailID = showMail();
        ASSERT_EQ(mailID, reminderID);
        if (!runsAcrossTheRestart) center = start();
        // What the earlier run showed went with it.
        EXPECT_TRUE(test::waitUntil([&] { return store().delivered().empty(); }));

        server->invokeAction(mailID, QStringLiteral("default"));
        center->removeDeliveredNotifications({QStringLiteral("ombri.work-item.a")});
        settleFor(300);
        EXPECT_TRUE(server->closedByClient.isEmpty());
        EXPECT_EQ(server->onScreen(), QList<uint>{mailID});
        EXPECT_TRUE(opened.empty());
    }
}

// A file written before the server's run was kept: its shown notifications load, and are never
// closed, since the id may be anyone's now.
TEST_F(FreedesktopNotifications, ShownNotificationsOfAFileWithoutTheServersRunAreNeverClosed) {
    const uint mailID = showMail();
    AtomicFile::write(storeFile(), QStringLiteral(R"({"schema_version": 1, "pending": [], "opened": [], "delivered": [{"server_id": %1,
        "request": {"identifier": "ombri.work-item.a", "title": "Work item due", "body": "Send the report", "plays_default_sound": true,
                    "user_info": {}, "fire_at": "2027-01-15T08:00:00Z", "late_title": ""}}]})").arg(mailID).toUtf8());
    auto center = makeCenter();
    ASSERT_EQ(store().delivered().size(), 1u);
    center->removeDeliveredNotifications({QStringLiteral("ombri.work-item.a")});
    settleFor(300);
    EXPECT_TRUE(server->closedByClient.isEmpty());
    EXPECT_EQ(server->onScreen(), QList<uint>{mailID});
    EXPECT_TRUE(store().delivered().empty());
}

// The process dies after the server put a reminder on screen and before the file recorded it. The
// reminder is still pending, never lost: whoever delivers next shows it again, and a server that
// stacks by tag (dunst) puts it in the first one's place; on any other it is on screen twice.
TEST_F(FreedesktopNotifications, AReminderWhoseShowingWasCutShortIsShownAgainInTheFirstOnesPlaceWhereTheServerStacks) {
    for (const bool stacks : {true, false}) {
        SCOPED_TRACE(stacks ? "a server that stacks by tag" : "a server that does not");
        QDir(folder.filePath(QStringLiteral("data"))).removeRecursively();
        restartServer();
        server->stacksByTag = stacks;
        auto deliverer = makeDeliverer();
        server->onShown = [&](const test::TestNotificationServer::Shown&) { deliverer.reset(); };
        add(*deliverer, request(QStringLiteral("ombri.work-item.a"), clock->now()));
        ASSERT_TRUE(test::waitUntil([&] { return !deliverer; }));
        server->onShown = {};
        settleFor(200);
        ASSERT_EQ(store().pending().size(), 1u);

        auto restarted = makeDeliverer();
        ASSERT_TRUE(test::waitUntil([&] { return store().pending().empty() && store().delivered().size() == 1; }));
        EXPECT_EQ(server->shown.size(), 2u);
        EXPECT_EQ(server->onScreen().size(), stacks ? 1 : 2);
        // The one it recorded is its own to close.
        restarted->removeDeliveredNotifications({QStringLiteral("ombri.work-item.a")});
        EXPECT_TRUE(test::waitUntil([&] { return server->onScreen().size() == (stacks ? 0 : 1); }));
    }
}

TEST_F(FreedesktopNotifications, OpeningAShownNotificationHandsItsRequestBackUntilItIsClosed) {
    auto center = makeCenter();
    std::vector<LocalNotificationRequest> opened;
    center->setResponseHandler([&](const LocalNotificationRequest& r) { opened.push_back(r); });
    const LocalNotificationRequest sent = request(QStringLiteral("ombri.work-item.a"), clock->now());
    add(*center, sent);
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
    const uint id = server->shown.front().id;

    server->invokeAction(id, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front().identifier, sent.identifier);
    EXPECT_EQ(opened.front().userInfo, sent.userInfo);

    server->close(id);
    settleFor(200);
    server->invokeAction(id, QStringLiteral("default"));
    settleFor(200);
    EXPECT_EQ(opened.size(), 1u);
}

// A server that refuses keeps the request pending; it is tried again later, not in a tight loop.
TEST_F(FreedesktopNotifications, ARefusedNotificationStaysPendingAndIsTriedAgainLater) {
    test::TestLogind logind(bus.connect(QStringLiteral("logind")));
    server->refusal = QStringLiteral("org.freedesktop.Notifications.Error.Busy");
    auto center = makeCenter();
    add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now()));
    settleFor(300);
    EXPECT_TRUE(server->shown.empty());
    EXPECT_EQ(pending(*center).size(), 1u);
    ASSERT_TRUE(center->timerRemaining());
    EXPECT_GT(*center->timerRemaining(), std::chrono::seconds(20));

    server->refusal.reset();
    logind.prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
}

TEST_F(FreedesktopNotifications, AddingTheSameIdentifierAgainReplacesThePendingRequest) {
    auto center = makeCenter();
    add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now().addSecs(60), QStringLiteral("first")));
    add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now().addSecs(120), QStringLiteral("second")));
    const auto kept = pending(*center);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().body, QStringLiteral("second"));
    // The file holds what the centre holds.
    auto reread = makeCenter();
    ASSERT_EQ(pending(*reread).size(), 1u);
    EXPECT_EQ(pending(*reread).front(), kept.front());
}

TEST_F(FreedesktopNotifications, AStoreThatCannotBeReadIsMovedAsideAndTheCentreStartsEmpty) {
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray(R"({"schema_version": 2, "pending": [], "delivered": []})")}) {
        QDir(folder.path()).mkpath(QStringLiteral("data"));
        QDir data(folder.filePath(QStringLiteral("data")));
        for (const QString& name : data.entryList(QDir::Files)) data.remove(name);
        AtomicFile::write(storeFile(), bytes);
        auto center = makeCenter();
        EXPECT_TRUE(pending(*center).empty());
        EXPECT_FALSE(QFile::exists(storeFile()));
        const QStringList aside = data.entryList({QStringLiteral("local-notifications.unreadable-*.json")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        QFile kept(data.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
    }
}

// The session's deliverer and the application share the one file: whoever holds the delivery lock
// shows a request, the other never does, and what the user opens on the deliverer's notification
// reaches the application through the file, whether it runs already or starts because of it.
TEST_F(FreedesktopNotifications, TheDelivererShowsTheApplicationsRemindersOnceWhetherOrNotTheApplicationRuns) {
    int applicationStarts = 0;
    auto deliverer = makeDeliverer([&] { ++applicationStarts; });
    ASSERT_TRUE(deliverer->holdsDeliveryLock());
    {
        auto application = makeCenter();
        std::vector<LocalNotificationRequest> opened;
        application->setResponseHandler([&](const LocalNotificationRequest& r) { opened.push_back(r); });
        add(*application, request(QStringLiteral("ombri.work-item.running"), clock->now()));
        add(*application, request(QStringLiteral("ombri.work-item.closed"), clock->now().addSecs(60)));
        ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
        application->deliverDueNotifications(); // the application's own timer: it must not show it again
        settleFor(300);
        EXPECT_EQ(server->shown.size(), 1u);
        EXPECT_FALSE(application->holdsDeliveryLock());

        // Opened while the application runs: it is started (raised) and takes the request from the file.
        server->invokeAction(server->shown.front().id, QStringLiteral("default"));
        ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 1; }));
        EXPECT_EQ(opened.front().identifier, QStringLiteral("ombri.work-item.running"));
        EXPECT_EQ(applicationStarts, 1);
    }
    // The application is closed: the deliverer shows the next one when it comes due.
    clock->advance(std::chrono::seconds(61));
    deliverer->deliverDueNotifications();
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 2; }));
    EXPECT_EQ(server->shown.back().body, QStringLiteral("Send the report"));
    EXPECT_TRUE(test::waitUntil([&] { return pending(*deliverer).empty(); }));

    // Opened while it is closed: the application finds it when it starts, once.
    server->invokeAction(server->shown.back().id, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return applicationStarts == 2; }));
    auto started = makeCenter();
    std::vector<LocalNotificationRequest> opened;
    started->setResponseHandler([&](const LocalNotificationRequest& r) { opened.push_back(r); });
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front().identifier, QStringLiteral("ombri.work-item.closed"));
    EXPECT_EQ(opened.front().userInfo, request(QStringLiteral("ombri.work-item.closed"), clock->now()).userInfo);
    auto again = makeCenter();
    std::vector<LocalNotificationRequest> openedAgain;
    again->setResponseHandler([&](const LocalNotificationRequest& r) { openedAgain.push_back(r); });
    settleFor(300);
    EXPECT_TRUE(openedAgain.empty());
    settleFor(200);
    EXPECT_EQ(opened.size(), 1u);
}

// Without a deliverer (a desktop without the helper) the application shows them itself, and a
// deliverer that comes later takes over without showing anything twice.
TEST_F(FreedesktopNotifications, WithoutADelivererTheApplicationShowsThemAndALaterDelivererShowsNothingTwice) {
    auto application = makeCenter();
    add(*application, request(QStringLiteral("ombri.work-item.a"), clock->now()));
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !application->holdsDeliveryLock(); }));
    auto deliverer = makeDeliverer();
    ASSERT_TRUE(test::waitUntil([&] { return deliverer->holdsDeliveryLock(); }));
    deliverer->deliverDueNotifications();
    settleFor(300);
    EXPECT_EQ(server->shown.size(), 1u);
}

// A reminder that reaches the desktop well after its time (the computer was off, asleep or logged
// out) says so in its title; one on time keeps its title.
TEST_F(FreedesktopNotifications, AReminderShownWellAfterItsTimeCarriesItsLateTitle) {
    auto deliverer = makeDeliverer();
    LocalNotificationRequest late = request(QStringLiteral("ombri.work-item.late"), clock->now().addSecs(-2 * 3600));
    late.lateTitle = QStringLiteral("Overdue work item");
    LocalNotificationRequest onTime = request(QStringLiteral("ombri.work-item.on-time"), clock->now().addSecs(-10));
    onTime.lateTitle = QStringLiteral("Overdue work item");
    add(*deliverer, late);
    add(*deliverer, onTime);
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 2; }));
    QStringList summaries;
    for (const auto& shown : server->shown) summaries << shown.summary;
    summaries.sort();
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("Overdue work item"), QStringLiteral("Work item due")}));
    // The late title survives the file.
    auto reread = makeCenter();
    add(*reread, late);
    EXPECT_EQ(pending(*reread).front().lateTitle, QStringLiteral("Overdue work item"));
}

// "Permitted" means a notification server answered. With none, requests are kept and shown as soon
// as one appears on the bus.
TEST_F(FreedesktopNotifications, WithNoServerTheCentreSaysUnavailableKeepsRequestsAndShowsThemOnceOneAppears) {
    server.reset();
    auto center = makeCenter();
    EXPECT_EQ(test::run(center->authorizationStatus()), LocalNotificationAuthorizationStatus::unavailable);
    EXPECT_FALSE(test::run(center->requestAuthorization()));
    add(*center, request(QStringLiteral("ombri.work-item.a"), clock->now()));
    settleFor(300);
    EXPECT_EQ(pending(*center).size(), 1u);

    server = std::make_unique<test::TestNotificationServer>(bus.connect(QStringLiteral("server")), capabilities);
    ASSERT_TRUE(server->isRegistered());
    ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; }));
    EXPECT_EQ(test::run(center->authorizationStatus()), LocalNotificationAuthorizationStatus::authorized);
}

class NotificationBodies : public FreedesktopNotifications {};

// Work item and session titles are outside text, and so is a translated title: on a server that
// reads markup they must not become tags, links or images, and control characters never reach any
// server.
TEST_F(NotificationBodies, TheTitleAndBodyAreEscapedForServersThatReadMarkupAndFreedOfControlCharacters) {
    const QString body = QStringLiteral("Tom & <a href=\"https://x\">Jerry</a> <img src=x>\x07\x1b[31m\u0085 done\nnext\tline");
    struct Case {
        QStringList capabilities;
        QString expected;
        QString expectedSummary;
    };
    const Case cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Tom &amp; &lt;a href=\"https://x\"&gt;Jerry&lt;/a&gt; &lt;img src=x&gt;[31m done\nnext\tline"),
         QStringLiteral("Work &lt;b&gt;item&lt;/b&gt; due &amp; more")},
        {{QStringLiteral("body")}, QStringLiteral("Tom & <a href=\"https://x\">Jerry</a> <img src=x>[31m done\nnext\tline"),
         QStringLiteral("Work <b>item</b> due & more")},
    };
    for (const Case& c : cases) {
        server.reset();
        server = std::make_unique<test::TestNotificationServer>(bus.connect(QStringLiteral("server")), c.capabilities);
        ASSERT_TRUE(server->isRegistered());
        QDir(folder.filePath(QStringLiteral("data"))).removeRecursively();
        auto center = makeCenter();
        LocalNotificationRequest r = request(QStringLiteral("ombri.work-item.a"), clock->now(), body);
        r.title = QStringLiteral("Work\x1b <b>item</b> due & more");
        add(*center, r);
        ASSERT_TRUE(test::waitUntil([&] { return server->shown.size() == 1; })) << c.capabilities.join(u',').toStdString();
        EXPECT_EQ(server->shown.front().body, c.expected);
        EXPECT_EQ(server->shown.front().summary, c.expectedSummary);
    }
}

// The icon is the picture beside the programs, which a build folder and an installed copy both have;
// a theme name only where there is none (the desktop entry's theme icon of an installed copy).
TEST(NotificationIcon, IsThePictureBesideTheProgramsElseTheThemeIcon) {
    QTemporaryDir folder;
    const QString withPicture = folder.filePath(QStringLiteral("build/bin"));
    const QString picture = withPicture + QStringLiteral("/icons/hicolor/128x128/apps/dev.ombrelo.app.png");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(picture).path()));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(FreedesktopNotificationCenter::iconFor(withPicture, QStringLiteral("dev.ombrelo.app")), QUrl::fromLocalFile(picture).toString());
    EXPECT_TRUE(FreedesktopNotificationCenter::iconFor(withPicture, QStringLiteral("dev.ombrelo.app")).startsWith(QStringLiteral("file:///")));
    EXPECT_EQ(FreedesktopNotificationCenter::iconFor(folder.filePath(QStringLiteral("elsewhere")), QStringLiteral("dev.ombrelo.app")),
              QStringLiteral("dev.ombrelo.app"));
}

TEST(NotificationText, KeepsLineBreaksAndTabsAndDropsOtherControls) {
    EXPECT_EQ(NotificationText::withoutControlCharacters(QStringLiteral("a\r\nb\u2028c\u0000d\x7f" "e\tf")), QStringLiteral("a\nbcde\tf"));
    EXPECT_EQ(NotificationText::body(QStringLiteral("1 < 2 && 3 > 2"), true), QStringLiteral("1 &lt; 2 &amp;&amp; 3 &gt; 2"));
    EXPECT_EQ(NotificationText::body(QStringLiteral("\U0001F600 ok"), true), QStringLiteral("\U0001F600 ok"));
}

} // namespace

} // namespace ombrelo
