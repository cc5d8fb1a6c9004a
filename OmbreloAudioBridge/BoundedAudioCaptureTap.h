#pragma once

#include "OmbreloAudioBridge/AudioCaptureQueue.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ombrelo {

// Hands a route's input cycles to a speech-capture handler on a thread of its own, without ever
// making the device callback wait and without growing memory. Recognition that falls behind on
// a busy machine hears everything late rather than lose some: cycles wait in a ring of
// `capacitySeconds` of audio, allocated once (its pages touched only as audio comes), and only
// audio beyond that is dropped and counted. The handler gets blocks of up to 8192 frames, in the
// order of the cycles.
class BoundedAudioCaptureTap {
public:
    // The buffer belongs to the tap and is valid only during the call.
    using Handler = std::function<void(const PCMBuffer&)>;

    static constexpr double capacitySeconds = 10;
    static constexpr uint32_t maximumFramesPerDelivery = AudioCaptureQueue::maximumFramesPerDelivery;

    // Throws AudioPassThroughError (invalid audio format) for an unusable format.
    BoundedAudioCaptureTap(const AudioStreamFormat& format, const QString& queueLabel);
    ~BoundedAudioCaptureTap();

    BoundedAudioCaptureTap(const BoundedAudioCaptureTap&) = delete;
    BoundedAudioCaptureTap& operator=(const BoundedAudioCaptureTap&) = delete;

    // From the input callback: copies the cycle into the ring for the handler; without a
    // handler nothing is copied. Never blocks, locks or allocates.
    void offer(const AudioBufferList& list) noexcept;
    // Replaces the handler (or removes it with an empty one); audio offered for the old one is
    // not delivered to the new one.
    void setHandler(Handler handler);
    // No further delivery reaches any handler; later offers are ignored.
    void invalidate();
    // Invalidates and ends the delivery thread. For an owner that cannot be sure the device
    // callback has let go of the tap (a vanished device keeps its callback). Never on the
    // delivery thread itself.
    void close();
    bool isDeliveryThread() const noexcept { return m_queue->isDeliveryThread(); }

    const AudioStreamFormat& format() const noexcept { return m_queue->format(); }
    int64_t maximumPendingFrameCount() const noexcept { return m_queue->capacityFrames(); }
    // Frames offered and not yet through the handler.
    int64_t pendingFrameCount() const noexcept { return m_queue->pendingFrameCount(); }
    // Cycles that found the ring full.
    uint64_t dropCount() const noexcept { return m_queue->dropCount(); }
    const QString& queueLabel() const noexcept { return m_label; }

private:
    const QString m_label;
    std::unique_ptr<AudioCaptureQueue> m_queue;
    std::mutex m_handlerMutex; // setHandler and invalidate, on the owner's threads
    std::atomic<bool> m_accepting{false};
    bool m_isValid = true; // under m_handlerMutex
};

} // namespace ombrelo
