#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"

#include "OmbreloCore/Foundation/TimeZones.h"

#include <QHash>
#include <algorithm>

namespace ombrelo::WorkInboxAttention {

namespace {
constexpr std::size_t kCancellationStride = 256;
constexpr qsizetype kMaximumReservedSessions = 4096;
} // namespace

WorkInboxAttentionSnapshot compute(const std::vector<WorkItemIndexEntry>& items, const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews,
                                   const QDateTime& now, const QTimeZone& userZone, const CancellationToken& cancellation) {
    WorkInboxAttentionSnapshot snapshot;
    snapshot.sessionIDs.reserve(static_cast<qsizetype>(std::min<std::size_t>(items.size() + pendingReviews.size(), kMaximumReservedSessions)));
    const auto lower = [&snapshot](const QDateTime& at) {
        if (!snapshot.nextRefreshAt || at < *snapshot.nextRefreshAt) snapshot.nextRefreshAt = at;
    };
    // Today's date by zone identifier: one formatting and one midnight per zone and count.
    QHash<QString, QString> todayKeys;
    const QString userZoneID = QString::fromUtf8(userZone.id());

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % kCancellationStride == 0 && cancellation.isCancelled()) return {};
        const WorkItemIndexEntry& row = items[i];
        snapshot.sessionIDs.insert(row.sessionID);
        const bool snoozed = row.snoozedUntil && *row.snoozedUntil > now;
        if (snoozed) lower(*row.snoozedUntil);
        if (row.reviewState == WorkItemReviewState::needsReview) {
            ++snapshot.count;
            continue;
        }
        if (!row.isOpen() || snoozed) continue;
        if (row.dueAt) {
            if (*row.dueAt < now)
                ++snapshot.count;
            else
                lower(*row.dueAt);
            continue;
        }
        if (row.duePrecision != WorkItemDuePrecision::dateOnly || !row.dueDate) continue;
        const QString zoneID = row.dueTimezone.value_or(userZoneID);
        auto today = todayKeys.constFind(zoneID);
        if (today == todayKeys.constEnd()) {
            const QTimeZone zone = TimeZones::zone(zoneID).value_or(userZone);
            const QDate date = now.toTimeZone(zone).date();
            today = todayKeys.insert(zoneID, date.toString(QStringLiteral("yyyy-MM-dd")));
            lower(date.addDays(1).startOfDay(zone));
        }
        if (*row.dueDate < *today) ++snapshot.count;
    }
    for (std::size_t j = 0; j < pendingReviews.size(); ++j) {
        if (j % kCancellationStride == 0 && cancellation.isCancelled()) return {};
        snapshot.sessionIDs.insert(pendingReviews[j].sessionID);
    }
    snapshot.count += static_cast<int>(pendingReviews.size());
    return snapshot;
}

} // namespace ombrelo::WorkInboxAttention
