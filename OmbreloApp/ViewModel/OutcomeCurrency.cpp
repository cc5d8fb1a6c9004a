/*
 * Decides whether the shown outcome still fits the selected session and may be published. The
 * checks build on each other: the transcript revision feeds the currency test, and the publishing
 * test adds idle state and a completed, valid review. Everything is computed from the state passed
 * in and nothing is cached, so an answer holds only until that state changes.
 */
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"

#include <algorithm>

namespace ombrelo::OutcomeCurrency {

qint64 selectedConversationTranscriptRevision(const ViewModelState& s) {
    const qint64 entries = static_cast<qint64>(s.transcript.conversationTranscript().size());
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected) return entries;
    const std::optional<ConversationSessionRecord>& runtime = s.live.runtimeConversationSession;
    // With 12 entries, a recorded revision of 9 gives 12 in the end, while a recorded 15 stays 15.
    const qint64 recorded = s.live.isRunning() && runtime && runtime->id == selected->id ? s.live.runtimeConversationTranscriptRevision
                                                                                          : selected->transcriptRevision;
    // A request covers at least every entry it carries, so a revision behind the entry count would
    // give the request, its receipt and the session record different revisions and the receipt
    // would never be found again.
    return std::max(recorded, entries);
}

bool reviewBelongsToOutcome(const OutcomeReviewRecord& review, const WorkOutcomeBundle& outcome) {
    // The revision is compared as well as the ids, so a review made against another transcript
    // revision does not count.
    return review.outcomeID == outcome.id && review.sessionID == outcome.sessionID &&
           review.sourceTranscriptRevision == outcome.sourceTranscriptRevision;
}

bool isCurrentWorkOutcomeCurrent(const ViewModelState& s) {
    const std::optional<WorkOutcomeBundle>& outcome = s.outcome.currentWorkOutcome();
    if (!outcome) return false;
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected || selected->id != outcome->sessionID) return false;
    const std::vector<ConversationTranscriptEntry>& transcript = s.transcript.conversationTranscript();
    // This is the end of the last entry in list order, which need not be the latest end when
    // entries overlap. An empty transcript passes no end time.
    const std::optional<QDateTime> lastEnd = transcript.empty() ? std::nullopt : std::optional<QDateTime>(transcript.back().endedAt());
    return outcome->matchesTranscript(selectedConversationTranscriptRevision(s), lastEnd);
}

bool canPublishCurrentOutcome(const ViewModelState& s) {
    if (s.outcome.isSummarizing()) return false;
    if (!s.library.sessionWorkspaceOperationGate.isIdle()) return false;
    if (!isCurrentWorkOutcomeCurrent(s)) return false;
    const std::optional<WorkOutcomeBundle>& outcome = s.outcome.currentWorkOutcome();
    const std::optional<OutcomeReviewRecord>& review = s.review.currentOutcomeReview();
    // A current outcome is not enough: a missing or uncompleted review also refuses.
    if (!outcome || !review || review->status != OutcomeReviewStatus::completed) return false;
    try {
        // validate reports a mismatch by throwing, which is turned into a plain refusal here.
        review->validate(*outcome);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace ombrelo::OutcomeCurrency
