#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/WorkItems/WorkInboxFilter.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <map>
#include <optional>
#include <vector>

namespace ombrelo {

// The work inbox at one moment: the rows a scope, filter and search show, the count of every scope, the
// shown rows that are overdue, the filter menu's options and the filtered session's title.
// Shown rows are positions in the lists the build read, in their order, not copies: reading a row
// through them needs those same lists, unchanged.
struct WorkInboxProjection {
    static constexpr int recentlyPublishedDayCount = 30;
    static constexpr qsizetype maximumFilterOptionCount = 200;

    std::vector<std::size_t> visibleItemPositions;
    std::vector<std::size_t> visiblePendingReviewPositions;
    std::map<WorkInboxScope, qint64> counts; // all ten scopes after a build; none in empty()
    QSet<QUuid> overdueItemIDs;
    WorkInboxFilterOptions filterOptions;
    std::optional<QString> filteredSessionTitle;

    // The projection with no rows; a cancelled build returns it.
    static const WorkInboxProjection& empty();

    // One pass over each list; rows keep their input order. Rows without a known zone of their own take
    // today from deviceZone, which also sets the 30-day publication window. Never fails.
    static WorkInboxProjection build(const std::vector<WorkItemIndexEntry>& items,
                                     const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, WorkInboxScope scope,
                                     const WorkInboxFilter& filter, const QString& query, const QDateTime& now,
                                     const QTimeZone& deviceZone, const CancellationToken& cancellation = CancellationToken::none());
    // The same in the system's current zone.
    static WorkInboxProjection build(const std::vector<WorkItemIndexEntry>& items,
                                     const std::vector<PendingOutcomeReviewIndexEntry>& pendingReviews, WorkInboxScope scope,
                                     const WorkInboxFilter& filter, const QString& query, const QDateTime& now,
                                     const CancellationToken& cancellation = CancellationToken::none());

    friend bool operator==(const WorkInboxProjection&, const WorkInboxProjection&) = default;
};

} // namespace ombrelo
