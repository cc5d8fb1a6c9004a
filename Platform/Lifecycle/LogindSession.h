#pragma once

#include "OmbreloCore/Desktop/SleepWakeNotifier.h"
#include "OmbreloCore/Foundation/TerminationSignals.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace ombrelo {

// The quit requests of another TerminationSignals, plus logind's announcement that the computer
// shuts down or reboots (PrepareForShutdown), which quits the program as its Quit command does.
// While there is unsaved state the program holds a logind delay inhibitor for "shutdown", so logind
// waits (up to its InhibitDelayMaxSec) for the termination sequence; from the announcement on, the
// inhibitor is kept until the process ends, whatever the state says. Main thread.
class LogindTerminationSignals final : public QObject, public TerminationSignals {
    Q_OBJECT

public:
    // The request number handed on for logind's shutdown.
    static constexpr int shutdownRequest = 0;

    LogindTerminationSignals(TerminationSignals& inner, QDBusConnection systemBus, QObject* parent = nullptr);
    ~LogindTerminationSignals() override;

    void start(std::function<void(int signal)> onRequest) override;
    void stop() override;

    // Takes or lets go of the delay inhibitor; the call to logind runs in the background.
    void setHoldsShutdown(bool holds);
    bool holdsInhibitor() const noexcept { return m_inhibitor >= 0; }

private slots:
    void onPrepareForShutdown(bool starting);

private:
    void releaseInhibitor();

    TerminationSignals& m_inner;
    QDBusConnection m_systemBus;
    std::function<void(int)> m_onRequest;
    bool m_wantsInhibitor = false;
    bool m_isAsking = false;
    bool m_isShuttingDown = false;
    int m_inhibitor = -1;
};

// logind's wake-up: PrepareForSleep(false) after a suspend or hibernation.
class LogindSleepWakeNotifier final : public SleepWakeNotifier {
    Q_OBJECT

public:
    explicit LogindSleepWakeNotifier(QDBusConnection systemBus, QObject* parent = nullptr);
    ~LogindSleepWakeNotifier() override;

private slots:
    void onPrepareForSleep(bool starting);

private:
    QDBusConnection m_systemBus;
};

} // namespace ombrelo
