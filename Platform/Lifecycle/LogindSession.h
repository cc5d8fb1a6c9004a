#pragma once

#include "OmbreloCore/Desktop/SleepWakeNotifier.h"
#include "OmbreloCore/Foundation/TerminationSignals.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <optional>

namespace ombrelo {

// The quit requests of another TerminationSignals, plus logind's announcement that the computer
// shuts down or reboots (PrepareForShutdown), which quits the program as its Quit command does.
// While there is unsaved state the program holds a logind delay inhibitor for "shutdown", so logind
// waits (up to its InhibitDelayMaxSec) for the termination sequence; from the announcement on, the
// inhibitor is kept until the process ends, whatever the state says. The system bus may come later
// (a start connects it once the window has drawn): what was asked for before then follows it. Main thread.
class LogindTerminationSignals final : public QObject, public TerminationSignals {
    Q_OBJECT

public:
    // The request number handed on for logind's shutdown.
    static constexpr int shutdownRequest = 0;

    explicit LogindTerminationSignals(TerminationSignals& inner, std::optional<QDBusConnection> systemBus = std::nullopt,
                                      QObject* parent = nullptr);
    ~LogindTerminationSignals() override;

    // The bus, when none was given at construction; later ones are ignored.
    void attachSystemBus(QDBusConnection systemBus);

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
    std::optional<QDBusConnection> m_systemBus;
    std::function<void(int)> m_onRequest;
    bool m_wantsInhibitor = false;
    bool m_isAsking = false;
    bool m_isShuttingDown = false;
    int m_inhibitor = -1;
};

// logind's wake-up: PrepareForSleep(false) after a suspend or hibernation; heard from the moment
// it has a system bus.
class LogindSleepWakeNotifier final : public SleepWakeNotifier {
    Q_OBJECT

public:
    explicit LogindSleepWakeNotifier(std::optional<QDBusConnection> systemBus = std::nullopt, QObject* parent = nullptr);
    ~LogindSleepWakeNotifier() override;

    // The bus, when none was given at construction; later ones are ignored.
    void attachSystemBus(QDBusConnection systemBus);

private slots:
    void onPrepareForSleep(bool starting);

private:
    std::optional<QDBusConnection> m_systemBus;
};

} // namespace ombrelo
