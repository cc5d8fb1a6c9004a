#pragma once

#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Tells the virtual driver that this process serves its devices: writes the availability flag
// once when started and again every 2 seconds until relinquished. Flag writes, timer changes
// and timer fires all run on one serial queue, in the order they were asked for.
class VirtualAudioAvailabilityHeartbeat {
public:
    static constexpr const char* kDefaultLabel = "dev.ombrelo.virtual-audio-heartbeat";
    static constexpr const char* kHelperLabel = "dev.ombrelo.audio-helper.heartbeat";
    static constexpr std::chrono::milliseconds kInterval{2000};

    // The timer runs on the event loop of the thread that awaits start(); the clock lets tests move it.
    explicit VirtualAudioAvailabilityHeartbeat(std::shared_ptr<VirtualAudioDeviceManager> manager,
                                               const QString& label = QString::fromUtf8(kDefaultLabel),
                                               std::shared_ptr<Clock> clock = Clock::system());
    ~VirtualAudioAvailabilityHeartbeat();

    // Writes the flag true; true when that write succeeded (then a timer re-asserts it).
    QCoro::Task<bool> start();
    // Stops re-asserting; writes nothing.
    QCoro::Task<> relinquish();
    // Stops re-asserting and writes the flag false.
    QCoro::Task<> makeUnavailable();

    bool isTimerRunning() const; // for diagnostics and tests; waits for the queue

private:
    struct State;
    static QCoro::Task<> runTimer(std::shared_ptr<State> state, std::uint64_t generation, CancellationToken wake);

    std::shared_ptr<State> m_state;
};

} // namespace ombrelo
