#pragma once

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OutcomeFixtures.h"

namespace ombrelo::test::outcomes {

using Resolution = OutcomeItemReviewResolution;

// An item review with only a resolution; dues and owner absent.
inline OutcomeItemReview itemReview(int n, Resolution resolution, const QDateTime& when = at(200),
                                    std::optional<QString> edited = std::nullopt) {
    return OutcomeItemReview(uuid(n), resolution, std::move(edited), std::nullopt, std::nullopt, {}, when);
}

// The fixture bundle's review, every item and the summary confirmed, completed at 300.
inline OutcomeReviewRecord completedReview() {
    std::vector<OutcomeItemReview> items;
    for (int n : {10, 11, 12, 13}) items.push_back(itemReview(n, Resolution::confirmed));
    return OutcomeReviewRecord(uuid(20), 2, uuid(3), uuid(1), 3, OutcomeReviewStatus::completed,
                               OutcomeSummaryReview(Resolution::confirmed, std::nullopt, at(200)), std::move(items), at(150), at(300),
                               at(300));
}

inline OutcomeItemReview& itemOf(OutcomeReviewRecord& review, int n) {
    for (auto& r : review.itemReviews)
        if (r.itemID == uuid(n)) return r;
    throw std::logic_error("no such item review");
}

} // namespace ombrelo::test::outcomes
