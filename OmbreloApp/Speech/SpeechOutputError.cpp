/*
 * Builds the speech-output errors, each with two texts: a full description and a privacy-safe one.
 * Where a detail or an underlying error's text goes into the description, the privacy-safe text
 * leaves it out. Cases with fixed wording go through plain(), which uses one text for both.
 * Underlying exceptions are kept as sources, and a device operation also keeps its name and
 * status, which appErrorIdentity() reads back.
 */
#include "OmbreloApp/Speech/SpeechOutputError.h"

#include "OmbreloAudioSupport/AudioPassThroughError.h"

namespace ombrelo {

// The base is initialised before the members, so sources.front() is read before m_sources takes
// the vector over. The first source becomes the base's underlying error, or null when there are
// none, and the enum value doubles as the error code.
SpeechOutputError::SpeechOutputError(SpeechOutputErrorCase kase, QString description, QString privacySafe,
                                     std::vector<std::exception_ptr> sources, QString operation, AudioStatus status)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase), std::move(description),
                    sources.empty() ? nullptr : sources.front()),
      m_privacySafe(std::move(privacySafe)), m_sources(std::move(sources)), m_operation(std::move(operation)), m_status(status) {}

// The text also serves as the privacy-safe message, so it must not contain device names, spoken
// text or other details.
SpeechOutputError SpeechOutputError::plain(SpeechOutputErrorCase kase, const QString& text) { return {kase, text, text}; }

SpeechOutputError SpeechOutputError::outputDeviceSwitchRollbackFailed(std::exception_ptr switchError,
                                                                       std::exception_ptr restoreError) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first error's
    // text stays as it is. The switch failure comes first in the list and so becomes the base's
    // underlying error.
    return {SpeechOutputErrorCase::outputDeviceSwitchRollbackFailed,
            QStringLiteral("The speaker could not be switched (%1), and the previous speaker could not be restored (%2).")
                .arg(describeError(switchError), describeError(restoreError)),
            QStringLiteral("The speaker could not be switched, and the previous speaker could not be restored."),
            {switchError, restoreError}};
}

// The operation completes "Unable to ...", so it has to be a verb phrase: "start playback" with
// status -50 gives "Unable to start playback. Audio system status: -50." It appears in the
// privacy-safe text too.
SpeechOutputError SpeechOutputError::audioDeviceOperationFailed(const QString& operation, AudioStatus status) {
    const QString text = QStringLiteral("Unable to %1. Audio system status: %2.").arg(operation).arg(status);
    return {SpeechOutputErrorCase::audioDeviceOperationFailed, text, text, {}, operation, status};
}

// The detail is a fragment without a final period, since the template adds one. It reaches only
// the description.
SpeechOutputError SpeechOutputError::audioConversionFailed(const QString& detail) {
    return {SpeechOutputErrorCase::audioConversionFailed,
            QStringLiteral("Unable to prepare translated speech for the virtual microphone: %1.").arg(detail),
            QStringLiteral("Unable to prepare translated speech for the virtual microphone.")};
}

// Unlike audioConversionFailed(), this keeps the exception itself, so callers can still examine it
// through appErrorSources().
SpeechOutputError SpeechOutputError::audioConversionSourceFailed(std::exception_ptr source) {
    return {SpeechOutputErrorCase::audioConversionSourceFailed,
            QStringLiteral("Unable to prepare translated speech for the virtual microphone: %1.").arg(describeError(source)),
            QStringLiteral("Unable to prepare translated speech for the virtual microphone."),
            {source}};
}

SpeechOutputError SpeechOutputError::outputUnitUnavailable() {
    return plain(SpeechOutputErrorCase::outputUnitUnavailable, QStringLiteral("The audio output unit is unavailable."));
}
SpeechOutputError SpeechOutputError::outputDeviceNotConfigured() {
    return plain(SpeechOutputErrorCase::outputDeviceNotConfigured,
                 QStringLiteral("The text-to-speech output device was not configured."));
}
SpeechOutputError SpeechOutputError::playbackFormatChanged() {
    return plain(SpeechOutputErrorCase::playbackFormatChanged,
                 QStringLiteral("The speaker audio format changed while translated speech was queued."));
}
SpeechOutputError SpeechOutputError::playbackInterrupted() {
    return plain(SpeechOutputErrorCase::playbackInterrupted,
                 QStringLiteral("Translated speech playback was interrupted before it finished."));
}
SpeechOutputError SpeechOutputError::playbackCompletionTimedOut() {
    return plain(SpeechOutputErrorCase::playbackCompletionTimedOut,
                 QStringLiteral("Translated speech playback did not report completion in time."));
}
SpeechOutputError SpeechOutputError::speechAlreadyInProgress() {
    return plain(SpeechOutputErrorCase::speechAlreadyInProgress, QStringLiteral("Text-to-speech is already playing on this output."));
}
// SpeechBufferCollector::take() reports this for a buffer that has no PCM data.
SpeechOutputError SpeechOutputError::unexpectedBuffer() {
    return plain(SpeechOutputErrorCase::unexpectedBuffer, QStringLiteral("Text-to-speech returned an unsupported audio buffer."));
}
SpeechOutputError SpeechOutputError::unsupportedOutputFormat() {
    return plain(SpeechOutputErrorCase::unsupportedOutputFormat,
                 QStringLiteral("The selected virtual microphone output has an unsupported audio format."));
}

std::optional<std::pair<QString, qint64>> SpeechOutputError::appErrorIdentity() const {
    // In the other cases m_status is just its default 0, which must not pass for a real audio
    // status.
    if (kind() != SpeechOutputErrorCase::audioDeviceOperationFailed) return std::nullopt;
    return std::make_pair(QString::fromUtf8(kAudioStatusErrorDomain), qint64(m_status));
}

} // namespace ombrelo
