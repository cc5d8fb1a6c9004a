#pragma once

#include <QString>
#include <exception>

namespace ombrelo {

// How eagerly recognised speech is committed.
struct SpeechRecognitionCommitPolicy {
    bool waitsForFinalResult = true;
    bool commitsUnconfirmedTranscriptFallback = true;

    static SpeechRecognitionCommitPolicy translatedVoice(bool fastResponsesEnabled) {
        return {!fastResponsesEnabled, true};
    }
    static const SpeechRecognitionCommitPolicy originalAudio;

    double stablePartialCommitDelay() const noexcept { return waitsForFinalResult ? 1.5 : 0.9; }
    bool allowsStablePartialCommit() const noexcept {
        return !(waitsForFinalResult && !commitsUnconfirmedTranscriptFallback);
    }
    bool shouldScheduleStablePartialCommit(const QString& pendingTranscript, const QString& previousPendingTranscript,
                                           bool hasScheduledCommit) const;

    friend bool operator==(const SpeechRecognitionCommitPolicy&, const SpeechRecognitionCommitPolicy&) = default;
};

inline const SpeechRecognitionCommitPolicy SpeechRecognitionCommitPolicy::originalAudio{true, true};

// Which errors of a recognition task are real failures and which only mean nothing was said.
namespace SpeechRecognitionTaskErrorPolicy {
inline const QString noSpeechErrorDomain = QStringLiteral("kAFAssistantErrorDomain");
inline constexpr long long noSpeechErrorCode = 1110;

bool shouldEscalate(const QString& domain, long long code);
// Errors without a domain (not an AppError) always escalate.
bool shouldEscalate(std::exception_ptr error);
} // namespace SpeechRecognitionTaskErrorPolicy

} // namespace ombrelo
