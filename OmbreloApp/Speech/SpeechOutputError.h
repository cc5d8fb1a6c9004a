#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo {

// Codes are the raw values, fixed.
enum class SpeechOutputErrorCase {
    outputDeviceSwitchRollbackFailed = 0,
    audioDeviceOperationFailed = 1,
    audioConversionFailed = 2,
    audioConversionSourceFailed = 3,
    outputUnitUnavailable = 4,
    outputDeviceNotConfigured = 5,
    playbackFormatChanged = 6,
    playbackInterrupted = 7,
    playbackCompletionTimedOut = 8,
    speechAlreadyInProgress = 9,
    unexpectedBuffer = 10,
    unsupportedOutputFormat = 11,
};

// The error of every speech-output component. The message is the description shown to the user;
// privacySafeErrorMessage() is what error reports may carry.
class SpeechOutputError : public TypedAppError<SpeechOutputErrorCase> {
public:
    static constexpr const char* kDomain = "dev.ombrelo.SpeechOutputError";

    // Sources: the failure of the switch, then the failure of the restore.
    static SpeechOutputError outputDeviceSwitchRollbackFailed(std::exception_ptr switchError, std::exception_ptr restoreError);
    static SpeechOutputError audioDeviceOperationFailed(const QString& operation, AudioStatus status);
    static SpeechOutputError audioConversionFailed(const QString& detail);
    static SpeechOutputError audioConversionSourceFailed(std::exception_ptr source);
    static SpeechOutputError outputUnitUnavailable();
    static SpeechOutputError outputDeviceNotConfigured();
    static SpeechOutputError playbackFormatChanged();
    static SpeechOutputError playbackInterrupted();
    static SpeechOutputError playbackCompletionTimedOut();
    static SpeechOutputError speechAlreadyInProgress();
    static SpeechOutputError unexpectedBuffer();
    static SpeechOutputError unsupportedOutputFormat();

    QString errorDescription() const { return message(); }
    const QString& privacySafeErrorMessage() const noexcept { return m_privacySafe; }
    // The audio status domain and status for a device operation; none otherwise.
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const;
    // The captured errors behind this one, in payload order.
    const std::vector<std::exception_ptr>& appErrorSources() const noexcept { return m_sources; }

    const QString& operation() const noexcept { return m_operation; }
    AudioStatus status() const noexcept { return m_status; }

private:
    static SpeechOutputError plain(SpeechOutputErrorCase kase, const QString& text);
    SpeechOutputError(SpeechOutputErrorCase kase, QString description, QString privacySafe,
                      std::vector<std::exception_ptr> sources = {}, QString operation = {}, AudioStatus status = 0);
    QString m_privacySafe;
    std::vector<std::exception_ptr> m_sources;
    QString m_operation;
    AudioStatus m_status = 0;
};

} // namespace ombrelo
