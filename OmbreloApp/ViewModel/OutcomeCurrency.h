#pragma once

#include "OmbreloApp/ViewModel/ViewModelState.h"

namespace ombrelo::OutcomeCurrency {

// The transcript revision the selected session is at: the running conversation's when it is that
// session, else the saved record's; with no session selected, the number of transcript entries.
qint64 selectedConversationTranscriptRevision(const ViewModelState& state);

// A review belongs to an outcome when its outcome, session and transcript revision are the outcome's.
bool reviewBelongsToOutcome(const OutcomeReviewRecord& review, const WorkOutcomeBundle& outcome);

// The shown outcome was made from the selected session's transcript as it is now (the last entry's
// end within the outcome contract's tolerance).
bool isCurrentWorkOutcomeCurrent(const ViewModelState& state);

// Nothing generates, the workspace is idle, the outcome is current and its completed review validates.
bool canPublishCurrentOutcome(const ViewModelState& state);

} // namespace ombrelo::OutcomeCurrency
