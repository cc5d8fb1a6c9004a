#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// A failure of the service manager, with its own domain, code and description.
class AgentRegistryError : public AppError {
public:
    AgentRegistryError(QString domain, int code, QString description) : AppError(std::move(domain), code, std::move(description)) {}
};

// One per-user background agent of the service manager, as a registration sees it.
class AgentService {
public:
    // The registration status: 0 not registered, 1 enabled, 2 waiting for the user's approval,
    // 3 not found; any other value is a state the registration does not know.
    virtual ~AgentService() = default;
    virtual QCoro::Task<int> status() = 0;
    // Throws AgentRegistryError when the service manager refuses.
    virtual QCoro::Task<> registerAgent() = 0;
    virtual QCoro::Task<> unregisterAgent() = 0;
};

// The service manager's per-user agents.
class AgentRegistry {
public:
    virtual ~AgentRegistry() = default;
    // A fresh view of one agent; every status read may use a new one.
    virtual std::shared_ptr<AgentService> agent(const QString& name) = 0;
};

// Runs the service manager's command-line tool with an argument list (never a shell).
class LaunchControl {
public:
    static constexpr int kCannotStart = -1;
    static constexpr int kTimedOut = -2;

    virtual ~LaunchControl() = default;
    // The tool's exit status, kCannotStart, or kTimedOut after 8 seconds (the tool is then
    // asked to end and killed a second later). Never throws.
    virtual QCoro::Task<int> run(QStringList arguments) = 0;
};

} // namespace ombrelo
