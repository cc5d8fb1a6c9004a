#pragma once

#include <QString>

namespace ombrelo::test {

// A real Secret Service for the tests: a private D-Bus session bus (dbus-daemon with its own
// configuration, no service activation) and gnome-keyring-daemon on it, keeping its keyrings
// under a temporary folder and unlocked with a test password. The process's
// DBUS_SESSION_BUS_ADDRESS points at the bus, so start it before anything uses D-Bus.
//
// It lives until the process ends: GLib ends a process whose shared session bus goes away, so the
// bus is never stopped early; both daemons die with the test process.
class SecretServiceSession {
public:
    // Started on first use; none when it could not start (failure() says why).
    static SecretServiceSession* shared();
    static QString failure();

    const QString& busAddress() const { return m_busAddress; }
    const QString& keyringDirectory() const { return m_keyringDirectory; }

    // Locks the default collection, as the desktop does when the screen locks; unlocking it again
    // needs the user's password in a prompt.
    bool lockDefaultCollection() const;

private:
    SecretServiceSession() = default;
    bool start(QString& failure);

    QString m_root;
    QString m_busAddress;
    QString m_keyringDirectory;
    int m_busPid = -1;
    int m_keyringPid = -1;
};

} // namespace ombrelo::test
