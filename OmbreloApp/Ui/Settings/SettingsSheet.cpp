#include "OmbreloApp/Ui/Settings/SettingsSheet.h"

#include "OmbreloApp/Ui/CallingApps/CallingAppSetupView.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"

#include <QFrame>
#include <QVBoxLayout>

namespace ombrelo {

SettingsSheet::SettingsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Settings"), QStringLiteral("Manage captions, audio, calling apps, translation, data transfer, privacy, and updates."), QStringLiteral("gearshape.fill"), environment.dismiss,
                                      environment.interfaceLanguage, this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // Until the sheet's pages are built, its calling-apps page is what it shows.
    column->addWidget(CallingAppSetupView::make(window, this), 1);
}

} // namespace ombrelo
