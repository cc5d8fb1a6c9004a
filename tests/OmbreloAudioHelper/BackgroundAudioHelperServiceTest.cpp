#include "ControllerFixture.h"

#include "OmbreloAudioHelper/BackgroundAudioHelperService.h"
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "Platform/HelperChannel/InProcessHelperChannel.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// A controller behind the service, reached through the in-process channel as the application would.
struct ServiceFixture : test::ControllerFixture {
    std::shared_ptr<InProcessHelperChannel> channel = std::make_shared<InProcessHelperChannel>();
    QString markerPath = roots.path() + QStringLiteral("/maintenance");
    std::unique_ptr<BackgroundAudioHelperService> service;
    int terminations = 0;
    int channelFailures = 0;

    explicit ServiceFixture(uid_t peerUser = ::getuid()) {
        BackgroundAudioHelperService::Configuration configuration;
        configuration.maintenanceMarkerPath = markerPath;
        configuration.clock = clock;
        configuration.onTerminated = [this] { ++terminations; };
        configuration.onChannelUnavailable = [this] { ++channelFailures; };
        channel->setPeer(HelperPeer{peerUser, ::getpid()});
        service = std::make_unique<BackgroundAudioHelperService>(*controller, channel, configuration);
    }
    ~ServiceFixture() {
        service.reset();
        settle();
    }

    // One call over a fresh connection; none when no answer came.
    std::optional<bool> call(const std::shared_ptr<HelperChannelConnection>& connection, const QJsonObject& request) {
        auto answer = std::make_shared<std::optional<bool>>();
        auto failed = std::make_shared<bool>(false);
        connection->send(request, [answer](bool value) { *answer = value; }, [failed](const QString&) { *failed = true; });
        until([&] { return answer->has_value() || *failed; });
        return *answer;
    }
};

} // namespace

// The user is the boundary: any process of this user is let in whatever it runs (it could act
// as the application anyway), another user's never.
TEST(BackgroundAudioHelperService, OnlyTheSameUserIsLetIn) {
    ServiceFixture f;
    EXPECT_TRUE(f.service->shouldAccept({::getuid(), 10}));
    EXPECT_FALSE(f.service->shouldAccept({::getuid() + 1, 10}));
    EXPECT_FALSE(f.service->shouldAccept({uid_t(-1), 0})); // a peer whose credentials could not be read
}

TEST(BackgroundAudioHelperService, ARefusedPeerIsLoggedAndGetsNoAnswer) {
    ServiceFixture f(::getuid() + 1);
    test::LogCapture log;
    f.service->start();
    f.settle();
    auto connection = f.channel->connect();
    EXPECT_FALSE(f.call(connection, BackgroundAudioHelperWire::ping()).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_connection_rejected pid=%1 uid=%2").arg(::getpid()).arg(::getuid() + 1)));
}

// Without its channel nobody can reach the helper: it reports the failure to its program (which
// exits with a failure status) and neither says it started nor starts the controller.
TEST(BackgroundAudioHelperService, AChannelThatCannotBeOfferedEndsTheHelper) {
    ServiceFixture f;
    test::LogCapture log;
    f.channel->invalidate();
    f.service->start();
    f.settle();
    EXPECT_EQ(f.channelFailures, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_channel_unavailable")));
    EXPECT_FALSE(log.contains(QStringLiteral("event=helper_channel_started")));
    EXPECT_FALSE(f.controller->ownsAudio());
    EXPECT_FALSE(f.controller->isWaitingForOwnership());
}

TEST(BackgroundAudioHelperService, EachConnectionHoldsAtMostOneClaimAndItsEndReleasesIt) {
    ServiceFixture f;
    f.service->start();
    f.makeOwner();
    auto first = f.channel->connect();
    EXPECT_EQ(f.call(first, BackgroundAudioHelperWire::ping()), true);
    EXPECT_EQ(f.call(first, BackgroundAudioHelperWire::claimAudioOwnership()), true);
    EXPECT_EQ(f.call(first, BackgroundAudioHelperWire::claimAudioOwnership()), true);
    EXPECT_EQ(f.controller->mainAppClaimCount(), 1);
    // A connection with a claim hands its configuration over with its release, not on its own.
    EXPECT_EQ(f.call(first, BackgroundAudioHelperWire::applyIdleAudioConfiguration(std::nullopt, std::nullopt, true)), false);

    auto second = f.channel->connect();
    EXPECT_EQ(f.call(second, BackgroundAudioHelperWire::releaseAudioOwnership(QStringLiteral("x"), std::nullopt, true, true)), true);
    EXPECT_EQ(f.controller->mainAppClaimCount(), 1);
    EXPECT_FALSE(f.controller->idleAudioConfiguration().has_value()); // a release without a claim is ignored

    // The application goes away holding its claim: the helper takes the audio back.
    first->invalidate();
    ASSERT_TRUE(f.until([&] { return f.controller->mainAppClaimCount() == 0 && f.controller->ownsAudio(); }))
        << f.controller->mainAppClaimCount() << " " << f.controller->ownsAudio() << " " << f.controller->isWaitingForOwnership();
}

TEST(BackgroundAudioHelperService, AnUnreadableRequestIsAnsweredFalse) {
    ServiceFixture f;
    f.service->start();
    f.settle();
    auto connection = f.channel->connect();
    EXPECT_EQ(f.call(connection, QJsonObject{{QStringLiteral("selector"), QStringLiteral("rmRfWithReply:")}}), false);
    QJsonObject release = BackgroundAudioHelperWire::releaseAudioOwnership(std::nullopt, std::nullopt, false, true);
    release.insert(QStringLiteral("physical_input_device_uid"), 42);
    EXPECT_EQ(f.call(connection, release), false);
}

// The installer's marker holds everything back; only its removal or the end of its lifetime
// lets the helper go. A marker dated in the future counts from when it was first seen.
TEST(BackgroundAudioHelperService, TheMaintenanceMarkerHoldsTheHelperBack) {
    ServiceFixture f;
    test::LogCapture log;
    QFile marker(f.markerPath);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    f.service->start();
    f.settle();
    EXPECT_FALSE(f.service->didActivate());
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_waiting_for_installer")));
    auto connection = f.channel->connect();
    EXPECT_FALSE(f.call(connection, BackgroundAudioHelperWire::ping()).has_value());

    ASSERT_TRUE(QFile::remove(f.markerPath));
    ASSERT_TRUE(test::waitUntil([&] { return f.service->didActivate(); }));
    EXPECT_FALSE(log.contains(QStringLiteral("helper_installer_marker_expired")));
}

TEST(InstallerMaintenanceMonitor, AFutureDateOrAnUnreadableMarkerIsWaitedOutOnce) {
    test::TemporaryRoots roots;
    auto clock = std::make_shared<ManualClock>();
    const QString path = roots.path() + QStringLiteral("/marker");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"dated a year ahead",
         [&] {
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.close();
             const qint64 future = clock->now().addDays(365).toSecsSinceEpoch();
             const timespec times[2] = {{future, 0}, {future, 0}};
             ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
         }},
        {"unreadable", [&] { QFile::link(path, path); }}, // a link to itself cannot be examined
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        c.make();
        int removed = 0;
        auto monitor = InstallerMaintenanceMonitor::make(path, clock, [&] { ++removed; });
        ASSERT_TRUE(monitor) << c.name;
        monitor->handleEvent();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        clock->advance(std::chrono::seconds(1799));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(removed, 0) << c.name;
        clock->advance(std::chrono::seconds(2));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(removed, 1) << c.name << ": the wait never ends";
    }
    QFile::remove(path);
    EXPECT_FALSE(InstallerMaintenanceMonitor::make(path, clock, [] {})); // no marker, no wait
}

TEST(BackgroundAudioHelperService, TerminationShutsTheControllerDownOnce) {
    ServiceFixture f;
    f.service->start();
    f.makeOwner();
    f.service->terminate();
    f.service->terminate();
    ASSERT_TRUE(f.until([&] { return f.terminations == 1; }));
    EXPECT_FALSE(f.controller->ownershipLock().holdsOwnership());
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), false);
}

// A shutdown that fails still ends the program, and says why in the log.
TEST(BackgroundAudioHelperService, AFailedShutdownStillEndsTheProgramAndSaysWhy) {
    test::LogCapture log;
    bool terminated = false;
    bool finished = false;
    std::function<QCoro::Task<>()> shutdown = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("the lock file went away");
    };
    std::function<QCoro::Task<bool>()> finishWork = [&]() -> QCoro::Task<bool> {
        finished = true;
        co_return true;
    };
    test::run(BackgroundAudioHelperService::runTermination(std::move(shutdown), std::move(finishWork), [&] { terminated = true; }));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_shutdown_failed error=\"the lock file went away\"")))
        << log.lines().join(u'\n').toStdString();
}
