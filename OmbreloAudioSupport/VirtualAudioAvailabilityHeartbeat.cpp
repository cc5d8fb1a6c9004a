#include "OmbreloAudioSupport/VirtualAudioAvailabilityHeartbeat.h"

#include <qcoro/qcorofuture.h>

namespace ombrelo {

struct VirtualAudioAvailabilityHeartbeat::State {
    State(std::shared_ptr<VirtualAudioDeviceManager> manager, const QString& label, std::shared_ptr<Clock> clock)
        : manager(std::move(manager)), clock(std::move(clock)), queue(label) {}

    std::shared_ptr<VirtualAudioDeviceManager> manager;
    std::shared_ptr<Clock> clock;
    // Touched only on the queue. Work on the queue captures the state by pointer while its
    // submitter holds it, so the last reference never goes on the queue's own thread.
    bool timerRunning = false;
    std::uint64_t generation = 0;
    // Wakes the running timer's sleep when the timer stops, so the sleeping coroutine ends then
    // and nothing of it is left when the program quits. Replaced for each new timer.
    CancellationToken timerWake;
    SerialExecutor queue; // last, so it drains before the fields above go

    void stopTimer() { // on the queue
        if (!timerRunning) return;
        timerRunning = false;
        ++generation;
        timerWake.cancel();
    }
};

VirtualAudioAvailabilityHeartbeat::VirtualAudioAvailabilityHeartbeat(std::shared_ptr<VirtualAudioDeviceManager> manager,
                                                                     const QString& label, std::shared_ptr<Clock> clock)
    : m_state(std::make_shared<State>(std::move(manager), label, std::move(clock))) {}

VirtualAudioAvailabilityHeartbeat::~VirtualAudioAvailabilityHeartbeat() {
    // A sleeping timer keeps the state alive; it finds itself stopped when it wakes.
    State* state = m_state.get();
    state->queue.submit([state] { state->stopTimer(); }).waitForFinished();
}

QCoro::Task<bool> VirtualAudioAvailabilityHeartbeat::start() {
    struct Outcome {
        bool written = false;
        std::uint64_t newTimer = 0; // the generation of a timer to run, 0 for none
        CancellationToken wake;
    };
    auto state = m_state;
    const Outcome outcome = co_await state->queue.submit([state = state.get()]() -> Outcome {
        if (!state->manager->setAppOwnedVirtualAudioAvailable(true)) return {false, 0, {}}; // a running timer keeps running
        if (state->timerRunning) return {true, 0, {}};
        state->timerRunning = true;
        state->timerWake = CancellationToken();
        return {true, ++state->generation, state->timerWake};
    });
    if (outcome.newTimer != 0) runTimer(state, outcome.newTimer, outcome.wake);
    co_return outcome.written;
}

QCoro::Task<> VirtualAudioAvailabilityHeartbeat::runTimer(std::shared_ptr<State> state, std::uint64_t generation,
                                                          CancellationToken wake) {
    for (;;) {
        QCoro::Task<> sleeping = state->clock->sleep(kInterval, wake);
        co_await std::move(sleeping);
        if (wake.isCancelled()) co_return; // stopped: no second trip through the queue
        const bool alive = co_await state->queue.submit([state = state.get(), generation] {
            if (!state->timerRunning || state->generation != generation) return false;
            state->manager->setAppOwnedVirtualAudioAvailable(true); // a failed re-assertion is ignored
            return true;
        });
        if (!alive) co_return;
    }
}

QCoro::Task<> VirtualAudioAvailabilityHeartbeat::relinquish() {
    auto state = m_state;
    co_await state->queue.submit([state = state.get()] { state->stopTimer(); });
}

QCoro::Task<> VirtualAudioAvailabilityHeartbeat::makeUnavailable() {
    auto state = m_state;
    co_await state->queue.submit([state = state.get()] {
        state->stopTimer();
        state->manager->setAppOwnedVirtualAudioAvailable(false);
    });
}

bool VirtualAudioAvailabilityHeartbeat::isTimerRunning() const {
    auto state = m_state;
    return state->queue.submit([state = state.get()] { return state->timerRunning; }).result();
}

} // namespace ombrelo
