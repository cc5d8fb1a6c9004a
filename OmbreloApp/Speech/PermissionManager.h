#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace ombrelo {

enum class SpeechRecognizerAuthorizationStatus { notDetermined, denied, restricted, authorized };
QString toWord(SpeechRecognizerAuthorizationStatus status);

enum class PermissionErrorCase { speechDenied, microphoneDenied };

class PermissionError : public TypedAppError<PermissionErrorCase> {
public:
    static inline const QString errorDomain = QStringLiteral("dev.ombrelo.permission");

    static PermissionError speechDenied(SpeechRecognizerAuthorizationStatus status);
    static PermissionError microphoneDenied();

    std::optional<SpeechRecognizerAuthorizationStatus> status() const noexcept { return m_status; }
    std::pair<QString, int> appErrorIdentity() const { return {domain(), code()}; }
    const QString& privacySafeErrorMessage() const noexcept { return message(); }

private:
    PermissionError(PermissionErrorCase kase, int code, QString message,
                    std::optional<SpeechRecognizerAuthorizationStatus> status);
    std::optional<SpeechRecognizerAuthorizationStatus> m_status;
};

// Consent for the microphone and for speech recognition before a conversation starts. This
// desktop asks no consent for either: speech recognition runs on the machine and is always
// allowed, and the microphone is allowed when a capture device exists.
namespace PermissionManager {
// Throws PermissionError; a missing microphone wins over a refused recogniser.
QCoro::Task<> requestRequiredPermissions(std::shared_ptr<AudioHardware> hardware);
} // namespace PermissionManager

} // namespace ombrelo
