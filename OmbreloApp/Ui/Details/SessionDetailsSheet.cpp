#include "OmbreloApp/Ui/Details/SessionDetailsSheet.h"

namespace ombrelo {

SessionDetailsSheet::SessionDetailsSheet(TranslatorViewModel&, std::function<void()>, const SheetEnvironment& environment, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Session settings"), environment.interfaceLanguage, environment.dismiss, parent) {}

} // namespace ombrelo
