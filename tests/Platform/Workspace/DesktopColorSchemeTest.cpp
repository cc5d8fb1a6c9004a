#include "../Notifications/TestNotificationServer.h"
#include "support/TestSupport.h"

#include "Platform/Workspace/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

// GLib's headers use "signals" as a field name, which Qt's keyword macro would rewrite.
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#define signals Q_SIGNALS

namespace ombrelo {
namespace {

// The settings portal of the tests: answers "Read" of the appearance's color-scheme with the value
// given, wrapped once or twice in a variant as portals of different ages do.
class ScriptedSettingsPortal final : public QDBusVirtualObject {
public:
    QVariant value;
    bool wrapsTwice = true;
    std::atomic<int> reads{0};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Settings") || message.member() != QStringLiteral("Read")) return false;
        ++reads;
        const QStringList asked{message.arguments().value(0).toString(), message.arguments().value(1).toString()};
        if (asked != QStringList{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key")));
            return true;
        }
        const QVariant inner = QVariant::fromValue(QDBusVariant(value));
        connection.send(message.createReply(wrapsTwice ? QVariant::fromValue(QDBusVariant(inner)) : inner));
        return true;
    }
};

TEST(DesktopColorSchemeTest, ThePortalsAppearanceSettingIsReadInEitherWrapping) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection portalSide = bus.connect(QStringLiteral("scripted-portal"));
    // The portal answers from a thread of its own, as another process would, while the reader blocks.
    QThread portalThread;
    portalThread.start();
    ScriptedSettingsPortal portal;
    portal.moveToThread(&portalThread);
    const auto stopThread = qScopeGuard([&] {
        portalSide.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        portalThread.quit();
        portalThread.wait();
    });
    ASSERT_TRUE(portalSide.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    // The program reads through GIO's own connection, as at its start.
    GDBusConnection* programSide = g_dbus_connection_new_for_address_sync(
        bus.address().toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr,
        nullptr);
    ASSERT_NE(programSide, nullptr);
    const auto closeProgramSide = qScopeGuard([&] { g_object_unref(programSide); });

    struct Case {
        QVariant value;
        bool wrapsTwice;
        DesktopColorScheme expected;
    };
    for (const Case& c : {Case{QVariant::fromValue(uint(1)), true, DesktopColorScheme::preferDark},
                          Case{QVariant::fromValue(uint(1)), false, DesktopColorScheme::preferDark},
                          Case{QVariant::fromValue(uint(2)), true, DesktopColorScheme::preferLight},
                          Case{QVariant::fromValue(uint(0)), true, DesktopColorScheme::noPreference},
                          Case{QVariant::fromValue(uint(7)), true, DesktopColorScheme::noPreference},
                          Case{QVariant::fromValue(int(1)), false, DesktopColorScheme::preferDark},
                          Case{QVariant(QStringLiteral("prefer-dark")), true, DesktopColorScheme::noPreference}}) {
        SCOPED_TRACE(c.value.toString().toStdString());
        portal.value = c.value;
        portal.wrapsTwice = c.wrapsTwice;
        EXPECT_EQ(DesktopColorSchemeReader::readPortal(programSide, 30000), c.expected);
    }
    EXPECT_EQ(portal.reads, 7);

    // A portal's answer wins over GNOME's own setting; with no portal on the bus, none answers, at
    // once (GNOME's setting then speaks: GnomesOwnSettingIsReadInAnySession).
    portal.value = QVariant::fromValue(uint(1));
    EXPECT_EQ(DesktopColorSchemeReader::read(programSide, 30000), DesktopColorScheme::preferDark);

    // The window's watch, made after the start's read, asks once more: a change in between reaches it.
    DesktopColorSchemeWatcher watcher(bus.connect(QStringLiteral("watcher")));
    std::vector<DesktopColorScheme> heard;
    QObject::connect(&watcher, &DesktopColorSchemeWatcher::changed, &watcher, [&](DesktopColorScheme scheme) { heard.push_back(scheme); });
    portal.value = QVariant::fromValue(uint(2));
    watcher.askAgain();
    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<DesktopColorScheme>{DesktopColorScheme::preferLight});

    portalSide.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    EXPECT_EQ(DesktopColorSchemeReader::readPortal(programSide, 30000), std::nullopt);
}

// The portal announces a change of the setting; the watcher passes on the appearance's colour
// scheme only, from a portal that took its name after the watcher started too.
TEST(DesktopColorSchemeTest, ThePortalsChangeSignalReachesTheWatcher) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection programSide = bus.connect(QStringLiteral("program"));
    DesktopColorSchemeWatcher watcher(programSide);
    ASSERT_TRUE(watcher.isWatching());
    std::vector<DesktopColorScheme> heard;
    QObject::connect(&watcher, &DesktopColorSchemeWatcher::changed, &watcher, [&](DesktopColorScheme scheme) { heard.push_back(scheme); });

    QDBusConnection portalSide = bus.connect(QStringLiteral("portal"));
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    const auto announce = [&](const QString& settingNamespace, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalSide.send(signal));
    };
    // GNOME's own key passes through the portal too, under its own namespace: not the one watched.
    announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), QStringLiteral("prefer-dark"));
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), QVariant::fromValue(uint(1)));
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(uint(0)));
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<DesktopColorScheme>{DesktopColorScheme::preferDark, DesktopColorScheme::noPreference}));

    // Another program on the bus cannot speak for the portal.
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    forged << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(uint(1)));
    ASSERT_TRUE(other.send(forged));
    EXPECT_TRUE(test::staysFalseFor([&] { return heard.size() > 2; }, std::chrono::milliseconds(300)));
}

// GNOME's own setting (here dark, in a settings backend of this process's memory) is read whatever
// the session calls itself: a desktop without a portal need not name itself GNOME.
TEST(DesktopColorSchemeTest, GnomesOwnSettingIsReadInAnySession) {
    const QByteArray previousDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CURRENT_DESKTOP", previousDesktop); });
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool inMemory = QByteArray(G_OBJECT_TYPE_NAME(backend)) == "GMemorySettingsBackend";
    g_object_unref(backend);
    // Never written anywhere but this process's memory.
    if (!inMemory) GTEST_SKIP() << "GSettings' backend was chosen before this test";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema || !g_settings_schema_has_key(schema, "color-scheme")) {
        if (schema) g_settings_schema_unref(schema);
        GTEST_SKIP() << "GNOME's interface settings are not installed";
    }
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    ASSERT_TRUE(g_settings_set_string(settings, "color-scheme", "prefer-dark"));
    g_object_unref(settings);

    for (const char* desktop : {"GNOME", "ubuntu:GNOME", "KDE", "XFCE", "openbox", ""}) {
        SCOPED_TRACE(desktop);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        EXPECT_EQ(DesktopColorSchemeReader::readGnomeSetting(), DesktopColorScheme::preferDark);
        // No portal to ask.
        EXPECT_EQ(DesktopColorSchemeReader::read(nullptr), DesktopColorScheme::preferDark);
    }
}

} // namespace
} // namespace ombrelo
