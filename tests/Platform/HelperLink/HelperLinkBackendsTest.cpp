// The Linux backends of the helper link: the Unix-socket channel with its peer's user, the
// service manager over systemctl, the pidfd-held child process and the console rule.
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloAudioSupport/SupervisedChildProcess.h"
#include "Platform/Console/SdLoginConsoleUserMonitor.h"
#include "Platform/Foundation/XdgPaths.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "Platform/ServiceManager/SystemctlServiceManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// A listening socket and a forked peer that connects, then either stays (until told) or ends.
struct ForkedPeer {
    QString path;
    int listener = -1;
    pid_t child = -1;
    // The parent writes a byte into release[1] to let a staying child go on from its read of
    // release[0]. Both ends are -1 when no pipe could be made, and then the child's read fails at
    // once instead of waiting.
    int release[2] = {-1, -1};

    // The socket is bound and listening before the fork, so the child's connect cannot come too
    // early. The connection waits in the backlog until accept() takes it, even when the child has
    // already ended by then.
    ForkedPeer(const QString& folder, bool staysAlive) {
        path = folder + QStringLiteral("/peer.sock");
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The zeroed structure supplies the terminating null after the copied bytes, which
        // requires the encoded path to be shorter than sun_path.
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        // The pipe has to exist before the fork, since that is how both processes come to hold the
        // same one.
        if (::pipe(release) != 0) release[0] = release[1] = -1;
        child = ::fork();
        // The child leaves through _exit so that it runs none of the exit handlers and destructors
        // it inherited from the test process. Returning from here would carry on with the test a
        // second time.
        if (child == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            char byte;
            // The child also holds a copy of the write end, so the parent closing its own end
            // would never show up as end of file here. It takes a written byte to wake this read.
            if (staysAlive) (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        if (!staysAlive) ::waitpid(child, nullptr, 0); // ended and reaped before it is examined
    }
    // Blocks until a connection is there. The descriptor belongs to the caller, who has to close
    // it.
    int accept() const { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
    // The byte goes out before the wait, because a staying child would otherwise never end and
    // waitpid would hang. The read end is still open in this process at that point, so the write
    // raises no SIGPIPE when the child is already gone.
    ~ForkedPeer() {
        (void)!::write(release[1], "x", 1);
        ::waitpid(child, nullptr, 0);
        ::close(listener);
        ::close(release[0]);
        ::close(release[1]);
    }
};


} // namespace

// The peer is the user and the process that connected, as the kernel recorded them at connect.
TEST(UnixSocketHelperChannel, ThePeerIsTheUserAndProcessThatConnected) {
    test::TemporaryRoots roots;
    ForkedPeer live(roots.path(), true);
    const int fd = live.accept();
    const HelperPeer peer = UnixSocketHelperListener::peerOf(fd);
    // The child is a plain fork that never changes its user, so the user matches the test's own.
    // The process ID is what tells the two processes apart.
    EXPECT_EQ(peer.userID, ::getuid());
    EXPECT_EQ(peer.processID, live.child);
    ::close(fd);
}

TEST(UnixSocketHelperChannel, RequestsAndRepliesTravelAndABrokenFrameEndsTheConnection) {
    test::TemporaryRoots roots;
    UnixSocketHelperListener listener;
    std::atomic<int> accepted{0};
    std::atomic<int> ended{0};
    // This extra reference to each accepted connection lasts until the test returns, so an end
    // counted below cannot come from the last reference being dropped.
    std::vector<std::shared_ptr<HelperChannelPeerConnection>> keep;
    std::mutex keepMutex;
    HelperPeer seen;
    listener.setAcceptHandler([&](const HelperPeer& peer, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
        seen = peer;
        ++accepted;
        // Ping is answered with true and any other selector with false, so the two requests sent
        // below get answers that can be told apart.
        connection->setRequestHandler([](const QJsonObject& request, HelperBoolReply reply) {
            reply(request.value(QStringLiteral("selector")).toString() == QLatin1String("pingWithReply:"));
        });
        connection->setEndHandler([&] { ++ended; });
        // Both handlers are in place before the connection is resumed, so a request that arrives
        // straight away finds them.
        connection->resume();
        std::lock_guard lock(keepMutex);
        keep.push_back(connection);
        return true;
    });
    ASSERT_TRUE(listener.resume());
    struct stat info {};
    // lstat examines the entry itself, so a symbolic link at this path would not be followed to
    // some other file.
    ASSERT_EQ(::lstat(QFile::encodeName(UnixSocketHelperChannel::defaultSocketPath()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits. On Linux a connect needs write
    // permission on the socket file, so 0600 leaves other ordinary users unable to connect.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(UnixSocketHelperChannel::isPrivateFolder(Paths::runtimeRoot()));

    UnixSocketHelperConnector connector;
    auto connection = connector.connect();
    bool endedClient = false;
    connection->setEndHandler([&] { endedClient = true; });
    // An empty optional means that no answer has come yet, which a plain bool could not tell from
    // the expected false of the second request.
    std::optional<bool> pong, other;
    connection->send(BackgroundAudioHelperWire::ping(), [&](bool v) { pong = v; }, {});
    connection->send(BackgroundAudioHelperWire::claimAudioOwnership(), [&](bool v) { other = v; }, {});
    ASSERT_TRUE(test::waitUntil([&] { return pong && other; }));
    EXPECT_TRUE(*pong);
    EXPECT_FALSE(*other);
    EXPECT_EQ(seen.userID, ::getuid());
    // Both ends of this connection are in the test process, so the peer that the helper sees is
    // the test itself.
    EXPECT_EQ(seen.processID, ::getpid());

    // A frame longer than the limit is not read: the helper ends the connection.
    QLocalSocket raw;
    // A plain socket is used because the test has to write bytes that do not form a valid request.
    raw.connectToServer(UnixSocketHelperChannel::defaultSocketPath());
    ASSERT_TRUE(raw.waitForConnected(test::scaledMs(std::chrono::seconds(30))));
    // The connector's connection was the first to be accepted. Waiting for the second makes sure
    // that the helper has taken the raw socket before the bad length is written.
    ASSERT_TRUE(test::waitUntil([&] { return accepted == 2; }));
    QByteArray huge(4, Qt::Uninitialized);
    // Only the four-byte length goes out, most significant byte first, and no body follows it. One
    // above the limit is the smallest length to be refused: if the limit were 1000, the bytes
    // would be 00 00 03 E9. The helper therefore has to decide on the length alone, without
    // waiting for the body.
    qToBigEndian(quint32(UnixSocketHelperChannel::kMaximumFrameBytes + 1), huge.data());
    raw.write(huge);
    raw.flush();
    // Two connections are open and exactly one end is expected, so the broken frame must not take
    // the connector's connection down with it.
    EXPECT_TRUE(test::waitUntil([&] { return ended == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));

    // A second helper does not take the address of a serving one.
    UnixSocketHelperListener second;
    // Both listeners are built with default options and so want the same path. The first must
    // still be serving after this refusal, as the next step ends it and watches the client notice.
    EXPECT_FALSE(second.resume());

    // The helper goes away: the application's connection ends and later requests fail.
    listener.invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return endedClient; }));
    bool failed = false;
    // The reply callback does nothing, so the flag can only come from the failure callback. A
    // request on an ended connection has to report its failure there rather than stay unanswered.
    connection->send(BackgroundAudioHelperWire::ping(), [](bool) {}, [&](const QString&) { failed = true; });
    EXPECT_TRUE(test::waitUntil([&] { return failed; }));
}

// A helper that still runs from before an update serves the socket's earlier name: the application
// reaches it there while today's name is not served, and today's once it is.
TEST(UnixSocketHelperChannel, AHelperStillServingTheEarlierSocketNameIsReached) {
    test::TemporaryRoots roots;
    const auto serving = [](UnixSocketHelperListener& listener, std::atomic<int>& accepted) {
        // The counter is captured by reference and belongs to the test, not to this lambda, so the
        // handler stays valid after serving() has returned.
        listener.setAcceptHandler([&accepted](const HelperPeer&, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
            ++accepted;
            connection->setRequestHandler([](const QJsonObject&, HelperBoolReply reply) { reply(true); });
            connection->resume();
            return true;
        });
        return listener.resume();
    };
    // Each call builds a new connector, so the choice between the two socket names is made afresh.
    // A failure stores false, which ends the wait early instead of letting it run to its limit.
    const auto pings = [] {
        UnixSocketHelperConnector connector;
        auto connection = connector.connect();
        std::optional<bool> pong;
        connection->send(BackgroundAudioHelperWire::ping(), [&](bool v) { pong = v; }, [&](const QString&) { pong = false; });
        // The value is read only after the wait has succeeded, so an optional that is still empty
        // is never dereferenced.
        return test::waitUntil([&] { return pong.has_value(); }) && *pong;
    };
    UnixSocketHelperListener::Options earlierOptions;
    earlierOptions.socketPath = Paths::runtimeRoot() + QStringLiteral("/dev.ombrelo.audio-helper.xpc");
    UnixSocketHelperListener earlier(earlierOptions);
    std::atomic<int> earlierAccepted{0};
    ASSERT_TRUE(serving(earlier, earlierAccepted));
    EXPECT_TRUE(pings());
    EXPECT_EQ(earlierAccepted, 1);

    // The earlier listener keeps running, so from here on both names are served and the connector
    // has a real choice.
    UnixSocketHelperListener today;
    std::atomic<int> todayAccepted{0};
    ASSERT_TRUE(serving(today, todayAccepted));
    EXPECT_TRUE(pings());
    EXPECT_EQ(todayAccepted, 1);
    // Both helpers answer every request with true, so the pings alone do not show who was reached.
    // The unchanged count here proves that the second ping passed the earlier helper by.
    EXPECT_EQ(earlierAccepted, 1);
}

TEST(UnixSocketHelperChannel, AFolderThatIsNotPrivateIsNeverUsed) {
    test::TemporaryRoots roots;
    // Someone else's folder (what a shared /tmp fallback could hold) is never used, whatever its mode.
    const QString open = roots.path() + QStringLiteral("/open");
    // The folder is given mode 0700 before it changes hands, which leaves its owner as the one
    // reason to refuse it.
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0700);
    // Giving a folder to another user needs a privilege that ordinary accounts lack, so the test
    // is skipped for them instead of failing.
    if (::chown(QFile::encodeName(open).constData(), 65534, 65534) != 0) GTEST_SKIP() << "needs to give a folder away";
    EXPECT_FALSE(UnixSocketHelperChannel::isPrivateFolder(open));
    UnixSocketHelperListener::Options options;
    options.socketPath = open + QStringLiteral("/service");
    UnixSocketHelperListener listener(options);
    // This handler would take any peer, so the refusal below cannot come from the accept decision.
    listener.setAcceptHandler([](const HelperPeer&, const std::shared_ptr<HelperChannelPeerConnection>&) { return true; });
    EXPECT_FALSE(listener.resume());
    EXPECT_FALSE(QFile::exists(options.socketPath));

    // The connector gets the path directly, which tests its own folder check apart from the
    // listener's. connect() still returns a connection object, and the refusal arrives as its end,
    // although the end handler is set only afterwards.
    UnixSocketHelperConnector connector(options.socketPath);
    auto connection = connector.connect();
    bool ended = false;
    connection->setEndHandler([&] { ended = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
}

// Without XDG_RUNTIME_DIR the runtime root falls back to "<temporary folder>/ombrelo-runtime-<uid>",
// where another user may have been first: the fallback is used only when it is this user's own
// folder, not a link, with mode 0700; otherwise both sides refuse and say why.
TEST(UnixSocketHelperChannel, TheTemporaryRuntimeFolderIsUsedOnlyWhenItIsPrivate) {
    test::TemporaryRoots roots;
    // The members read the environment when the object is made, so it has to exist before the
    // first change below. The destructor also puts the values back when an ASSERT leaves the test
    // early.
    struct Environment {
        QByteArray tmpdir = qgetenv("TMPDIR");
        QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // qgetenv gives an empty result both for an unset variable and for an empty one. These
        // flags keep the two apart, so that a variable that was unset is removed again.
        bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
        bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        ~Environment() {
            hadTmpdir ? qputenv("TMPDIR", tmpdir) : qunsetenv("TMPDIR");
            hadRuntime ? qputenv("XDG_RUNTIME_DIR", runtime) : qunsetenv("XDG_RUNTIME_DIR");
        }
    } restore;
    const QString temporary = roots.path() + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = temporary + QStringLiteral("/ombrelo-runtime-") + QString::number(::getuid());
    ASSERT_EQ(XdgPaths::runtimeFallback(), fallback);
    const PathRoots xdg = XdgPaths::fromEnvironment();
    ASSERT_EQ(xdg.runtime, fallback);
    // Only the runtime root moves to the fallback; the other roots stay in the test's temporary
    // folders. The default socket path follows it, so listener and connector below need no
    // explicit path.
    PathRoots moved = roots.roots();
    moved.runtime = xdg.runtime;
    Paths::setRoots(moved);

    // Starts a listener and a connector on the default path and checks both. An empty reason means
    // that the folder has to be accepted and the ping answered; any other text has to appear in
    // the client's failure and in the log.
    const auto serves = [](const QString& why) {
        // The capture starts before the listener, whose refusal is logged during resume().
        test::LogCapture log;
        UnixSocketHelperListener listener;
        listener.setAcceptHandler([](const HelperPeer&, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
            connection->setRequestHandler([](const QJsonObject&, HelperBoolReply reply) { reply(true); });
            connection->resume();
            return true;
        });
        const bool listening = listener.resume();
        UnixSocketHelperConnector connector;
        auto connection = connector.connect();
        std::optional<bool> answer;
        QString failure;
        connection->send(BackgroundAudioHelperWire::ping(), [&](bool value) { answer = value; }, [&](const QString& text) { failure = text; });
        EXPECT_TRUE(test::waitUntil([&] { return answer || !failure.isEmpty(); }));
        if (!why.isEmpty()) {
            EXPECT_FALSE(listening);
            EXPECT_FALSE(QFile::exists(UnixSocketHelperChannel::defaultSocketPath()));
            EXPECT_TRUE(failure.contains(why)) << failure.toStdString();
            EXPECT_TRUE(failure.startsWith(QStringLiteral("XDG_RUNTIME_DIR is not set, and "))) << failure.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("event=helper_channel_folder_refused"))) << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(log.contains(why)) << log.lines().join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(listening);
            // Comparing the optional itself means that a missing answer counts as unequal and
            // fails the check without being dereferenced.
            EXPECT_EQ(answer, true) << failure.toStdString();
        }
    };

    // Missing: made, this user's and private.
    {
        SCOPED_TRACE("missing");
        // Up to now only the parent folder exists, so the runtime folder examined next was made by
        // this call.
        serves({});
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0);
        // The wider mask also covers the set-ID and sticky bits, so 0700 has to be the whole mode.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    // Opened to others (as a folder another user made for everyone would be): refused.
    {
        SCOPED_TRACE("open to others");
        // The blocks build on one another: this one opens up the folder that the first block left
        // behind.
        ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        serves(QStringLiteral("its mode is 0777, not 0700"));
    }
    // A link to a private folder elsewhere: refused.
    {
        SCOPED_TRACE("link");
        // The folder has to go first, because symlink fails when the name is already taken.
        QDir(fallback).removeRecursively();
        const QString elsewhere = roots.path() + QStringLiteral("/elsewhere");
        // The target is this user's own folder with mode 0700, so it would pass if the link were
        // followed. Only the link itself can cause the refusal.
        QDir().mkpath(elsewhere);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(fallback).constData()), 0);
        serves(QStringLiteral("it is a symbolic link"));
        ::unlink(QFile::encodeName(fallback).constData());
    }
    // Private again: used.
    {
        SCOPED_TRACE("private");
        QDir().mkpath(fallback);
        ::chmod(QFile::encodeName(fallback).constData(), 0700);
        serves({});
    }
    // The session's own XDG_RUNTIME_DIR is never second-guessed.
    EXPECT_EQ(XdgPaths::runtimeRootProblem(roots.roots().runtime), std::nullopt);
}

TEST(SystemctlServiceManager, IsEnabledAnswersBecomeStatuses) {
    struct Case {
        int exit;
        const char* output;
        int status;
    };
    // Neither the exit code nor the text is enough alone. Exit code 1 becomes 0, 2, 3 or 4
    // depending on the output, and exit code 0 becomes 4 rather than 1 when the output is
    // "static". The last two rows are the launcher's own results for a tool that gave no answer.
    const Case cases[] = {
        {0, "enabled\n", 1},  {0, "linked-runtime\n", 1}, {1, "disabled\n", 0}, {1, "masked\n", 2},
        {1, "Failed to get unit file state for dev.ombrelo.audio-helper.service: No such file or directory\n", 3},
        {0, "static\n", 4},   {1, "Failed to connect to bus: No medium found\n", 4},
        {LaunchControl::kCannotStart, "", -1}, {LaunchControl::kTimedOut, "", -2},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemctlAgentRegistry::statusFromIsEnabled(c.exit, c.output), c.status) << c.output;
}

// The tool runs with an argument list; one that ignores SIGTERM is killed a second after its limit,
// and the kill reaches that child only.
TEST(SystemctlServiceManager, AToolThatHangsIsStoppedAndReportedAsTimedOut) {
    test::TemporaryRoots roots;
    const QString tool = roots.path() + QStringLiteral("/systemctl");
    const QString record = roots.path() + QStringLiteral("/arguments");
    QFile file(tool);
    file.open(QIODevice::WriteOnly);
    // The script looks at its second argument because the first is "--user". An ignored SIGTERM
    // stays ignored across exec, and exec keeps the process ID, so the ID recorded is that of the
    // sleep that has to be killed. Any other command ends with 7.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho $$ >> '%1'\n"
                              "case \"$2\" in hang) trap '' TERM; exec sleep 30;; is-enabled) echo masked; exit 1;; esac\nexit 7\n")
                   .arg(record)
                   .toUtf8());
    // Closing writes out the buffered script and gives up the write access, during which Linux can
    // refuse to execute a file.
    file.close();
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SystemctlLaunchControl control(tool, 300ms);
    EXPECT_EQ(test::run(control.run({QStringLiteral("stop"), QStringLiteral("a unit; rm -rf /")})), 7);
    QFile args(record);
    args.open(QIODevice::ReadOnly);
    EXPECT_TRUE(args.readAll().startsWith("--user\nstop\na unit; rm -rf /\n")); // one argument, never a shell line
    args.close();

    const auto started = std::chrono::steady_clock::now();
    // With a limit of 300 ms and one more second before the kill, this takes about 1.3 s. The 5 s
    // bound leaves room for a slow machine and is still far from the script's 30 s sleep.
    EXPECT_EQ(test::run(control.run({QStringLiteral("hang")})), LaunchControl::kTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    args.open(QIODevice::ReadOnly);
    // Each run overwrites the record, so it now holds "--user", "hang" and the process ID, and the
    // last line is the ID of the hanging run.
    const QString pid = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
    // A killed process keeps its /proc entry until its parent reaps it, so this checks the reaping
    // as well as the kill.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + pid)) << "the hanging tool is still there";

    SystemctlAgentRegistry registry(tool, roots.path() + QStringLiteral("/user-units"));
    EXPECT_EQ(test::run(registry.agent(QStringLiteral("dev.ombrelo.audio-helper.service"))->status()), 2);
    EXPECT_EQ(test::run(SystemctlLaunchControl(roots.path() + QStringLiteral("/none")).run({QStringLiteral("x")})), LaunchControl::kCannotStart);
}

// Enabled for all users by the installer is not this user's registration; this user's own link is.
TEST(SystemctlServiceManager, OnlyThisUsersOwnEnableCountsAsRegistered) {
    test::TemporaryRoots roots;
    const QString tool = roots.path() + QStringLiteral("/systemctl");
    QFile file(tool);
    file.open(QIODevice::WriteOnly);
    // The tool says "enabled" whatever it is asked, so only the folder of user units can make the
    // two statuses below differ.
    file.write("#!/bin/sh\necho enabled\n");
    file.close();
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString units = roots.path() + QStringLiteral("/user-units");
    const QString unit = QStringLiteral("dev.ombrelo.audio-helper.service");
    SystemctlAgentRegistry registry(tool, units);
    EXPECT_EQ(test::run(registry.agent(unit)->status()), 0);
    QDir().mkpath(units + QStringLiteral("/default.target.wants"));
    // The link is a symbolic one, and its target does not have to exist on the machine that runs
    // the test.
    QFile::link(QStringLiteral("/etc/systemd/user/") + unit, units + QStringLiteral("/default.target.wants/") + unit);
    EXPECT_EQ(test::run(registry.agent(unit)->status()), 1);
}

// The program's own tool name, "systemctl", as a desktop start gives it: the tool is found on PATH
// and answers, while a "systemctl" lying in the start folder (another user's shared folder) never
// runs, whether PATH names the working folder ("." or an empty entry) or has no tool at all.
TEST(SystemctlServiceManager, TheToolIsFoundOnPathNeverInTheStartFolder) {
    test::TemporaryRoots roots;
    const QString bin = roots.path() + QStringLiteral("/bin");
    const QString planted = roots.path() + QStringLiteral("/shared");
    const QString plain = roots.path() + QStringLiteral("/home");
    for (const QString& folder : {bin, planted, plain}) ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = roots.path() + QStringLiteral("/calls");
    const QString marker = roots.path() + QStringLiteral("/planted-ran");
    // This script appends one line for each call with the arguments joined by spaces, which lets
    // the order of the calls be compared as a single text.
    test::writeScript(bin + QStringLiteral("/systemctl"),
                      QStringLiteral("echo \"$*\" >> '%1'\ncase \"$2\" in is-enabled) echo enabled;; esac\nexit 0\n").arg(record).toUtf8());
    test::writeMarkingScript(planted + QStringLiteral("/systemctl"), marker);
    const QString units = roots.path() + QStringLiteral("/user-units");
    const QString unit = QStringLiteral("dev.ombrelo.audio-helper.service");
    // With the user's own link in place, an "enabled" answer gives status 1. Without it the same
    // answer would give 0 and the cases that find the tool would fail.
    QDir().mkpath(units + QStringLiteral("/default.target.wants"));
    QFile::link(QStringLiteral("/etc/systemd/user/") + unit, units + QStringLiteral("/default.target.wants/") + unit);

    struct Case {
        QString startFolder;
        QByteArray path;
        int status;
        bool registers;
    };
    // The first PATH has three entries: ".", an empty one and the real folder. The first two both
    // name the start folder, so an ordinary search would meet the planted script first. The two
    // cases expecting -1 have no other folder to search, so the tool cannot be started.
    const Case cases[] = {
        {planted, ".::" + QFile::encodeName(bin), 1, true},
        {planted, "", -1, false},
        {planted, ".", -1, false},
        {plain, QFile::encodeName(bin), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.startFolder + QStringLiteral(" PATH=") + QString::fromUtf8(c.path)).toStdString());
        // The script only ever appends, so the calls of the previous case have to be cleared.
        QFile::remove(record);
        // This comes before the registry and lasts for one round of the loop, so the tool is
        // looked up under this case's folder and PATH.
        test::StartedFrom started(c.startFolder, c.path);
        SystemctlAgentRegistry registry(QStringLiteral("systemctl"), units);
        const std::shared_ptr<AgentService> agent = registry.agent(unit);
        EXPECT_EQ(test::run(agent->status()), c.status);
        // Registration reports failure by an exception. The lambda turns it into text, with an
        // empty text standing for success.
        const auto failure = [&] {
            try {
                test::run(agent->registerAgent());
                return QString();
            } catch (const AgentRegistryError& error) {
                return error.message();
            }
        }();
        EXPECT_EQ(failure.isEmpty(), c.registers) << failure.toStdString();
        EXPECT_EQ(test::run(SystemctlLaunchControl().run({QStringLiteral("start"), unit})), c.registers ? 0 : LaunchControl::kCannotStart);
        QFile calls(record);
        const QByteArray ran = calls.open(QIODevice::ReadOnly) ? calls.readAll() : QByteArray();
        // A case that finds the tool leaves three lines, in the order status, registration and
        // start. The other cases leave no record, which the failed open turns into an empty
        // result.
        EXPECT_EQ(ran, c.registers ? "--user is-enabled " + unit.toUtf8() + "\n--user enable --now " + unit.toUtf8() + "\n--user start " + unit.toUtf8() + "\n"
                                   : QByteArray());
        EXPECT_FALSE(QFile::exists(marker)) << "the start folder's systemctl ran";
    }
}

TEST(SupervisedChildProcess, ASignalAfterTheChildWasReapedReachesNobody) {
    auto child = SupervisedChildProcess::start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    ASSERT_TRUE(child);
    // Waiting for the exit also reaps the child, which is what makes its process ID free for reuse
    // in the steps below.
    const auto ended = test::run(child->waitForExit(test::scaled(30s)));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exitedNormally);
    EXPECT_EQ(ended->status, 3);
    // The ID may belong to another process by now; the pidfd keeps these from reaching it.
    child->terminate();
    // poll() still has to answer with status 3 after both calls, although the kernel has nothing
    // more to report about the child.
    child->kill();
    EXPECT_EQ(child->poll()->status, 3);
}

TEST(SdLoginConsoleUserMonitor, UnknownStatesCountAsActive) {
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActiveState("active"));
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActiveState(nullptr));
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActiveState("offline"));
    // Of the states tried here, only the three named from here on count as inactive. A null state
    // or any other text falls on the active side.
    EXPECT_FALSE(SdLoginConsoleUserMonitor::isActiveState("online"));
    EXPECT_FALSE(SdLoginConsoleUserMonitor::isActiveState("lingering"));
    EXPECT_FALSE(SdLoginConsoleUserMonitor::isActiveState("closing"));
    SdLoginConsoleUserMonitor monitor;
    // Starting twice and stopping twice have to be harmless. No result is checked, so the test
    // passes when all four calls return.
    monitor.start([] {});
    monitor.start([] {});
    monitor.stop();
    monitor.stop();
}
