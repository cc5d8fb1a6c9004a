/*
 * Stands in for the desktop services that notification and power code talks to over D-Bus, so a
 * test can run with neither a desktop session nor a system logind. PrivateSessionBus starts its
 * own dbus-daemon from a temporary folder and hands out connections to it. The two servers take
 * such a connection, register their object and well-known name on it, and answer calls as Qt
 * delivers them to their slots. What a client asked for is recorded in lists a test can inspect,
 * while the test drives the other direction by emitting signals. The bus has to outlive the
 * servers' use of it, since their destructors still unregister through their connection.
 */
#include "Platform/Notifications/TestNotificationServer.h"

#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ombrelo::test {

// The address is stored last, so an early return leaves m_address unset.
PrivateSessionBus::PrivateSessionBus() {
    if (!m_folder.isValid()) return;
    const QString config = m_folder.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_folder.path())
                   .toUtf8());
    // Flushes the configuration to disk before the daemon is started to read it.
    file.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the direct child of m_daemon, so the destructor's terminate()
    // reaches it. The address goes to standard output, which separate channels keep free of
    // warnings.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(test::scaledMs(std::chrono::seconds(10)))) return;
    // The address may arrive in pieces, so output is gathered until its newline. The time limit
    // applies to each wait, not to the whole loop, which also ends if the daemon exits.
    QByteArray printed;
    while (!printed.contains('\n') && m_daemon.waitForReadyRead(test::scaledMs(std::chrono::seconds(10)))) printed += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(printed).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : m_connections) QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5'000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5'000);
        }
    }
}

// connectToBus() returns the existing connection when a name is already in use. The UUID suffix
// makes two calls with one name yield two separate clients, and the full name is kept for the
// destructor to disconnect.
QDBusConnection PrivateSessionBus::connect(const QString& name) {
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections << unique;
    return QDBusConnection::connectToBus(m_address, unique);
}

void PrivateSessionBus::disconnect(const QDBusConnection& connection) {
    m_connections.removeAll(connection.name());
    QDBusConnection::disconnectFromBus(connection.name());
}

TestNotificationServer::TestNotificationServer(QDBusConnection connection, QStringList capabilities)
    : m_connection(std::move(connection)), m_capabilities(std::move(capabilities)) {
    // The object is registered before the name is claimed, so a client that sees the name appear
    // already finds the object behind it. If any step fails, m_registered is false.
    m_registered = m_connection.isConnected() &&
                   m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
                                               this, QDBusConnection::ExportAllSlots) &&
                   m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

TestNotificationServer::~TestNotificationServer() {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

QStringList TestNotificationServer::GetCapabilities() { return m_capabilities; }

uint TestNotificationServer::Notify(const QString& applicationName, uint replacesID, const QString& icon, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    if (refusal) {
        // Once an error reply is sent, Qt ignores the slot's return value; the 0 never reaches the
        // caller. A refused notification is not recorded.
        sendErrorReply(*refusal, QStringLiteral("The test server refuses notifications."));
        return 0;
    }
    const QString tag = hints.value(QStringLiteral("x-dunst-stack-tag")).toString();
    const auto replaced = std::find_if(m_onScreen.begin(), m_onScreen.end(), [&](const Shown& there) {
        return there.id == replacesID ||
               (stacksByTag && !tag.isEmpty() && there.applicationName == applicationName &&
                there.hints.value(QStringLiteral("x-dunst-stack-tag")).toString() == tag);
    });
    // A replaced notification passes on its id. Otherwise a nonzero replacesID is used as given,
    // even when it is no longer on screen, and only 0 draws a new one: with m_lastID at 4,
    // replacesID 0 gives 5, and a later call with replacesID 5 gives 5 again. The id must be read
    // before the erase below invalidates the iterator.
    const uint id = replaced != m_onScreen.end() ? replaced->id : replacesID != 0 ? replacesID : ++m_lastID;
    if (replaced != m_onScreen.end()) m_onScreen.erase(replaced);
    shown.push_back({id, applicationName, replacesID, icon, summary, body, actions, hints, expireTimeout, QDateTime::currentDateTimeUtc()});
    m_onScreen.push_back(shown.back());
    // Runs before the reply leaves, so a signal emitted from this callback is sent before the
    // client has learned the id.
    if (onShown) onShown(shown.back());
    return id;
}

void TestNotificationServer::CloseNotification(uint id) {
    closedByClient << id;
    // Reason 3 is the specification's code for a notification closed by a CloseNotification call.
    close(id, 3u);
}

QList<uint> TestNotificationServer::onScreen() const {
    QList<uint> ids;
    for (const Shown& there : m_onScreen) ids << there.id;
    return ids;
}

// Qt sends the return value first and then the reference parameters in order, giving name, vendor,
// version and specification version.
QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specificationVersion) {
    vendor = QStringLiteral("Ombrelo tests");
    version = QStringLiteral("1");
    specificationVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notification-server");
}

void TestNotificationServer::invokeAction(uint id, const QString& actionKey) { emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey}); }

// The signal goes out even when the id is not on screen.
void TestNotificationServer::close(uint id, uint reason) {
    std::erase_if(m_onScreen, [&](const Shown& there) { return there.id == id; });
    emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
}

void TestNotificationServer::emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), name);
    message.setArguments(arguments);
    m_connection.send(message);
}

TestLogind::TestLogind(QDBusConnection connection) : m_connection(std::move(connection)) {
    m_registered = m_connection.isConnected() &&
                   m_connection.registerObject(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), this,
                                               QDBusConnection::ExportAllSlots) &&
                   m_connection.registerService(QStringLiteral("org.freedesktop.login1"));
}

TestLogind::~TestLogind() {
    m_connection.unregisterService(QStringLiteral("org.freedesktop.login1"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    for (const Inhibition& inhibition : inhibitions)
        if (inhibition.ourEnd >= 0) ::close(inhibition.ourEnd);
}

void TestLogind::prepareForSleep(bool starting) { emitManagerSignal(QStringLiteral("PrepareForSleep"), starting); }

void TestLogind::prepareForShutdown(bool starting) { emitManagerSignal(QStringLiteral("PrepareForShutdown"), starting); }

void TestLogind::emitManagerSignal(const QString& name, bool starting) {
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), name);
    message << starting;
    m_connection.send(message);
}

// The lock is a pipe: the client gets the write end, and the read end kept here shows when it has
// been let go.
QDBusUnixFileDescriptor TestLogind::Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    inhibitions.push_back({what, who, why, mode, ends[0]});
    // Were our write end left open, the pipe would never hang up and isHeld() would report the
    // lock as held after its release.
    QDBusUnixFileDescriptor theirs(ends[1]); // a copy; ours is closed now
    ::close(ends[1]);
    return theirs;
}

// Polls without waiting. While a copy of the write end is open and nothing was written, revents is
// 0 and the lock counts as held; closing the last copy raises POLLHUP.
bool TestLogind::isHeld(const Inhibition& inhibition) {
    pollfd watched{inhibition.ourEnd, POLLIN, 0};
    if (::poll(&watched, 1, 0) < 0) return false;
    return (watched.revents & (POLLHUP | POLLIN)) == 0;
}

} // namespace ombrelo::test
