#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloApp/Ui/Window/StateCell.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

namespace ombrelo {

// Placeholder of the follow-up confirmation: `isCreating` is the window's cell, true while the
// draft is being prepared; `create` takes whether to include the item's context.
class WorkItemFollowUpConfirmationView final : public PlaceholderSurface {
    Q_OBJECT
public:
    WorkItemFollowUpConfirmationView(WorkItemIndexEntry item, const StateCell<bool>& isCreating, std::function<void()> cancel,
                                     std::function<void(bool includesItemContext)> create, const SheetEnvironment& environment,
                                     QWidget* parent = nullptr);
};

} // namespace ombrelo
