#pragma once

#include <QDateTime>
#include <QUuid>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

struct ConversationWorkSessionSnapshot;

// What the view-model core and the other families call of outcome generation. Main thread.
class OutcomeGenerationFamily {
public:
    virtual ~OutcomeGenerationFamily() = default;
    // Rebuilds the parse state of the failed outputs' pending receipts.
    virtual void scheduleOutcomeRecoveryReceiptCacheRefresh() = 0;
    // Asks the backend for a work result of the selected saved session; reports on the status line.
    virtual QCoro::Task<> summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) = 0;
    // Sends the acknowledgement of a shown outcome's request once more, in the background, while
    // signed in; returns at once and ignores every failure.
    virtual void retryOutcomeAcknowledgement(const QUuid& requestID) = 0;
};

// What the view-model core calls of the review and work-item operations. Main thread.
class ReviewOperationsFamily {
public:
    virtual ~ReviewOperationsFamily() = default;
    virtual void scheduleWorkInboxAttentionCountRefresh(const QDateTime& now) = 0;
    // Shows the opened session's outcome, its review and its work items; the caller has flushed
    // pending review edits.
    virtual void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, const std::optional<QUuid>& preferredOutcomeID) = 0;
    // Forgets them when the workspace leaves the session; a waiting review save is cancelled.
    virtual void clearOutcomeWorkspaceState() = 0;
    // Removes the pending and shown local reminders of the work items (a deleted session's).
    virtual void cancelLocalReminders(const std::vector<QUuid>& workItemIDs) = 0;
    // Whether the shown outcome still matches the selected session's transcript.
    virtual bool isCurrentWorkOutcomeCurrent() const = 0;
};

} // namespace ombrelo
