#pragma once

#include <QDateTime>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the view-model core and the other families call of outcome generation. Main thread.
class OutcomeGenerationFamily {
public:
    virtual ~OutcomeGenerationFamily() = default;
    // Rebuilds the parse state of the failed outputs' pending receipts.
    virtual void scheduleOutcomeRecoveryReceiptCacheRefresh() = 0;
    // Asks the backend for a work result of the selected saved session; reports on the status line.
    virtual QCoro::Task<> summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) = 0;
    // Tells the backend once more that the result of this request is stored; fire and forget.
    virtual void retryOutcomeAcknowledgement(const QUuid& requestID) = 0;
    // The transcript revision that outcomes of the selected session are made from and matched against.
    virtual qint64 selectedConversationTranscriptRevision() const = 0;
    // Whether the current outcome may be copied, exported or published.
    virtual bool canPublishCurrentOutcome() const = 0;
};

// What the view-model core calls of the review and work-item operations. Main thread.
class ReviewOperationsFamily {
public:
    virtual ~ReviewOperationsFamily() = default;
    virtual void scheduleWorkInboxAttentionCountRefresh(const QDateTime& now) = 0;
};

} // namespace ombrelo
