/*
 * Tests the client that registers the background audio helper, sends it messages and trades
 * ownership of the audio with it. ClientFixture joins a real client to an in-process channel,
 * recorded service tools and a clock moved by hand. A call travels over the channel to
 * BackgroundAudioHelperWire::dispatch and on to ScriptedHelper, whose reply takes the same way
 * back. Ownership has two halves, the helper's consent and a file lock held by this process, and
 * many tests grant one while the other is refused, held back or lost.
 */
#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/HelperChannel/InProcessHelperChannel.h"
#include "Platform/ServiceManager/RecordingServiceManager.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

using namespace ombrelo;
using namespace std::chrono_literals;
using Result = BackgroundAudioHelperRegistrationResult;
using Handoff = BackgroundAudioHandoffResult;

namespace {

// The scripted status is filed under this name, which is also the name of the unit file the
// fixture writes.
const QString kUnit = QStringLiteral("dev.ombrelo.audio-helper.service");

// The helper's side, scripted per call: an answer, or none to hold the reply.
struct ScriptedHelper final : BackgroundAudioHelperProtocol {
    // The keys are the short names the overrides below pass to answer(). By default each operation
    // succeeds at once, so a test changes just the entry it is about.
    std::map<QString, std::optional<bool>> answers{{QStringLiteral("ping"), true},
                                                   {QStringLiteral("idle"), true},
                                                   {QStringLiteral("claim"), true},
                                                   {QStringLiteral("release"), true},
                                                   {QStringLiteral("rollback"), true}};
    QStringList calls;
    // Held replies in the order of their calls. A test can still call one after the client has
    // given up, to play an answer that comes too late.
    std::vector<HelperBoolReply> held;
    // Keeps the input of each idle configuration, which is enough to tell which of several
    // requests was really sent.
    std::vector<std::optional<QString>> idleInputs;

    // Records the call before it looks up the answer, so a call whose reply is held counts as
    // received too. A name that is not in the map gets an empty entry from operator[] and is
    // therefore held.
    void answer(const QString& name, HelperBoolReply reply) {
        calls << name;
        const auto scripted = answers[name];
        if (scripted) reply(*scripted);
        else held.push_back(std::move(reply));
    }
    void ping(HelperBoolReply reply) override { answer(QStringLiteral("ping"), std::move(reply)); }
    void applyIdleAudioConfiguration(std::optional<QString> input, std::optional<QString>, bool, HelperBoolReply reply) override {
        idleInputs.push_back(input);
        answer(QStringLiteral("idle"), std::move(reply));
    }
    void claimAudioOwnership(HelperBoolReply reply) override { answer(QStringLiteral("claim"), std::move(reply)); }
    void releaseAudioOwnership(std::optional<QString>, std::optional<QString>, bool, bool applies, HelperBoolReply reply) override {
        // One message serves two purposes: with the flag set the helper takes the audio over,
        // recorded as "release"; without it a claim is taken back, recorded as "rollback".
        answer(applies ? QStringLiteral("release") : QStringLiteral("rollback"), std::move(reply));
    }
};

// The channel's handlers and the helper's replies reach back into this object through a plain
// pointer, so it must stay in place for as long as calls can arrive.
struct ClientFixture {
    test::TemporaryRoots roots;
    std::shared_ptr<InProcessHelperChannel> channel = std::make_shared<InProcessHelperChannel>();
    ScriptedHelper helper;
    std::shared_ptr<RecordingAgentRegistry> registry = std::make_shared<RecordingAgentRegistry>();
    std::shared_ptr<RecordingLaunchControl> launch = std::make_shared<RecordingLaunchControl>();
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // 64 hexadecimal digits, the form the client's preflight accepts. The same value in the bundle
    // and in the defaults makes the build look already registered.
    QString token = QString(64, QLatin1Char('b'));
    // Built from roots, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    QString lockPath = roots.path() + QStringLiteral("/owner.lock");
    std::unique_ptr<BackgroundAudioHelperClient> client;

    // `systemLock`: the client opens the program's own lock, the one system file under the test's
    // roots, after this has run (with the lock's path), instead of the test's file.
    using SystemLock = std::function<void(const QString& path)>;
    // Without arguments this describes an installed copy that is up to date: helper enabled, unit
    // file naming this copy's program, agent status 1 and the build's token stored. A test passes
    // just the bundle entries it wants to differ, and the missing ones are filled in below. With
    // writeToken false the defaults hold no token, as before the first registration of a build.
    explicit ClientFixture(QJsonObject bundle = {}, bool writeToken = true, SystemLock systemLock = {}) {
        channel->setAcceptHandler([this](const HelperPeer&, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
            // Requests are turned back into method calls by the wire code itself, so the tests
            // exercise the message format and not just the client's logic.
            connection->setRequestHandler([this](const QJsonObject& request, HelperBoolReply reply) {
                BackgroundAudioHelperWire::dispatch(request, helper, std::move(reply));
            });
            return true;
        });
        // Comes after the accept handler is set, so that the first connection already finds it.
        channel->resume();
        const QString root = roots.path() + QStringLiteral("/OmbriAI");
        QDir().mkpath(root);
        QFile exe(root + QStringLiteral("/OmbriAI Audio Helper"));
        exe.open(QIODevice::WriteOnly);
        exe.close();
        // The file stays empty, since the helper's side is played inside this process. The unit
        // written next names it as its program.
        exe.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        writeUnit(roots.path() + QStringLiteral("/dev.ombrelo.audio-helper.service"), root + QStringLiteral("/OmbriAI Audio Helper"));
        if (!bundle.contains(QStringLiteral("OMRVirtualAudioBackend"))) bundle.insert(QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("installed-devices"));
        if (!bundle.contains(QStringLiteral("OMRBackgroundAudioHelperEnabled"))) bundle.insert(QStringLiteral("OMRBackgroundAudioHelperEnabled"), true);
        if (!bundle.contains(QStringLiteral("OMRBackgroundAudioHelperRegistrationToken")))
            bundle.insert(QStringLiteral("OMRBackgroundAudioHelperRegistrationToken"), token);
        if (writeToken) defaults->setString(QString::fromUtf8(BackgroundAudioHelperClient::registrationTokenKey), token);
        // Status 1 is the state in which the client finds the agent registered: with the token
        // stored, the table of registration cases below expects no register call for it.
        registry->script(kUnit).status = 1;
        BackgroundAudioHelperClient::Dependencies d;
        d.connector = channel;
        d.agents = registry;
        d.launchControl = launch;
        d.bundleInfo = BundleInfo(bundle);
        d.bundleRoot = root;
        d.agentUnitPath = roots.path() + QStringLiteral("/dev.ombrelo.audio-helper.service");
        d.installedLegacyUnitPath = roots.path() + QStringLiteral("/installed-legacy.service");
        d.defaults = defaults;
        d.clock = clock;
        // The tests open a second lock object on this same path when they need a competitor. The
        // lambda holds its own copy of the path.
        d.openOwnershipLock = [path = lockPath] { return std::make_shared<AudioBridgeOwnershipLock>(path); };
        if (systemLock) {
            // Has to run before the client is built. The lock is opened during construction, as
            // the log checked right afterwards shows, so damage done later would come too late.
            systemLock(AudioBridgeOwnershipLock::systemLockPath());
            d.openOwnershipLock = BackgroundAudioHelperClient::installedDefaults({}).openOwnershipLock;
        }
        client = std::make_unique<BackgroundAudioHelperClient>(std::move(d));
    }
    // The client goes first. The jump of an hour then ends waits still pending on the clock, and
    // settling lets their coroutines finish while the members they use still exist.
    ~ClientFixture() {
        client.reset();
        clock->advance(std::chrono::hours(1));
        settle();
    }

    static void writeUnit(const QString& path, const QString& program) {
        QFile unit(path);
        unit.open(QIODevice::WriteOnly);
        // The quotes are needed because the helper's path contains spaces, at which systemd would
        // otherwise split the command.
        unit.write(QStringLiteral("[Unit]\nDescription=x\n\n[Service]\nExecStart=\"%1\"\n").arg(program).toUtf8());
    }
    // Runs a fixed number of event loop rounds without waiting, enough for queued replies and
    // coroutine steps to follow one another. Where a result may take longer, the tests poll with
    // waitUntil() instead.
    void settle(int rounds = 30) {
        for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
    }
    // A missing token reads as an empty string, so one isEmpty() check is enough to show its
    // removal.
    QString tokenStored() const { return defaults->string(QString::fromUtf8(BackgroundAudioHelperClient::registrationTokenKey)).value_or(QString()); }
    BackgroundAudioHelperClient::CallBody pingBody() {
        return [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) { proxy.ping(std::move(reply)); };
    }
};

// The value stays empty while the task runs, which keeps "not finished" apart from "finished with
// false".
template <typename T>
struct Launched {
    std::optional<T> value;
};

// Starts a task without waiting for it, so that a test can hold a reply or move the clock in the
// meantime. The task and the result are handed over as parameters and not as captures: parameters
// live in the coroutine's frame, while the lambda object is gone at the end of that statement.
template <typename T>
std::shared_ptr<Launched<T>> launch(QCoro::Task<T> task) {
    auto out = std::make_shared<Launched<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<Launched<T>> out) -> QCoro::Task<> { out->value = co_await inner; }(std::move(task), out);
    return out;
}

} // namespace

// --- the call channel ---

TEST(BackgroundAudioHelperClient, ACallWithoutAnAnswerEndsFalseAtItsLimitAndDropsItsConnection) {
    ClientFixture f;
    test::LogCapture log;
    // With the reply held, the clock is what ends the call.
    f.helper.answers[QStringLiteral("ping")] = std::nullopt;
    auto call = launch(f.client->callHelper(QStringLiteral("ping"), 2s, f.pingBody()));
    f.settle();
    ASSERT_EQ(f.helper.held.size(), 1u);
    EXPECT_TRUE(f.client->hasConnection());
    // The limit is checked to the millisecond: at 1999 ms of 2000 the call must still be open, and
    // the next millisecond ends it.
    f.clock->advance(1999ms);
    f.settle();
    EXPECT_FALSE(call->value);
    f.clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return call->value.has_value(); }));
    EXPECT_FALSE(*call->value);
    EXPECT_FALSE(f.client->hasConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_channel_timed_out operation=ping")));
    // The late answer changes nothing, and the next call opens a fresh connection.
    f.helper.held.front()(true);
    f.settle();
    EXPECT_FALSE(*call->value);
    f.helper.answers[QStringLiteral("ping")] = true;
    EXPECT_TRUE(test::run(f.client->callHelper(QStringLiteral("ping"), 2s, f.pingBody())));
    // One attempt for the call that timed out and one for the call after it; a connection kept
    // after the timeout would leave this at 1.
    EXPECT_EQ(f.channel->connectAttempts(), 2);
}

// Both calls start at the same clock time, the first with a limit of 2 s and the second with 5 s
// on a new connection. At 2 s the first limit has passed and the second has not, so the new
// connection has to be untouched.
TEST(BackgroundAudioHelperClient, ALateWatchdogLeavesANewerConnectionAlone) {
    ClientFixture f;
    f.helper.answers[QStringLiteral("ping")] = std::nullopt;
    auto first = launch(f.client->callHelper(QStringLiteral("ping"), 2s, f.pingBody()));
    f.settle();
    f.client->invalidateConnection(); // the connection is replaced meanwhile
    f.settle();
    auto second = launch(f.client->callHelper(QStringLiteral("ping"), 5s, f.pingBody()));
    f.settle();
    // Read once the second call has its connection. An unchanged number later proves that it is
    // the same one, which hasConnection() alone could not tell from a replacement.
    const auto generation = f.client->connectionGeneration();
    f.clock->advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return first->value.has_value(); }));
    EXPECT_FALSE(*first->value);
    EXPECT_TRUE(f.client->hasConnection());
    EXPECT_EQ(f.client->connectionGeneration(), generation);
}

TEST(BackgroundAudioHelperClient, TheHelperGoingAwayForgetsTheClaimAndTheRegistration) {
    ClientFixture f;
    ASSERT_EQ(test::run(f.client->registerIfNeeded()), Result::ready);
    ASSERT_TRUE(test::run(f.client->claimAudioOwnership()));
    EXPECT_TRUE(f.client->remoteClaimed());
    EXPECT_EQ(f.client->registeredServiceKind(), BackgroundAudioHelperClient::ServiceKind::serviceManagement);
    f.channel->breakConnections();
    // The client learns of the break through the event loop, so the test polls. The claim and the
    // registration both rest on the helper that is gone and have to go together.
    ASSERT_TRUE(test::waitUntil([&] { return !f.client->remoteClaimed(); }));
    EXPECT_EQ(f.client->registeredServiceKind(), BackgroundAudioHelperClient::ServiceKind::none);
    EXPECT_TRUE(f.client->holdsOwnership()); // the lock is this process's own
}

// --- ownership ---

TEST(BackgroundAudioHelperClient, AClaimWhoseLockStaysBusyRollsTheRemoteClaimBack) {
    ClientFixture f;
    test::LogCapture log;
    // A second lock object on the same path, taken before the claim, makes the local half fail
    // after the helper has already agreed.
    AudioBridgeOwnershipLock other(f.lockPath);
    ASSERT_TRUE(other.acquire(false));
    ASSERT_EQ(test::run(f.client->registerIfNeeded()), Result::ready);
    EXPECT_FALSE(test::run(f.client->claimAudioOwnership()));
    // The order shows how a claim works: the helper is asked first, then the lock is tried. When
    // the lock fails the helper has to be told, or it would go on treating this process as the
    // owner.
    EXPECT_EQ(f.helper.calls, (QStringList{QStringLiteral("claim"), QStringLiteral("rollback")}));
    EXPECT_FALSE(f.client->remoteClaimed());
    EXPECT_FALSE(f.client->hasConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_audio_ownership_failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_audio_ownership_rolled_back")));

    // Once the lock is free a claim takes it; a second claim needs no message.
    other.release();
    EXPECT_TRUE(test::run(f.client->claimAudioOwnership()));
    const auto calls = f.helper.calls.size();
    EXPECT_TRUE(test::run(f.client->claimAudioOwnership()));
    EXPECT_EQ(f.helper.calls.size(), calls);
}

// A machine set up without the shared folder, or with something else at the lock's place: the
// failure is logged with its cause when the program starts, and a start names the cause and the
// way out instead of sending the user to restart the computer.
TEST(BackgroundAudioHelperClient, ALockThatCannotBeOpenedIsLoggedAndNamedToTheUser) {
    // The cause is the system's error text, expected both in the log and in the user's message;
    // wayOut is a piece of the advice that goes with it.
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath)> damage;
        const char* cause;
        const char* wayOut;
    };
    const Case cases[] = {
        {"missing folder", [](const QString& path) { QDir(QFileInfo(path).path()).removeRecursively(); }, "No such file or directory",
         "Run scripts/setup"},
        {"a link in its place",
         [](const QString& path) {
             QFile::remove(path);
             // Opening a path without following links gives "Too many levels of symbolic links"
             // even for a single link. The expected cause thus shows that the link is refused and
             // its target left alone.
             QFile::link(path + QStringLiteral(".elsewhere"), path);
         },
         "Too many levels of symbolic links", "replace it with an empty file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures from before the fixture exists, because the event is logged while the client is
        // being built.
        test::LogCapture log;
        ClientFixture f({}, true, c.damage);
        const QString path = AudioBridgeOwnershipLock::systemLockPath();
        EXPECT_TRUE(log.contains(QStringLiteral("event=audio_ownership_lock_unavailable"))) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.cause))) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.contains(path)) << log.lines().join(QLatin1Char('\n')).toStdString();

        EXPECT_FALSE(test::run(f.client->claimAudioOwnership()));
        const TranslationRoutingError failure = f.client->audioOwnershipFailure();
        EXPECT_EQ(failure.kind(), TranslationRoutingErrorCase::audioOwnershipUnavailable);
        EXPECT_TRUE(failure.message().contains(path)) << failure.message().toStdString();
        EXPECT_TRUE(failure.message().contains(QString::fromUtf8(c.cause))) << failure.message().toStdString();
        EXPECT_TRUE(failure.message().contains(QString::fromUtf8(c.wayOut))) << failure.message().toStdString();
        EXPECT_FALSE(failure.message().contains(QStringLiteral("restart the computer"))) << failure.message().toStdString();
        // Reports carry the general sentence, without this machine's paths.
        EXPECT_FALSE(failure.privacySafeErrorMessage().contains(path));
    }
}

// Another process holds the lock (here a real child, util-linux's flock): the claim gives up after
// its wait, the log and the user's message name that process and its user.
TEST(BackgroundAudioHelperClient, AClaimThatFindsTheLockHeldNamesItsHolder) {
    // With this backend the helper is disabled, so no message is sent and the claim fails on the
    // lock alone.
    ClientFixture f(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("activated-devices")}});
    // The file the client opened: a lock on a file put in its place would not be the client's.
    { AudioBridgeOwnershipLock create(f.lockPath); }
    QProcess holder;
    // --no-fork: the process that holds the lock is the one the test ends (a forked child would keep it).
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--exclusive"), QStringLiteral("--no-fork"), f.lockPath, QStringLiteral("sleep"), QStringLiteral("600")});
    if (!holder.waitForStarted()) GTEST_SKIP() << "flock (util-linux) is not installed";
    // This lock object is not acquired; it is there to read who holds the file.
    AudioBridgeOwnershipLock probe(f.lockPath);
    // waitForStarted() says that the process runs, not that it has the lock yet. A claim made too
    // early could win the lock and spoil the test.
    ASSERT_TRUE(test::waitUntil([&] { return probe.holderProcessID() == pid_t(holder.processId()); }));
    test::LogCapture log;
    EXPECT_FALSE(test::run(f.client->claimAudioOwnership()));
    // The holder is called "sleep" and not "flock": with --no-fork, flock runs the command in its
    // own process, so the process ID stays while the program changes.
    const QString holderText = QStringLiteral("sleep (process %1 of user ").arg(holder.processId());
    EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_audio_ownership_failed holder_pid=%1").arg(holder.processId())))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    const QString message = f.client->audioOwnershipFailure().message();
    EXPECT_TRUE(message.contains(holderText)) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("restart the computer")));
    holder.kill();
    holder.waitForFinished();
    // The lock ends with the process that held it. Once the probe sees no holder, the same client
    // must be able to claim without being rebuilt.
    EXPECT_TRUE(test::waitUntil([&] { return !probe.holderProcessID().has_value(); }));
    EXPECT_TRUE(test::run(f.client->claimAudioOwnership()));
}

// Registration reports disabled, and the claim succeeds without a message. A hand-off then has
// nobody to take over, so it reports helperUnavailable and the lock stays where it is.
TEST(BackgroundAudioHelperClient, WithoutTheHelperTheLockAloneDecides) {
    ClientFixture f(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("activated-devices")}});
    EXPECT_EQ(test::run(f.client->registerIfNeeded()), Result::disabled);
    EXPECT_TRUE(test::run(f.client->claimAudioOwnership()));
    EXPECT_TRUE(f.helper.calls.isEmpty());
    EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {})), Handoff::helperUnavailable);
    EXPECT_TRUE(f.client->holdsOwnership());
}

TEST(BackgroundAudioHelperClient, ASuspensionDuringTheClaimMessageEndsTheClaimWithoutARollback) {
    ClientFixture f;
    ASSERT_EQ(test::run(f.client->registerIfNeeded()), Result::ready);
    // The held reply keeps the client in the middle of its claim, which is the moment the
    // suspension has to hit.
    f.helper.answers[QStringLiteral("claim")] = std::nullopt;
    auto claim = launch(f.client->claimAudioOwnership());
    f.settle();
    f.client->suspendForInactiveConsoleSession();
    f.clock->advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return claim->value.has_value(); }));
    EXPECT_FALSE(*claim->value);
    // A claim that went on after the suspension would take the lock for a session that is no
    // longer the active one.
    EXPECT_FALSE(f.client->holdsOwnership());
    EXPECT_FALSE(f.helper.calls.contains(QStringLiteral("rollback")));
    EXPECT_FALSE(test::run(f.client->claimAudioOwnership())); // refused while suspended
    f.client->resumeForActiveConsoleSession();
    f.helper.answers[QStringLiteral("claim")] = true;
    EXPECT_TRUE(test::run(f.client->claimAudioOwnership()));
}

TEST(BackgroundAudioHelperClient, AHandOffClaimsReleasesTheLockAndReportsTheHelpersAnswer) {
    ClientFixture f;
    ASSERT_TRUE(test::run(f.client->claimAudioOwnership())); // not yet registered: no message
    EXPECT_TRUE(f.helper.calls.isEmpty());
    bool prepared = false;
    EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(QStringLiteral("desk-mic"), std::nullopt, false, [&] {
                  prepared = true;
                  EXPECT_TRUE(f.client->holdsOwnership()); // the foreground stops before the lock goes
              })),
              Handoff::helperManagesOriginalAudio);
    EXPECT_TRUE(prepared);
    // The claim at the top sent nothing, as there was no registration yet. The hand-off registers
    // first, so it has to send the missing claim before the release, and the helper sees both
    // messages here.
    EXPECT_EQ(f.helper.calls, (QStringList{QStringLiteral("claim"), QStringLiteral("release")}));
    EXPECT_FALSE(f.client->holdsOwnership());
    EXPECT_FALSE(f.client->hasConnection());

    // A release answered false still leaves the lock released.
    ASSERT_TRUE(test::run(f.client->claimAudioOwnership()));
    f.helper.answers[QStringLiteral("release")] = false;
    // A refusal changes the result and nothing else: awaitingHelperConfirmation instead of
    // helperManagesOriginalAudio. Keeping the lock would leave this process as owner after it has
    // stopped its audio.
    EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {})), Handoff::awaitingHelperConfirmation);
    EXPECT_FALSE(f.client->holdsOwnership());
}

TEST(BackgroundAudioHelperClient, AHandOffWithoutAReadyAgentKeepsTheAudio) {
    ClientFixture f;
    test::LogCapture log;
    f.registry->script(kUnit).status = 2; // waiting for the user's approval
    ASSERT_TRUE(test::run(f.client->claimAudioOwnership()));
    // The callback fails the test if it runs: with no agent ready to take over, the foreground
    // must not stop its audio.
    EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] { FAIL() << "prepared"; })),
              Handoff::helperUnavailable);
    EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_handoff_registration_unavailable result=requiresApproval")));
    EXPECT_TRUE(f.client->holdsOwnership());
    // The early end has to clear this state as well, because a hand-off in progress causes the
    // next one to be refused, as the second half shows.
    EXPECT_FALSE(f.client->isReleasingToBackground());

    // A second hand-off while one runs is refused at once.
    f.registry->script(kUnit).status = 1;
    // The held release keeps the first hand-off open while the second one is tried.
    f.helper.answers[QStringLiteral("release")] = std::nullopt;
    auto first = launch(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {}));
    f.settle();
    EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {})), Handoff::helperUnavailable);
    // The first hand-off now runs into its time limit. A missing answer gives the same result as
    // an answer of false.
    f.clock->advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return first->value.has_value(); }));
    EXPECT_EQ(*first->value, Handoff::awaitingHelperConfirmation);
}

// --- the idle configuration ---

TEST(BackgroundAudioHelperClient, TheNewestIdleConfigurationWinsAndOneDrainSendsThem) {
    ClientFixture f;
    ASSERT_EQ(test::run(f.client->registerIfNeeded()), Result::ready);
    // Holding the first send leaves time for two more requests to come in while it is under way.
    f.helper.answers[QStringLiteral("idle")] = std::nullopt;
    auto first = launch(f.client->applyBackgroundIdleAudioConfiguration(QStringLiteral("one"), std::nullopt, false));
    ASSERT_TRUE(test::waitUntil([&] { return f.helper.held.size() == 1; }));
    auto second = launch(f.client->applyBackgroundIdleAudioConfiguration(QStringLiteral("two"), std::nullopt, false));
    auto third = launch(f.client->applyBackgroundIdleAudioConfiguration(QStringLiteral("three"), std::nullopt, false));
    // Applies to the next send. The call already held has passed its lookup and is answered by
    // hand with true on the following line.
    f.helper.answers[QStringLiteral("idle")] = false;
    f.helper.held.front()(true);
    ASSERT_TRUE(test::waitUntil([&] { return first->value && second->value && third->value; }));
    // Three requests lead to two sends: "one" was already on its way, and "three" replaced "two"
    // before the next send began.
    EXPECT_EQ(f.helper.idleInputs, (std::vector<std::optional<QString>>{QStringLiteral("one"), QStringLiteral("three")}));
    // The callers share one drain and get the answer of its last send. Even the first one receives
    // false, although its own configuration was answered with true.
    EXPECT_FALSE(*first->value);
    EXPECT_FALSE(*second->value);
    EXPECT_FALSE(*third->value);
    EXPECT_FALSE(f.client->hasConnection()); // dropped after a send while the helper is in charge

    // While this process drives the audio nothing is sent.
    ASSERT_TRUE(test::run(f.client->claimAudioOwnership()));
    const auto sent = f.helper.idleInputs.size();
    EXPECT_FALSE(test::run(f.client->applyBackgroundIdleAudioConfiguration(QStringLiteral("four"), std::nullopt, false)));
    EXPECT_EQ(f.helper.idleInputs.size(), sent);
}

// --- registration ---

TEST(BackgroundAudioHelperClient, RegistrationFollowsTheAgentsStatusAndTheBuildToken) {
    // The status is the number the registry reports for the unit, and source is a piece of the log
    // line that names the path taken.
    struct Case {
        const char* name;
        int status;
        bool tokenStored;
        Result result;
        QStringList operations; // register / unregister calls
        QString source;
    };
    // The stored token tells an update from an unchanged build: at status 1 a missing token leads
    // to unregister and register, a stored one to no call. Status 0 and 3 register without
    // removing anything first, while 2 and 4 leave the registration as it is.
    const Case cases[] = {
        {"first launch", 0, false, Result::ready, {QStringLiteral("register")}, QStringLiteral("source=not_registered")},
        {"not found", 3, true, Result::ready, {QStringLiteral("register")}, QStringLiteral("source=not_found")},
        {"update", 1, false, Result::ready, {QStringLiteral("unregister"), QStringLiteral("register")}, QStringLiteral("source=update")},
        {"up to date", 1, true, Result::ready, {}, QStringLiteral("source=existing")},
        {"waiting for approval", 2, true, Result::requiresApproval, {}, QStringLiteral("event=helper_requires_user_approval")},
        {"unknown state", 4, true, Result::failed, {}, QStringLiteral("event=helper_registration_configuration_failed attempt=1 status=unknown_4")},
    };
    for (const auto& c : cases) {
        ClientFixture f({}, c.tokenStored);
        test::LogCapture log;
        f.registry->script(kUnit).status = c.status;
        EXPECT_EQ(test::run(f.client->registerIfNeeded()), c.result) << c.name;
        QStringList operations;
        // Status queries are left out, so the comparison covers the calls that change something,
        // in their order.
        for (const auto& call : f.registry->calls())
            if (call.operation != QLatin1String("status")) operations << call.operation;
        EXPECT_EQ(operations, c.operations) << c.name;
        EXPECT_TRUE(log.contains(c.source)) << c.name << "\n" << log.lines().join(QLatin1Char('\n')).toStdString();
        // A ready result has to leave this build's token behind even where none was stored before.
        // Without it the next start would take the update path again.
        if (c.result == Result::ready) {
            EXPECT_EQ(f.tokenStored(), f.token) << c.name;
        }
    }
}

TEST(BackgroundAudioHelperClient, ConcurrentRegistrationsShareOneAttemptAndAReadyOneIsRemembered) {
    ClientFixture f;
    auto a = launch(f.client->registerIfNeeded());
    auto b = launch(f.client->registerIfNeeded());
    auto c = launch(f.client->registerIfNeeded());
    ASSERT_TRUE(test::waitUntil([&] { return a->value && b->value && c->value; }));
    // The callers that come second and third wait for the attempt already running, so the service
    // manager is not asked to register the unit three times over.
    EXPECT_EQ(f.client->registrationAttempt(), 1u);
    EXPECT_EQ(*a->value, Result::ready);
    EXPECT_EQ(*c->value, Result::ready);
    // Emptied so that the check below covers the last call alone: a remembered result does not
    // even ask for the status.
    f.registry->clearCalls();
    EXPECT_EQ(test::run(f.client->registerIfNeeded()), Result::ready);
    EXPECT_TRUE(f.registry->calls().empty());
}

TEST(BackgroundAudioHelperClient, ThePreflightRefusesABadTokenAndACopyWithoutAUnitOfItsOwnRunsWithoutTheHelper) {
    {
        // The length is right, 63 + 1 = 64, but 'g' is not a hexadecimal digit. Length alone must
        // not make a token valid.
        ClientFixture f(QJsonObject{{QStringLiteral("OMRBackgroundAudioHelperRegistrationToken"), QString(63, QLatin1Char('a')) + QLatin1Char('g')}});
        test::LogCapture log;
        EXPECT_EQ(test::run(f.client->registerIfNeeded()), Result::failed);
        EXPECT_TRUE(log.contains(QStringLiteral("token_valid=false")));
    }
    // A copy run from its build folder: no unit at all, or the installed unit starts another copy's
    // helper. Nothing is asked of the service manager, so the other copy's unit is left alone.
    for (const bool otherCopyInstalled : {false, true}) {
        ClientFixture f;
        test::LogCapture log;
        // The fixture has already written a matching unit. Changing it after the client is built
        // still takes effect, because the file is examined when registration is asked for.
        const QString unit = f.roots.path() + QStringLiteral("/dev.ombrelo.audio-helper.service");
        if (otherCopyInstalled)
            ClientFixture::writeUnit(unit, QStringLiteral("/opt/Old/OmbriAI Audio Helper"));
        else
            QFile::remove(unit);
        EXPECT_EQ(test::run(f.client->registerIfNeeded()), Result::notInstalled) << otherCopyInstalled;
        EXPECT_TRUE(log.contains(QStringLiteral("event=helper_not_installed_for_this_copy"))) << otherCopyInstalled;
        // A copy with no unit of its own is an expected state and not a faulty configuration, so
        // it has its own result, notInstalled, and its own log event.
        EXPECT_FALSE(log.contains(QStringLiteral("preflight_failed")));
        EXPECT_TRUE(f.registry->calls().empty());
        EXPECT_TRUE(f.launch->runs().empty());
        // The session still takes the audio through the lock alone, and a stop gives it up again.
        ASSERT_TRUE(test::run(f.client->claimAudioOwnership()));
        EXPECT_EQ(test::run(f.client->releaseToBackgroundHelper(std::nullopt, std::nullopt, false, [] {})), Handoff::helperUnavailable);
        EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_handoff_registration_unavailable result=notInstalled")));
        // A hand-off that finds no helper keeps the lock, so a stop needs this separate call to
        // give it up.
        f.client->releaseForegroundOwnershipWithoutHelper();
        EXPECT_FALSE(f.client->holdsOwnership());
        EXPECT_TRUE(f.helper.calls.isEmpty());
    }
}

TEST(BackgroundAudioHelperClient, TurningTheServiceOnUnmasksTheUnitAndRegistersItOrSaysItFailed) {
    {
        ClientFixture f;
        f.registry->script(kUnit).status = 2; // masked: turned off for this user
        // This result must not be remembered the way a ready one is, or turning the service on
        // would have no effect in a running program.
        ASSERT_EQ(test::run(f.client->registerIfNeeded()), Result::requiresApproval);
        // Plays the service manager: unmask moves the unit from status 2 to 0, so the registration
        // that follows finds it unregistered and registers it. The other commands simply succeed
        // with 0.
        f.launch->setRule([&](const QStringList& arguments) {
            if (arguments.value(0) == QLatin1String("unmask")) f.registry->script(kUnit).status = 0;
            return 0;
        });
        EXPECT_EQ(test::run(f.client->turnOnBackgroundAudioService()), Result::ready);
        ASSERT_EQ(f.launch->runs().size(), 1u);
        EXPECT_EQ(f.launch->runs().front(), (QStringList{QStringLiteral("unmask"), kUnit}));
        EXPECT_EQ(f.registry->count(QStringLiteral("register")), 1); // enabled and started
        EXPECT_EQ(f.client->registeredServiceKind(), BackgroundAudioHelperClient::ServiceKind::serviceManagement);
    }
    {
        ClientFixture f;
        test::LogCapture log;
        f.registry->script(kUnit).status = 2;
        // Each command fails with exit code 1, which the log repeats as status=1. Registration is
        // then not tried, since the unit would still be masked.
        f.launch->setRule([](const QStringList&) { return 1; });
        EXPECT_EQ(test::run(f.client->turnOnBackgroundAudioService()), Result::failed);
        EXPECT_TRUE(log.contains(QStringLiteral("event=helper_unmask_failed status=1")));
        EXPECT_EQ(f.registry->count(QStringLiteral("register")), 0);
    }
    // This command does by hand what the method does: unmask, then enable and start. The && keeps
    // the second step from running when the first has failed.
    EXPECT_EQ(BackgroundAudioHelperClient::turnOnCommand(),
              QStringLiteral("systemctl --user unmask dev.ombrelo.audio-helper.service && "
                             "systemctl --user enable --now dev.ombrelo.audio-helper.service"));
}

TEST(BackgroundAudioHelperClient, AnUnsupportedBuildRemovesEveryRegistration) {
    // The flag is the string "YES" and not the boolean true, and such a build counts as one
    // without the helper.
    ClientFixture f(QJsonObject{{QStringLiteral("OMRBackgroundAudioHelperEnabled"), QStringLiteral("YES")}});
    test::LogCapture log;
    test::run(f.client->unregisterIfUnsupportedBuild());
    EXPECT_EQ(f.launch->count(QStringLiteral("stop")), 2);
    EXPECT_EQ(f.registry->count(QStringLiteral("unregister")), 1);
    // The token has to go with the registration. If it stayed, a later start could take this build
    // for one that is already registered.
    EXPECT_TRUE(f.tokenStored().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("event=unsupported_helper_unregistered")));
}

TEST(BackgroundAudioHelperClient, TheLegacyUnitIsStartedWithRetriesAndProvedByAPing) {
    // The flag sends the registration through launch control instead of the agent registry. No
    // token is stored at first, so finding it at the end shows that the legacy path saves it as
    // well.
    ClientFixture f(QJsonObject{{QStringLiteral("OMRBackgroundAudioHelperLegacyLaunchAgentEnabled"), true}}, false);
    test::LogCapture log;
    // The legacy unit is expected inside this copy's own folder, and the fixture writes just the
    // regular one.
    ClientFixture::writeUnit(f.roots.path() + QStringLiteral("/OmbriAI/dev.ombrelo.audio-helper.legacy.service"),
                             f.roots.path() + QStringLiteral("/OmbriAI/OmbriAI Audio Helper"));
    // Exit codes are used up one per call: three failed starts and a 0 make the four starts
    // counted below. For is-active, 3 is systemctl's answer for a unit that is not running, so the
    // client has to ask a second time.
    f.launch->queue(QStringLiteral("start"), {5, 5, 5, 0});
    f.launch->queue(QStringLiteral("is-active"), {3, 0});
    auto registration = launch(f.client->registerIfNeeded());
    // The pauses between retries run on the manual clock, so settling and advancing alternate: the
    // client reaches its next wait, then the wait moves on. The loop ends after 50 × 50 ms = 2.5 s
    // of clock time, so a registration that hangs fails at the assert below.
    for (int i = 0; i < 50 && !registration->value; ++i) {
        f.settle();
        f.clock->advance(50ms);
    }
    ASSERT_TRUE(registration->value);
    EXPECT_EQ(*registration->value, Result::ready);
    EXPECT_EQ(f.launch->count(QStringLiteral("start")), 4);
    EXPECT_EQ(f.launch->count(QStringLiteral("stop")), 2);
    EXPECT_EQ(f.launch->count(QStringLiteral("link")), 1);
    // A unit that is active does not prove that the helper answers, so a ping has to succeed
    // before the registration counts as ready.
    EXPECT_EQ(f.helper.calls, QStringList{QStringLiteral("ping")});
    EXPECT_EQ(f.tokenStored(), f.token);
    EXPECT_EQ(f.client->registeredServiceKind(), BackgroundAudioHelperClient::ServiceKind::legacyLaunchAgent);
    EXPECT_TRUE(log.contains(QStringLiteral("event=legacy_helper_registration_ready attempt=1 source=bootstrap")));
}

TEST(BackgroundAudioHelperClient, AToolThatDoesNotAnswerIsLoggedByItsCommand) {
    ClientFixture f(QJsonObject{{QStringLiteral("OMRBackgroundAudioHelperEnabled"), false}});
    test::LogCapture log;
    // A value of its own in place of an exit code lets the log tell a tool that gave no answer
    // from one that ran and failed.
    f.launch->setRule([](const QStringList&) { return LaunchControl::kTimedOut; });
    test::run(f.client->unregisterIfUnsupportedBuild());
    EXPECT_TRUE(log.contains(QStringLiteral("event=legacy_launchctl_timed_out command=stop")));
}
