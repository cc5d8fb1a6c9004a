#pragma once

#include <QProxyStyle>

namespace ombrelo {

// The program's style over the desktop's (or Fusion): it draws the marks a user must see at 3:1
// against what surrounds them, in any palette (WindowColors): the chosen segment of a segmented
// choice (a button of an exclusive button group) filled in the accent, check boxes with a visible
// border and a filled checked state, and a ring around the control that has the keyboard. The
// rest is the base style's.
class WindowStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit WindowStyle(QStyle* base = nullptr);

    // A button that stands for one choice of several (checkable, in an exclusive group).
    static bool isSegment(const QWidget* widget);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    bool fillsChosenSegment(QPainter* painter, const QStyleOption* option, const QWidget* widget) const;
    template <typename Option>
    bool drawsLabelOnFill(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
};

} // namespace ombrelo
