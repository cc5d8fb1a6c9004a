#pragma once

#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/WorkItems/WorkItemDue.h"
#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"
#include "OmbreloCore/WorkItems/WorkItemOwnerKind.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

struct WorkOutcomeBundle;

enum class OutcomeReviewStatus { inProgress, completed };
enum class OutcomeItemReviewResolution { needsReview, confirmed, edited, dismissed };

inline constexpr std::array<OutcomeReviewStatus, 2> kAllOutcomeReviewStatuses{OutcomeReviewStatus::inProgress, OutcomeReviewStatus::completed};
inline constexpr std::array<OutcomeItemReviewResolution, 4> kAllOutcomeItemReviewResolutions{
    OutcomeItemReviewResolution::needsReview, OutcomeItemReviewResolution::confirmed, OutcomeItemReviewResolution::edited,
    OutcomeItemReviewResolution::dismissed};

QString toWire(OutcomeReviewStatus status);
std::optional<OutcomeReviewStatus> outcomeReviewStatusFromWire(const QString& raw);
QString toWire(OutcomeItemReviewResolution resolution);
std::optional<OutcomeItemReviewResolution> outcomeItemReviewResolutionFromWire(const QString& raw);

// The user's verdict on an outcome's summary.
struct OutcomeSummaryReview {
    static constexpr qsizetype maximumEditedTextScalarCount = 20'000;

    OutcomeSummaryReview() = default;
    // The edited text is trimmed, cut to its bound and dropped when empty; nothing else is adjusted.
    OutcomeSummaryReview(OutcomeItemReviewResolution resolution, const std::optional<QString>& editedText, QDateTime updatedAt);

    OutcomeItemReviewResolution resolution = OutcomeItemReviewResolution::needsReview;
    std::optional<QString> editedText;
    QDateTime updatedAt;

    bool isResolved() const noexcept { return resolution != OutcomeItemReviewResolution::needsReview; }
    void validate() const; // throws OutcomeReviewValidationError

    // Neither side validates; the record does.
    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    static OutcomeSummaryReview fromJson(const QJsonValue& value, const QString& codingPath = {},
                                         JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const OutcomeSummaryReview&, const OutcomeSummaryReview&) = default;
};

// The user's verdict on one decision, action candidate, open question or risk.
struct OutcomeItemReview {
    static constexpr qsizetype maximumEditedTextScalarCount = 4000;
    static constexpr qsizetype maximumOwnerLabelScalarCount = 200;
    static constexpr qsizetype maximumDueDateScalarCount = WorkItemDue::maximumDateScalarCount;
    static constexpr qsizetype maximumDueTimezoneScalarCount = WorkItemDue::maximumTimezoneScalarCount;

    OutcomeItemReview() = default;
    // Free texts are trimmed, cut and dropped when empty; the due value is normalised as a work item's.
    OutcomeItemReview(QUuid itemID, OutcomeItemReviewResolution resolution, const std::optional<QString>& editedText,
                      std::optional<WorkItemOwnerKind> ownerKind, const std::optional<QString>& ownerLabel, const WorkItemDue& due,
                      QDateTime updatedAt);

    QUuid itemID;
    OutcomeItemReviewResolution resolution = OutcomeItemReviewResolution::needsReview;
    std::optional<QString> editedText;
    std::optional<WorkItemOwnerKind> ownerKind;
    std::optional<QString> ownerLabel;
    std::optional<QString> dueDate;
    std::optional<QDateTime> dueAt;
    std::optional<QString> dueTimezone;
    WorkItemDuePrecision duePrecision = WorkItemDuePrecision::unspecified;
    QDateTime updatedAt;

    const QUuid& id() const noexcept { return itemID; }
    WorkItemDue due() const { return {dueDate, dueAt, dueTimezone, duePrecision}; }
    bool isResolved() const noexcept { return resolution != OutcomeItemReviewResolution::needsReview; }
    void validate() const; // throws OutcomeReviewValidationError

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    static OutcomeItemReview fromJson(const QJsonValue& value, const QString& codingPath = {}, JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const OutcomeItemReview&, const OutcomeItemReview&) = default;
};

// The user's review of one generated outcome.
struct OutcomeReviewRecord {
    static constexpr qint64 currentSchemaVersion = 2;

    OutcomeReviewRecord() = default;
    // Without an update time the record's is its creation time; without a summary review it is
    // derived as the older layout did (confirmed when completed, else still to review).
    OutcomeReviewRecord(QUuid id, qint64 schemaVersion, QUuid outcomeID, QUuid sessionID, qint64 sourceTranscriptRevision,
                        OutcomeReviewStatus status, std::optional<OutcomeSummaryReview> summaryReview,
                        std::vector<OutcomeItemReview> itemReviews, QDateTime createdAt, std::optional<QDateTime> updatedAt = std::nullopt,
                        std::optional<QDateTime> completedAt = std::nullopt);

    // A new in-progress review of a fresh bundle; well-supported items start confirmed.
    static OutcomeReviewRecord initial(const WorkOutcomeBundle& bundle, const QDateTime& now);

    QUuid id;
    qint64 schemaVersion = currentSchemaVersion;
    QUuid outcomeID;
    QUuid sessionID;
    qint64 sourceTranscriptRevision = 0;
    OutcomeReviewStatus status = OutcomeReviewStatus::inProgress;
    OutcomeSummaryReview summaryReview;
    std::vector<OutcomeItemReview> itemReviews;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt;

    // The first item review of that item, if any.
    const OutcomeItemReview* review(const QUuid& itemID) const;
    // Bundle items in bundle order that have no review, a repeated review, or one still to review.
    std::vector<QUuid> unresolvedItemIDs(const WorkOutcomeBundle& bundle) const;
    // The above plus one while the summary still needs review.
    qint64 unresolvedItemCount(const WorkOutcomeBundle& bundle) const;
    bool validatesRelationship(const WorkOutcomeBundle& bundle) const;

    // Throw OutcomeReviewValidationError at the first broken rule; never repair.
    void validate() const;
    void validate(const WorkOutcomeBundle& bundle) const;

    // Validates first, so no invalid record is ever written.
    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Reads without validating; the stored document's reader validates.
    static OutcomeReviewRecord fromJson(const QJsonValue& value, const QString& codingPath = {}, JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const OutcomeReviewRecord&, const OutcomeReviewRecord&) = default;

private:
    static OutcomeSummaryReview derivedSummary(OutcomeReviewStatus status, const QDateTime& updatedAt);
};

} // namespace ombrelo
