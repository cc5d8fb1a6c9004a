// A work reminder end to end: the view model's scheduler hands it to the freedesktop notification
// centre, which shows it on a notification server of the test's own on a private D-Bus bus when it
// is due; opening it there leads back to the work item.
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "Platform/Notifications/TestNotificationServer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ombrelo {

namespace {

TEST(LocalReminderDelivery, AScheduledReminderReachesTheNotificationServerAndOpensItsWorkItem) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::TestNotificationServer server(bus.connect(QStringLiteral("server")),
                                        {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")});
    ASSERT_TRUE(server.isRegistered());
    QTemporaryDir folder;
    FreedesktopNotificationCenter::Options options;
    options.storeFile = folder.filePath(QStringLiteral("local-notifications.json"));
    options.sessionBus = bus.connect(QStringLiteral("application"));
    auto center = std::make_shared<FreedesktopNotificationCenter>(std::move(options));
    std::optional<LocalWorkReminderNavigation> opened;
    center->setResponseHandler([&](const LocalNotificationRequest& request) { opened = LocalWorkReminderScheduler::navigation(request); });
    LocalWorkReminderScheduler scheduler(center);

    const QUuid workItem = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    const QDateTime fireAt = QDateTime::currentDateTimeUtc().addSecs(1);
    test::run(scheduler.schedule(WorkReminderPlan(workItem, session, QStringLiteral("Send <the> report & notes"),
                                                  QStringLiteral("Weekly sync"), fireAt)));
    EXPECT_EQ(test::run(scheduler.scheduledWorkItemIDs()), QSet<QUuid>{workItem});

    ASSERT_TRUE(test::waitUntil([&] { return !server.shown.empty(); }, std::chrono::seconds(10)));
    const auto& shown = server.shown.front();
    EXPECT_EQ(shown.summary, QStringLiteral("Work item due"));
    EXPECT_EQ(shown.body, QStringLiteral("Send &lt;the&gt; report &amp; notes \u2014 Weekly sync"));
    ASSERT_TRUE(test::waitUntil([&] { return test::run(scheduler.scheduledWorkItemIDs()).isEmpty(); }));

    server.invokeAction(shown.id, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(*opened, (LocalWorkReminderNavigation{workItem, session}));
}

} // namespace

} // namespace ombrelo
