#pragma once

#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

namespace ombrelo {

enum class WorkItemStatus { open, inProgress, done, dismissed };
enum class WorkItemReviewState { needsReview, confirmed, dismissed };

inline constexpr std::array<WorkItemStatus, 4> kAllWorkItemStatuses{WorkItemStatus::open, WorkItemStatus::inProgress, WorkItemStatus::done,
                                                                    WorkItemStatus::dismissed};
inline constexpr std::array<WorkItemReviewState, 3> kAllWorkItemReviewStates{WorkItemReviewState::needsReview, WorkItemReviewState::confirmed,
                                                                             WorkItemReviewState::dismissed};

QString toWire(WorkItemStatus status);
std::optional<WorkItemStatus> workItemStatusFromWire(const QString& raw);
QString toWire(WorkItemReviewState state);
std::optional<WorkItemReviewState> workItemReviewStateFromWire(const QString& raw);

// A follow-up task of one session: the fields a saved session holds and compares.
struct WorkItem {
    static constexpr int currentSchemaVersion = 2;

    int schemaVersion = currentSchemaVersion;
    QUuid id;
    QUuid sessionID;
    std::optional<QUuid> sourceOutcomeID;
    QString title;
    std::optional<QString> ownerLabel;
    std::optional<QString> dueDate;
    std::optional<QDateTime> dueAt;
    std::optional<QString> dueTimezone;
    WorkItemDuePrecision duePrecision = WorkItemDuePrecision::unspecified;
    WorkItemStatus status = WorkItemStatus::open;
    WorkItemReviewState reviewState = WorkItemReviewState::needsReview;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QDateTime> publishedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Confirmed and still to do.
    bool isOpen() const {
        return reviewState == WorkItemReviewState::confirmed && (status == WorkItemStatus::open || status == WorkItemStatus::inProgress);
    }

    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

} // namespace ombrelo
