#include "OmbreloApp/Ui/Inbox/WorkItemFollowUpConfirmationView.h"

namespace ombrelo {

WorkItemFollowUpConfirmationView::WorkItemFollowUpConfirmationView(WorkItemIndexEntry, const StateCell<bool>&, std::function<void()> cancel,
                                                                   std::function<void(bool)>, const SheetEnvironment& environment,
                                                                   QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Follow-up session"), environment.interfaceLanguage, std::move(cancel), parent) {}

} // namespace ombrelo
