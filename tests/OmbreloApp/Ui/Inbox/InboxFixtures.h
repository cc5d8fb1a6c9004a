/*
 * Builds work item and pending review index entries with plausible values, so a test spells out
 * just the fields it checks. Ids are random on each call, so a test that needs one must read it
 * back from the entry.
 */
#pragma once

#include "../Review/ReviewFixtures.h"

#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

namespace ombrelo::test {

// Due date, owner, snooze and publication fields keep their defaults until a test sets them.
inline WorkItemIndexEntry inboxItem(const QString& title, WorkItemStatus status = WorkItemStatus::open,
                                    WorkItemReviewState review = WorkItemReviewState::confirmed) {
    WorkItemIndexEntry entry;
    entry.workItemID = QUuid::createUuid();
    entry.sessionID = QUuid::createUuid();
    entry.profileID = QUuid::createUuid();
    entry.profileNameSnapshot = QStringLiteral("Sales");
    entry.sessionTitle = QStringLiteral("Weekly sync");
    entry.purpose = ConversationWorkSessionPurpose::teamSync;
    entry.title = title;
    entry.status = status;
    entry.reviewState = review;
    // Tests also pass kReviewNow as the current time, so the entry is zero seconds old.
    entry.updatedAt = kReviewNow;
    return entry;
}

inline PendingOutcomeReviewIndexEntry pendingReview(const QString& sessionTitle, qint64 unresolved) {
    PendingOutcomeReviewIndexEntry entry;
    entry.reviewID = QUuid::createUuid();
    entry.outcomeID = QUuid::createUuid();
    entry.sessionID = QUuid::createUuid();
    entry.profileID = QUuid::createUuid();
    entry.profileNameSnapshot = QStringLiteral("Sales");
    entry.sessionTitle = sessionTitle;
    entry.unresolvedItemCount = unresolved;
    entry.updatedAt = kReviewNow;
    return entry;
}

} // namespace ombrelo::test
