/*
 * Runs systemctl for the current user and turns its answers into agent states and launch results.
 * Both the agent services handed out by the registry and the launch control go through one
 * coroutine, which starts the child, waits within a limit and yields a status with the output.
 * Reading a state combines the printed word with a look at the user's unit folder, while a failed
 * change becomes an exception.
 */
#include "Platform/ServiceManager/SystemctlServiceManager.h"

#include "OmbreloAudioSupport/SupervisedChildProcess.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace ombrelo {

QCoro::Task<Systemctl::Outcome> Systemctl::runUser(QStringList arguments, std::chrono::milliseconds limit, QString program) {
    arguments.prepend(QString::fromLatin1("--user"));
    auto child = SupervisedChildProcess::start(program, arguments, true);
    // The default Outcome already carries kCannotStart, so a child that never started needs no
    // further marking.
    if (!child) co_return Outcome{};
    if (auto ended = co_await child->waitForExit(limit)) {
        // An abnormal end follows the shell's convention: signal 15 gives 128 + 15 = 143, which
        // stays clear of the negative results.
        co_return Outcome{ended->exitedNormally ? ended->status : 128 + ended->status, child->output()};
    }
    // The two grace periods add to the limit: with 8 s, a stubborn child can hold the caller for
    // about 10 s.
    child->terminate();
    if (!co_await child->waitForExit(std::chrono::seconds(1))) {
        child->kill();
        co_await child->waitForExit(std::chrono::seconds(1));
    }
    co_return Outcome{LaunchControl::kTimedOut, child->output()};
}

int SystemctlAgentRegistry::statusFromIsEnabled(int exitStatus, const QByteArray& output) {
    if (exitStatus < 0) return exitStatus;
    const QByteArray text = output.trimmed();
    // The word decides, not the exit status, because `is-enabled` also exits nonzero for a unit
    // that is merely disabled.
    const QByteArray first = text.split('\n').value(0).trimmed();
    if (first == "enabled" || first == "enabled-runtime" || first == "linked" || first == "linked-runtime" || first == "alias") return 1;
    if (first == "disabled") return 0;
    if (first == "masked" || first == "masked-runtime") return 2;
    if (first == "not-found" || text.contains("No such file or directory") || text.contains("not found")) return 3;
    // Empty output ends here too, as do words such as "static".
    return 4;
}

bool SystemctlAgentRegistry::isEnabledForUser(const QString& userUnitFolder, const QString& unit) {
    const QDir folder(userUnitFolder);
    // A missing folder lists nothing and gives false. A link counts even when its target is gone.
    for (const QString& wants : folder.entryList({QStringLiteral("*.wants"), QStringLiteral("*.requires")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(folder.filePath(wants) + QLatin1Char('/') + unit).isSymLink()) return true;
    return false;
}

namespace {

constexpr std::chrono::milliseconds kLimit{8000};

class SystemctlAgentService final : public AgentService {
public:
    SystemctlAgentService(QString unit, QString program, QString userUnitFolder)
        : m_unit(std::move(unit)), m_program(std::move(program)), m_userUnitFolder(std::move(userUnitFolder)) {}

    // Members are read again after the wait, so the service must outlive the task.
    QCoro::Task<int> status() override {
        QStringList arguments;
        arguments << QString::fromLatin1("is-enabled") << m_unit;
        const Systemctl::Outcome outcome = co_await Systemctl::runUser(arguments, kLimit, m_program);
        const int status = SystemctlAgentRegistry::statusFromIsEnabled(outcome.status, outcome.output);
        if (status == 1 && !SystemctlAgentRegistry::isEnabledForUser(m_userUnitFolder, m_unit)) co_return 0;
        co_return status;
    }

    QCoro::Task<> registerAgent() override { co_await change(QStringLiteral("enable")); }
    QCoro::Task<> unregisterAgent() override { co_await change(QStringLiteral("disable")); }

private:
    QCoro::Task<> change(QString verb) {
        QStringList arguments;
        arguments << verb << QString::fromLatin1("--now") << m_unit;
        const Systemctl::Outcome outcome = co_await Systemctl::runUser(arguments, kLimit, m_program);
        if (outcome.status == 0) co_return;
        // Only the first output line, cut to 200 characters, reaches the message; the two negative
        // statuses replace it with fixed text.
        QString reason = QString::fromUtf8(outcome.output.trimmed().split('\n').value(0)).left(200);
        if (outcome.status == LaunchControl::kCannotStart) reason = QString::fromLatin1("systemctl could not be started");
        if (outcome.status == LaunchControl::kTimedOut) reason = QString::fromLatin1("systemctl did not answer in time");
        throw AgentRegistryError(QString::fromUtf8(SystemctlAgentRegistry::kErrorDomain), outcome.status,
                                 QString::fromLatin1("systemctl %1 failed: %2").arg(verb, reason));
    }

    QString m_unit;
    QString m_program;
    QString m_userUnitFolder;
};

} // namespace

std::shared_ptr<AgentService> SystemctlAgentRegistry::agent(const QString& name) {
    const QString folder = m_userUnitFolder.isEmpty() ? Paths::roots().config + QStringLiteral("/systemd/user") : m_userUnitFolder;
    return std::make_shared<SystemctlAgentService>(name, m_program, folder);
}

// Failures come back as the status, negative ones included, and the output is dropped.
QCoro::Task<int> SystemctlLaunchControl::run(QStringList arguments) {
    const auto outcome = co_await Systemctl::runUser(std::move(arguments), m_limit, m_program);
    co_return outcome.status;
}

} // namespace ombrelo
