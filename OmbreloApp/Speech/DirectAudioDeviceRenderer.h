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
// reports once per final submission that its last sample was rendered. The callback zero-fills,
// copies whole frames and advances an offset under a short lock; it never allocates, and arrays
// that are replaced are freed after the lock is given up.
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
    AudioStreamFormat configureOutputDevice(AudioObjectID device);
    void submit(std::vector<float> samples);
    void markFinalBufferReceived(int generation);
    Progress progress(int generation) const;
    void releaseDrainedSamples(int generation);
    void resetSpeech();
    void stop();

    // The IO cycle.
    void render(AudioBufferList& buffers) noexcept;

    static AudioStreamFormat outputStreamDescription(const AudioHardware& hardware, AudioObjectID device);
    static OutputFormat outputFormat(const AudioStreamFormat& description);
    static void zero(AudioBufferList& buffers) noexcept;

private:
    // Under the lock: whether a drain must now be reported, and for which generation.
    std::optional<int> takeDrainLocked() noexcept;

    std::shared_ptr<AudioHardware> m_hardware;
    mutable RealtimeMutex m_lock;
    std::optional<AudioObjectID> m_deviceID;
    std::optional<AudioIOProcID> m_ioProcID;
    std::optional<OutputFormat> m_outputFormat;
    std::vector<float> m_samples;
    std::size_t m_readOffset = 0;
    bool m_didReceiveFinalBuffer = false;
    bool m_didNotifyDrained = false;
    std::optional<int> m_finalBufferGeneration;
    // Lets a callback still in flight see that the renderer is gone.
    std::shared_ptr<DirectAudioDeviceRenderer*> m_self;
};

} // namespace ombrelo
