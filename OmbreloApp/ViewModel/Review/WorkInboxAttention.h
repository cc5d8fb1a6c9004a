#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <limits>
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

// What the count reads of an inbox row, small enough that the main thread's copy of 100,000 rows
// stays cheap. Instants in milliseconds since 1970; kNone when absent.
struct Row {
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    QUuid sessionID;
    qint64 snoozedUntil = kNone;
    qint64 dueAt = kNone;
    QString dueDate;     // for a date-only row with a day; empty otherwise
    QString dueTimezone; // null when the row names no zone
    bool needsReview = false;
    bool isOpen = false;
};

// The copies a count works on. Kept between counts, so refilling them touches no fresh memory.
struct Rows {
    std::vector<Row> items;
    std::vector<QUuid> pendingReviewSessions;
};

// Refills the rows from the two index lists, keeping their capacity.
void extract(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, Rows& into);

// Counts rows still to review, open confirmed rows that are not snoozed and whose due instant has
// passed or whose due day lies before today in its zone (the user's zone when it names none), and
// every pending review. Pure; any thread. A cancelled token (checked every 256 rows) gives the
// empty snapshot.
WorkInboxAttentionSnapshot compute(const Rows& rows, const QDateTime& now, const QTimeZone& userZone,
                                   const CancellationToken& cancellation = CancellationToken::none());
WorkInboxAttentionSnapshot compute(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews,
                                   const QDateTime& now, const QTimeZone& userZone,
                                   const CancellationToken& cancellation = CancellationToken::none());

} // namespace WorkInboxAttention

} // namespace ombrelo
