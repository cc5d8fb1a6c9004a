#pragma once

#include <QDBusConnection>
#include <future>

namespace ombrelo {

// The desktop's wish for the colours of programs (light, dark or none), as the freedesktop
// appearance setting states it.
enum class DesktopColorScheme { noPreference, preferDark, preferLight };

namespace DesktopColorSchemeReader {

// The settings portal's "org.freedesktop.appearance" "color-scheme" (GNOME, KDE and others answer
// it), else in a GNOME session (XDG_CURRENT_DESKTOP) GNOME's own "org.gnome.desktop.interface"
// "color-scheme" (a GNOME session without a portal), else no preference. Never blocks start-up for
// long: the portal gets one second. GNOME's setting comes from readGnomeSettingAhead, which reads it
// on a worker: GSettings loads its backends and the dconf database, milliseconds the window's
// thread need not wait for. Best started before the application object, the future kept until the
// process ends.
DesktopColorScheme read(const std::shared_future<DesktopColorScheme>& gnomeSetting);
std::shared_future<DesktopColorScheme> readGnomeSettingAhead();

// Each source alone, as the tests reach them.
DesktopColorScheme readPortal(const QDBusConnection& bus, int timeoutMilliseconds = 1000);
DesktopColorScheme readGnomeSetting();

} // namespace DesktopColorSchemeReader

} // namespace ombrelo
