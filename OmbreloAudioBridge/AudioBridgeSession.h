#pragma once

#include "OmbreloAudioBridge/AudioBufferQueue.h"
#include "OmbreloAudioBridge/AudioRateTrim.h"
#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ombrelo {

struct AudioBridgeDiagnosticSnapshot {
    uint64_t inputCallbackCount = 0;
    uint64_t outputCallbackCount = 0;
    uint64_t conversionDropCount = 0;
    uint64_t copyFailureCount = 0;
    uint64_t conversionFailureCount = 0;
    int64_t pendingConversionCount = 0; // conversions run on the input callback: none is ever pending
    uint64_t captureDropCount = 0;
    int64_t pendingCaptureFrameCount = 0;
    int64_t queuedFrameCount = 0;
    int64_t highWaterFrameCount = 0;
    uint64_t overflowByteCount = 0;
    uint64_t underflowByteCount = 0;
};

// The state one running route shares between its two device callbacks: the output ring, the
// converter (when the formats differ), the capture tap and counters. Made anew for every start
// of a route.
//
// A cycle is converted on the input callback itself, and played a few per mille faster or
// slower while the ring holds more or less than it needs (AudioBufferQueue::inputSpeed). The sound server hands input in blocks of
// any size, often a millisecond or two, and a conversion thread of its own would be one more
// thread a busy machine can keep from running: a handful of pending blocks is only a few
// milliseconds there, and a late conversion thread dropped input. Converting a small block
// takes microseconds, far less than waking another thread.
class AudioBridgeSession {
public:
    using ConverterFactory =
        std::function<std::unique_ptr<AudioConverter>(const AudioStreamFormat& input, const AudioStreamFormat& output)>;

    // A longer input cycle is converted in blocks of this many frames.
    static constexpr uint32_t maximumConversionFrames = 4096;
    // What the ring keeps beyond the next output cycle once it has settled (more, up to the
    // maximum, after input came late), and how far above that it may drift before the surplus
    // is dropped.
    static constexpr double standingMarginSeconds = 0.003;
    static constexpr double standingMaximumMarginSeconds = 0.04;
    static constexpr double standingSlackSeconds = 0.002;
    // What the speed would need eight seconds for: more than that, after a stall, is cut instead.
    static constexpr double backlogCutSeconds = 8 * AudioBufferQueue::maximumSpeedDeviation;

    // Throws AudioPassThroughError: converter unavailable, or invalid audio format.
    AudioBridgeSession(const AudioStreamFormat& inputFormat, const AudioStreamFormat& outputFormat, const QString& queueLabel,
                       bool diagnosticsEnabled = PlaybackDiagnostics::isDebugLoggingEnabled(),
                       ConverterFactory makeConverter = {});
    ~AudioBridgeSession();

    AudioBridgeSession(const AudioBridgeSession&) = delete;
    AudioBridgeSession& operator=(const AudioBridgeSession&) = delete;

    // Input callback: passes or converts the cycle into the ring, then offers it to the tap.
    void enqueue(const AudioBufferList& list) noexcept;
    void handleInputCycle(const AudioBufferList& list) noexcept {
        enqueue(list);
        m_captureTap->offer(list);
    }
    // Input callback of a route the hardware carries itself: the tap alone hears the cycle.
    void handleCaptureCycle(const AudioBufferList& list) noexcept {
        if (m_diagnosticsEnabled) m_inputCallbackCount.fetch_add(1, std::memory_order_relaxed);
        m_captureTap->offer(list);
    }
    // Output callback: counts the cycle and renders from the ring.
    void handleOutputCycle(AudioBufferList& list) noexcept;

    const AudioStreamFormat& inputFormat() const noexcept { return m_inputFormat; }
    const AudioStreamFormat& outputFormat() const noexcept { return m_outputFormat; }
    bool requiresConversion() const noexcept { return m_requiresConversion; }
    bool diagnosticsEnabled() const noexcept { return m_diagnosticsEnabled; }
    BoundedAudioCaptureTap& captureTap() noexcept { return *m_captureTap; }
    AudioBufferQueue& outputBufferQueue() noexcept { return *m_outputBufferQueue; }
    int64_t ringFrameCapacity() const noexcept { return m_ringFrames; }

    AudioBridgeDiagnosticSnapshot diagnosticSnapshot() const;

    static bool sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) noexcept;

private:
    std::optional<int64_t> inputFrameCount(const AudioBufferList& list) const noexcept;
    void convertAndEnqueue(const AudioBufferList& list, int64_t frameCount) noexcept;
    void convertBlock() noexcept;
    void trimAndAppend(const AudioBufferList& list, int64_t frameCount) noexcept;

    const AudioStreamFormat m_inputFormat;
    const AudioStreamFormat m_outputFormat;
    std::unique_ptr<AudioConverter> m_converter; // used only on the input callback
    std::unique_ptr<AudioBufferQueue> m_outputBufferQueue;
    std::unique_ptr<BoundedAudioCaptureTap> m_captureTap;
    const bool m_diagnosticsEnabled;
    const bool m_requiresConversion;
    int64_t m_ringFrames = 0;

    // Made once, used only on the input callback: one block of input and what it becomes.
    std::unique_ptr<PCMBuffer> m_conversionInput;
    std::unique_ptr<PCMBuffer> m_conversionOutput;
    // Used only on the input callback: plays the input at the ring's asked-for speed.
    std::unique_ptr<AudioRateTrim> m_rateTrim;

    // Counters of the diagnostic snapshot; atomics so that callbacks never wait for them.
    std::atomic<uint64_t> m_inputCallbackCount{0};
    std::atomic<uint64_t> m_outputCallbackCount{0};
    std::atomic<uint64_t> m_conversionDropCount{0};
    std::atomic<uint64_t> m_copyFailureCount{0};
    std::atomic<uint64_t> m_conversionFailureCount{0};
};

} // namespace ombrelo
