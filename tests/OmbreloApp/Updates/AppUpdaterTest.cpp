/*
 * Checks when the updater counts as configured, how it publishes the automatic-check setting, and
 * how its check at launch waits for the framework. A recording framework counts queries and
 * checks, and a manual clock replaces real waiting. The launch check runs as a detached coroutine
 * that leaves its result in a shared object, while the test drives it by alternating event-loop
 * runs with clock steps.
 */
#include "../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Updates/AppUpdater.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/SoftwareUpdate/RecordingSoftwareUpdater.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// An undefined value leaves its key out of the bundle, which is a different case from a blank
// string or a number. Those are inserted as they are.
BundleInfo bundleWith(const QJsonValue& feed, const QJsonValue& key) {
    QJsonObject values;
    if (!feed.isUndefined()) values.insert(QString::fromLatin1(AppUpdater::kFeedURLKey), feed);
    if (!key.isUndefined()) values.insert(QString::fromLatin1(AppUpdater::kPublicSigningKeyKey), key);
    return BundleInfo(values);
}

struct LaunchCheck {
    // Empty until the check has finished, so a check that still waits cannot be mistaken for one
    // that returned false.
    std::optional<bool> started;
};

std::shared_ptr<LaunchCheck> startLaunchCheck(AppUpdater& updater, CancellationToken token = {}) {
    auto outcome = std::make_shared<LaunchCheck>();
    // The lambda takes everything as parameters and captures nothing. Parameters are copied into
    // the coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension. The updater is held by plain pointer and must outlive the check.
    [](AppUpdater* u, CancellationToken t, std::shared_ptr<LaunchCheck> out) -> QCoro::Task<> {
        QCoro::Task<bool> checking = u->checkForUpdatesOnLaunchIfAllowed(t);
        out->started = co_await std::move(checking);
    }(&updater, token, outcome);
    return outcome;
}

void advanceAttempts(ManualClock& clock, int count) {
    for (int i = 0; i < count; ++i) {
        // Lets the coroutine reach its wait before time moves. Otherwise the step could pass
        // before a timer exists. The second run lets it make the next attempt.
        test::runUntilIdle();
        clock.advance(AppUpdater::kLaunchCheckInterval);
        test::runUntilIdle();
    }
}

} // namespace

TEST(AppUpdaterTest, UpdatesAreConfiguredOnlyWithAUsableFeedAndASigningKeyAndAFramework) {
    struct Case {
        QJsonValue feed;
        QJsonValue key;
        bool configured;
    };
    const QString key = QStringLiteral("c2lnbmluZy1rZXk=");
    // Plain http is accepted for the three loopback forms and refused for another host.
    // Surrounding whitespace is trimmed, and a key of nothing but whitespace counts as missing.
    const Case cases[] = {
        {QStringLiteral("https://updates.example.com/feed.xml"), key, true},
        {QStringLiteral("  https://updates.example.com/feed.xml\n"), key, true},
        {QStringLiteral("http://localhost:8000/feed"), key, true},
        {QStringLiteral("http://127.0.0.1/feed"), key, true},
        {QStringLiteral("http://[::1]/feed"), key, true},
        {QStringLiteral("http://updates.example.com/feed"), key, false},
        {QStringLiteral("ftp://updates.example.com/feed"), key, false},
        {QStringLiteral("file:///tmp/feed"), key, false},
        {QStringLiteral("not a url at all"), key, false},
        {QStringLiteral("HTTPS://updates.example.com/feed"), key, false}, // exact, case-sensitive schemes
        {QStringLiteral("   "), key, false},
        {QJsonValue(42), key, false},
        {QJsonValue(QJsonValue::Undefined), key, false},
        {QStringLiteral("https://updates.example.com/feed.xml"), QStringLiteral("  \n"), false},
        {QStringLiteral("https://updates.example.com/feed.xml"), QJsonValue(QJsonValue::Undefined), false},
    };
    for (const Case& c : cases) {
        int made = 0;
        AppUpdater updater(bundleWith(c.feed, c.key), [&made] {
            ++made;
            return std::make_shared<RecordingSoftwareUpdater>();
        });
        EXPECT_EQ(updater.isConfigured(), c.configured) << c.feed.toVariant().toString().toStdString();
        // The factory must run once for a usable configuration and not at all otherwise, so no
        // framework is created for a rejected feed.
        EXPECT_EQ(made, c.configured ? 1 : 0);
    }
    // A usable configuration without a framework to read it is no configuration.
    AppUpdater withoutFramework(bundleWith(QStringLiteral("https://u.example.com/f"), key), AppUpdater::UpdaterFactory{});
    EXPECT_FALSE(withoutFramework.isConfigured());
    // With no framework to store it, the setting stays false after being set.
    withoutFramework.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(withoutFramework.automaticallyChecksForUpdates());
}

TEST(AppUpdaterTest, TheSettingIsPublishedAsReadBackFromTheFramework) {
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    framework->automaticChecks = false;
    AppUpdater updater(framework);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // The framework now ignores the request to turn checks off, so the updater must report true,
    // the value read back, and not the false it was given.
    framework->refusesAutomaticChecks = true;
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates()) << "the framework kept its setting";
}

TEST(AppUpdaterTest, TheLaunchCheckWaitsForTheFrameworkAndStartsExactlyOneCheck) {
    auto clock = std::make_shared<ManualClock>();
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    framework->canCheck = false;
    framework->onReadinessQuery = [](RecordingSoftwareUpdater& f) {
        // Readiness arrives during the fifth query, so the check has to be made on that same
        // attempt.
        if (f.readinessQueries == 5) f.canCheck = true;
    };
    AppUpdater updater(bundleWith(QStringLiteral("https://u.example.com/f"), QStringLiteral("k")), [framework] { return framework; }, clock);
    const auto check = startLaunchCheck(updater);
    // Ten steps are more than the five attempts need. The counts below would rise if polling went
    // on after the check.
    advanceAttempts(*clock, 10);
    EXPECT_EQ(check->started, true);
    EXPECT_EQ(framework->checks, 1);
    EXPECT_EQ(framework->readinessQueries, 5);
}

TEST(AppUpdaterTest, TheLaunchCheckGivesUpAfterOneHundredAttemptsOrWhenAutomaticChecksGoOff) {
    auto clock = std::make_shared<ManualClock>();
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    framework->canCheck = false;
    const BundleInfo bundle = bundleWith(QStringLiteral("https://u.example.com/f"), QStringLiteral("k"));
    AppUpdater updater(bundle, [framework] { return framework; }, clock);
    const auto neverReady = startLaunchCheck(updater);
    // Goes beyond the attempt limit, so the query count shows where polling stopped and not where
    // the clock did.
    advanceAttempts(*clock, 120);
    EXPECT_EQ(neverReady->started, false);
    EXPECT_EQ(framework->readinessQueries, AppUpdater::kLaunchCheckAttempts);
    EXPECT_EQ(framework->checks, 0);

    // Turned off while it waits: it stops at the next attempt and publishes the setting.
    framework->readinessQueries = 0;
    const auto turnedOff = startLaunchCheck(updater);
    advanceAttempts(*clock, 3);
    // Changed behind the updater's back, directly in the framework, so the waiting check has to
    // read the setting again.
    framework->automaticChecks = false;
    advanceAttempts(*clock, 2);
    EXPECT_EQ(turnedOff->started, false);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());

    // Off from the start, or cancelled while waiting: nothing starts.
    const auto off = startLaunchCheck(updater);
    test::runUntilIdle();
    EXPECT_EQ(off->started, false);
    // Turned on again so that cancellation is the one thing that can end the next check early.
    framework->automaticChecks = true;
    CancellationToken cancelled;
    const auto cancelling = startLaunchCheck(updater, cancelled);
    advanceAttempts(*clock, 2);
    cancelled.cancel();
    advanceAttempts(*clock, 2);
    EXPECT_EQ(cancelling->started, false);
    EXPECT_EQ(framework->checks, 0);

    // A default-constructed updater has no framework and answers false at once, without waiting.
    AppUpdater unconfigured;
    const auto none = startLaunchCheck(unconfigured);
    test::runUntilIdle();
    EXPECT_EQ(none->started, false);
}
