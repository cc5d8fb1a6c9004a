#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

namespace ombrelo {

class TranslatorViewModel;

// Placeholder of the session settings sheet; `manageProfiles` is its way to the profiles sheet.
class SessionDetailsSheet final : public PlaceholderSurface {
    Q_OBJECT
public:
    SessionDetailsSheet(TranslatorViewModel& viewModel, std::function<void()> manageProfiles, const SheetEnvironment& environment,
                        QWidget* parent = nullptr);
};

} // namespace ombrelo
