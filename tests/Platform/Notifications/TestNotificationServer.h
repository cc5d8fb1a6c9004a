#pragma once

#include <QDateTime>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo::test {

// A D-Bus session bus of the test's own: dbus-daemon with a session configuration in a temporary
// folder, no service activation. Stopped with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A connection of its own to the bus under the name (a client, the server, logind, ...).
    QDBusConnection connect(const QString& name);
    // Ends that connection, as the exit of its process would: its unique name leaves the bus.
    void disconnect(const QDBusConnection& connection);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// A notification server of the tests' own: org.freedesktop.Notifications on the given connection.
// It records what it is asked to show, answers with the capabilities given, and lets the test
// invoke an action or close a notification as a user would. Each instance is one run of a server:
// its ids count from 1.
class TestNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id = 0;
        QString applicationName;
        uint replacesID = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        QDateTime receivedAt; // the real clock's time when the call arrived
    };

    explicit TestNotificationServer(QDBusConnection connection, QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")});
    ~TestNotificationServer() override;

    bool isRegistered() const { return m_registered; }
    const QDBusConnection& connection() const { return m_connection; }
    std::vector<Shown> shown;
    QList<uint> closedByClient;
    // Every Notify is refused with this D-Bus error while set.
    std::optional<QString> refusal;
    // As dunst: a notification with the stack tag of one on screen from the same application takes its place.
    bool stacksByTag = false;
    // Runs inside Notify, once the notification is on screen and before the caller has the answer.
    std::function<void(const Shown&)> onShown;
    // The ids of the notifications on screen now (shown, neither replaced nor closed), in order.
    QList<uint> onScreen() const;

    void invokeAction(uint id, const QString& actionKey);
    void close(uint id, uint reason = 2);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& applicationName, uint replacesID, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specificationVersion);

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection m_connection;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_lastID = 0;
    std::vector<Shown> m_onScreen;
};

// logind as far as the programs use it: PrepareForSleep and PrepareForShutdown on
// org.freedesktop.login1, and Inhibit, which answers with one end of a pipe and keeps the other, so
// the test sees whether the caller still holds its inhibitor.
class TestLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Inhibition {
        QString what;
        QString who;
        QString why;
        QString mode;
        int ourEnd = -1; // the read end: hung up once every copy the caller got is closed
    };

    explicit TestLogind(QDBusConnection connection);
    ~TestLogind() override;
    bool isRegistered() const { return m_registered; }
    void prepareForSleep(bool starting);
    void prepareForShutdown(bool starting);

    std::vector<Inhibition> inhibitions;
    // Whether the caller still holds the inhibition's other end.
    static bool isHeld(const Inhibition& inhibition);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    void emitManagerSignal(const QString& name, bool starting);

    QDBusConnection m_connection;
    bool m_registered = false;
};

} // namespace ombrelo::test
