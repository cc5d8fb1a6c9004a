#include "OmbreloApp/Speech/PermissionManager.h"

#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"

namespace ombrelo {

QString toWord(SpeechRecognizerAuthorizationStatus status) {
    switch (status) {
    case SpeechRecognizerAuthorizationStatus::notDetermined: return QStringLiteral("not determined");
    case SpeechRecognizerAuthorizationStatus::denied: return QStringLiteral("denied");
    case SpeechRecognizerAuthorizationStatus::restricted: return QStringLiteral("restricted");
    case SpeechRecognizerAuthorizationStatus::authorized: return QStringLiteral("authorized");
    }
    return QStringLiteral("unknown");
}

PermissionError::PermissionError(PermissionErrorCase kase, int code, QString message,
                                 std::optional<SpeechRecognizerAuthorizationStatus> status)
    : TypedAppError(kase, errorDomain, code, std::move(message)), m_status(status) {}

PermissionError PermissionError::speechDenied(SpeechRecognizerAuthorizationStatus status) {
    return PermissionError(PermissionErrorCase::speechDenied, 1002,
                           QStringLiteral("Speech recognition permission was not granted: %1.").arg(toWord(status)), status);
}

PermissionError PermissionError::microphoneDenied() {
    return PermissionError(PermissionErrorCase::microphoneDenied, 1001, QStringLiteral("Microphone permission was denied."),
                           std::nullopt);
}

namespace PermissionManager {

namespace {

QCoro::Task<bool> requestMicrophoneAccess(std::shared_ptr<AudioHardware> hardware) {
    if (!hardware) co_return false;
    const VirtualAudioDeviceManager manager(hardware);
    co_return !manager.physicalInputAudioDevices(manager.listAudioDevices()).empty();
}

QCoro::Task<SpeechRecognizerAuthorizationStatus> requestSpeechRecognitionAccess() {
    co_return SpeechRecognizerAuthorizationStatus::authorized;
}

} // namespace

QCoro::Task<> requestRequiredPermissions(std::shared_ptr<AudioHardware> hardware) {
    auto microphone = requestMicrophoneAccess(std::move(hardware));
    auto speech = requestSpeechRecognitionAccess();
    const bool microphoneAllowed = co_await std::move(microphone);
    const SpeechRecognizerAuthorizationStatus status = co_await std::move(speech);
    if (!microphoneAllowed) throw PermissionError::microphoneDenied();
    if (status != SpeechRecognizerAuthorizationStatus::authorized) throw PermissionError::speechDenied(status);
}

} // namespace PermissionManager

} // namespace ombrelo
