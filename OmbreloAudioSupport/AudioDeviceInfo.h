#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QString>
#include <optional>

namespace ombrelo {

// One device of the audio hardware. Remembered across runs by `uid`, never by `id`.
struct AudioDeviceInfo {
    AudioDeviceID id = kUnknownAudioDevice;
    QString name;
    std::optional<QString> uid;

    friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// The four devices of the virtual audio driver. Its only form is `separated`.
class VirtualAudioRouteSet {
public:
    static VirtualAudioRouteSet separated(AudioDeviceInfo microphone, AudioDeviceInfo speaker, AudioDeviceInfo microphoneOutput,
                                          AudioDeviceInfo speakerInput);

    // The devices the calling application selects.
    const AudioDeviceInfo& chatMicrophoneDevice() const noexcept { return m_microphone; }
    const AudioDeviceInfo& chatSpeakerDevice() const noexcept { return m_speaker; }
    // The hidden devices this system writes into (Mic Feed) and captures from (Speaker Tap).
    const AudioDeviceInfo& microphoneDevice() const noexcept { return m_microphoneOutput; }
    const AudioDeviceInfo& speakerDevice() const noexcept { return m_speakerInput; }
    QString userFacingName() const;

    friend bool operator==(const VirtualAudioRouteSet&, const VirtualAudioRouteSet&) = default;

private:
    VirtualAudioRouteSet() = default;
    AudioDeviceInfo m_microphone;
    AudioDeviceInfo m_speaker;
    AudioDeviceInfo m_microphoneOutput;
    AudioDeviceInfo m_speakerInput;
};

enum class AudioDeviceRoutingErrorCase { failedToRouteInput, failedToRouteOutput, failedToReadOutputRoute, outputRouteMismatch };

// A failure to route audio to or from a virtual device. Reports carry the audio status as its
// identity (none for a mismatched route) and the description as its message.
class AudioDeviceRoutingError : public TypedAppError<AudioDeviceRoutingErrorCase>,
                                public AppErrorIdentityProviding,
                                public PrivacySafeErrorMessageProviding {
public:
    static AudioDeviceRoutingError failedToRouteInput(AudioStatus status);
    static AudioDeviceRoutingError failedToRouteOutput(AudioStatus status);
    static AudioDeviceRoutingError failedToReadOutputRoute(AudioStatus status);
    static AudioDeviceRoutingError outputRouteMismatch(AudioDeviceID expected, AudioDeviceID actual);

    static constexpr const char* kDomain = "dev.ombrelo.audio-device-routing";

    QString errorDescription() const { return message(); }
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const override;
    QString privacySafeErrorMessage() const override { return message(); }
    AudioStatus status() const noexcept { return m_status; }       // the three status cases
    AudioDeviceID expected() const noexcept { return m_expected; } // outputRouteMismatch
    AudioDeviceID actual() const noexcept { return m_actual; }

    friend bool operator==(const AudioDeviceRoutingError& a, const AudioDeviceRoutingError& b) {
        return a.kind() == b.kind() && a.m_status == b.m_status && a.m_expected == b.m_expected && a.m_actual == b.m_actual;
    }

private:
    AudioDeviceRoutingError(AudioDeviceRoutingErrorCase kase, QString message, AudioStatus status, AudioDeviceID expected,
                            AudioDeviceID actual);
    AudioStatus m_status = 0;
    AudioDeviceID m_expected = 0;
    AudioDeviceID m_actual = 0;
};

} // namespace ombrelo
