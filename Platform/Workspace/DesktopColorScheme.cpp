#include "Platform/Workspace/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

// GLib's headers use "signals" as a field name, which Qt's keyword macro would rewrite.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

namespace ombrelo::DesktopColorSchemeReader {
namespace {

// Both sources number the choices the same way: 0 no preference, 1 dark, 2 light.
DesktopColorScheme colorSchemeFromNumber(qint64 number) {
    if (number == 1) return DesktopColorScheme::preferDark;
    if (number == 2) return DesktopColorScheme::preferLight;
    return DesktopColorScheme::noPreference;
}

// GNOME's own setting speaks for a GNOME session alone ("GNOME", "ubuntu:GNOME", "Budgie:GNOME"):
// elsewhere the key may be left over from another desktop, and reading it loads GSettings' backends.
bool isGnomeSession() {
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::shared_future<DesktopColorScheme> noPreferenceNow() {
    std::promise<DesktopColorScheme> none;
    none.set_value(DesktopColorScheme::noPreference);
    return none.get_future().share();
}

} // namespace

DesktopColorScheme readPortal(const QDBusConnection& bus, int timeoutMilliseconds) {
    if (!bus.isConnected()) return DesktopColorScheme::noPreference;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return DesktopColorScheme::noPreference;
    // "Read" answers a variant holding the value's variant.
    QVariant value = reply.arguments().constFirst();
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth) value = value.value<QDBusVariant>().variant();
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    return isNumber ? colorSchemeFromNumber(number) : DesktopColorScheme::noPreference;
}

DesktopColorScheme readGnomeSetting() {
    // Looked up first: GSettings aborts the program for a schema or key that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return DesktopColorScheme::noPreference;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return DesktopColorScheme::noPreference;
    DesktopColorScheme scheme = DesktopColorScheme::noPreference;
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        scheme = colorSchemeFromNumber(g_settings_get_enum(settings, "color-scheme"));
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return scheme;
}

std::shared_future<DesktopColorScheme> readGnomeSettingAhead() {
    return isGnomeSession() ? std::async(std::launch::async, &readGnomeSetting).share() : noPreferenceNow();
}

DesktopColorScheme read(const std::shared_future<DesktopColorScheme>& gnomeSetting) {
    const DesktopColorScheme portal = readPortal(QDBusConnection::sessionBus());
    return portal != DesktopColorScheme::noPreference ? portal : gnomeSetting.get();
}

} // namespace ombrelo::DesktopColorSchemeReader
