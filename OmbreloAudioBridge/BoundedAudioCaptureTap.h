#pragma once

#include "OmbreloAudioBridge/RealtimeMutex.h"
#include "OmbreloAudioBridge/RealtimeWorker.h"
#include "OmbreloAudioBridge/SendablePCMBuffer.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ombrelo {

// Hands copies of a route's input cycles to a speech-capture handler on a thread of its own,
// without ever making the device callback wait and without growing memory: cycles go into a
// fixed pool of buffers, and when the handler falls behind cycles are dropped and counted.
class BoundedAudioCaptureTap {
public:
    // The buffer belongs to the tap and is valid only during the call.
    using Handler = std::function<void(const PCMBuffer&)>;

    static constexpr int poolSize = 10;
    static constexpr uint32_t maximumFramesPerDelivery = 8192;

    // Throws AudioPassThroughError (invalid audio format) when a pool buffer cannot be made.
    BoundedAudioCaptureTap(const AudioStreamFormat& format, const QString& queueLabel);
    ~BoundedAudioCaptureTap();

    BoundedAudioCaptureTap(const BoundedAudioCaptureTap&) = delete;
    BoundedAudioCaptureTap& operator=(const BoundedAudioCaptureTap&) = delete;

    // From the input callback: copies the cycle into a free pool buffer and schedules it.
    void offer(const AudioBufferList& list) noexcept;
    // Replaces the handler (or removes it with an empty one); deliveries made for the old one are not delivered.
    void setHandler(Handler handler);
    // No further delivery reaches any handler.
    void invalidate();
    // Invalidates and ends the delivery thread; later offers are ignored. For an owner that cannot
    // be sure the device callback has let go of the tap (a vanished device keeps its callback).
    // Never on the delivery thread itself.
    void close();
    bool isDeliveryThread() const noexcept { return m_worker->isCurrent(); }

    const AudioStreamFormat& format() const noexcept { return m_format; }
    int64_t maximumPendingFrameCount() const noexcept { return m_maximumPendingFrameCount; }
    int64_t pendingFrameCount() const;
    uint64_t dropCount() const;
    const QString& queueLabel() const noexcept { return m_worker->label(); }

private:
    struct Delivery {
        int32_t bufferIndex;
        int64_t frameCount;
        int64_t generation;
        bool copyFailed; // only returned to the pool, as a drop
    };

    bool acquireBuffer(int64_t frameCount, Delivery& delivery) noexcept; // under m_stateLock
    void deliver(const Delivery& delivery);
    void release(const Delivery& delivery, bool countsAsDrop) noexcept; // under m_stateLock

    const AudioStreamFormat m_format;
    const int64_t m_maximumPendingFrameCount;
    mutable RealtimeMutex m_stateLock;
    std::vector<SendablePCMBuffer> m_pool;   // every buffer, by index; allocated once
    std::vector<int32_t> m_availableBuffers; // indexes of free buffers; capacity reserved once
    std::shared_ptr<const Handler> m_handler;
    int64_t m_generation = 0;
    bool m_isValid = true;
    int64_t m_pendingBufferCount = 0;
    int64_t m_pendingFrameCount = 0;
    std::atomic<uint64_t> m_dropCount{0}; // also raised when the lock stays busy, without it
    // More slots than pool buffers, so posting never fails while a buffer is out.
    std::unique_ptr<RealtimeWorker<Delivery, 16>> m_worker;
};

} // namespace ombrelo
