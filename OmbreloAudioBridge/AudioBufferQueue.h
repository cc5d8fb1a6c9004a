#pragma once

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
    // render is the guard against late input; once per `windowBytes` rendered, when it never
    // fell below the guard plus `slackBytes`, the oldest surplus beyond the guard is dropped.
    // Two devices on their own clocks, and late cycles on a loaded machine, otherwise leave
    // audio behind that no later cycle takes up; the slack keeps a drift of a few frames from
    // being cut every window. The guard starts at `targetBytes`. A render that found too little
    // raises it by what was missing (up to `maximumBytes`, the target when 0), so input that
    // arrives that late next time is still in time; each window without a shortfall lowers it
    // an eighth of the way back. Off (0) unless set, before the route starts.
    void setStandingDelayLimit(int64_t targetBytes, int64_t windowBytes, int64_t slackBytes = 0, int64_t maximumBytes = 0) noexcept;
    // The guard now (see setStandingDelayLimit).
    int64_t standingGuardBytes() const;

    AudioBufferQueueDiagnosticSnapshot diagnosticSnapshot() const;
    int64_t ringCount() const noexcept { return static_cast<int64_t>(m_rings.size()); }
    int64_t ringCapacity() const noexcept { return m_rings.front().capacity(); }

private:
    void appendLocked(const AudioBufferList& list) noexcept;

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
    int64_t m_standingGuardBytes = 0;
    int64_t m_shortfallSinceCheck = 0; // the most a render missed in this window
    int64_t m_renderedSinceCheck = 0;
    int64_t m_lowestSinceCheck = -1; // cycles given up on a busy lock
};

} // namespace ombrelo
