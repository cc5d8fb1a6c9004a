#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"
#include "OmbreloCore/Model/AppLanguage.h"

#include <vector>

namespace ombrelo {

class TranslatorViewModel;

// Placeholder of the conversation profiles sheet, given the languages a profile may use.
class ConversationProfilesView final : public PlaceholderSurface {
    Q_OBJECT
public:
    ConversationProfilesView(TranslatorViewModel& viewModel, std::vector<AppLanguage> languages, const SheetEnvironment& environment,
                             QWidget* parent = nullptr);
};

} // namespace ombrelo
