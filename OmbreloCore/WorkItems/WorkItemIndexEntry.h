#pragma once

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/SessionContext.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// One inbox row: a work item joined with a snapshot of its session's context.
struct WorkItemIndexEntry : SessionContext {
    WorkItemIndexEntry() = default;
    // Takes the item's fields and the record's profile and session context; checks nothing.
    WorkItemIndexEntry(const WorkItem& item, const ConversationSessionRecord& record);

    QUuid workItemID;
    std::optional<QUuid> sourceOutcomeID;
    std::optional<QUuid> sourceCandidateID;
    QString title;
    WorkItemOwnerKind ownerKind = WorkItemOwnerKind::unassigned;
    std::optional<QString> ownerLabel;
    std::optional<QString> dueDate;
    std::optional<QDateTime> dueAt;
    std::optional<QString> dueTimezone;
    WorkItemDuePrecision duePrecision = WorkItemDuePrecision::unspecified;
    WorkItemStatus status = WorkItemStatus::open;
    WorkItemReviewState reviewState = WorkItemReviewState::needsReview;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QDateTime> publishedAt;
    QDateTime updatedAt;

    const QUuid& id() const noexcept { return workItemID; }
    bool isOpen() const { return isOpenLifecycle(reviewState, status); }
    WorkItemDue due() const { return {dueDate, dueAt, dueTimezone, duePrecision}; }

    // Absent optionals are left out; reading takes a missing key and null alike and checks nothing else.
    QJsonObject toJson() const;
    static WorkItemIndexEntry fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const WorkItemIndexEntry&, const WorkItemIndexEntry&) = default;
};

} // namespace ombrelo
