#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"
#include "Platform/Accessibility/AtSpiAccessibilityAutomation.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <thread>

namespace ombrelo {
namespace {

// The fixture calling application on the stage's X server, accessible over the stage's bus.
class FixtureCallingAppProcess {
public:
    explicit FixtureCallingAppProcess(const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(OMBRELO_FIXTURE_CALLING_APP), arguments);
    }
    ~FixtureCallingAppProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint32 processIdentifier() const { return static_cast<qint32>(m_process.processId()); }

    // Waits until the application printed the line (each line it printed is kept).
    bool waitForLine(const QString& line, int milliseconds = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!m_lines.contains(line)) {
            if (timer.elapsed() > milliseconds || m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(100);
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
        return true;
    }
    QStringList lines() {
        while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_lines;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

class AtSpiConfigurator : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("OMBRELO_ACCESSIBILITY_STAGE") != QLatin1String("1"))
            GTEST_SKIP() << "needs the private desktop of tests/Platform/Accessibility/accessibility-stage";
    }

    static std::shared_ptr<AtSpiAccessibilityAutomation>& automation() {
        // libatspi keeps its state for the process: one backend for every test of this suite.
        static std::shared_ptr<AtSpiAccessibilityAutomation> shared = std::make_shared<AtSpiAccessibilityAutomation>();
        return shared;
    }

    CallingAppConfigurationResult configure(const FixtureCallingAppProcess& app, const CallingAppDefinition& definition) {
        CallingAppAccessibilityConfigurator configurator(automation(), [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
        return configurator.configure(app.processIdentifier(), definition, QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker"));
    }
};

CallingAppDefinition fixtureDefinition() {
    CallingAppDefinition definition;
    definition.id = QStringLiteral("fixture-call");
    definition.name = QStringLiteral("Fixture Call");
    definition.applicationNames = {QStringLiteral("Fixture Call")};
    return definition;
}

TEST_F(AtSpiConfigurator, TrustIsTheAccessibilityBussStatus) {
    automation()->requestTrust();
    EXPECT_TRUE(automation()->isProcessTrusted());
}

TEST_F(AtSpiConfigurator, PicksBothDevicesFromTheApplicationsMenus) {
    FixtureCallingAppProcess app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    definition.setupStrategy = CallingAppSetupStrategy::deviceMenus;
    definition.deviceMenuNames = {QStringLiteral("Video"), QStringLiteral("Audio")};
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::configured());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("microphone=OmbriAI Mic"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("speaker=OmbriAI Speaker"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(app.lines().contains(QStringLiteral("microphone=OmbriAI Mic 2")));
}

TEST_F(AtSpiConfigurator, OpensTheSettingsAtTheirAudioSection) {
    // A specific section name: clicked in whatever the shortcut (or else the menu) opened.
    FixtureCallingAppProcess app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    definition.settingsSectionNames = {QStringLiteral("Audio and Video")};
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("settings=shown"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("section=Audio & Video"))) << app.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AtSpiConfigurator, ReachesAGenericSectionThroughTheSettingsItemOfTheApplicationMenu) {
    FixtureCallingAppProcess app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    definition.settingsSectionNames = {QStringLiteral("Media")};
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("settings=shown"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("section=Media"))) << app.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace ombrelo
