#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QDateTime>
#include <QUuid>
#include <functional>
#include <vector>

namespace ombrelo {

class WorkItemConversionError : public AppError {
public:
    enum class Case { duplicateExistingSource, invalidReviewRelationship, reviewNotCompleted };

    static WorkItemConversionError duplicateExistingSource(const WorkItemSourceKey& key);
    static WorkItemConversionError of(Case kase); // the two cases without a payload

    Case kind() const noexcept { return m_case; }
    const WorkItemSourceKey& sourceKey() const noexcept { return m_key; }

    friend bool operator==(const WorkItemConversionError& a, const WorkItemConversionError& b) {
        return a.m_case == b.m_case && a.m_key == b.m_key;
    }

private:
    WorkItemConversionError(Case kase, WorkItemSourceKey key, const QString& message);
    Case m_case;
    WorkItemSourceKey m_key;
};

// Turns the confirmed actions of a completed review into the session's work items, updating the items of
// earlier conversions in place. Pure: no files, no clock; new identifiers come only from makeID.
namespace WorkItemConverter {

// Returns the session's whole new list: existing items in their order (changed ones in place), then the
// new items in candidate order. Throws the review's OutcomeReviewValidationError, WorkItemConversionError
// or WorkItemValidationError; the arguments are never changed.
std::vector<WorkItem> mergingConfirmedActions(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review,
                                              const std::vector<WorkItem>& existing, const QDateTime& now,
                                              const std::function<QUuid()>& makeID = [] { return QUuid::createUuid(); });

} // namespace WorkItemConverter

} // namespace ombrelo
