/*
 * Decides whether the outcome on display still matches its transcript and whether it may be
 * published. The publish check builds on the currency check, which compares session, transcript
 * revision and the end time of the last entry. The functions only read the view-model state, so an
 * answer holds for the moment of the call.
 */
#include "OmbreloApp/ViewModel/Review/OutcomeCurrency.h"

#include <cstdlib>

namespace ombrelo::OutcomeCurrency {

qint64 selectedConversationTranscriptRevision(const ViewModelState& s) {
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected) return static_cast<qint64>(s.transcript.conversationTranscript().size());
    // A running session that is also the selected one is judged by its live revision; any other
    // selected session by its stored one.
    if (s.live.isRunning() && s.live.runtimeConversationSession && s.live.runtimeConversationSession->id == selected->id)
        return s.live.runtimeConversationTranscriptRevision;
    return selected->transcriptRevision;
}

bool reviewBelongsToOutcome(const OutcomeReviewRecord& review, const WorkOutcomeBundle& outcome) {
    return review.outcomeID == outcome.id && review.sessionID == outcome.sessionID &&
           review.sourceTranscriptRevision == outcome.sourceTranscriptRevision;
}

bool isCurrentWorkOutcomeCurrent(const ViewModelState& s) {
    const std::optional<WorkOutcomeBundle>& outcome = s.outcome.currentWorkOutcome();
    if (!outcome) return false;
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected || selected->id != outcome->sessionID) return false;
    if (outcome->sourceTranscriptRevision != selectedConversationTranscriptRevision(s)) return false;
    const std::vector<ConversationTranscriptEntry>& transcript = s.transcript.conversationTranscript();
    const std::optional<QDateTime> lastEnd = transcript.empty() ? std::nullopt : std::optional<QDateTime>(transcript.back().endedAt());
    // With no transcript entries, only an outcome without an end time matches; one side missing
    // alone is a mismatch.
    if (!lastEnd && !outcome->sourceThroughAt) return true;
    if (!lastEnd || !outcome->sourceThroughAt) return false;
    // Ends up to 10 ms apart, in either direction, count as equal: 5 ms passes, 11 ms does not.
    return std::llabs(lastEnd->msecsTo(*outcome->sourceThroughAt)) <= 10;
}

bool canPublishCurrentOutcome(const ViewModelState& s) {
    if (s.outcome.isSummarizing()) return false;
    if (!s.library.sessionWorkspaceOperationGate.isIdle()) return false;
    if (!isCurrentWorkOutcomeCurrent(s)) return false;
    const std::optional<WorkOutcomeBundle>& outcome = s.outcome.currentWorkOutcome();
    const std::optional<OutcomeReviewRecord>& review = s.review.currentOutcomeReview();
    if (!outcome || !review || review->status != OutcomeReviewStatus::completed) return false;
    try {
        // validate() reports an inconsistent review by throwing, which here just means not
        // publishable.
        review->validate(*outcome);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace ombrelo::OutcomeCurrency
