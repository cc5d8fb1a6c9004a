/*
 * Stands in for agent registration and a launch command: calls are recorded first, then answered
 * from scripts on a later event loop turn. RecordingAgentRegistry hands out agents that share its
 * call log and per-name scripts, while RecordingLaunchControl takes results from a queue per verb
 * and falls back to m_rule.
 */
#include "Platform/ServiceManager/RecordingServiceManager.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace ombrelo {

namespace {

// Answers on a later turn of the event loop, as a real child process would.
QCoro::Task<> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

// Holds a reference to the registry, which must outlive it and its waiting calls. Two agents of
// the same name share one script, so a status set through one is seen by the other.
class RecordingAgentService final : public AgentService {
public:
    RecordingAgentService(RecordingAgentRegistry& registry, QString name) : m_registry(registry), m_name(std::move(name)) {}

    QCoro::Task<int> status() override {
        m_registry.m_calls.push_back({m_name, QString::fromLatin1("status")});
        co_await nextTurn();
        co_return m_registry.m_scripts[m_name].status;
    }

    QCoro::Task<> registerAgent() override {
        m_registry.m_calls.push_back({m_name, QString::fromLatin1("register")});
        co_await nextTurn();
        // Looked up after the wait, so changes made to the script meanwhile count; a scripted
        // error leaves the status as it was.
        auto& script = m_registry.m_scripts[m_name];
        if (script.registerError) throw *script.registerError;
        script.status = script.statusAfterRegister;
    }

    QCoro::Task<> unregisterAgent() override {
        m_registry.m_calls.push_back({m_name, QString::fromLatin1("unregister")});
        co_await nextTurn();
        auto& script = m_registry.m_scripts[m_name];
        if (script.unregisterError) throw *script.unregisterError;
        script.status = script.statusAfterUnregister;
    }

private:
    RecordingAgentRegistry& m_registry;
    QString m_name;
};

int RecordingAgentRegistry::count(const QString& operation) const {
    int n = 0;
    for (const auto& call : m_calls) n += call.operation == operation;
    return n;
}

std::shared_ptr<AgentService> RecordingAgentRegistry::agent(const QString& name) {
    return std::make_shared<RecordingAgentService>(*this, name);
}

void RecordingLaunchControl::queue(const QString& verb, std::vector<int> results) {
    for (int result : results) m_queued[verb].push_back(result);
}

int RecordingLaunchControl::count(const QString& verb) const {
    int n = 0;
    for (const auto& run : m_runs) n += run.value(0) == verb;
    return n;
}

QCoro::Task<int> RecordingLaunchControl::run(QStringList arguments) {
    m_runs.push_back(arguments);
    co_await nextTurn();
    // Results are keyed by the first argument and used up in order: with 1 and 0 queued, the first
    // run returns 1, the second 0, and later ones ask m_rule.
    auto& queued = m_queued[arguments.value(0)];
    if (!queued.empty()) {
        const int result = queued.front();
        queued.pop_front();
        co_return result;
    }
    co_return m_rule(arguments);
}

} // namespace ombrelo
