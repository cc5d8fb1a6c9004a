#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace ombrelo {

// Hands a device's input cycles to a handler on a thread of its own, in order, without losing any
// while the handler falls behind: cycles are copied into a ring that holds `capacitySeconds` of
// audio, allocated once, and the handler takes them in blocks of up to 8192 frames. Only audio
// beyond that capacity is dropped (and counted). For work that must hear everything late rather
// than lose some, such as recognition on a busy machine (a route's BoundedAudioCaptureTap is one).
class AudioCaptureQueue {
public:
    // The buffer belongs to the queue and is valid only during the call.
    using Handler = std::function<void(const PCMBuffer&)>;
    static constexpr std::uint32_t maximumFramesPerDelivery = 8192;

    // Throws AudioPassThroughError (invalid audio format) for an unusable format.
    AudioCaptureQueue(const AudioStreamFormat& format, double capacitySeconds);
    ~AudioCaptureQueue();

    AudioCaptureQueue(const AudioCaptureQueue&) = delete;
    AudioCaptureQueue& operator=(const AudioCaptureQueue&) = delete;

    // From the input callback (one at a time): copies the cycle into the ring and wakes the thread.
    // Never blocks, locks or allocates.
    void offer(const AudioBufferList& list) noexcept;
    // What a new handler gets of the audio offered before it was set.
    enum class EarlierAudio { kept, skipped };
    // Audio offered before a handler is set is kept for it, unless it is to be skipped (what
    // waited for the handler it replaces).
    void setHandler(Handler handler, EarlierAudio earlier = EarlierAudio::kept);
    // No further delivery reaches any handler; later offers are ignored.
    void invalidate();
    // Invalidates and ends the thread. Never on the delivery thread itself.
    void close();
    bool isDeliveryThread() const noexcept { return std::this_thread::get_id() == m_thread.get_id(); }

    const AudioStreamFormat& format() const noexcept { return m_format; }
    std::int64_t capacityFrames() const noexcept { return m_capacityFrames; }
    // Frames offered and not yet through the handler (the block it is handling included).
    std::int64_t pendingFrameCount() const noexcept;
    // Frames through the handler so far.
    std::uint64_t handledFrameCount() const noexcept { return m_handled.load(std::memory_order_acquire); }
    std::uint64_t dropCount() const noexcept { return m_dropCount.load(std::memory_order_relaxed); }

private:
    void run();

    const AudioStreamFormat m_format;
    const std::uint32_t m_planeCount;
    const std::uint32_t m_bytesPerPlaneFrame;
    const std::int64_t m_capacityFrames;
    std::vector<std::unique_ptr<std::byte[]>> m_planes; // one ring per buffer of the format
    std::unique_ptr<PCMBuffer> m_block;                 // what the handler is given
    std::atomic<std::uint64_t> m_written{0};            // frames
    std::atomic<std::uint64_t> m_read{0};               // frames copied out of the ring
    std::atomic<std::uint64_t> m_handled{0};            // frames through the handler
    std::atomic<bool> m_valid{true};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_dropCount{0};
    std::mutex m_handlerMutex; // the delivery thread and setHandler/invalidate only
    std::shared_ptr<const Handler> m_handler;
    std::uint64_t m_skipTo = 0; // under m_handlerMutex: frames before this are not delivered
    sem_t m_wake;
    std::thread m_thread;
};

} // namespace ombrelo
