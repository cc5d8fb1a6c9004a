/*
 * Assembles the set of four virtual devices and builds the errors for audio that cannot be routed
 * to or from them. Each error factory fills the fields its case uses and sets the others to 0, so
 * that comparing two errors field by field stays meaningful.
 */
#include "OmbreloAudioSupport/AudioDeviceInfo.h"

#include "OmbreloAudioSupport/AudioPassThroughError.h"

namespace ombrelo {

VirtualAudioRouteSet VirtualAudioRouteSet::separated(AudioDeviceInfo microphone, AudioDeviceInfo speaker,
                                                     AudioDeviceInfo microphoneOutput, AudioDeviceInfo speakerInput) {
    // The default constructor is private, so callers cannot make a set of their own with devices
    // left unassigned.
    VirtualAudioRouteSet set;
    set.m_microphone = std::move(microphone);
    set.m_speaker = std::move(speaker);
    set.m_microphoneOutput = std::move(microphoneOutput);
    set.m_speakerInput = std::move(speakerInput);
    return set;
}

QString VirtualAudioRouteSet::userFacingName() const { return m_microphone.name + QStringLiteral(" + ") + m_speaker.name; }

// Error codes follow the order of the enum, starting at 1: failedToRouteInput is 1 and
// outputRouteMismatch is 4. Inserting a case in between shifts the codes after it.
AudioDeviceRoutingError::AudioDeviceRoutingError(AudioDeviceRoutingErrorCase kase, QString message, AudioStatus status,
                                                 AudioDeviceID expected, AudioDeviceID actual)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase) + 1, std::move(message)), m_status(status), m_expected(expected),
      m_actual(actual) {}

std::optional<std::pair<QString, qint64>> AudioDeviceRoutingError::appErrorIdentity() const {
    // The status of a mismatch is a filler 0, not something the audio system returned, so it must
    // not be reported as an identity.
    if (kind() == AudioDeviceRoutingErrorCase::outputRouteMismatch) return std::nullopt;
    return std::make_pair(QString::fromUtf8(kAudioStatusErrorDomain), static_cast<qint64>(m_status));
}

AudioDeviceRoutingError AudioDeviceRoutingError::failedToRouteInput(AudioStatus status) {
    return {AudioDeviceRoutingErrorCase::failedToRouteInput,
            QStringLiteral("Unable to capture audio from the virtual speaker. Audio system status: %1.").arg(status), status, 0, 0};
}

AudioDeviceRoutingError AudioDeviceRoutingError::failedToRouteOutput(AudioStatus status) {
    return {AudioDeviceRoutingErrorCase::failedToRouteOutput,
            QStringLiteral("Unable to send audio directly to the virtual microphone. Audio system status: %1.").arg(status), status, 0, 0};
}

AudioDeviceRoutingError AudioDeviceRoutingError::failedToReadOutputRoute(AudioStatus status) {
    return {AudioDeviceRoutingErrorCase::failedToReadOutputRoute,
            QStringLiteral("Unable to verify the current audio output route. Audio system status: %1.").arg(status), status, 0, 0};
}

// The text names the actual device first, the reverse of the parameters: expected 7 and actual 3
// read as device 3 instead of the requested virtual device 7.
AudioDeviceRoutingError AudioDeviceRoutingError::outputRouteMismatch(AudioDeviceID expected, AudioDeviceID actual) {
    return {AudioDeviceRoutingErrorCase::outputRouteMismatch,
            QStringLiteral("Refusing to play speech because the audio system routed output to device %1 instead of the requested virtual device %2.")
                .arg(actual)
                .arg(expected),
            0, expected, actual};
}

} // namespace ombrelo
