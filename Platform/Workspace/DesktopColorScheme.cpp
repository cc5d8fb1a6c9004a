#include "Platform/Workspace/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

// GLib's headers use "signals" as a field name, which Qt's keyword macro would rewrite.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

namespace ombrelo {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Both sources number the choices the same way: 0 no preference, 1 dark, 2 light.
DesktopColorScheme colorSchemeFromNumber(qint64 number) {
    if (number == 1) return DesktopColorScheme::preferDark;
    if (number == 2) return DesktopColorScheme::preferLight;
    return DesktopColorScheme::noPreference;
}

} // namespace

namespace DesktopColorSchemeReader {

DesktopColorScheme fromPortalValue(QVariant value) {
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth) value = value.value<QDBusVariant>().variant();
    // A number; a text or anything else says nothing.
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: return colorSchemeFromNumber(value.toLongLong());
    default: return DesktopColorScheme::noPreference;
    }
}

std::optional<DesktopColorScheme> readPortal(const QDBusConnection& bus, int timeoutMilliseconds) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return fromPortalValue(reply.arguments().constFirst());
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

std::shared_future<DesktopColorScheme> readGnomeSettingAhead() { return std::async(std::launch::async, &readGnomeSetting).share(); }

DesktopColorScheme read(const QDBusConnection& bus, const std::shared_future<DesktopColorScheme>& gnomeSetting, int portalTimeoutMilliseconds) {
    if (const std::optional<DesktopColorScheme> portal = readPortal(bus, portalTimeoutMilliseconds)) return *portal;
    return gnomeSetting.valid() ? gnomeSetting.get() : DesktopColorScheme::noPreference;
}

DesktopColorScheme read(const std::shared_future<DesktopColorScheme>& gnomeSetting) {
    return read(QDBusConnection::sessionBus(), gnomeSetting);
}

} // namespace DesktopColorSchemeReader

DesktopColorSchemeWatcher::DesktopColorSchemeWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    // By the portal's name, whichever process owns it now or takes it later (started after this
    // program, or again after it ended).
    m_watching = m_bus.isConnected() && m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                                                      SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorSchemeWatcher::settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value) {
    if (settingNamespace != kAppearance || key != kColorScheme) return;
    emit changed(DesktopColorSchemeReader::fromPortalValue(QVariant::fromValue(value)));
}

} // namespace ombrelo
