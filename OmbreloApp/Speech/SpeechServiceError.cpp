#include "OmbreloApp/Speech/SpeechServiceError.h"

namespace ombrelo {

namespace {
const QString speechDomain = QStringLiteral("dev.ombrelo.speech-recognition");
}

SpeechServiceError SpeechServiceError::audioDeviceOperationFailed(const QString& operation, std::int32_t status) {
    return SpeechServiceError(SpeechServiceErrorCase::audioDeviceOperationFailed, audioStatusDomain, status,
                              QStringLiteral("Unable to %1 the audio input. Audio system status: %2.").arg(operation).arg(status));
}

SpeechServiceError SpeechServiceError::recognizerUnavailable(const QString& languageName) {
    return SpeechServiceError(SpeechServiceErrorCase::recognizerUnavailable, speechDomain, 1,
                              QStringLiteral("Speech recognizer is unavailable for %1.").arg(languageName));
}

SpeechServiceError SpeechServiceError::invalidInputFormat() {
    return SpeechServiceError(SpeechServiceErrorCase::invalidInputFormat, speechDomain, 2,
                              QStringLiteral("The selected microphone has no usable audio format."));
}

SpeechServiceError SpeechServiceError::startCancelled() {
    return SpeechServiceError(SpeechServiceErrorCase::startCancelled, speechDomain, 3,
                              QStringLiteral("Audio startup was cancelled because the selected device changed."));
}

std::optional<std::pair<QString, int>> SpeechServiceError::appErrorIdentity() const {
    if (kind() != SpeechServiceErrorCase::audioDeviceOperationFailed) return std::nullopt;
    return std::make_pair(domain(), code());
}

} // namespace ombrelo
