#pragma once

#include <QDBusConnection>
#include <QObject>
#include <future>
#include <optional>

class QDBusVariant;

namespace ombrelo {

// The desktop's wish for the colours of programs (light, dark or none), as the freedesktop
// appearance setting states it.
enum class DesktopColorScheme { noPreference, preferDark, preferLight };

namespace DesktopColorSchemeReader {

// The settings portal's "org.freedesktop.appearance" "color-scheme" (GNOME, KDE and other desktops
// answer it); where no portal answers, GNOME's own "org.gnome.desktop.interface" "color-scheme"
// (a GNOME session without a portal); else no preference, and the platform theme's palette stays.
// Never blocks start-up for long: the portal gets one second. GNOME's setting comes from
// readGnomeSettingAhead, which reads it on a worker: GSettings loads its backends and the dconf
// database, milliseconds the window's thread need not wait for. Best started before the
// application object, the future kept until the process ends.
DesktopColorScheme read(const std::shared_future<DesktopColorScheme>& gnomeSetting);
DesktopColorScheme read(const QDBusConnection& bus, const std::shared_future<DesktopColorScheme>& gnomeSetting,
                        int portalTimeoutMilliseconds = 1000);
std::shared_future<DesktopColorScheme> readGnomeSettingAhead();

// Each source alone, as the tests reach them. readPortal: none when no portal answered.
std::optional<DesktopColorScheme> readPortal(const QDBusConnection& bus, int timeoutMilliseconds = 1000);
DesktopColorScheme readGnomeSetting();

// The appearance value a portal sends (a number, in one or two variant wrappings).
DesktopColorScheme fromPortalValue(QVariant value);

} // namespace DesktopColorSchemeReader

// The portal's announcements of a changed colour scheme ("SettingChanged" of
// org.freedesktop.portal.Settings), whichever process owns the portal now or later.
class DesktopColorSchemeWatcher final : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorSchemeWatcher(QDBusConnection bus, QObject* parent = nullptr);
    bool isWatching() const { return m_watching; }

signals:
    void changed(ombrelo::DesktopColorScheme scheme);

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

} // namespace ombrelo
