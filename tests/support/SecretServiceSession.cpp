/*
 * Sets up a private D-Bus bus with a keyring daemon on it and hands the one resulting session to
 * callers. start() makes a temporary folder, launches dbus-daemon, reads the bus address from a
 * pipe, launches gnome-keyring-daemon with that address, feeds it the password and polls until the
 * secrets name has an owner. DBUS_SESSION_BUS_ADDRESS is changed in this process only after all of
 * that, so a failed start leaves it as it was. Both daemons and the short dbus-send calls go
 * through spawn(); runToEnd() adds collecting the output and waiting for the exit.
 */
#include "support/SecretServiceSession.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ombrelo::test {

namespace {

constexpr const char* kPassword = "ombrelo-test-keyring";

QString g_failure;
SecretServiceSession* g_session = nullptr;
bool g_tried = false;

// Starts a program whose standard input and output are the given descriptors (-1: /dev/null)
// with the given environment; it dies with this process.
pid_t spawn(const QString& program, const QStringList& arguments, const QStringList& environment, int input, int output) {
    // The program is looked up in this process's PATH, not the one in `environment`. This and all
    // string building happen before fork(), so the child makes only system calls and cannot hang
    // on a heap lock that another thread held at the fork.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return -1;
    std::vector<std::string> args{path.toStdString()};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<std::string> env;
    for (const QString& e : environment) env.push_back(e.toStdString());
    // argv and envp hold pointers into the strings of args and env. Those vectors must be complete
    // before the pointers are taken, since a later push_back could move the strings. Both arrays
    // end with a null pointer, as execve() requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork() failed. A failing execve() shows only
    // later, as exit status 127.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl() took effect sends no signal any more; the changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    // Copies made by dup2() lose the close-on-exec flag, so these descriptors survive execve()
    // while the original pipe ends, opened with O_CLOEXEC, close.
    dup2(input >= 0 ? input : null, STDIN_FILENO);
    dup2(output >= 0 ? output : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Runs a program to its end; true when it exited with 0.
bool runToEnd(const QString& program, const QStringList& arguments, const QStringList& environment, QByteArray* output = nullptr) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawn(program, arguments, environment, -1, pipes[1]);
    // As long as this process keeps its own copy of the write end, read() below never reports end
    // of file, even after the child has exited.
    close(pipes[1]);
    if (pid < 0) {
        close(pipes[0]);
        return false;
    }
    QByteArray collected;
    char buffer[4096];
    for (;;) {
        // The output is drained before waitpid(): a child that writes more than the pipe holds
        // blocks until someone reads, so waiting for it first could hang both sides. A read
        // interrupted by a signal is repeated.
        const ssize_t n = read(pipes[0], buffer, sizeof buffer);
        if (n > 0) collected.append(buffer, n);
        else if (n == 0 || errno != EINTR) break;
    }
    close(pipes[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = collected;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

SecretServiceSession* SecretServiceSession::shared() {
    if (!g_tried) {
        // Set before the attempt, so a failure is remembered too: later calls return null at once
        // instead of launching the daemons again.
        g_tried = true;
        auto* session = new SecretServiceSession();
        QString failure;
        if (session->start(failure)) {
            g_session = session;
        } else {
            g_failure = failure;
        }
    }
    return g_session;
}

// Empty until shared() has run, and after a successful start.
QString SecretServiceSession::failure() { return g_failure; }

bool SecretServiceSession::start(QString& failure) {
    // Left for the process's end: the daemons keep files open in it until then.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/ombrelo-secret-service-XXXXXX"));
    // `root` is a local object and would otherwise delete the folder when start() returns, under
    // the running daemons.
    root.setAutoRemove(false);
    if (!root.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return false;
    }
    m_root = root.path();
    // atexit() takes a plain function pointer, so the lambda cannot capture the path and reads it
    // from a static. The string is constructed before the handler is registered and is therefore
    // destroyed only after the handler has run.
    static std::string removeAtExit;
    removeAtExit = m_root.toStdString();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    for (const char* sub : {"bus", "home", "data", "config", "runtime"}) QDir(m_root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(m_root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_keyringDirectory = m_root + QStringLiteral("/data/keyrings");

    QFile config(m_root + QStringLiteral("/bus.conf"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:dir=%1/bus</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(m_root)
                     .toUtf8());
    config.close();

    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        failure = QStringLiteral("no pipe");
        return false;
    }
    // With --nofork the spawned pid stays that of the daemon, so the death signal armed in spawn()
    // reaches it. The address goes to descriptor 1, which is the pipe.
    m_busPid = spawn(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                     {QStringLiteral("PATH=") + qEnvironmentVariable("PATH")}, -1, addressPipe[1]);
    close(addressPipe[1]);
    if (m_busPid < 0) {
        close(addressPipe[0]);
        failure = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    QByteArray address;
    pollfd waiting{addressPipe[0], POLLIN, 0};
    // The address may arrive in pieces; the newline marks its end. The ten seconds apply to each
    // poll(), not to the whole loop. A daemon that exits early closes the pipe, read() returns 0
    // and the empty address is reported as a failure below.
    while (!address.contains('\n') && poll(&waiting, 1, 10'000) > 0) {
        char buffer[512];
        const ssize_t n = read(addressPipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address.append(buffer, n);
    }
    close(addressPipe[0]);
    m_busAddress = QString::fromUtf8(address).trimmed();
    if (m_busAddress.isEmpty()) {
        failure = QStringLiteral("dbus-daemon printed no address");
        return false;
    }

    // XDG_DATA_HOME is what places the keyrings in m_keyringDirectory; change the two together.
    const QStringList environment{QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                                  QStringLiteral("HOME=") + m_root + QStringLiteral("/home"),
                                  QStringLiteral("XDG_DATA_HOME=") + m_root + QStringLiteral("/data"),
                                  QStringLiteral("XDG_CONFIG_HOME=") + m_root + QStringLiteral("/config"),
                                  QStringLiteral("XDG_RUNTIME_DIR=") + m_root + QStringLiteral("/runtime"),
                                  QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_busAddress};
    int passwordPipe[2];
    if (pipe2(passwordPipe, O_CLOEXEC) != 0) {
        failure = QStringLiteral("no pipe");
        return false;
    }
    // "--unlock" reads the login keyring's password from standard input, creating the keyring.
    m_keyringPid = spawn(QStringLiteral("gnome-keyring-daemon"),
                         {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")},
                         environment, passwordPipe[0], -1);
    close(passwordPipe[0]);
    if (m_keyringPid < 0) {
        close(passwordPipe[1]);
        failure = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    [[maybe_unused]] const ssize_t written = write(passwordPipe[1], kPassword, std::strlen(kPassword));
    // No newline follows the password; closing the last write end gives the daemon the end of file
    // that finishes its input.
    close(passwordPipe[1]);

    // A running daemon need not own its name yet. The exit status is ignored because a failed
    // dbus-send leaves no "boolean true" in the reply, which simply leads to another try.
    const bool owned = waitUntil([&] {
        QByteArray reply;
        runToEnd(QStringLiteral("dbus-send"),
                 {QStringLiteral("--bus=") + m_busAddress, QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                  QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                  QStringLiteral("string:org.freedesktop.secrets")},
                 {}, &reply);
        return reply.contains("boolean true");
    });
    if (!owned) {
        failure = QStringLiteral("gnome-keyring-daemon did not take its name on the bus");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    return true;
}

bool SecretServiceSession::lockDefaultCollection() const {
    QByteArray reply;
    // True means that dbus-send got a reply and no error. The reply itself is not examined. The
    // path names the login collection, the one that "--unlock" set up in start().
    return runToEnd(QStringLiteral("dbus-send"),
                    {QStringLiteral("--bus=") + m_busAddress, QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
                     QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                     QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")},
                    {}, &reply);
}

} // namespace ombrelo::test
