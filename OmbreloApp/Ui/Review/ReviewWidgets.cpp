/*
 * Gives the review widgets a common look: text tints, small fonts, button contents and card
 * frames. Tints are mapped to semantic roles and resolved against a palette, so callers name a
 * meaning and not a colour.
 */
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace ombrelo::ReviewWidgets {

namespace {

// Accent, blue and indigo share one role and look the same. The return after the switch covers a
// value outside the enumeration.
SemanticRole reviewTintRole(ReviewTint tint) {
    switch (tint) {
    case ReviewTint::secondary: return SemanticRole::secondaryText;
    case ReviewTint::green: return SemanticRole::success;
    case ReviewTint::orange: return SemanticRole::warning;
    case ReviewTint::red: return SemanticRole::danger;
    case ReviewTint::accent:
    case ReviewTint::blue:
    case ReviewTint::indigo: return SemanticRole::accent;
    }
    return SemanticRole::secondaryText;
}

} // namespace

// With a null widget the application's palette is used.
QColor tintColor(ReviewTint tint, const QWidget* widget) {
    return WindowColors::text(reviewTintRole(tint), widget ? widget->palette() : QApplication::palette());
}

void applyTint(QLabel* label, ReviewTint tint) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tintColor(tint, label));
    label->setPalette(palette);
}

void setSmallFont(QWidget* widget, double scale, bool bold) {
    QFont font = widget->font();
    // pointSizeF() is -1 for a font sized in pixels; such a font keeps its size.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

void applyButton(QAbstractButton* button, const ButtonView& view) {
    button->setText(literalMenuText(view.title));
    button->setEnabled(view.isEnabled);
    // Uses the plain title, without the doubled ampersands of the visible text.
    button->setAccessibleName(view.accessibleName.isEmpty() ? view.title : view.accessibleName);
    button->setToolTip(view.toolTip);
    if (!view.symbol.isEmpty()) button->setIcon(SymbolIcons::icon(view.symbol));
}

// Qt reads a single ampersand as a shortcut marker, so "R&D" becomes "R&&D" and is displayed as
// "R&D".
QString literalMenuText(const QString& text) { return QString(text).replace(u'&', QStringLiteral("&&")); }

void styleCard(QWidget* widget, const QString& objectName, const QString& background, const QString& border) {
    widget->setObjectName(objectName);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector confines the frame to this widget; without it, child widgets would inherit
    // the border and background.
    widget->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }").arg(objectName, background, border));
}

} // namespace ombrelo::ReviewWidgets
