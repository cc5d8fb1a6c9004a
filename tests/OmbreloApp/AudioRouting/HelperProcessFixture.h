#pragma once

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "Platform/ServiceManager/RecordingServiceManager.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <cstdio>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace ombrelo::test {

// An application folder of the test's, `folder`, holding the helper program (a hard link to the
// build's, so it finds this folder as its own) and the build's bundle information. There the
// application's configuration gives the sound server's probe the time a busy machine needs: the
// probe is a sanitizer build of the helper started anew, whose start alone can take most of the 8 s
// a user's helper gets; and a failed probe is tried again after 2 s, not 30. The probe itself is the
// user's. Answers the helper's path there.
inline QString helperInApplicationFolder(const QString& folder) {
    const QString program = folder + QStringLiteral("/OmbriAI Audio Helper");
    if (QFile::exists(program)) return program;
    QDir().mkpath(folder);
    if (::link(QFile::encodeName(binaryPath(QStringLiteral("bin/OmbriAI Audio Helper"))).constData(), QFile::encodeName(program).constData()) != 0)
        QFile::copy(binaryPath(QStringLiteral("bin/OmbriAI Audio Helper")), program);
    QFile buildInfo(binaryPath(QStringLiteral("bin/bundle-info.json")));
    QJsonObject info;
    if (buildInfo.open(QIODevice::ReadOnly)) info = QJsonDocument::fromJson(buildInfo.readAll()).object();
    info.insert(QStringLiteral("OMRSoundServerProbeLimitSeconds"), qint64(std::min<qint64>(300, scaled(std::chrono::seconds(20)).count() / 1000)));
    info.insert(QStringLiteral("OMRSoundServerFirstRetrySeconds"), 2);
    QFile written(folder + QStringLiteral("/bundle-info.json"));
    if (written.open(QIODevice::WriteOnly)) written.write(QJsonDocument(info).toJson());
    return program;
}

// The real helper program as a child process, on a private sound server, under the test's
// temporary roots: its lock file, socket folder and defaults are the test's own. It serves this
// user's processes, so the test program is its application. It runs with the sanitizers' leak
// detection, which reports when it ends on SIGTERM.
class HelperProcess {
public:
    // `environment` adds to (or overrides) what the helper gets, e.g. the session bus of the test's
    // own; `program` is the helper's copy to run (by default one in an application folder of the
    // test's, helperInApplicationFolder).
    explicit HelperProcess(const PulseAudioServer& server, const QMap<QString, QString>& environment = {}, QString program = {}) {
        if (program.isEmpty())
            program = helperInApplicationFolder(QFileInfo(Paths::roots().runtime).absolutePath() + QStringLiteral("/helper-application/bin"));
        QProcessEnvironment env = server.environment();
        const PathRoots roots = Paths::roots();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), roots.runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), roots.config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), roots.applicationSupport);
        env.insert(QStringLiteral("OMBRELO_SYSTEM_ROOT"), roots.system);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
        m_process.start(program, {});
    }

    ~HelperProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(static_cast<int>(scaled(std::chrono::seconds(10)).count()));
        }
    }

    static QString executable() { return binaryPath(QStringLiteral("bin/OmbriAI Audio Helper")); }

    // The helper is a sanitizer build that starts and joins a sound server: a busy machine makes it
    // slow, so the limits are safety nets a good way beyond a quiet machine's second or two.
    bool waitFor(const QString& fragment, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (waitUntil([&] { return m_output.contains(fragment); }, timeout)) return true;
        std::fprintf(stderr, "the helper never printed \"%s\"\n", qPrintable(fragment));
        return false;
    }
    int count(const QString& fragment) const { return int(m_output.count(fragment)); }
    const QString& output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeout);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// The application's client wired as the test program would be: the real socket, a service
// manager that says the agent is enabled for this build, and the one lock file.
inline BackgroundAudioHelperClient::Dependencies integrationClientDependencies(const QString& unitFolder) {
    const QString token = QString(64, QLatin1Char('a'));
    BackgroundAudioHelperClient::Dependencies d;
    d.connector = std::make_shared<UnixSocketHelperConnector>();
    auto registry = std::make_shared<RecordingAgentRegistry>();
    registry->script(QStringLiteral("dev.ombrelo.audio-helper.service")).status = 1;
    d.agents = registry;
    d.launchControl = std::make_shared<RecordingLaunchControl>();
    d.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("installed-devices")},
                                          {QStringLiteral("OMRBackgroundAudioHelperEnabled"), true},
                                          {QStringLiteral("OMRBackgroundAudioHelperRegistrationToken"), token}});
    d.bundleRoot = binaryPath(QStringLiteral("bin"));
    d.agentUnitPath = unitFolder + QStringLiteral("/dev.ombrelo.audio-helper.service");
    QFile unit(d.agentUnitPath);
    if (unit.open(QIODevice::WriteOnly))
        unit.write(QStringLiteral("[Service]\nExecStart=\"%1\"\n").arg(HelperProcess::executable()).toUtf8());
    d.installedLegacyUnitPath = unitFolder + QStringLiteral("/missing.service");
    d.defaults = DefaultsStore::standard();
    d.defaults->setString(QString::fromUtf8(BackgroundAudioHelperClient::registrationTokenKey), token);
    d.openOwnershipLock = []() -> std::shared_ptr<AudioBridgeOwnershipLock> { return std::make_shared<AudioBridgeOwnershipLock>(); };
    return d;
}

} // namespace ombrelo::test
