#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// One count of the work inbox's badge.
struct WorkInboxAttentionSnapshot {
    int count = 0;                         // entries that need the user now
    QSet<QUuid> sessionIDs;                // every session with an inbox row or a pending review
    std::optional<QDateTime> nextRefreshAt; // the earliest later moment at which the count can change by itself

    friend bool operator==(const WorkInboxAttentionSnapshot&, const WorkInboxAttentionSnapshot&) = default;
};

namespace WorkInboxAttention {

// Counts rows still to review, open confirmed rows that are not snoozed and whose due instant has
// passed or whose due day lies before today in its zone (the user's zone when it names none), and
// every pending review. Pure; any thread. A cancelled token (checked every 256 rows) gives the
// empty snapshot.
WorkInboxAttentionSnapshot compute(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews,
                                   const QDateTime& now, const QTimeZone& userZone,
                                   const CancellationToken& cancellation = CancellationToken::none());

} // namespace WorkInboxAttention

} // namespace ombrelo
