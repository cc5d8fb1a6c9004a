#include "OmbreloApp/Ui/Profiles/ConversationProfilesView.h"

namespace ombrelo {

ConversationProfilesView::ConversationProfilesView(TranslatorViewModel&, std::vector<AppLanguage>, const SheetEnvironment& environment,
                                                   QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Conversation profiles"), environment.interfaceLanguage, environment.dismiss, parent) {}

} // namespace ombrelo
