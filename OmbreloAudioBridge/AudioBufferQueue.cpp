#include "OmbreloAudioBridge/AudioBufferQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace ombrelo {

ByteRing::ByteRing(int64_t capacity) : storage(static_cast<size_t>(std::max<int64_t>(capacity, 1)), 0) {}

int64_t ByteRing::append(const uint8_t* bytes, int64_t count, int64_t alignment) noexcept {
    alignment = std::max<int64_t>(alignment, 1);
    const int64_t c = capacity();
    const int64_t aligned = (count / alignment) * alignment;
    if (aligned < 1) return 0;
    const int64_t alignedCapacity = (c / alignment) * alignment;
    if (alignedCapacity < 1) return aligned;

    const int64_t write = std::min(alignedCapacity, aligned);
    int64_t discard = write - (alignedCapacity - byteCount);
    if (discard > 0) {
        const int64_t dropped = std::min(byteCount, discard);
        readIndex = (readIndex + dropped) % c;
        byteCount -= dropped;
    } else {
        discard = 0;
    }

    const int64_t position = (readIndex + byteCount) % alignedCapacity;
    const uint8_t* source = bytes + (aligned - write);
    const int64_t first = std::min(write, alignedCapacity - position);
    std::memcpy(storage.data() + position, source, static_cast<size_t>(first));
    if (write > first) std::memcpy(storage.data(), source + first, static_cast<size_t>(write - first));
    byteCount += write;
    return (aligned - write) + discard;
}

int64_t ByteRing::read(uint8_t* destination, int64_t count) noexcept {
    const int64_t c = capacity();
    const int64_t n = std::min(byteCount, count);
    if (n <= 0) return 0;
    const int64_t first = std::min(n, c - readIndex);
    std::memcpy(destination, storage.data() + readIndex, static_cast<size_t>(first));
    if (n > first) std::memcpy(destination + first, storage.data(), static_cast<size_t>(n - first));
    readIndex = (readIndex + n) % c;
    byteCount -= n;
    return n;
}

AudioBufferQueue::AudioBufferQueue(int64_t bufferCount, int64_t capacityPerBuffer, int64_t byteAlignment,
                                   bool diagnosticsEnabled)
    : m_byteAlignment(std::max<int64_t>(byteAlignment, 1)), m_diagnosticsEnabled(diagnosticsEnabled) {
    const int64_t rings = std::max<int64_t>(bufferCount, 1);
    m_rings.reserve(static_cast<size_t>(rings));
    for (int64_t i = 0; i < rings; ++i) m_rings.emplace_back(std::max<int64_t>(capacityPerBuffer, 1));
}

void AudioBufferQueue::appendLocked(const AudioBufferList& list) noexcept {
    m_hasReceivedInput = true;
    const uint32_t n = std::min<uint32_t>(list.numberBuffers, static_cast<uint32_t>(m_rings.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const AudioBuffer& buffer = list.buffers[i];
        if (!buffer.data) continue;
        ByteRing& ring = m_rings[i];
        const int64_t dropped = ring.append(static_cast<const uint8_t*>(buffer.data), buffer.dataByteSize, m_byteAlignment);
        if (m_diagnosticsEnabled) {
            if (dropped > 0) m_overflowByteCount += static_cast<uint64_t>(dropped);
            m_highWaterByteCount = std::max(m_highWaterByteCount, ring.byteCount);
        }
    }
}

void AudioBufferQueue::append(const AudioBufferList& list) noexcept {
    RealtimeTryLock guard(m_lock);
    if (!guard) {
        // Rare: the other side held the lock for longer than a cycle copy.
        if (m_diagnosticsEnabled) {
            uint64_t bytes = 0;
            for (uint32_t i = 0; i < list.numberBuffers; ++i) bytes += list.buffers[i].dataByteSize;
            m_contendedOverflowByteCount.fetch_add(bytes, std::memory_order_relaxed);
        }
        return;
    }
    appendLocked(list);
}

void AudioBufferQueue::appendWaiting(const AudioBufferList& list) noexcept {
    std::lock_guard guard(m_lock);
    appendLocked(list);
}

void AudioBufferQueue::render(AudioBufferList& list) noexcept {
    RealtimeTryLock guard(m_lock);
    int64_t missing = 0;
    for (uint32_t i = 0; i < list.numberBuffers; ++i) {
        AudioBuffer& buffer = list.buffers[i];
        if (!buffer.data) continue;
        const int64_t size = buffer.dataByteSize;
        int64_t copied = 0;
        if (guard && i < m_rings.size()) copied = m_rings[i].read(static_cast<uint8_t*>(buffer.data), size);
        if (copied < size) {
            std::memset(static_cast<uint8_t*>(buffer.data) + copied, 0, static_cast<size_t>(size - copied));
            if (guard && m_diagnosticsEnabled && m_hasReceivedInput) m_underflowByteCount += static_cast<uint64_t>(size - copied);
            missing = std::max(missing, size - copied);
        }
    }
    if (!guard || m_standingWindowBytes <= 0 || !m_hasReceivedInput || m_rings.empty() || list.numberBuffers == 0) return;
    const int64_t fill = m_rings.front().byteCount;
    m_lowestSinceCheck = m_lowestSinceCheck < 0 ? fill : std::min(m_lowestSinceCheck, fill);
    m_shortfallSinceCheck = std::max(m_shortfallSinceCheck, missing);
    m_renderedSinceCheck += list.buffers[0].dataByteSize;
    if (m_renderedSinceCheck < m_standingWindowBytes) return;
    const auto aligned = [this](int64_t bytes) { return (bytes / m_byteAlignment) * m_byteAlignment; };
    if (m_shortfallSinceCheck > 0) {
        // Input came late: keep more from now on.
        m_standingGuardBytes = std::min(aligned(m_standingGuardBytes + m_shortfallSinceCheck), m_standingMaximumBytes);
    } else {
        const int64_t excess = m_standingGuardBytes - m_standingTargetBytes;
        if (excess > 0) m_standingGuardBytes -= std::min(excess, std::max(m_byteAlignment, aligned(excess / 8)));
    }
    const int64_t surplus = m_lowestSinceCheck - m_standingGuardBytes;
    if (!m_settled && (m_shortfallSinceCheck == 0 || ++m_unsettledWindows >= settlingWindows)) {
        // The first window that ran clean: what a route gathered while its streams were being set
        // up (or a server starved at its start) goes at once, as module-loopback's first
        // adjustment does, while the route has only just begun. From then on only the speed
        // moves the delay.
        m_settled = true;
        const int64_t stale = aligned(surplus);
        if (m_shortfallSinceCheck == 0 && stale > m_standingSlackBytes) dropOldestLocked(stale);
        m_renderedSinceCheck = 0;
        m_lowestSinceCheck = -1;
        m_shortfallSinceCheck = 0;
        return;
    }
    const double aim = double(m_standingSlackBytes) / 2; // the middle of the slack, clear of the guard
    // A backlog too large for the speed came from a stall, where the listener lost audio already:
    // it goes at once, next to that gap, instead of standing as a delay for half a minute.
    const int64_t backlog = aligned(int64_t(double(surplus) - aim));
    if (m_backlogCutBytes > 0 && surplus > m_standingSlackBytes && backlog > m_backlogCutBytes) {
        dropOldestLocked(backlog);
        m_inputSpeed.store(1.0 + m_clockSpeedDeviation, std::memory_order_relaxed);
        m_renderedSinceCheck = 0;
        m_lowestSinceCheck = -1;
        m_shortfallSinceCheck = 0;
        return;
    }
    // What never left the ring in this window is delay nobody needed: the input plays a little
    // faster until the least it holds is near the guard (the middle of the slack above it),
    // about half the difference a window. Below the guard (or short) it plays slower at once;
    // above it only beyond the slack, so a drift of a few frames is not chased every window. A device whose clock runs fast or slow needs
    // a speed of its own all the time: that part is learnt slowly (an eighth of the difference
    // a window, only while the speed is within its bound, so a long backlog does not wind it
    // up), and the ring then sits at the guard instead of beside it.
    const double difference =
        (surplus > m_standingSlackBytes || surplus < 0) ? (double(surplus) - aim) / double(m_standingWindowBytes) : 0.0;
    const double asked = m_clockSpeedDeviation + difference / speedWindows;
    if (std::abs(asked) < maximumSpeedDeviation) {
        m_clockSpeedDeviation =
            std::clamp(m_clockSpeedDeviation + difference / clockWindows, -maximumSpeedDeviation, maximumSpeedDeviation);
    }
    const double deviation = std::clamp(asked, -maximumSpeedDeviation, maximumSpeedDeviation);
    m_inputSpeed.store(1.0 + deviation, std::memory_order_relaxed);
    m_renderedSinceCheck = 0;
    m_lowestSinceCheck = -1;
    m_shortfallSinceCheck = 0;
}

void AudioBufferQueue::dropOldestLocked(int64_t bytes) noexcept {
    for (auto& ring : m_rings) {
        const int64_t dropped = std::min(ring.byteCount, bytes);
        ring.readIndex = (ring.readIndex + dropped) % ring.capacity();
        ring.byteCount -= dropped;
    }
    if (m_diagnosticsEnabled) m_overflowByteCount += static_cast<uint64_t>(bytes);
}

void AudioBufferQueue::setStandingDelayLimit(int64_t targetBytes, int64_t windowBytes, int64_t slackBytes,
                                             int64_t maximumBytes, int64_t backlogCutBytes) noexcept {
    std::lock_guard guard(m_lock);
    m_backlogCutBytes = std::max<int64_t>(backlogCutBytes, 0);
    m_standingTargetBytes = std::max<int64_t>(targetBytes, 0);
    m_standingWindowBytes = std::max<int64_t>(windowBytes, 0);
    m_standingSlackBytes = std::max<int64_t>(slackBytes, 0);
    m_standingMaximumBytes = std::max(m_standingTargetBytes, maximumBytes);
    m_standingGuardBytes = m_standingTargetBytes;
    m_inputSpeed.store(1.0, std::memory_order_relaxed);
    m_clockSpeedDeviation = 0;
    m_settled = false;
    m_unsettledWindows = 0;
}

int64_t AudioBufferQueue::standingGuardBytes() const {
    std::lock_guard guard(m_lock);
    return m_standingGuardBytes;
}

AudioBufferQueueDiagnosticSnapshot AudioBufferQueue::diagnosticSnapshot() const {
    std::lock_guard guard(m_lock);
    AudioBufferQueueDiagnosticSnapshot s;
    int64_t largest = 0;
    for (const auto& ring : m_rings) largest = std::max(largest, ring.byteCount);
    s.queuedFrameCount = largest / m_byteAlignment;
    s.highWaterFrameCount = m_highWaterByteCount / m_byteAlignment;
    s.overflowByteCount = m_overflowByteCount + m_contendedOverflowByteCount.load(std::memory_order_relaxed);
    s.underflowByteCount = m_underflowByteCount;
    return s;
}

} // namespace ombrelo
