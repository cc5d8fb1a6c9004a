#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ombrelo {

enum class SpeechServiceErrorCase { audioDeviceOperationFailed, recognizerUnavailable, invalidInputFormat, startCancelled };

// The error of starting recognition.
class SpeechServiceError : public TypedAppError<SpeechServiceErrorCase> {
public:
    // The domain of audio hardware status codes in error reports.
    static inline const QString audioStatusDomain = QStringLiteral("dev.ombrelo.audio-status");

    static SpeechServiceError audioDeviceOperationFailed(const QString& operation, std::int32_t status);
    static SpeechServiceError recognizerUnavailable(const QString& languageName);
    static SpeechServiceError invalidInputFormat();
    static SpeechServiceError startCancelled();

    // Domain and code for error reports: the audio status for device failures, none otherwise.
    std::optional<std::pair<QString, int>> appErrorIdentity() const;
    const QString& privacySafeErrorMessage() const noexcept { return message(); }

private:
    using TypedAppError::TypedAppError;
};

} // namespace ombrelo
