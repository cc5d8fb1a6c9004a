#pragma once

#include <QDateTime>

namespace ombrelo {

// What the view-model core calls of outcome generation. Main thread.
class OutcomeGenerationFamily {
public:
    virtual ~OutcomeGenerationFamily() = default;
    // Rebuilds the parse state of the failed outputs' pending receipts.
    virtual void scheduleOutcomeRecoveryReceiptCacheRefresh() = 0;
};

// What the view-model core calls of the review and work-item operations. Main thread.
class ReviewOperationsFamily {
public:
    virtual ~ReviewOperationsFamily() = default;
    virtual void scheduleWorkInboxAttentionCountRefresh(const QDateTime& now) = 0;
};

} // namespace ombrelo
