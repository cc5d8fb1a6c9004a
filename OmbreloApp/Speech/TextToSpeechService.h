#pragma once

#include "OmbreloApp/Speech/AudioDeviceOutputPlayer.h"
#include "OmbreloApp/Speech/DirectAudioDeviceOutputPlayer.h"
#include "OmbreloCore/Model/AppLanguage.h"

#include <functional>

namespace ombrelo {

// The one entry through which the application speaks a translated phrase: on a physical output
// device (local player) or into the virtual microphone (virtual-microphone player). A phrase whose
// synthesis produced no audio is tried once more after a short pause. Main thread only.
class TextToSpeechService {
public:
    struct OutputRoute {
        enum class Kind { localDevice, virtualMicrophone };
        Kind kind = Kind::localDevice;
        AudioDeviceInfo device;
        static OutputRoute localDevice(AudioDeviceInfo device) { return {Kind::localDevice, std::move(device)}; }
        static OutputRoute virtualMicrophone(AudioDeviceInfo device) { return {Kind::virtualMicrophone, std::move(device)}; }
    };

    using VoiceLookup = std::function<std::optional<SpeechSynthesisVoice>(const AppLanguage&)>;

    static constexpr std::chrono::milliseconds noAudioRetryPause{120};

    // Without a voice lookup the process's language provider chooses voices.
    TextToSpeechService(std::shared_ptr<OutputEngine> outputEngine, std::shared_ptr<AudioHardware> hardware,
                             std::shared_ptr<SpeechSynthesisEngine> synthesis, std::shared_ptr<Clock> clock = Clock::system(),
                             VoiceLookup voiceLookup = {});

    // Returns when played or when the player was stopped; throws what the player throws (after the
    // one retry), or CancellationError when `token` is cancelled during the retry pause.
    QCoro::Task<> speak(QString text, AppLanguage language, OutputRoute route, QUuid traceID,
                        CancellationToken token = CancellationToken::none());
    // Opens the virtual microphone's stream before the first phrase of a session needs it (a
    // session start calls it with the feed device). Throws SpeechOutputError.
    void prepareVirtualMicrophoneOutput(const AudioDeviceInfo& device);
    void stop(const QString& reason);
    void stopVirtualMicrophoneOutput(const QString& reason);
    void routeLocalOutputDevice(AudioDeviceID device, const QString& reason);

    AudioDeviceOutputPlayer& localOutputPlayer() noexcept { return *m_localOutputPlayer; }
    DirectAudioDeviceOutputPlayer& virtualOutputPlayer() noexcept { return *m_virtualOutputPlayer; }

private:
    std::shared_ptr<SpeechSynthesisEngine> m_synthesis;
    std::shared_ptr<Clock> m_clock;
    VoiceLookup m_voiceLookup;
    std::unique_ptr<AudioDeviceOutputPlayer> m_localOutputPlayer;
    std::unique_ptr<DirectAudioDeviceOutputPlayer> m_virtualOutputPlayer;
};

} // namespace ombrelo
