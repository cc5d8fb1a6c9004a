#pragma once

#include <QDBusConnection>
#include <QObject>
#include <future>
#include <optional>

class QDBusVariant;
typedef struct _GDBusConnection GDBusConnection;

namespace ombrelo {

// The desktop's wish for the colours of programs (light, dark or none), as the freedesktop
// appearance setting states it.
enum class DesktopColorScheme { noPreference, preferDark, preferLight };

namespace DesktopColorSchemeReader {

// The settings portal's "org.freedesktop.appearance" "color-scheme" (GNOME, KDE and other desktops
// answer it); where no portal answers, GNOME's own "org.gnome.desktop.interface" "color-scheme"
// (a GNOME session without a portal); else no preference, and the platform theme's palette stays.
// Never blocks start-up for long: the portal gets one second. readAhead reads on a worker, through
// GIO's session bus connection (the one the Secret Service's token read uses too), so that it can
// start before the application object: connecting to the bus and the portal's answer took the
// window's thread 10 to 30 ms on two busy cores. The future is kept until the process ends.
std::shared_future<DesktopColorScheme> readAhead();
DesktopColorScheme read(GDBusConnection* bus, int portalTimeoutMilliseconds = 1000);

// Each source alone, as the tests reach them. readPortal: none when no portal answered.
std::optional<DesktopColorScheme> readPortal(GDBusConnection* bus, int timeoutMilliseconds = 1000);
DesktopColorScheme readGnomeSetting();

// The appearance value a portal sends (a number, in one or two variant wrappings).
DesktopColorScheme fromPortalValue(QVariant value);

} // namespace DesktopColorSchemeReader

// The portal's announcements of a changed colour scheme ("SettingChanged" of
// org.freedesktop.portal.Settings), whichever process owns the portal now or later. Made once the
// window has drawn: it asks the portal once more then (askAgain), for a change since the start's read.
class DesktopColorSchemeWatcher final : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorSchemeWatcher(QDBusConnection bus, QObject* parent = nullptr);
    bool isWatching() const { return m_watching; }
    // The portal's setting of the moment, announced through changed() when it answers.
    void askAgain();

signals:
    void changed(ombrelo::DesktopColorScheme scheme);

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

} // namespace ombrelo
