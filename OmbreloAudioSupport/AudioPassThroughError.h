#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <optional>
#include <utility>

namespace ombrelo {

// Error domain of hardware status codes in error reports (four-character codes).
inline constexpr char kAudioStatusErrorDomain[] = "dev.ombrelo.audio-status";

enum class AudioPassThroughErrorCase { audioDeviceOperationFailed, invalidAudioFormat, audioConverterUnavailable };

// The one error of a pass-through start. Operation texts are fixed words plus the bridge label.
class AudioPassThroughError : public TypedAppError<AudioPassThroughErrorCase> {
public:
    static AudioPassThroughError audioDeviceOperationFailed(const QString& operation, AudioStatus status);
    static AudioPassThroughError invalidAudioFormat();
    static AudioPassThroughError audioConverterUnavailable();

    static constexpr const char* kDomain = "dev.ombrelo.audio-pass-through";

    const QString& operation() const noexcept { return m_operation; }
    AudioStatus status() const noexcept { return m_status; }

    QString errorDescription() const { return message(); }
    QString privacySafeErrorMessage() const { return message(); }
    // The status domain and the status for a device operation; absent for the other cases.
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const;

private:
    AudioPassThroughError(AudioPassThroughErrorCase kase, QString message, QString operation, AudioStatus status);
    QString m_operation;
    AudioStatus m_status = 0;
};

} // namespace ombrelo
