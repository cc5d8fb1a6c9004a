// logind on a private bus of the test's own: the shutdown announcement becomes a quit request, the
// delay inhibitor is held exactly while asked for (and kept once the shutdown began), and the
// wake-up from sleep is announced.
#include "Platform/Lifecycle/LogindSession.h"
#include "Platform/Lifecycle/ManualTerminationSignals.h"
#include "Platform/Notifications/TestNotificationServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ombrelo {

namespace {

class LogindSessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        logind = std::make_unique<test::TestLogind>(bus.connect(QStringLiteral("logind")));
        ASSERT_TRUE(logind->isRegistered());
    }

    test::PrivateSessionBus bus;
    std::unique_ptr<test::TestLogind> logind;
};

TEST_F(LogindSessionFixture, AShutdownQuitsOnceWhileTheInhibitorHoldsItUntilTheProcessEnds) {
    ManualTerminationSignals inner;
    std::vector<int> requests;
    LogindTerminationSignals signals_(inner, bus.connect(QStringLiteral("program")));
    signals_.start([&](int signal) { requests.push_back(signal); });
    ASSERT_TRUE(inner.isStarted());

    // Nothing unsaved: no inhibitor. A session starts: one, for shutdown, as a delay.
    signals_.setHoldsShutdown(false);
    signals_.setHoldsShutdown(true);
    ASSERT_TRUE(test::waitUntil([&] { return signals_.holdsInhibitor(); }));
    ASSERT_EQ(logind->inhibitions.size(), 1u);
    const test::TestLogind::Inhibition& first = logind->inhibitions.front();
    EXPECT_EQ(first.what, QStringLiteral("shutdown"));
    EXPECT_EQ(first.mode, QStringLiteral("delay"));
    EXPECT_EQ(first.who, QStringLiteral("OmbriAI"));
    EXPECT_TRUE(test::TestLogind::isHeld(first));
    // Saved: logind may go on at once.
    signals_.setHoldsShutdown(false);
    EXPECT_FALSE(signals_.holdsInhibitor());
    EXPECT_FALSE(test::TestLogind::isHeld(first));

    signals_.setHoldsShutdown(true);
    ASSERT_TRUE(test::waitUntil([&] { return signals_.holdsInhibitor(); }));
    ASSERT_EQ(logind->inhibitions.size(), 2u);
    logind->prepareForShutdown(true);
    ASSERT_TRUE(test::waitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.front(), LogindTerminationSignals::shutdownRequest);
    // The quit sequence stops the session; the inhibitor stays until the writes are done and the process ends.
    signals_.setHoldsShutdown(false);
    EXPECT_TRUE(test::TestLogind::isHeld(logind->inhibitions.back()));
    logind->prepareForShutdown(true);
    logind->prepareForShutdown(false);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(requests.size(), 1u);

    // The other requests still arrive through it.
    inner.deliver(15);
    EXPECT_EQ(requests.back(), 15);
}

// The program connects logind's bus once its window has drawn: what it asked for before follows.
TEST_F(LogindSessionFixture, ABusAttachedLaterHearsTheShutdownAndTakesTheInhibitorAskedForBefore) {
    ManualTerminationSignals inner;
    std::vector<int> requests;
    LogindTerminationSignals signals_(inner);
    signals_.start([&](int signal) { requests.push_back(signal); });
    ASSERT_TRUE(inner.isStarted());
    signals_.setHoldsShutdown(true);
    EXPECT_FALSE(signals_.holdsInhibitor());

    signals_.attachSystemBus(bus.connect(QStringLiteral("program")));
    signals_.attachSystemBus(bus.connect(QStringLiteral("program-again"))); // ignored
    ASSERT_TRUE(test::waitUntil([&] { return signals_.holdsInhibitor(); }));
    EXPECT_EQ(logind->inhibitions.size(), 1u);
    logind->prepareForShutdown(true);
    ASSERT_TRUE(test::waitUntil([&] { return requests.size() == 1; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(LogindSessionFixture, TheWakeUpFromSleepIsAnnouncedAndTheSleepItselfIsNot) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "bus at start" : "bus attached later");
        LogindSleepWakeNotifier notifier(atStart ? std::optional(bus.connect(QStringLiteral("program"))) : std::nullopt);
        if (!atStart) notifier.attachSystemBus(bus.connect(QStringLiteral("program-later")));
        int wakes = 0;
        QObject::connect(&notifier, &SleepWakeNotifier::woke, [&] { ++wakes; });
        logind->prepareForSleep(true);
        logind->prepareForSleep(false);
        ASSERT_TRUE(test::waitUntil([&] { return wakes == 1; }));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(wakes, 1);
    }
}

} // namespace

} // namespace ombrelo
