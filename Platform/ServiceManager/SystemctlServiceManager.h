#pragma once

#include "OmbreloAudioSupport/AgentRegistry.h"

#include <QString>
#include <chrono>

namespace ombrelo {

// Runs `systemctl --user ARGS…` as a child with an argument list, stopping it after a time
// limit: SIGTERM, then SIGKILL a second later, both through a pidfd. A bare program name is
// looked up on PATH, never in the working folder.
namespace Systemctl {
struct Outcome {
    int status = LaunchControl::kCannotStart; // exit status, kCannotStart or kTimedOut
    QByteArray output;                         // standard output and error
};
QCoro::Task<Outcome> runUser(QStringList arguments, std::chrono::milliseconds limit = std::chrono::seconds(8),
                             QString program = QStringLiteral("systemctl"));
} // namespace Systemctl

// The per-user agents as systemd user units. The name of an agent is its unit's name.
// Status from `is-enabled`: enabled (or linked, alias) 1, disabled 0, masked 2 (the user must
// unmask it: the nearest thing to an approval), no such unit 3, anything else 4, and -1 or -2
// when systemctl could not run or did not answer. Register is `enable --now`, unregister
// `disable --now`. A unit that is enabled only for all users (`--global`, by the installer) is
// not this user's registration and reads 0: this user's own enable and disable are what a
// registration can change, so an update can always replace it.
class SystemctlAgentRegistry final : public AgentRegistry {
public:
    // `userUnitFolder`: where `systemctl --user enable` links units ($XDG_CONFIG_HOME/systemd/user
    // when empty).
    explicit SystemctlAgentRegistry(QString program = QStringLiteral("systemctl"), QString userUnitFolder = {})
        : m_program(std::move(program)), m_userUnitFolder(std::move(userUnitFolder)) {}
    std::shared_ptr<AgentService> agent(const QString& name) override;
    // Whether this user's own unit folder enables the unit (a link in one of its .wants folders).
    static bool isEnabledForUser(const QString& userUnitFolder, const QString& unit);

    static constexpr const char* kErrorDomain = "dev.ombrelo.service-manager";
    // The raw status for what `systemctl --user is-enabled` answered.
    static int statusFromIsEnabled(int exitStatus, const QByteArray& output);

private:
    QString m_program;
    QString m_userUnitFolder;
};

// The launch-control tool is `systemctl --user`.
class SystemctlLaunchControl final : public LaunchControl {
public:
    explicit SystemctlLaunchControl(QString program = QStringLiteral("systemctl"), std::chrono::milliseconds limit = std::chrono::seconds(8))
        : m_program(std::move(program)), m_limit(limit) {}
    QCoro::Task<int> run(QStringList arguments) override;

private:
    QString m_program;
    std::chrono::milliseconds m_limit;
};

} // namespace ombrelo
