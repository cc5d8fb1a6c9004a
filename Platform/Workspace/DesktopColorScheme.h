#pragma once

#include <QDBusConnection>

namespace ombrelo {

// The desktop's wish for the colours of programs (light, dark or none), as the freedesktop
// appearance setting states it.
enum class DesktopColorScheme { noPreference, preferDark, preferLight };

namespace DesktopColorSchemeReader {

// The settings portal's "org.freedesktop.appearance" "color-scheme" (GNOME, KDE and others answer
// it), else GNOME's own "org.gnome.desktop.interface" "color-scheme" (a GNOME session without a
// portal), else no preference. Never blocks start-up for long: the portal gets one second.
DesktopColorScheme read();

// Each source alone, as the tests reach them.
DesktopColorScheme readPortal(const QDBusConnection& bus, int timeoutMilliseconds = 1000);
DesktopColorScheme readGnomeSetting();

} // namespace DesktopColorSchemeReader

} // namespace ombrelo
