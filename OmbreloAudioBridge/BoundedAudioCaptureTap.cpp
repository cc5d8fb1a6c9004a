#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"

#include "OmbreloAudioBridge/CapturedAudioCopy.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <algorithm>
#include <mutex>

namespace ombrelo {

BoundedAudioCaptureTap::BoundedAudioCaptureTap(const AudioStreamFormat& format, const QString& queueLabel)
    : m_format(format),
      m_maximumPendingFrameCount(std::max<int64_t>(static_cast<int64_t>(format.sampleRate * 0.1), 1)) {
    m_pool.reserve(poolSize);
    m_availableBuffers.reserve(poolSize);
    for (int i = 0; i < poolSize; ++i) {
        auto buffer = PCMBuffer::make(format, maximumFramesPerDelivery);
        if (!buffer) throw AudioPassThroughError::invalidAudioFormat();
        m_pool.push_back(SendablePCMBuffer{std::move(buffer)});
        m_availableBuffers.push_back(i);
    }
    m_worker = std::make_unique<RealtimeWorker<Delivery, 16>>(queueLabel, [this](const Delivery& d) { deliver(d); });
}

BoundedAudioCaptureTap::~BoundedAudioCaptureTap() { close(); }

void BoundedAudioCaptureTap::close() {
    invalidate();
    m_worker->stop(); // queued deliveries return to the pool without a handler call
}

void BoundedAudioCaptureTap::setHandler(Handler handler) {
    auto next = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_stateLock);
    ++m_generation;
    m_handler.swap(next);
    // The old handler is released after the lock, when `next` goes out of scope.
}

void BoundedAudioCaptureTap::invalidate() {
    std::shared_ptr<const Handler> old;
    std::lock_guard guard(m_stateLock);
    old.swap(m_handler);
    ++m_generation;
    m_isValid = false;
}

int64_t BoundedAudioCaptureTap::pendingFrameCount() const {
    std::lock_guard guard(m_stateLock);
    return m_pendingFrameCount;
}

uint64_t BoundedAudioCaptureTap::dropCount() const { return m_dropCount.load(std::memory_order_relaxed); }

void BoundedAudioCaptureTap::offer(const AudioBufferList& list) noexcept {
    if (list.numberBuffers == 0 || !list.buffers) return;
    const int64_t bytesPerFrame = m_format.bytesPerFrame();
    if (bytesPerFrame == 0 || bytesPerFrame > list.buffers[0].dataByteSize) return;
    const int64_t frames = list.buffers[0].dataByteSize / bytesPerFrame;

    Delivery delivery{};
    {
        RealtimeTryLock guard(m_stateLock);
        if (!guard) {
            m_dropCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (!acquireBuffer(frames, delivery)) return;
    }
    // A failed copy goes back through the worker too: this thread never waits for the lock.
    delivery.copyFailed = !copyCapturedAudio(list, *m_pool[static_cast<size_t>(delivery.bufferIndex)].value, frames);
    m_worker->post(delivery);
}

bool BoundedAudioCaptureTap::acquireBuffer(int64_t frameCount, Delivery& delivery) noexcept {
    if (!m_isValid || !m_handler) return false; // no handler: no copy, no drop
    if (frameCount > static_cast<int64_t>(maximumFramesPerDelivery) || m_pendingBufferCount >= poolSize) {
        m_dropCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (m_pendingBufferCount > 0 && m_pendingFrameCount + frameCount > m_maximumPendingFrameCount) {
        m_dropCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (m_availableBuffers.empty()) {
        m_dropCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const int32_t index = m_availableBuffers.back();
    m_availableBuffers.pop_back();
    ++m_pendingBufferCount;
    m_pendingFrameCount += frameCount;
    m_pool[static_cast<size_t>(index)].value->setFrameLength(static_cast<uint32_t>(frameCount));
    delivery = Delivery{index, frameCount, m_generation, false};
    return true;
}

void BoundedAudioCaptureTap::deliver(const Delivery& delivery) {
    std::shared_ptr<const Handler> handler;
    if (!delivery.copyFailed) {
        std::lock_guard guard(m_stateLock);
        if (m_isValid && delivery.generation == m_generation) handler = m_handler;
    }
    if (handler) (*handler)(*m_pool[static_cast<size_t>(delivery.bufferIndex)].value);
    std::lock_guard guard(m_stateLock);
    release(delivery, delivery.copyFailed);
    // `handler` may be the last reference to a replaced handler; it is released after the lock.
}

void BoundedAudioCaptureTap::release(const Delivery& delivery, bool countsAsDrop) noexcept {
    if (countsAsDrop) m_dropCount.fetch_add(1, std::memory_order_relaxed);
    m_pool[static_cast<size_t>(delivery.bufferIndex)].value->setFrameLength(0);
    m_availableBuffers.push_back(delivery.bufferIndex);
    m_pendingBufferCount = std::max<int64_t>(m_pendingBufferCount - 1, 0);
    m_pendingFrameCount = std::max<int64_t>(m_pendingFrameCount - delivery.frameCount, 0);
}

} // namespace ombrelo
