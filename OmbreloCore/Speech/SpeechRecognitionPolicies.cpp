/*
 * Decides when a partial transcript deserves a delayed commit and which recognition errors count
 * as failures. Both are pure decisions: the caller keeps the previous transcript and the scheduled
 * commit.
 */
#include "OmbreloCore/Speech/SpeechRecognitionPolicies.h"

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

bool SpeechRecognitionCommitPolicy::shouldScheduleStablePartialCommit(const QString& pendingTranscript,
                                                                      const QString& previousPendingTranscript,
                                                                      bool hasScheduledCommit) const {
    if (!allowsStablePartialCommit()) return false;
    if (pendingTranscript.isEmpty()) return false;
    if (!hasScheduledCommit) return true;
    // While a commit is scheduled, only changed text asks for a new one, so repeated identical
    // partials do not keep postponing it.
    return pendingTranscript != previousPendingTranscript;
}

namespace SpeechRecognitionTaskErrorPolicy {

bool shouldEscalate(const QString& domain, long long code) {
    if (domain != noSpeechErrorDomain) return true;
    return code != noSpeechErrorCode;
}

bool shouldEscalate(std::exception_ptr error) {
    try {
        // Rethrowing is the way to inspect the type behind an exception_ptr. A null pointer skips
        // it and ends at true, so it escalates.
        if (error) std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return shouldEscalate(appError.domain(), appError.code());
    } catch (...) {
    }
    return true;
}

} // namespace SpeechRecognitionTaskErrorPolicy

} // namespace ombrelo
