/*
 * Turns the work-item and pending-review indexes into the badge's count, its set of sessions and
 * the time of the next recount. extract copies the few fields needed into reusable rows; compute
 * then walks them once and keeps the earliest coming moment it meets. The overload at the end does
 * both steps on temporary rows.
 */
#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"

#include "OmbreloCore/Foundation/TimeZones.h"

#include <QHash>
#include <algorithm>

namespace ombrelo::WorkInboxAttention {

namespace {
constexpr std::size_t kCancellationStride = 256;
// Caps the first reservation only: 100,000 rows reserve 4096 places, and the set still grows if
// more sessions appear.
constexpr qsizetype kMaximumReservedSessions = 4096;

qint64 millisecondsOf(const std::optional<QDateTime>& instant) { return instant ? instant->toMSecsSinceEpoch() : Row::kNone; }
} // namespace

void extract(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, Rows& into) {
    into.items.clear();
    into.items.reserve(items.size());
    for (const WorkItemIndexEntry& entry : items) {
        Row row;
        row.sessionID = entry.sessionID;
        row.snoozedUntil = millisecondsOf(entry.snoozedUntil);
        row.dueAt = millisecondsOf(entry.dueAt);
        if (entry.duePrecision == WorkItemDuePrecision::dateOnly && entry.dueDate) row.dueDate = *entry.dueDate;
        // Null has to mean that no zone was named, so a present but null string is stored as a
        // non-null empty one.
        if (entry.dueTimezone) row.dueTimezone = entry.dueTimezone->isNull() ? QStringLiteral("") : *entry.dueTimezone;
        row.needsReview = entry.reviewState == WorkItemReviewState::needsReview;
        row.isOpen = entry.isOpen();
        into.items.push_back(std::move(row));
    }
    into.pendingReviewSessions.clear();
    into.pendingReviewSessions.reserve(pendingReviews.size());
    for (const PendingOutcomeReviewIndexEntry& review : pendingReviews) into.pendingReviewSessions.push_back(review.sessionID);
}

WorkInboxAttentionSnapshot compute(const Rows& rows, const QDateTime& now, const QTimeZone& userZone, const CancellationToken& cancellation) {
    WorkInboxAttentionSnapshot snapshot;
    snapshot.sessionIDs.reserve(
        static_cast<qsizetype>(std::min<std::size_t>(rows.items.size() + rows.pendingReviewSessions.size(), kMaximumReservedSessions)));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    qint64 next = Row::kNone;
    const auto lower = [&next](qint64 at) {
        if (next == Row::kNone || at < next) next = at;
    };
    // Today's date by zone identifier: one formatting and one midnight per zone and count.
    QHash<QString, QString> todayKeys;
    const QString userZoneID = QString::fromUtf8(userZone.id());

    for (std::size_t i = 0; i < rows.items.size(); ++i) {
        if (i % kCancellationStride == 0 && cancellation.isCancelled()) return {};
        const Row& row = rows.items[i];
        snapshot.sessionIDs.insert(row.sessionID);
        // A snooze that ends exactly now is over: with now at 5000, 5000 is awake and 5001 still
        // snoozed.
        const bool snoozed = row.snoozedUntil != Row::kNone && row.snoozedUntil > nowMs;
        if (snoozed) lower(row.snoozedUntil);
        // Comes before the open and snooze test, so a row to review counts even when snoozed or
        // closed, and only once.
        if (row.needsReview) {
            ++snapshot.count;
            continue;
        }
        if (!row.isOpen || snoozed) continue;
        if (row.dueAt != Row::kNone) {
            // Strictly earlier: a row due at 5000 counts at 5001, not at 5000.
            if (row.dueAt < nowMs)
                ++snapshot.count;
            else
                lower(row.dueAt);
            continue;
        }
        if (row.dueDate.isEmpty()) continue;
        const QString& zoneID = row.dueTimezone.isNull() ? userZoneID : row.dueTimezone;
        auto today = todayKeys.constFind(zoneID);
        if (today == todayKeys.constEnd()) {
            // An identifier that gives no zone falls back to the user's, and the result is cached
            // under the row's own identifier.
            const QTimeZone zone = TimeZones::zone(zoneID).value_or(userZone);
            const QDate date = now.toTimeZone(zone).date();
            today = todayKeys.insert(zoneID, date.toString(QStringLiteral("yyyy-MM-dd")));
            // Date-only rows become overdue when the zone's day changes. startOfDay also copes
            // with days that do not begin at 00:00.
            lower(date.addDays(1).startOfDay(zone).toMSecsSinceEpoch());
        }
        // Text of this form sorts like dates: 2024-03-09 is below 2024-03-10 and counts, while a
        // row due today does not.
        if (row.dueDate < *today) ++snapshot.count;
    }
    for (std::size_t j = 0; j < rows.pendingReviewSessions.size(); ++j) {
        // Cancelling here drops the count built so far. The result equals that of an empty inbox,
        // so only the token tells them apart.
        if (j % kCancellationStride == 0 && cancellation.isCancelled()) return {};
        snapshot.sessionIDs.insert(rows.pendingReviewSessions[j]);
    }
    // Three pending reviews of one session add 3 to the count but at most one id to the set.
    snapshot.count += static_cast<int>(rows.pendingReviewSessions.size());
    if (next != Row::kNone) snapshot.nextRefreshAt = QDateTime::fromMSecsSinceEpoch(next, Qt::UTC);
    return snapshot;
}

WorkInboxAttentionSnapshot compute(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews,
                                   const QDateTime& now, const QTimeZone& userZone, const CancellationToken& cancellation) {
    Rows rows;
    extract(items, pendingReviews, rows);
    return compute(rows, now, userZone, cancellation);
}

} // namespace ombrelo::WorkInboxAttention
