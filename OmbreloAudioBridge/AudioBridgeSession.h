#pragma once

#include "OmbreloAudioBridge/AudioBufferQueue.h"
#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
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

struct AudioBridgeDiagnosticSnapshot {
    uint64_t inputCallbackCount = 0;
    uint64_t outputCallbackCount = 0;
    uint64_t conversionDropCount = 0;
    uint64_t copyFailureCount = 0;
    uint64_t conversionFailureCount = 0;
    int64_t pendingConversionCount = 0;
    uint64_t captureDropCount = 0;
    int64_t pendingCaptureFrameCount = 0;
    int64_t queuedFrameCount = 0;
    int64_t highWaterFrameCount = 0;
    uint64_t overflowByteCount = 0;
    uint64_t underflowByteCount = 0;
};

// The state one running route shares between its two device callbacks: the output ring, the
// converter with its pool and thread (when the formats differ), the capture tap and counters.
// Made anew for every start of a route.
class AudioBridgeSession {
public:
    using ConverterFactory =
        std::function<std::unique_ptr<AudioConverter>(const AudioStreamFormat& input, const AudioStreamFormat& output)>;

    static constexpr int conversionPoolSize = 4;
    static constexpr uint32_t maximumConversionFrames = 4096;
    // What the ring keeps beyond the next output cycle once it has settled (more, up to the
    // maximum, after input came late), and how far above that it may drift before the surplus
    // is dropped.
    static constexpr double standingMarginSeconds = 0.003;
    static constexpr double standingMaximumMarginSeconds = 0.04;
    static constexpr double standingSlackSeconds = 0.002;

    // Throws AudioPassThroughError: converter unavailable, or invalid audio format.
    AudioBridgeSession(const AudioStreamFormat& inputFormat, const AudioStreamFormat& outputFormat, const QString& queueLabel,
                       bool diagnosticsEnabled = PlaybackDiagnostics::isDebugLoggingEnabled(),
                       ConverterFactory makeConverter = {});
    ~AudioBridgeSession();

    AudioBridgeSession(const AudioBridgeSession&) = delete;
    AudioBridgeSession& operator=(const AudioBridgeSession&) = delete;

    // Input callback: passes or hands the cycle to conversion, then offers it to the tap.
    void enqueue(const AudioBufferList& list) noexcept;
    void handleInputCycle(const AudioBufferList& list) noexcept {
        enqueue(list);
        m_captureTap->offer(list);
    }
    // Output callback: counts the cycle and renders from the ring.
    void handleOutputCycle(AudioBufferList& list) noexcept;

    const AudioStreamFormat& inputFormat() const noexcept { return m_inputFormat; }
    const AudioStreamFormat& outputFormat() const noexcept { return m_outputFormat; }
    bool requiresConversion() const noexcept { return m_requiresConversion; }
    bool diagnosticsEnabled() const noexcept { return m_diagnosticsEnabled; }
    int64_t maximumPendingConversionFrames() const noexcept { return m_maximumPendingConversionFrames; }
    int conversionPoolCount() const noexcept { return static_cast<int>(m_conversionPool.size()); }
    BoundedAudioCaptureTap& captureTap() noexcept { return *m_captureTap; }
    AudioBufferQueue& outputBufferQueue() noexcept { return *m_outputBufferQueue; }
    int64_t ringFrameCapacity() const noexcept { return m_ringFrames; }

    AudioBridgeDiagnosticSnapshot diagnosticSnapshot() const;
    // Waits until every conversion handed out so far has finished (tests and teardown).
    void waitForConversions();

    static bool sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) noexcept;

private:
    std::optional<int64_t> inputFrameCount(const AudioBufferList& list) const noexcept;
    int32_t acquireConversionBuffer(int64_t frameCount) noexcept; // -1 when none
    void releaseConversionBuffer(int32_t index) noexcept;          // under m_pendingLock
    void convertAndEnqueue(int32_t index);
    void runConversionWork(int32_t work);

    const AudioStreamFormat m_inputFormat;
    const AudioStreamFormat m_outputFormat;
    std::unique_ptr<AudioConverter> m_converter; // used only on the conversion thread
    std::unique_ptr<AudioBufferQueue> m_outputBufferQueue;
    std::unique_ptr<BoundedAudioCaptureTap> m_captureTap;
    const bool m_diagnosticsEnabled;
    const int64_t m_maximumPendingConversionFrames;
    const bool m_requiresConversion;
    int64_t m_ringFrames = 0;

    mutable RealtimeMutex m_pendingLock;
    int64_t m_pendingConversionCount = 0;
    int64_t m_pendingConversionFrameCount = 0;
    std::vector<SendablePCMBuffer> m_conversionPool;   // every pool buffer, by index
    std::vector<int32_t> m_availableConversionBuffers; // capacity reserved once
    std::unique_ptr<PCMBuffer> m_conversionOutput;     // reused by every conversion

    // Counters of the diagnostic snapshot; atomics so that callbacks never wait for them.
    std::atomic<uint64_t> m_inputCallbackCount{0};
    std::atomic<uint64_t> m_outputCallbackCount{0};
    std::atomic<uint64_t> m_conversionDropCount{0};
    std::atomic<uint64_t> m_copyFailureCount{0};
    std::atomic<uint64_t> m_conversionFailureCount{0};

    // Work items: a pool index to convert, or -(index + 1) to hand back unconverted. More slots
    // than pool buffers, so posting never fails while a buffer is out.
    std::unique_ptr<RealtimeWorker<int32_t, 8>> m_conversionWorker; // last: stops first
};

} // namespace ombrelo
