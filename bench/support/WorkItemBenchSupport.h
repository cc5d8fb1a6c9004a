#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QUuid>

#include "bench/support/TmpfsFolder.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

namespace ombrelo::bench {

// Distinct identifiers by kind and number: "0000000K-0000-4000-8000-00000000000N".
inline QUuid id(int kind, int n) {
    return QUuid(QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

inline const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000LL, Qt::UTC);

inline QString scratchTemplate() { return tmpfsFolderTemplate(QStringLiteral("ombrelo-bench")); }

// The inboxes' synthetic item `i` of a library of `sessions` sessions: every third mine, every third
// waiting on someone, every tenth to review, every thirteenth done, every second due on a day around
// `now` (in `zone` when one is given).
inline WorkItemIndexEntry inboxItem(int i, int sessions, const QDateTime& now, const QString& zone = {}) {
    const int s = i % sessions;
    WorkItemIndexEntry e;
    e.workItemID = id(1, i);
    e.sessionID = id(2, s);
    e.profileID = id(3, s % 40);
    e.profileNameSnapshot = QStringLiteral("Profile %1").arg(s % 40);
    e.sessionTitle = QStringLiteral("Weekly sync %1").arg(s);
    e.participantLabel = QStringLiteral("Participant %1").arg(s % 250);
    e.purpose = kAllConversationWorkSessionPurposes[static_cast<std::size_t>(s % 7)];
    e.title = i % 100 == 3 ? QStringLiteral("Book the Café for the launch %1").arg(i) : QStringLiteral("Send the revised budget %1").arg(i);
    e.ownerKind = i % 3 == 0 ? WorkItemOwnerKind::me : (i % 3 == 1 ? WorkItemOwnerKind::participant : WorkItemOwnerKind::unassigned);
    if (e.ownerKind == WorkItemOwnerKind::participant) e.ownerLabel = e.participantLabel;
    e.reviewState = i % 10 == 0 ? WorkItemReviewState::needsReview : WorkItemReviewState::confirmed;
    e.status = i % 13 == 0 ? WorkItemStatus::done : WorkItemStatus::open;
    if (i % 2 == 0) {
        e.duePrecision = WorkItemDuePrecision::dateOnly;
        e.dueDate = now.addDays(i % 21 - 7).date().toString(QStringLiteral("yyyy-MM-dd"));
        if (!zone.isEmpty()) e.dueTimezone = zone;
    }
    return e;
}

} // namespace ombrelo::bench
