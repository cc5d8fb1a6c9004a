#pragma once

#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"
#include "support/ScriptedCalls.h"

#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo::test {

// The index reads the saved-session library's and the review's stores share, scripted: each is a
// call of ScriptedCalls ("loadIndex", "loadWorkItemIndex", "loadPendingReviewIndex") answering
// what the test set. Members are answered as copies: QCoro moves a non-const lvalue given to co_return.
template <typename Store>
class ScriptedIndexStore : public Store, public ScriptedCalls {
public:
    std::vector<ConversationSessionIndexEntry> sessionIndex;
    std::vector<WorkItemIndexEntry> workItemIndex;
    std::vector<PendingOutcomeReviewIndexEntry> pendingReviews;

    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override {
        QCoro::Task<> stepping = step(QStringLiteral("loadIndex"));
        co_await std::move(stepping);
        co_return std::vector<ConversationSessionIndexEntry>(sessionIndex);
    }
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override {
        QCoro::Task<> stepping = step(QStringLiteral("loadWorkItemIndex"));
        co_await std::move(stepping);
        co_return std::vector<WorkItemIndexEntry>(workItemIndex);
    }
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override {
        QCoro::Task<> stepping = step(QStringLiteral("loadPendingReviewIndex"));
        co_await std::move(stepping);
        co_return std::vector<PendingOutcomeReviewIndexEntry>(pendingReviews);
    }
};

} // namespace ombrelo::test
