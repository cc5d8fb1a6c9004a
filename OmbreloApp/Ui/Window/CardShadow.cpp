#include "OmbreloApp/Ui/Window/CardShadow.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ombrelo {

void paintCardShadow(QPainter& painter, const QRect& card, const CardShadow& shadow) {
    if (!card.isValid() || shadow.color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The layers overlap: under the card all of them add up to the shadow's colour, at its outer
    // edge only the largest is left.
    const int layers = std::clamp(shadow.spread / 2, 1, 12);
    QColor layer = shadow.color;
    layer.setAlphaF(1.0 - std::pow(1.0 - shadow.color.alphaF(), 1.0 / layers));
    painter.setBrush(layer);
    const QRectF base = QRectF(card).translated(shadow.offset);
    for (int i = layers; i >= 1; --i) {
        const qreal out = qreal(shadow.spread) * i / layers;
        painter.drawRoundedRect(base.adjusted(-out, -out, out, out), shadow.cornerRadius + out, shadow.cornerRadius + out);
    }
    painter.restore();
}

namespace {

class ParentRepaint final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (QWidget* parent = static_cast<QWidget*>(watched)->parentWidget()) parent->update();
            break;
        default: break;
        }
        return false;
    }
};

} // namespace

void repaintParentWithCard(QWidget& card) { card.installEventFilter(new ParentRepaint(&card)); }

} // namespace ombrelo
