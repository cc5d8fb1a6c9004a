// The application's client against the real helper program, over the real socket, on a private
// sound server with the virtual devices of scripts/virtual-audio.
#include "HelperProcessFixture.h"

#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "Platform/Notifications/LocalNotificationStore.h"
#include "Platform/Notifications/TestNotificationServer.h"

#include <QCoreApplication>
#include <QDir>
#include <unistd.h>
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

class HelperProcessIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
        if (!QFile::exists(test::HelperProcess::executable())) GTEST_SKIP() << "the helper program is not built";
        DefaultsStore::resetShared();
        m_server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(m_server->isRunning()) << m_server->failure().toStdString();
        ASSERT_TRUE(m_server->addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")));
        ASSERT_TRUE(m_server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
        ASSERT_TRUE(m_server->virtualAudio(QStringLiteral("up")));
    }

    void TearDown() override {
        // No watchdog of an answered call outlives the test.
        test::waitUntil([] { return BackgroundAudioHelperClient::pendingWatchdogCount() == 0; });
        DefaultsStore::resetShared();
    }

    std::unique_ptr<test::HelperProcess> startHelper() {
        auto helper = std::make_unique<test::HelperProcess>(*m_server);
        EXPECT_TRUE(helper->waitFor(QStringLiteral("event=helper_channel_started"))) << helper->output().toStdString();
        return helper;
    }

    std::unique_ptr<BackgroundAudioHelperClient> makeClient() {
        return std::make_unique<BackgroundAudioHelperClient>(test::integrationClientDependencies(m_roots.path()));
    }

    // A calling application recording from "OmbriAI Mic" (raw 16-bit stereo at 44.1 kHz, to a file).
    std::unique_ptr<QProcess> startCallingApplication(const QString& recording = QStringLiteral("/dev/null")) {
        auto recorder = std::make_unique<QProcess>();
        recorder->setProcessEnvironment(m_server->environment());
        recorder->start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("--raw"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                                  QStringLiteral("--channels=2"), recording});
        recorder->waitForStarted();
        return recorder;
    }

    // The user speaks into the real microphone: a loud 440 Hz tone for a second.
    bool speakIntoRealMicrophone() const {
        QByteArray tone;
        for (int i = 0; i < 44100; ++i) {
            const auto sample = qint16(12000 * std::sin(2 * M_PI * 440 * i / 44100.0));
            for (int channel = 0; channel < 2; ++channel) tone.append(reinterpret_cast<const char*>(&sample), 2);
        }
        const QString path = m_roots.path() + QStringLiteral("/tone.raw");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(tone);
        file.close();
        return m_server->run(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("desk_mic.feed"),
                                                        QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                                        QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), path})
            .has_value();
    }

    static int loudestSample(const QString& recording) {
        QFile file(recording);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QByteArray bytes = file.readAll();
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            loudest = std::max(loudest, std::abs(int(*reinterpret_cast<const qint16*>(bytes.constData() + i))));
        return loudest;
    }

    // The helper's stream into the virtual microphone's feed: the idle pass-through runs.
    bool helperFeedsVirtualMicrophone() const {
        const auto inputs = m_server->pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        const auto sinks = m_server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        if (!inputs || !sinks) return false;
        QString feedIndex;
        for (const QString& line : sinks->split(QLatin1Char('\n')))
            if (line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("dev.ombrelo.mic-feed")) feedIndex = line.section(QLatin1Char('\t'), 0, 0);
        return !feedIndex.isEmpty() && inputs->contains(QStringLiteral("Sink: ") + feedIndex + QLatin1Char('\n'));
    }

    test::TemporaryRoots m_roots;
    std::unique_ptr<test::PulseAudioServer> m_server;
};

} // namespace

// While the application holds nothing, the helper passes the real microphone to "OmbriAI Mic"
// for a calling application that records from it; a claim stops that at once, a release brings
// it back, and the helper's reply says so.
TEST_F(HelperProcessIntegration, ClaimAndReleaseOverTheSocketMoveThePassThrough) {
    auto helper = startHelper();
    const QString recording = m_roots.path() + QStringLiteral("/call.raw");
    auto callingApp = startCallingApplication(recording);
    ASSERT_TRUE(helper->waitFor(QStringLiteral("outgoing_running=true"))) << helper->output().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return helperFeedsVirtualMicrophone(); }));
    // What the user says reaches the calling application through "OmbriAI Mic". The user goes on
    // speaking: on a busy machine the server's own loopback may still be starting when the first
    // second of speech comes, and a route that never carries anything still fails here.
    EXPECT_TRUE(test::waitUntil([&] { return speakIntoRealMicrophone() && loudestSample(recording) > 3000; }))
        << loudestSample(recording);

    auto client = makeClient();
    EXPECT_EQ(test::run(client->registerIfNeeded()), BackgroundAudioHelperRegistrationResult::ready);
    ASSERT_TRUE(test::run(client->claimAudioOwnership()));
    EXPECT_TRUE(client->holdsOwnership());
    EXPECT_TRUE(client->remoteClaimed());
    EXPECT_TRUE(helper->waitFor(QStringLiteral("event=helper_yielded_to_app claims=1")));
    EXPECT_TRUE(test::waitUntil([&] { return !helperFeedsVirtualMicrophone(); }));

    bool prepared = false;
    const auto handoff = test::run(client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [&] { prepared = true; }));
    EXPECT_TRUE(prepared);
    EXPECT_EQ(handoff, BackgroundAudioHandoffResult::helperManagesOriginalAudio);
    EXPECT_FALSE(client->holdsOwnership());
    EXPECT_TRUE(test::waitUntil([&] { return helperFeedsVirtualMicrophone(); }));
    EXPECT_TRUE(helper->waitFor(QStringLiteral("event=helper_reconciled reason=main_app_release"))) << helper->output().toStdString();

    callingApp->kill();
    callingApp->waitForFinished();
}

// The helper serves every process of its user, whatever file it runs (this test program is not
// the application), and ends in order on SIGTERM with status 0.
TEST_F(HelperProcessIntegration, AProcessOfTheSameUserIsServedWhateverItRuns) {
    auto helper = startHelper();
    auto client = makeClient();
    EXPECT_TRUE(test::run(client->callHelper(QStringLiteral("ping"), 2s, [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.ping(std::move(reply));
    })));
    EXPECT_FALSE(helper->output().contains(QStringLiteral("helper_connection_rejected"))) << helper->output().toStdString();
    helper->signal(SIGTERM);
    ASSERT_TRUE(helper->waitForExit());
    EXPECT_EQ(helper->process().exitStatus(), QProcess::NormalExit);
    // With nothing left behind: a leak the sanitizer finds at exit changes the status.
    EXPECT_EQ(helper->process().exitCode(), 0) << helper->output().toStdString();
}

// A helper that cannot offer its socket (another helper serves it) ends at once with a failure,
// so the service manager sees it, and never says its channel started.
TEST_F(HelperProcessIntegration, AHelperWithoutItsSocketEndsWithAFailure) {
    auto first = startHelper();
    test::HelperProcess second(*m_server);
    ASSERT_TRUE(second.waitForExit()) << second.output().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 1) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("event=helper_channel_address_taken"))) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("another helper serves it"))) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("event=helper_channel_unavailable")));
    EXPECT_FALSE(second.output().contains(QStringLiteral("event=helper_channel_started"))) << second.output().toStdString();
    // The first one still serves.
    auto client = makeClient();
    EXPECT_TRUE(test::run(client->callHelper(QStringLiteral("ping"), 2s, [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.ping(std::move(reply));
    })));
}

// The helper dies (SIGKILL) while the application's claim is on its way: the lock alone decides
// the claim, the client forgets the dead connection and its registration, and the application
// hands the audio to the helper that the service manager starts again.
TEST_F(HelperProcessIntegration, AHelperKilledMidClaimIsRecoveredFrom) {
    auto helper = startHelper();
    ASSERT_TRUE(helper->waitFor(QStringLiteral("event=helper_reconciled"))) << helper->output().toStdString();
    auto client = makeClient();
    ASSERT_EQ(test::run(client->registerIfNeeded()), BackgroundAudioHelperRegistrationResult::ready);

    auto claim = client->claimAudioOwnership(); // the claim message is out; the answer is awaited
    helper->signal(SIGKILL);
    EXPECT_TRUE(test::run(std::move(claim)));
    EXPECT_TRUE(client->holdsOwnership());
    EXPECT_FALSE(client->remoteClaimed());
    ASSERT_TRUE(helper->waitForExit());
    EXPECT_TRUE(test::waitUntil([&] { return client->registeredServiceKind() == BackgroundAudioHelperClient::ServiceKind::none; }));

    auto restarted = startHelper();
    ASSERT_TRUE(restarted->waitFor(QStringLiteral("event=helper_sound_server_ready"))) << restarted->output().toStdString();
    const auto handoff = test::run(client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {}));
    EXPECT_EQ(handoff, BackgroundAudioHandoffResult::helperManagesOriginalAudio) << restarted->output().toStdString();
    EXPECT_FALSE(client->holdsOwnership());
    EXPECT_TRUE(restarted->output().contains(QStringLiteral("event=helper_yielded_to_app claims=1")));
}

// The helper is killed after the server put a reminder on screen and before the file recorded it.
// The reminder is still pending, never lost: the helper started again shows it once more, and a
// server that stacks by tag (dunst) puts it in the first one's place, so one is on screen.
TEST_F(HelperProcessIntegration, AHelperKilledBetweenShowingAReminderAndRecordingItLeavesOneOnScreenOnceStartedAgain) {
    test::PrivateSessionBus sessionBus;
    ASSERT_TRUE(sessionBus.isRunning()) << "dbus-daemon did not start";
    test::TestNotificationServer notifications(sessionBus.connect(QStringLiteral("server")));
    ASSERT_TRUE(notifications.isRegistered());
    notifications.stacksByTag = true;

    LocalNotificationStore store(Paths::dataRoot() + QStringLiteral("/local-notifications.json"));
    LocalNotificationRequest reminder;
    reminder.identifier = QStringLiteral("ombri.work-item.1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    reminder.title = QStringLiteral("Work item due");
    reminder.body = QStringLiteral("Send the report");
    reminder.fireAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60, Qt::UTC);
    store.addPending(reminder);

    const QMap<QString, QString> environment{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address()},
                                             {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), sessionBus.address()}};
    auto helper = std::make_unique<test::HelperProcess>(*m_server, environment);
    notifications.onShown = [&](const test::TestNotificationServer::Shown&) { helper->signal(SIGKILL); };
    ASSERT_TRUE(test::waitUntil([&] { return notifications.shown.size() == 1; }, 30s)) << helper->output().toStdString();
    ASSERT_TRUE(helper->waitForExit());
    notifications.onShown = {};
    EXPECT_EQ(store.pending().size(), 1u);

    helper = std::make_unique<test::HelperProcess>(*m_server, environment);
    ASSERT_TRUE(test::waitUntil([&] { return store.pending().empty() && store.delivered().size() == 1; }, 30s)) << helper->output().toStdString();
    EXPECT_EQ(notifications.shown.size(), 2u);
    EXPECT_EQ(notifications.onScreen().size(), 1);
    helper->signal(SIGTERM);
    EXPECT_TRUE(helper->waitForExit());
}

// The application is closed (not running at all): the helper, which runs for the whole session,
// shows the reminder that came due while nobody was logged in, titled as overdue, and a click on it
// starts the application of the helper's own folder, which finds the opened reminder in the file.
// The folder is an application folder of the test's (helperInApplicationFolder) with a stand-in
// application.
TEST_F(HelperProcessIntegration, TheHelperShowsRemindersWhileTheApplicationIsClosedAndAClickStartsIt) {
    test::PrivateSessionBus sessionBus;
    ASSERT_TRUE(sessionBus.isRunning()) << "dbus-daemon did not start";
    test::TestNotificationServer notifications(sessionBus.connect(QStringLiteral("server")));
    ASSERT_TRUE(notifications.isRegistered());

    const QString storeFile = Paths::dataRoot() + QStringLiteral("/local-notifications.json");
    LocalNotificationStore store(storeFile);
    LocalNotificationRequest reminder;
    reminder.identifier = QStringLiteral("ombri.work-item.1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    reminder.title = QStringLiteral("Work item due");
    reminder.lateTitle = QStringLiteral("Overdue work item");
    reminder.body = QStringLiteral("Send the report \u2014 Weekly sync");
    reminder.userInfo = {{QStringLiteral("work_item_id"), QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427")},
                         {QStringLiteral("session_id"), QStringLiteral("6f1c8a5e-0000-4000-8000-000000000007")}};
    reminder.fireAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3 * 3600, Qt::UTC);
    store.addPending(reminder);

    const QString folder = m_roots.path() + QStringLiteral("/application/bin");
    const QString helperProgram = test::helperInApplicationFolder(folder);
    ASSERT_TRUE(QFile::exists(helperProgram));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/bundle-info.json")));
    const QString started = m_roots.path() + QStringLiteral("/application-started");
    {
        QFile script(folder + QStringLiteral("/ombriai"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\n").arg(started).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    auto helper = std::make_unique<test::HelperProcess>(*m_server,
                                                        QMap<QString, QString>{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address()},
                                                                               {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), sessionBus.address()}},
                                                        helperProgram);
    ASSERT_TRUE(test::waitUntil([&] { return notifications.shown.size() == 1; }, 30s)) << helper->output().toStdString();
    EXPECT_EQ(notifications.shown.front().summary, QStringLiteral("Overdue work item"));
    EXPECT_EQ(notifications.shown.front().body, reminder.body);
    ASSERT_TRUE(test::waitUntil([&] { return store.pending().empty() && store.delivered().size() == 1; }));

    notifications.invokeAction(notifications.shown.front().id, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(started); }, 30s)) << helper->output().toStdString();
    const LocalNotificationStore::Contents contents = store.read();
    ASSERT_EQ(contents.opened.size(), 1u);
    EXPECT_EQ(contents.opened.front().userInfo, reminder.userInfo);
    // Shown once: the delivery is recorded before anything else could show it again.
    EXPECT_EQ(notifications.shown.size(), 1u);
    helper->signal(SIGTERM);
    EXPECT_TRUE(helper->waitForExit());
}
