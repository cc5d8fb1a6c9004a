#include "OmbreloApp/Ui/Window/WindowStyle.h"

#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <cmath>

namespace ombrelo {

namespace {

constexpr qreal kCornerRadius = 3;

bool isOn(const QStyleOption* option) { return option->state & QStyle::State_On; }
bool isEnabled(const QStyleOption* option) { return option->state & QStyle::State_Enabled; }

// A disabled mark need not stand out: a wash of the accent on the button's face, under the
// palette's disabled text.
QColor selectionFill(const QStyleOption* option) {
    const QColor fill = WindowColors::selectionFill(option->palette);
    if (isEnabled(option)) return fill;
    QColor muted = fill;
    muted.setAlphaF(0.25f);
    return WindowColors::over(muted, option->palette.color(QPalette::Active, QPalette::Button));
}

// Keyboard focus, as the base styles show it: the whole time in a text field, after a key press elsewhere.
bool showsFocus(const QStyleOption* option, bool always = false) {
    return (option->state & QStyle::State_HasFocus) && (always || (option->state & QStyle::State_KeyboardFocusChange));
}

// Two pixels wide, on whole pixels, so its colour is the colour seen, with a pixel of `ground` (the
// colour the ring is made to stand out on) either side: the style's own shading of a button's
// edge would otherwise lie next to it.
void drawRing(QPainter* painter, const QRect& rect, const QPalette& palette, QPalette::ColorRole ground) {
    if (rect.width() < 6 || rect.height() < 6) return;
    QRectF path = QRectF(rect).adjusted(2, 2, -2, -2);
    // On whole device pixels, whatever half-pixel offset the base style left on the painter.
    const QTransform device = painter->deviceTransform();
    if (device.type() <= QTransform::TxTranslate) path.translate(std::round(device.dx()) - device.dx(), std::round(device.dy()) - device.dy());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(palette.color(QPalette::Active, ground), 4));
    painter->drawRoundedRect(path, kCornerRadius, kCornerRadius);
    painter->setPen(QPen(WindowColors::focusRing(palette), 2));
    painter->drawRoundedRect(path, kCornerRadius, kCornerRadius);
    painter->restore();
}

// What a focus rectangle lies on: a button's face, a list's base, else the window.
QPalette::ColorRole groundOf(const QWidget* widget) {
    if (qobject_cast<const QAbstractItemView*>(widget)) return QPalette::Base;
    if (qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QCheckBox*>(widget) && !qobject_cast<const QRadioButton*>(widget))
        return QPalette::Button;
    return QPalette::Window;
}

void fillRounded(QPainter* painter, const QRect& rect, const QColor& colour) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter->restore();
}

void drawCheckBox(QPainter* painter, const QStyleOption* option) {
    const QRect box = option->rect;
    const bool marked = option->state & (QStyle::State_On | QStyle::State_NoChange);
    const QPalette& palette = option->palette;
    QColor border = marked ? selectionFill(option) : WindowColors::controlBorder(palette);
    if (!isEnabled(option) && !marked) border = palette.color(QPalette::Disabled, QPalette::WindowText);
    const QColor inside = marked ? selectionFill(option) : palette.color(isEnabled(option) ? QPalette::Active : QPalette::Disabled, QPalette::Base);
    painter->save();
    // Square edges of whole pixels: the border is one solid colour.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(box, border);
    painter->fillRect(box.adjusted(1, 1, -1, -1), inside);
    if (marked) {
        const QColor mark = isEnabled(option) ? WindowColors::selectionText(palette) : palette.color(QPalette::Disabled, QPalette::HighlightedText);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(mark, std::max(1.5, box.width() / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF r = QRectF(box).adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
        if (option->state & QStyle::State_NoChange) {
            painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        } else {
            QPainterPath check;
            check.moveTo(r.left(), r.top() + r.height() * 0.55);
            check.lineTo(r.left() + r.width() * 0.38, r.bottom());
            check.lineTo(r.right(), r.top());
            painter->drawPath(check);
        }
    }
    painter->restore();
}

} // namespace

WindowStyle::WindowStyle(QStyle* base) : QProxyStyle(base) {}

bool WindowStyle::isSegment(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button && button->isCheckable() && button->group() && button->group()->exclusive();
}

bool WindowStyle::fillsChosenSegment(QPainter* painter, const QStyleOption* option, const QWidget* widget) const {
    if (!isOn(option) || !isSegment(widget)) return false;
    fillRounded(painter, option->rect, selectionFill(option));
    return true;
}

// The label of a chosen segment: the option of its own kind, with the text colour that reads on the fill.
template <typename Option>
bool WindowStyle::drawsLabelOnFill(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* label = qstyleoption_cast<const Option*>(option);
    if (!label || !isOn(option) || !isSegment(widget)) return false;
    Option onFill(*label);
    if (isEnabled(option)) {
        onFill.palette.setColor(QPalette::ButtonText, WindowColors::selectionText(option->palette));
    } else {
        // The palette's disabled text all but vanishes on the wash; the chosen mode must still read.
        QColor text = option->palette.color(QPalette::Active, QPalette::ButtonText);
        text.setAlphaF(0.6f);
        onFill.palette.setColor(QPalette::Disabled, QPalette::ButtonText, WindowColors::over(text, selectionFill(option)));
    }
    QProxyStyle::drawControl(element, &onFill, painter, widget);
    return true;
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_IndicatorCheckBox:
        drawCheckBox(painter, option);
        return;
    case PE_PanelButtonTool:
        if (fillsChosenSegment(painter, option, widget)) return;
        break;
    case PE_FrameFocusRect:
        // A pixel clear of what it surrounds (a check box's label).
        if (showsFocus(option)) drawRing(painter, option->rect.adjusted(-2, -2, 2, 2), option->palette, groundOf(widget));
        return;
    case PE_FrameLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (showsFocus(option, true)) drawRing(painter, option->rect, option->palette, QPalette::Base);
        return;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case CE_PushButton:
        // Some styles (Fusion) show a push button's focus in its outline alone, faintly: the button
        // as without the focus, and the ring around its contents.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && showsFocus(option)) {
            QStyleOptionButton unfocused(*button);
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &unfocused, painter, widget);
            drawRing(painter, subElementRect(SE_PushButtonFocusRect, button, widget).adjusted(-2, -2, 2, 2), option->palette, QPalette::Button);
            return;
        }
        break;
    case CE_PushButtonBevel:
        if (fillsChosenSegment(painter, option, widget)) return;
        break;
    case CE_PushButtonLabel:
        if (drawsLabelOnFill<QStyleOptionButton>(element, option, painter, widget)) return;
        break;
    case CE_ToolButtonLabel:
        if (drawsLabelOnFill<QStyleOptionToolButton>(element, option, painter, widget)) return;
        break;
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // The combo box's own outline is the base style's faint focus: a ring over it.
    if (control == CC_ComboBox && showsFocus(option, true)) drawRing(painter, option->rect, option->palette, QPalette::Button);
}

} // namespace ombrelo
