#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/Text.h"
#include "Platform/Foundation/FoundationBackends.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test process gets its own roots and environment so nothing touches the real home.
int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("OMBRELO_SYSTEM_ROOT", (home.path() + QStringLiteral("/system")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ombrelo::FoundationBackends::install();
    ombrelo::Text::setCurrentLocaleIdentifier(QStringLiteral("en_US"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Keep test output readable: events go nowhere unless a test captures them.
    if (qEnvironmentVariableIsEmpty("OMBRELO_TEST_LOG")) ombrelo::Log::setSink([](const QString&) {});
    return RUN_ALL_TESTS();
}
