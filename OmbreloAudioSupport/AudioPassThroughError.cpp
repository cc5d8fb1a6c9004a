/*
 * Builds the pass-through errors through three factories. Only audioDeviceOperationFailed carries
 * an operation and a status; the other two leave the operation empty and the status 0, and
 * appErrorIdentity() gives no identity for them.
 */
#include "OmbreloAudioSupport/AudioPassThroughError.h"

namespace ombrelo {

AudioPassThroughError::AudioPassThroughError(AudioPassThroughErrorCase kase, QString message, QString operation, AudioStatus status)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase) + 1, std::move(message)), m_operation(std::move(operation)),
      m_status(status) {}

AudioPassThroughError AudioPassThroughError::audioDeviceOperationFailed(const QString& operation, AudioStatus status) {
    // The operation completes the sentence after "Unable to", so it has to be a verb phrase:
    // "start the input" with status 5 gives "Unable to start the input. Audio system status: 5."
    return {AudioPassThroughErrorCase::audioDeviceOperationFailed,
            QStringLiteral("Unable to %1. Audio system status: %2.").arg(operation).arg(status), operation, status};
}

AudioPassThroughError AudioPassThroughError::invalidAudioFormat() {
    return {AudioPassThroughErrorCase::invalidAudioFormat,
            QStringLiteral("Unable to prepare an audio buffer for original-audio pass-through."), {}, 0};
}

AudioPassThroughError AudioPassThroughError::audioConverterUnavailable() {
    return {AudioPassThroughErrorCase::audioConverterUnavailable,
            QStringLiteral("Unable to convert audio between the selected physical and virtual devices."), {}, 0};
}

std::optional<std::pair<QString, qint64>> AudioPassThroughError::appErrorIdentity() const {
    if (kind() != AudioPassThroughErrorCase::audioDeviceOperationFailed) return std::nullopt;
    return std::make_pair(QString::fromUtf8(kAudioStatusErrorDomain), qint64(m_status));
}

} // namespace ombrelo
