#pragma once

#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItemDue.h"
#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"
#include "OmbreloCore/WorkItems/WorkItemOwnerKind.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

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

// Confirmed and still to do: the one rule behind open counts, snoozes and reminders.
constexpr bool isOpenLifecycle(WorkItemReviewState reviewState, WorkItemStatus status) {
    return reviewState == WorkItemReviewState::confirmed && (status == WorkItemStatus::open || status == WorkItemStatus::inProgress);
}

// The outcome candidate a work item came from; the converter merges by it.
struct WorkItemSourceKey {
    QUuid outcomeID;
    QUuid candidateID;
    friend bool operator==(const WorkItemSourceKey&, const WorkItemSourceKey&) = default;
};
inline size_t qHash(const WorkItemSourceKey& key, size_t seed = 0) { return qHashMulti(seed, key.outcomeID, key.candidateID); }

// A follow-up task of one session, normally a confirmed action candidate of a reviewed outcome.
struct WorkItem {
    static constexpr qint64 currentSchemaVersion = 2;
    static constexpr qsizetype maximumTitleScalarCount = 4000;
    static constexpr qsizetype maximumOwnerLabelScalarCount = 200;
    static constexpr qsizetype maximumDueDateScalarCount = WorkItemDue::maximumDateScalarCount;
    static constexpr qsizetype maximumDueTimezoneScalarCount = WorkItemDue::maximumTimezoneScalarCount;
    static constexpr qsizetype maximumEvidenceReferenceCount = 20;

    WorkItem() = default;
    // Normalises and validates nothing: the title is required (trimmed, cut, "Untitled work item" when blank),
    // optional texts are trimmed, cut and dropped when blank, due fields are kept only under their precision,
    // schema 1 loses its owner and publication time, evidence is cut to 20, and updatedAt falls back to createdAt.
    WorkItem(qint64 schemaVersion, QUuid id, QUuid sessionID, std::optional<QUuid> sourceOutcomeID, std::optional<QUuid> sourceCandidateID,
             const QString& title, WorkItemOwnerKind ownerKind, const std::optional<QString>& ownerLabel, const WorkItemDue& due,
             WorkItemStatus status, WorkItemReviewState reviewState, std::optional<QDateTime> snoozedUntil,
             std::optional<QDateTime> publishedAt, std::vector<OutcomeEvidenceReference> evidenceReferences, QDateTime createdAt,
             std::optional<QDateTime> updatedAt);

    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QUuid sessionID;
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
    std::vector<OutcomeEvidenceReference> evidenceReferences;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool isOpen() const { return isOpenLifecycle(reviewState, status); }
    WorkItemDue due() const { return {dueDate, dueAt, dueTimezone, duePrecision}; }
    std::optional<WorkItemSourceKey> sourceKey() const;

    // Throws WorkItemValidationError for the first broken rule; never repairs.
    void validate() const;

    // Validates, then writes all keys, absent optionals as null (schema 1 without owner_kind and published_at).
    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Throws WorkItemValidationError (unsupported schema first, the validation last) or DecodingError.
    // Schema 1 lifecycles are brought up to the schema 2 rules; the version stays 1.
    static WorkItem fromJson(const QJsonValue& value, const QString& codingPath = {}, JsonDateForm dates = JsonDateForm::iso8601);

    static QString requiredTitle(const QString& title);
    static std::optional<QString> bounded(const std::optional<QString>& text, qsizetype limit);

    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

// The evidence form shared by work items: five required keys.
QJsonObject evidenceReferenceToJson(const OutcomeEvidenceReference& reference, JsonDateForm dates = JsonDateForm::iso8601);
OutcomeEvidenceReference evidenceReferenceFromJson(const QJsonValue& value, const QString& codingPath = {},
                                                   JsonDateForm dates = JsonDateForm::iso8601);

} // namespace ombrelo
