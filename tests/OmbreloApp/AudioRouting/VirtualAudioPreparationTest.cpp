/*
 * Drives the preparation of the virtual audio devices with a scripted driver and a manual clock.
 * The fixture supplies the host callbacks: they answer device queries by count and record
 * statuses, published routes, alerts and opened addresses, which the tests then compare. Tasks are
 * run to their end by moving the clock on each time they sleep, so waits of seconds or hours are
 * played through without lasting that long. Query counts serve as the measure of how long a wait
 * went on.
 */
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/AudioRouting/VirtualAudioPreparation.h"
#include "Platform/Audio/ScriptedVirtualAudioDriver.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using Backend = VirtualAudioRuntimeConfiguration::Backend;
using Tone = VirtualAudioPreparation::StatusTone;

namespace {

VirtualAudioRouteSet routes() {
    return VirtualAudioRouteSet::separated({1, QStringLiteral("OmbriAI Mic"), QStringLiteral("ombriai_mic")},
                                           {2, QStringLiteral("OmbriAI Speaker"), QStringLiteral("ombriai_speaker")},
                                           {3, QStringLiteral("OmbriAI Mic Feed"), QStringLiteral("dev.ombrelo.mic-feed")},
                                           {4, QStringLiteral("OmbriAI Speaker Tap"), QStringLiteral("dev.ombrelo.speaker-tap")});
}

// Used both as the scripted driver result and as the source of the expected alert text, so the two
// cannot drift apart.
VirtualAudioDriverActivationError activationFailure() {
    return VirtualAudioDriverActivationError::activationFailed(
        AppErrorReport::SourceError(QStringLiteral("PulseAudioError"), QStringLiteral("org.pulseaudio"), 6, QStringLiteral("Connection refused")));
}

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// The callbacks made below capture this fixture by pointer, so it has to stay in place and outlive
// the preparation and its tasks. The clock and driver are shared with the objects under test,
// which lets a test steer them in the middle of a run.
struct PreparationFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedVirtualAudioDriver> driver = std::make_shared<ScriptedVirtualAudioDriver>();
    int queries = 0;
    int devicesFromQuery = 1;          // the query that first finds the devices (1-based); 0: never
    bool queryFails = false;
    std::vector<std::pair<Tone, QString>> statuses;
    std::vector<std::optional<VirtualAudioRouteSet>> published;
    std::vector<QString> alerts;
    bool chooseDownload = true;
    bool opens = true;
    std::vector<QUrl> opened;
    std::function<void(int)> onQuery; // runs before each query answers

    std::unique_ptr<VirtualAudioPreparation> make(Backend backend, std::optional<QUrl> downloadURL = std::nullopt) {
        VirtualAudioPreparation::Host host;
        host.queryRouteSet = [this]() -> QCoro::Task<std::optional<VirtualAudioRouteSet>> {
            ++queries;
            // The hook comes after the count goes up and before the flags are read, so a hook that
            // sets queryFails or devicesFromQuery already changes the answer to this very query.
            if (onQuery) onQuery(queries);
            if (queryFails) throw std::runtime_error("query timed out");
            // Once reached, the devices stay: with devicesFromQuery at 3, queries 1 and 2 answer
            // empty and 3 and later return the routes.
            if (devicesFromQuery > 0 && queries >= devicesFromQuery) co_return routes();
            co_return std::nullopt;
        };
        host.showStatus = [this](Tone tone, QString text) { statuses.emplace_back(tone, text); };
        host.publishDevices = [this](const std::optional<VirtualAudioRouteSet>& set) { published.push_back(set); };
        host.confirmDriverDownload = [this](QString title, QString text) {
            alerts.push_back(title + QStringLiteral("|") + text);
            return chooseDownload;
        };
        host.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        };
        auto activator = std::make_shared<VirtualAudioDriverActivator>(driver, VirtualAudioDriverConfiguration{std::move(downloadURL)});
        return std::make_unique<VirtualAudioPreparation>(std::move(host), VirtualAudioRuntimeConfiguration{backend}, activator, clock);
    }

    // Runs the task, moving the manual clock on whenever it sleeps, until it ends.
    Outcome drive(QCoro::Task<> task) {
        auto outcome = std::make_shared<Outcome>();
        // Wraps the task so that its exception is stored rather than lost. The lambda captures
        // nothing and takes both values as parameters, because parameters are kept in the
        // coroutine frame while the closure is gone after this statement. The outcome is shared
        // for the same reason: a task that outlasts the loop below can still write to it.
        [](QCoro::Task<> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
            try {
                co_await inner;
            } catch (...) {
                out->error = std::current_exception();
            }
            out->done = true;
        }(std::move(task), outcome);
        // 200 steps of 500 ms allow a task up to 100 seconds of manual time. A task that needs
        // more ends the loop and fails the expectation below instead of hanging the test. The
        // clock moves only when something sleeps on it, so no time passes while the task is busy.
        for (int step = 0; step < 200 && !outcome->done; ++step) {
            test::waitUntil([&] { return outcome->done || clock->sleeperCount() > 0; }, 2s);
            if (!outcome->done && clock->sleeperCount() > 0) clock->advance(500ms);
        }
        EXPECT_TRUE(outcome->done);
        return *outcome;
    }

    // Empty stands for two things, no error at all and an error of another type. Tests that need
    // to tell them apart look at outcome.error as well.
    template <typename E>
    static std::optional<E> errorOf(const Outcome& outcome) {
        if (!outcome.error) return std::nullopt;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    static std::optional<TranslationRoutingErrorCase> routingError(const Outcome& outcome) {
        if (auto e = errorOf<TranslationRoutingError>(outcome)) return e->kind();
        return std::nullopt;
    }
};

} // namespace

// With the fixture's defaults the first query finds the devices. That is enough for all three
// backends, even the one without a driver: no status is shown and no activation starts.
TEST(VirtualAudioPreparation, PresentDevicesNeedNothing) {
    for (const Backend backend : {Backend::activatedDevices, Backend::installedDevices, Backend::none}) {
        PreparationFixture f;
        auto preparation = f.make(backend);
        const auto outcome = f.drive(preparation->prepareVirtualAudioDevices());
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(f.queries, 1);
        EXPECT_TRUE(f.statuses.empty());
        EXPECT_EQ(f.driver->startedCount(), 0);
    }
}

// With steps of 500 ms a three-second limit polls at 0, 0.5, 1, 1.5, 2 and 2.5 seconds and asks
// once more at 3, seven queries in all. Devices that appear for that last query still count. A
// limit of zero or less leaves a single query, so the negative row fails although the second query
// would have found them.
TEST(VirtualAudioPreparation, WaitPollsUntilTheDeadlineThenQueriesOnceMore) {
    const struct {
        const char* name;
        std::chrono::milliseconds timeout;
        int devicesFromQuery;
        int expectedQueries;
        bool succeeds;
    } cases[] = {
        {"zero limit: one query", 0ms, 0, 1, false},
        {"negative limit: one query", -1s, 2, 1, false},
        {"devices on the third poll", 3s, 3, 3, true},
        {"three seconds: six polls and the final query", 3s, 0, 7, false},
        {"devices only after the deadline", 3s, 7, 7, true},
    };
    for (const auto& c : cases) {
        PreparationFixture f;
        f.devicesFromQuery = c.devicesFromQuery;
        auto preparation = f.make(Backend::installedDevices);
        const auto outcome = f.drive(preparation->waitForAppOwnedVirtualAudioDevices(c.timeout));
        EXPECT_EQ(f.queries, c.expectedQueries) << c.name;
        if (c.succeeds) {
            EXPECT_FALSE(outcome.error) << c.name;
        } else {
            EXPECT_EQ(PreparationFixture::routingError(outcome), TranslationRoutingErrorCase::virtualAudioDevicesUnavailable) << c.name;
        }
    }
}

// The deadline used to be wall-clock time: a clock set forward ended the wait at once, one set
// back stretched it. It runs on the monotonic clock now.
TEST(VirtualAudioPreparation, WaitDeadlineIgnoresWallClockJumps) {
    for (const auto jump : {std::chrono::hours(1), -std::chrono::hours(1)}) {
        PreparationFixture f;
        f.devicesFromQuery = 0;
        f.onQuery = [&](int query) {
            // The jump happens during the second query, in the middle of the wait. If it counted,
            // an hour forward would cut the wait short and an hour back would add queries; seven
            // in both directions shows that neither happens.
            if (query == 2) f.clock->setNow(f.clock->now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(jump).count()));
        };
        auto preparation = f.make(Backend::installedDevices);
        const auto outcome = f.drive(preparation->waitForAppOwnedVirtualAudioDevices(3s));
        EXPECT_EQ(f.queries, 7);
        EXPECT_EQ(PreparationFixture::routingError(outcome), TranslationRoutingErrorCase::virtualAudioDevicesUnavailable);
    }
}

// Called directly, the wait hands on a query's exception unchanged and does not poll again.
// prepareVirtualAudioDevices treats such an error differently for installed devices, as the next
// test shows.
TEST(VirtualAudioPreparation, WaitEndsWithTheQueryError) {
    PreparationFixture f;
    f.queryFails = true;
    auto preparation = f.make(Backend::activatedDevices);
    const auto outcome = f.drive(preparation->waitForAppOwnedVirtualAudioDevices(3s));
    EXPECT_TRUE(PreparationFixture::errorOf<std::runtime_error>(outcome));
    EXPECT_EQ(f.queries, 1);
}

TEST(VirtualAudioPreparation, InstalledDriverAndNoDriver) {
    const struct {
        const char* name;
        Backend backend;
        int devicesFromQuery;
        bool failsAfterFirstQuery;
        std::optional<TranslationRoutingErrorCase> expected;
    } cases[] = {
        {"installed devices: devices appear", Backend::installedDevices, 3, false, std::nullopt},
        {"installed devices: devices never appear", Backend::installedDevices, 0, false, TranslationRoutingErrorCase::installedDevicesUnavailable},
        {"installed devices: a query error during the wait", Backend::installedDevices, 0, true, TranslationRoutingErrorCase::installedDevicesUnavailable},
        {"none", Backend::none, 0, false, TranslationRoutingErrorCase::virtualAudioDevicesUnavailable},
    };
    for (const auto& c : cases) {
        PreparationFixture f;
        f.devicesFromQuery = c.devicesFromQuery;
        // The first query has to answer normally, because it is the check for devices already
        // present. From the second on the query throws, inside the wait, and the error is reported
        // as installedDevicesUnavailable instead of the exception itself.
        if (c.failsAfterFirstQuery) f.onQuery = [&](int query) { f.queryFails = query >= 2; };
        auto preparation = f.make(c.backend);
        const auto outcome = f.drive(preparation->prepareVirtualAudioDevices());
        EXPECT_EQ(PreparationFixture::routingError(outcome), c.expected) << c.name;
        if (c.expected) {
            EXPECT_TRUE(outcome.error) << c.name;
        }
        ASSERT_FALSE(f.statuses.empty()) << c.name;
        EXPECT_EQ(f.statuses.front(), std::make_pair(Tone::blue, QStringLiteral("Preparing OmbriAI virtual audio..."))) << c.name;
        EXPECT_EQ(f.driver->startedCount(), 0) << c.name;
        // Installed devices that never came are published as missing, for the readiness panel.
        if (c.expected == TranslationRoutingErrorCase::installedDevicesUnavailable) {
            ASSERT_EQ(f.published.size(), 1u) << c.name;
            EXPECT_FALSE(f.published.back()) << c.name;
        }
    }
}

TEST(VirtualAudioPreparation, ActivationThenTheLongerWait) {
    PreparationFixture f;
    f.devicesFromQuery = 0;
    auto preparation = f.make(Backend::activatedDevices);
    auto outcome = std::make_shared<Outcome>();
    // The wrapper from drive is repeated here because the test has to act on the driver while the
    // task is suspended. The task runs up to the activation as soon as it is called, so the driver
    // has been started by the next line.
    [](QCoro::Task<> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(preparation->prepareVirtualAudioDevices(), outcome);
    ASSERT_EQ(f.driver->startedCount(), 1);
    f.driver->progress(0, VirtualAudioDriverActivationProgress::waitingForUserApproval);
    EXPECT_EQ(f.statuses.size(), 1u); // shown only once the main thread yields
    QCoreApplication::processEvents();
    ASSERT_EQ(f.statuses.size(), 2u);
    EXPECT_EQ(f.statuses.back().first, Tone::orange);
    f.clock->advance(1h); // time spent approving does not count against the wait
    // Set before the activation completes, so that the wait cannot query under the old setting.
    // The devices come with the twentieth query from here, where a three-second wait makes at most
    // seven, so only a longer limit reaches them.
    f.devicesFromQuery = f.queries + 20;
    f.driver->complete(0, VirtualAudioDriverActivationResult::completed);
    for (int step = 0; step < 100 && !outcome->done; ++step) {
        test::waitUntil([&] { return outcome->done || f.clock->sleeperCount() > 0; }, 2s);
        if (!outcome->done && f.clock->sleeperCount() > 0) f.clock->advance(500ms);
    }
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(f.queries, f.devicesFromQuery);
}

// Each row ends in an error, even the one where the download page opens, since the devices are
// still absent then. The alert needs both a failed activation and a download address: the reboot
// row has an address and shows none.
TEST(VirtualAudioPreparation, ActivationOutcomes) {
    const QUrl help(QStringLiteral("https://example.org/ombriai/virtual-audio"));
    const struct {
        const char* name;
        VirtualAudioDriverBackend::Outcome activation;
        std::optional<QUrl> downloadURL;
        bool chooseDownload;
        bool opens;
        bool expectAlert;
        std::optional<TranslationRoutingErrorCase> routingError; // else the activation error
    } cases[] = {
        {"reboot", VirtualAudioDriverActivationResult::willCompleteAfterReboot, help, true, true, false,
         TranslationRoutingErrorCase::virtualAudioDriverRequiresReboot},
        {"completed, devices never appear", VirtualAudioDriverActivationResult::completed, help, true, true, false,
         TranslationRoutingErrorCase::virtualAudioDevicesUnavailable},
        {"failed, no address", activationFailure(), std::nullopt, true, true, false, std::nullopt},
        {"failed, download chosen and opened", activationFailure(), help, true, true, true,
         TranslationRoutingErrorCase::virtualAudioDriverDownloadStarted},
        {"failed, cancelled", activationFailure(), help, false, true, true, std::nullopt},
        {"failed, address does not open", activationFailure(), help, true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        PreparationFixture f;
        f.devicesFromQuery = 0;
        f.chooseDownload = c.chooseDownload;
        f.opens = c.opens;
        f.driver->completeImmediately(c.activation);
        auto preparation = f.make(Backend::activatedDevices, c.downloadURL);
        const auto outcome = f.drive(preparation->prepareVirtualAudioDevices());
        ASSERT_TRUE(outcome.error) << c.name;
        if (c.routingError) {
            EXPECT_EQ(PreparationFixture::routingError(outcome), c.routingError) << c.name;
        } else {
            EXPECT_TRUE(PreparationFixture::errorOf<VirtualAudioDriverActivationError>(outcome)) << c.name;
        }
        EXPECT_EQ(f.alerts.size(), c.expectAlert ? 1u : 0u) << c.name;
        if (c.expectAlert) {
            EXPECT_TRUE(f.alerts.front().startsWith(QStringLiteral("Install OmbriAI Virtual Audio?|") + activationFailure().errorDescription()));
            EXPECT_TRUE(f.alerts.front().contains(QStringLiteral("scripts/virtual-audio up"))) << c.name;
        }
        // Choosing the download counts as opened even when openURL returns false. The address has
        // been handed over at that point, and the false answer only decides that the activation
        // error is reported instead of virtualAudioDriverDownloadStarted.
        EXPECT_EQ(f.opened.size(), c.expectAlert && c.chooseDownload ? 1u : 0u) << c.name;
    }
}

TEST(VirtualAudioPreparation, StatusUpdatePublishesOrClearsTheDevices) {
    PreparationFixture f;
    auto preparation = f.make(Backend::installedDevices);
    EXPECT_FALSE(f.drive(preparation->updateVirtualAudioStatus()).error);
    ASSERT_EQ(f.published.size(), 1u);
    EXPECT_EQ(f.published.back(), routes());
    EXPECT_EQ(f.statuses.back(), std::make_pair(Tone::green, QStringLiteral("Virtual audio ready: OmbriAI Mic + OmbriAI Speaker")));

    // The second update finds nothing: it publishes an empty route set, which clears the earlier
    // one, and throws. It shows no status of its own, so the count stays at one.
    f.devicesFromQuery = 0;
    EXPECT_EQ(PreparationFixture::routingError(f.drive(preparation->updateVirtualAudioStatus())),
              TranslationRoutingErrorCase::virtualAudioDevicesUnavailable);
    ASSERT_EQ(f.published.size(), 2u);
    EXPECT_FALSE(f.published.back());
    EXPECT_EQ(f.statuses.size(), 1u);
}
