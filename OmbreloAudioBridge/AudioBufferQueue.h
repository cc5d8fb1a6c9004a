#pragma once

#include "OmbreloAudioBridge/AudioRateTrim.h"
#include "OmbreloAudioBridge/RealtimeMutex.h"
#include "OmbreloAudioSupport/PCMBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ombrelo {

// A fixed-size byte ring in which new bytes displace the oldest when it is full.
struct ByteRing {
    std::vector<uint8_t> storage; // capacity fixed at creation, at least 1
    int64_t readIndex = 0;
    int64_t byteCount = 0;

    explicit ByteRing(int64_t capacity);
    int64_t capacity() const noexcept { return static_cast<int64_t>(storage.size()); }

    // Queues whole frames of the input; returns the bytes dropped (skipped input plus displaced old bytes).
    int64_t append(const uint8_t* bytes, int64_t count, int64_t alignment) noexcept;
    // Moves up to `count` bytes out; returns how many were copied.
    int64_t read(uint8_t* destination, int64_t count) noexcept;
};

struct AudioBufferQueueDiagnosticSnapshot {
    int64_t queuedFrameCount = 0;
    int64_t highWaterFrameCount = 0;
    uint64_t overflowByteCount = 0;
    uint64_t underflowByteCount = 0;
};

// The audio waiting between a bridge's input side and the destination's output callback,
// one ring per buffer of the destination format. Full rings drop the oldest audio; short
// rings render silence.
class AudioBufferQueue {
public:
    AudioBufferQueue(int64_t bufferCount, int64_t capacityPerBuffer, int64_t byteAlignment, bool diagnosticsEnabled);

    // From a device callback: when the lock stays busy the whole cycle counts as overflow.
    void append(const AudioBufferList& list) noexcept;
    // From a converting thread, which may wait for the lock.
    void appendWaiting(const AudioBufferList& list) noexcept;
    // From the output callback: fills every buffer; silence where too little is queued
    // (also the whole cycle when the lock stays busy).
    void render(AudioBufferList& list) noexcept;

    // Bounds the delay that stands in the rings while both sides run. What is left after each
    // render is the guard against late input. Once per `windowBytes` rendered, the least the
    // rings held in that window is compared with the guard: two devices on their own clocks,
    // and late cycles on a loaded machine, otherwise leave audio behind that no later cycle
    // takes up. Beyond the guard plus `slackBytes` the input is asked to play a little faster
    // (inputSpeed), below the guard a little slower, as PulseAudio's module-loopback trims its
    // resampler: the delay drifts back without a cut a listener would hear (a backlog too large
    // for that, left by a stall, is dropped at once). The slack keeps a
    // drift of a few frames from being chased every window. Only the first window that runs
    // without a shortfall (among the first few) drops its surplus outright: what gathered while
    // the route started.
    // The guard starts at `targetBytes`.
    // A render that found too little raises it by what was missing (up to `maximumBytes`, the
    // target when 0), so input that arrives that late next time is still in time; each window
    // without a shortfall lowers it an eighth of the way back. Off (0) unless set, before the
    // route starts.
    // A backlog beyond the guard of more than `backlogCutBytes` (never when 0) is dropped at once.
    void setStandingDelayLimit(int64_t targetBytes, int64_t windowBytes, int64_t slackBytes = 0, int64_t maximumBytes = 0,
                               int64_t backlogCutBytes = 0) noexcept;
    // The guard now (see setStandingDelayLimit).
    int64_t standingGuardBytes() const;
    // Input frames per output frame the input side should play at now: 1 while the standing
    // delay is at its guard, within 1 ± maximumSpeedDeviation otherwise. From any thread.
    double inputSpeed() const noexcept { return m_inputSpeed.load(std::memory_order_relaxed); }
    static constexpr double maximumSpeedDeviation = AudioRateTrim::maximumDeviation;
    // The speed takes up a difference over about this many windows, and learns the share a
    // device's clock needs over about this many.
    static constexpr double speedWindows = 2.0;
    static constexpr double clockWindows = 8.0;
    // Windows a route's start may take to run clean before the start's surplus is left to the speed.
    static constexpr int settlingWindows = 3;

    AudioBufferQueueDiagnosticSnapshot diagnosticSnapshot() const;
    int64_t ringCount() const noexcept { return static_cast<int64_t>(m_rings.size()); }
    int64_t ringCapacity() const noexcept { return m_rings.front().capacity(); }

private:
    void appendLocked(const AudioBufferList& list) noexcept;
    void dropOldestLocked(int64_t bytes) noexcept;

    mutable RealtimeMutex m_lock;
    std::vector<ByteRing> m_rings;
    const int64_t m_byteAlignment;
    const bool m_diagnosticsEnabled;
    bool m_hasReceivedInput = false;
    uint64_t m_overflowByteCount = 0;
    uint64_t m_underflowByteCount = 0;
    int64_t m_highWaterByteCount = 0;
    std::atomic<uint64_t> m_contendedOverflowByteCount{0};
    int64_t m_standingTargetBytes = 0;
    int64_t m_standingWindowBytes = 0;
    int64_t m_standingSlackBytes = 0;
    int64_t m_standingMaximumBytes = 0;
    int64_t m_backlogCutBytes = 0;
    int64_t m_standingGuardBytes = 0;
    int64_t m_shortfallSinceCheck = 0; // the most a render missed in this window
    int64_t m_renderedSinceCheck = 0;
    int64_t m_lowestSinceCheck = -1;
    double m_clockSpeedDeviation = 0; // what the two devices' clocks need
    bool m_settled = false;           // a window ran clean since the limit was set, or enough passed
    int m_unsettledWindows = 0;
    std::atomic<double> m_inputSpeed{1.0};
};

} // namespace ombrelo
