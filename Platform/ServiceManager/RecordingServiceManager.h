#pragma once

#include "OmbreloAudioSupport/AgentRegistry.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ombrelo {

// The service manager for tests: each agent's status is what the test set, registering and
// unregistering move it as a script says, and every call is recorded.
class RecordingAgentRegistry final : public AgentRegistry {
public:
    struct Call {
        QString agent;
        QString operation; // "status", "register", "unregister"
    };
    struct Script {
        int status = 0;
        // Status after a successful register / unregister.
        int statusAfterRegister = 1;
        int statusAfterUnregister = 0;
        std::optional<AgentRegistryError> registerError;   // register throws it (status unchanged)
        std::optional<AgentRegistryError> unregisterError; // unregister throws it
    };

    void setScript(const QString& agent, Script script) { m_scripts[agent] = std::move(script); }
    Script& script(const QString& agent) { return m_scripts[agent]; }
    const std::vector<Call>& calls() const noexcept { return m_calls; }
    int count(const QString& operation) const;
    void clearCalls() { m_calls.clear(); }

    std::shared_ptr<AgentService> agent(const QString& name) override;

private:
    friend class RecordingAgentService;
    std::map<QString, Script> m_scripts;
    std::vector<Call> m_calls;
};

// The launch-control tool for tests: answers by a rule and records every argument list.
class RecordingLaunchControl final : public LaunchControl {
public:
    using Rule = std::function<int(const QStringList& arguments)>;
    void setRule(Rule rule) { m_rule = std::move(rule); }
    // Answers these results to the next runs of a verb (the first argument), then the rule.
    void queue(const QString& verb, std::vector<int> results);
    const std::vector<QStringList>& runs() const noexcept { return m_runs; }
    int count(const QString& verb) const;

    QCoro::Task<int> run(QStringList arguments) override;

private:
    Rule m_rule = [](const QStringList&) { return 0; };
    std::map<QString, std::deque<int>> m_queued;
    std::vector<QStringList> m_runs;
};

} // namespace ombrelo
