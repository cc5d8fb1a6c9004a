#include "OmbreloApp/Ui/Settings/AccountSheet.h"

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"

#include <QFrame>
#include <QVBoxLayout>

namespace ombrelo {

AccountSheet::AccountSheet(MainWindowContext&, const SheetEnvironment& environment, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Account"), QStringLiteral("See the profile you are signed in with."), QStringLiteral("person.crop.circle.fill"), environment.dismiss,
                                      environment.interfaceLanguage, this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(new PlaceholderSurface(QStringLiteral("Account details"), environment.interfaceLanguage, {}, this), 1);
}

} // namespace ombrelo
