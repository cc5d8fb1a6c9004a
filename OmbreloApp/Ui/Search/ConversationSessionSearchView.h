#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloApp/Ui/Window/StateCell.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <qcoro/qcorotask.h>

namespace ombrelo {

class TranslatorViewModel;

// Placeholder of the session search sheet: `isPresented` is the window's cell, which the view sets
// false itself once `openResult` answers true.
class ConversationSessionSearchView final : public PlaceholderSurface {
    Q_OBJECT
public:
    using OpenResult = std::function<QCoro::Task<bool>(ConversationSessionSearchResult)>;

    ConversationSessionSearchView(TranslatorViewModel& viewModel, StateCell<bool>& isPresented, OpenResult openResult,
                                  const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
