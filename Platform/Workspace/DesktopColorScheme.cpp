/*
 * Finds out whether the desktop prefers dark or light and reports later changes. The first reading
 * goes through GLib: the settings portal is asked, and the GNOME setting is read only if the
 * portal gives no answer. readAhead() does this on a thread of its own, because these calls block.
 * The watcher instead uses Qt's D-Bus classes, listening for the portal's change signal and asking
 * again on request without blocking. Both ways end in the same number mapping, where unknown
 * values mean no preference.
 */
#include "Platform/Workspace/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

// GLib's headers use "signals" as a field name, which Qt's keyword macro would rewrite.
#undef signals
#include <gio/gio.h>
// Put back after GLib's headers, so that Qt's keyword works again in whatever follows.
#define signals Q_SIGNALS

namespace ombrelo {

namespace {

// Used on the Qt side only; readPortal() spells out the same names as C strings, so a change has
// to be made in both places.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Both sources number the choices the same way: 0 no preference, 1 dark, 2 light.
DesktopColorScheme colorSchemeFromNumber(qint64 number) {
    if (number == 1) return DesktopColorScheme::preferDark;
    if (number == 2) return DesktopColorScheme::preferLight;
    // Also covers negative numbers and those above 2.
    return DesktopColorScheme::noPreference;
}

} // namespace

namespace DesktopColorSchemeReader {

DesktopColorScheme fromPortalValue(QVariant value) {
    // A change signal brings the value in one wrapper, while a Read reply may bring two: a 1
    // wrapped twice is unwrapped in two rounds and gives preferDark. Anything wrapped deeper
    // counts as no preference.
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

// An empty result means that the portal gave no answer, which read() must tell apart from an
// answer of no preference.
std::optional<DesktopColorScheme> readPortal(GDBusConnection* bus, int timeoutMilliseconds) {
    if (!bus) return std::nullopt;
    // Blocks until the reply or the timeout. Errors, including a reply of another type than (v),
    // show only as a null reply, since no error object is asked for.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Settings", "Read",
                                                  g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The value taken out holds its own reference, so the reply can go first.
    g_variant_unref(reply);
    // Portals of different ages wrap the value once or twice.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        // The inner value is fetched before the outer one is released, and from then on value owns
        // just the inner reference.
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    DesktopColorScheme scheme = DesktopColorScheme::noPreference;
    // Each GLib getter accepts only its exact type, hence one case per integer type.
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_UINT32: scheme = colorSchemeFromNumber(g_variant_get_uint32(value)); break;
    case G_VARIANT_CLASS_INT32: scheme = colorSchemeFromNumber(g_variant_get_int32(value)); break;
    case G_VARIANT_CLASS_UINT16: scheme = colorSchemeFromNumber(g_variant_get_uint16(value)); break;
    case G_VARIANT_CLASS_INT16: scheme = colorSchemeFromNumber(g_variant_get_int16(value)); break;
    case G_VARIANT_CLASS_BYTE: scheme = colorSchemeFromNumber(g_variant_get_byte(value)); break;
    // Numbers too large for qint64 turn negative here and so end as no preference.
    case G_VARIANT_CLASS_UINT64: scheme = colorSchemeFromNumber(qint64(g_variant_get_uint64(value))); break;
    case G_VARIANT_CLASS_INT64: scheme = colorSchemeFromNumber(g_variant_get_int64(value)); break;
    default: break; // a text or anything else says nothing
    }
    g_variant_unref(value);
    return scheme;
}

DesktopColorScheme readGnomeSetting() {
    // Looked up first: GSettings aborts the program for a schema or key that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return DesktopColorScheme::noPreference;
    // TRUE also searches the parent sources, so a schema installed in a system folder is found.
    // The source belongs to GLib and is not released here, unlike the schema.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return DesktopColorScheme::noPreference;
    DesktopColorScheme scheme = DesktopColorScheme::noPreference;
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        // Gives the number behind the setting's name, such as 1 for prefer-dark.
        scheme = colorSchemeFromNumber(g_settings_get_enum(settings, "color-scheme"));
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return scheme;
}

DesktopColorScheme read(GDBusConnection* bus, int portalTimeoutMilliseconds) {
    // Any portal answer is final, even no preference; GNOME's setting doesn't override it.
    if (const std::optional<DesktopColorScheme> portal = readPortal(bus, portalTimeoutMilliseconds)) return *portal;
    return readGnomeSetting();
}

std::shared_future<DesktopColorScheme> readAhead() {
    // With std::async, dropping the last copy of the future waits for the thread to finish, so
    // letting go early can still block.
    return std::async(std::launch::async, [] {
        // Without a session bus this is null; readPortal() then answers nothing and the GNOME
        // setting decides.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        const DesktopColorScheme scheme = read(bus);
        if (bus) g_object_unref(bus);
        return scheme;
    }).share();
}

} // namespace DesktopColorSchemeReader

DesktopColorSchemeWatcher::DesktopColorSchemeWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    // By the portal's name, whichever process owns it now or takes it later (started after this
    // program, or again after it ended).
    m_watching = m_bus.isConnected() && m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                                                      SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorSchemeWatcher::settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for every setting it offers, so the others are filtered out.
    if (settingNamespace != kAppearance || key != kColorScheme) return;
    emit changed(DesktopColorSchemeReader::fromPortalValue(QVariant::fromValue(value)));
}

// Asks without blocking and emits changed for any usable reply, even when the scheme is the same
// as before, so receivers must accept repeats.
void DesktopColorSchemeWatcher::askAgain() {
    if (!m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    // Owned by this object, so a call still pending when the watcher is destroyed never reaches
    // the lambda.
    auto* answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 1000), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
        // Deleted later because it is still emitting the signal being handled.
        reply->deleteLater();
        const QDBusMessage message = reply->reply();
        // An error, a timeout or an empty reply emits nothing, so receivers keep the scheme they
        // last had.
        if (message.type() == QDBusMessage::ReplyMessage && !message.arguments().isEmpty())
            emit changed(DesktopColorSchemeReader::fromPortalValue(message.arguments().constFirst()));
    });
}

} // namespace ombrelo
