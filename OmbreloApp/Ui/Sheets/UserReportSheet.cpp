#include "OmbreloApp/Ui/Sheets/UserReportSheet.h"

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"

#include <QFrame>
#include <QVBoxLayout>

namespace ombrelo {

UserReportSheet::UserReportSheet(MainWindowContext&, const SheetEnvironment& environment, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Feedback & review"), QStringLiteral("Share feedback with the OmbriAI team or leave an app review."),
                                      QStringLiteral("bubble.left.and.bubble.right.fill"), environment.dismiss, environment.interfaceLanguage, this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(new PlaceholderSurface(QStringLiteral("Feedback form"), environment.interfaceLanguage, {}, this), 1);
}

} // namespace ombrelo
