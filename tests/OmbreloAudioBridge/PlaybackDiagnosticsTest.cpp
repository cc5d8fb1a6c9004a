/*
 * Checks how the debug logging switch is decided and how seconds become whole milliseconds. The
 * decision is tested twice: as a table passed to resolve, and through the process-wide getter,
 * which must keep its first answer.
 */
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

using namespace ombrelo;

TEST(PlaybackDiagnosticsTest, SwitchTakesTheEnvironmentFirstThenTheBundle) {
    const BundleInfo on(QJsonObject{{PlaybackDiagnostics::bundleKey, true}});
    const BundleInfo off(QJsonObject{{PlaybackDiagnostics::bundleKey, false}});
    const BundleInfo onText(QJsonObject{{PlaybackDiagnostics::bundleKey, QStringLiteral("on")}});
    const BundleInfo none;
    struct Case {
        std::optional<QString> env;
        const BundleInfo* bundle;
        bool expected;
    };
    // A present environment value decides even against the bundle: "Y" beats a false entry, "0" a
    // true one. Only nullopt lets the bundle speak, and with neither the switch is off.
    const Case cases[] = {
        {QStringLiteral(" Yes\n"), &none, true},
        {QStringLiteral("0"), &on, false},
        {QString(), &on, false}, // present but empty still decides
        {QStringLiteral("Y"), &off, true},
        {std::nullopt, &onText, true},
        {std::nullopt, &off, false},
        {std::nullopt, &on, true},
        {std::nullopt, &none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or(QStringLiteral("<unset>")).toStdString());
        EXPECT_EQ(PlaybackDiagnostics::resolve(c.env, *c.bundle), c.expected);
    }
}

TEST(PlaybackDiagnosticsTest, SwitchIsReadOncePerProcess) {
    const bool first = PlaybackDiagnostics::isDebugLoggingEnabled();
    const QByteArray key = PlaybackDiagnostics::environmentKey.toUtf8();
    // Set to the opposite of the first answer, so a second read of the environment would show
    // whichever way the process started.
    qputenv(key.constData(), first ? "0" : "1");
    EXPECT_EQ(PlaybackDiagnostics::isDebugLoggingEnabled(), first);
    qunsetenv(key.constData());
}

TEST(PlaybackDiagnosticsTest, MillisecondsRoundHalfAwayFromZeroAndClampNonsense) {
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(1.2344), 1234);
    // 1234.5 tells the rounding modes apart: half to even would give 1234.
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(1.2345), 1235);
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(0.0015), 2);
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(-3), 0);
    // Converting NaN or infinity to an integer is undefined in C++, so both need a defined result
    // before any cast.
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(PlaybackDiagnostics::milliseconds(std::numeric_limits<double>::infinity()),
              std::numeric_limits<int64_t>::max());
    EXPECT_GT(PlaybackDiagnostics::uptime(), 0);
}
