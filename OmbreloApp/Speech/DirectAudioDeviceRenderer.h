#pragma once

#include "OmbreloAudioBridge/RealtimeMutex.h"
#include "OmbreloAudioSupport/AudioHardware.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// Writes an utterance's interleaved float samples straight into an output device (the virtual
// microphone's feed) with one device callback, silence whenever there is nothing to play, and
// reports once per final submission that its last sample was rendered. The utterance may arrive
// in pieces (append()) while the first ones play. The callback zero-fills, copies whole frames and
// advances an offset under a short lock; it never allocates. The samples live in one store kept
// from one utterance to the next; pieces are copied in outside the lock, behind what the
// callback reads, and a store that grows is swapped in under the lock and freed after it.
class DirectAudioDeviceRenderer {
public:
    struct OutputFormat {
        double sampleRate = 0;
        int channelCount = 0;
        bool isInterleaved = true;
        friend bool operator==(const OutputFormat&, const OutputFormat&) = default;
    };

    struct Progress {
        std::int64_t renderedFrames = 0;
        std::int64_t totalFrames = 0;
        bool isDrained = false;
    };

    explicit DirectAudioDeviceRenderer(std::shared_ptr<AudioHardware> hardware);
    ~DirectAudioDeviceRenderer();

    DirectAudioDeviceRenderer(const DirectAudioDeviceRenderer&) = delete;
    DirectAudioDeviceRenderer& operator=(const DirectAudioDeviceRenderer&) = delete;

    // Set once, right after construction. Runs after the lock is given up: on the device's IO
    // thread, or on the caller's thread from markFinalBufferReceived().
    std::function<void(int generation)> onDrained;

    // The format speech must be converted to (32-bit float, non-interleaved, the device's rate and
    // channels). Ensures a started callback for exactly this device and format; throws SpeechOutputError.
    AudioStreamFormat configureOutputDevice(AudioDeviceID device);
    // Replaces what is to be rendered and reads it from its start. An empty array changes nothing.
    void submit(std::vector<float> samples);
    // Adds samples after those submitted so far; they play on without a gap. From one thread at
    // a time (the owner's).
    void append(const float* samples, std::size_t count);
    void markFinalBufferReceived(int generation);
    Progress progress(int generation) const;
    void releaseDrainedSamples(int generation);
    void resetSpeech();
    void stop();

    // The IO cycle.
    void render(AudioBufferList& buffers) noexcept;

    static AudioStreamFormat outputStreamDescription(const AudioHardware& hardware, AudioDeviceID device);
    static OutputFormat outputFormat(const AudioStreamFormat& description);
    static void zero(AudioBufferList& buffers) noexcept;

    // A store kept between utterances holds at most this many samples.
    static constexpr std::size_t maximumKeptSamples = std::size_t(1) << 21;

private:
    // Under the lock: whether a drain must now be reported, and for which generation.
    std::optional<int> takeDrainLocked() noexcept;
    // Forgets the samples; the store stays for the next utterance unless it grew too large,
    // in which case it is handed back to be freed after the lock is given up. Under the lock.
    std::unique_ptr<float[]> forgetSamplesLocked() noexcept;

    std::shared_ptr<AudioHardware> m_hardware;
    mutable RealtimeMutex m_lock;
    std::optional<AudioDeviceID> m_deviceID;
    std::optional<AudioDeviceCallbackID> m_ioProcID;
    std::optional<OutputFormat> m_outputFormat;
    std::unique_ptr<float[]> m_store; // the samples, then room for more
    std::size_t m_storeCapacity = 0;
    std::size_t m_sampleCount = 0;    // samples submitted so far
    std::size_t m_readOffset = 0;
    bool m_didReceiveFinalBuffer = false;
    bool m_didNotifyDrained = false;
    std::optional<int> m_finalBufferGeneration;
    // Lets a callback still in flight see that the renderer is gone.
    std::shared_ptr<DirectAudioDeviceRenderer*> m_self;
};

} // namespace ombrelo
