/*
 * Declares the error for a work item that fails validation, with a case to branch on and either a
 * version or an item id as detail.
 */
#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QUuid>

namespace ombrelo {

// The first rule a work item breaks. Every case but unsupportedSchema carries the item's id.
class WorkItemValidationError : public AppError {
public:
    // Positions serve as error codes, so inserting a case in the middle shifts the codes after it.
    enum class Case {
        unsupportedSchema,
        invalidSourceIdentity,
        invalidOwner,
        invalidTitle,
        invalidBounds,
        invalidDuePrecision,
        invalidDueTimezone,
        invalidEvidence,
        invalidSchemaFields,
        invalidLifecycle,
        invalidTimeline,
    };

    static WorkItemValidationError unsupportedSchema(qint64 version);
    static WorkItemValidationError of(Case kase, const QUuid& itemID);

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    const QUuid& itemID() const noexcept { return m_id; }

    // Compares the id too, so the same broken rule on two different items gives unequal errors.
    friend bool operator==(const WorkItemValidationError& a, const WorkItemValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_id == b.m_id;
    }

private:
    WorkItemValidationError(Case kase, qint64 version, QUuid id, const QString& message);
    Case m_case;
    qint64 m_version;
    QUuid m_id;
};

} // namespace ombrelo
