#pragma once

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the view model calls of the saved-session store; every call runs on the store's queue.
class WorkSessionStore {
public:
    virtual ~WorkSessionStore() = default;
    // Rewrites the session's outcome-review file; throws the store's error.
    virtual QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) = 0;
};

} // namespace ombrelo
