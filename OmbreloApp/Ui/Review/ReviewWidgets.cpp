#include "OmbreloApp/Ui/Review/ReviewWidgets.h"

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace ombrelo::ReviewWidgets {

QColor tintColor(ReviewTint tint, const QWidget* widget) {
    switch (tint) {
    case ReviewTint::secondary: return widget ? widget->palette().color(QPalette::PlaceholderText) : QColor(0x6e, 0x6e, 0x73);
    case ReviewTint::accent: return widget ? widget->palette().color(QPalette::Highlight) : QColor(0x00, 0x7a, 0xff);
    case ReviewTint::green: return QColor(0x1f, 0x8a, 0x3b);
    case ReviewTint::orange: return QColor(0xc2, 0x5e, 0x00);
    case ReviewTint::blue: return QColor(0x1f, 0x5f, 0xd1);
    case ReviewTint::red: return QColor(0xc6, 0x28, 0x28);
    case ReviewTint::indigo: return QColor(0x4b, 0x3f, 0xb5);
    }
    return {};
}

void applyTint(QLabel* label, ReviewTint tint) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tintColor(tint, label));
    label->setPalette(palette);
}

void setSmallFont(QWidget* widget, double scale, bool bold) {
    QFont font = widget->font();
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

void applyButton(QAbstractButton* button, const ButtonView& view) {
    button->setText(literalMenuText(view.title));
    button->setEnabled(view.isEnabled);
    button->setAccessibleName(view.accessibleName.isEmpty() ? view.title : view.accessibleName);
    button->setToolTip(view.toolTip);
    if (!view.symbol.isEmpty()) button->setIcon(SymbolIcons::icon(view.symbol));
}

QString literalMenuText(const QString& text) { return QString(text).replace(u'&', QStringLiteral("&&")); }

void styleCard(QWidget* widget, const QString& objectName, const QString& background, const QString& border) {
    widget->setObjectName(objectName);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }").arg(objectName, background, border));
}

} // namespace ombrelo::ReviewWidgets
