#include "../Notifications/TestNotificationServer.h"

#include "Platform/Workspace/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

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
    QDBusConnection programSide = bus.connect(QStringLiteral("program"));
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
                          Case{QVariant(QStringLiteral("prefer-dark")), true, DesktopColorScheme::noPreference}}) {
        SCOPED_TRACE(c.value.toString().toStdString());
        portal.value = c.value;
        portal.wrapsTwice = c.wrapsTwice;
        EXPECT_EQ(DesktopColorSchemeReader::readPortal(programSide, 30000), c.expected);
    }
    EXPECT_EQ(portal.reads, 6);

    // No portal on the bus: no preference, at once.
    portalSide.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    EXPECT_EQ(DesktopColorSchemeReader::readPortal(programSide, 30000), DesktopColorScheme::noPreference);
}

} // namespace
} // namespace ombrelo
