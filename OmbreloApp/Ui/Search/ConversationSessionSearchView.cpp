#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"

namespace ombrelo {

ConversationSessionSearchView::ConversationSessionSearchView(TranslatorViewModel&, StateCell<bool>&, OpenResult,
                                                             const SheetEnvironment& environment, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Search sessions"), environment.interfaceLanguage, environment.dismiss, parent) {}

} // namespace ombrelo
