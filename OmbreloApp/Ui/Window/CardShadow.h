#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

class QPainter;
class QWidget;

namespace ombrelo {

// A soft shadow under an opaque card, painted by the card's parent before the card: translucent rounded
// rectangles, each a little larger, stand in for a blur. A QGraphicsDropShadowEffect renders the
// card with everything on it off screen and blurs it at every repaint of any of it: a third of the
// sign-in screen's first paint (about 10 ms), and the whole card again at each step of its progress
// indicator.
struct CardShadow {
    QColor color;       // at the shadow's darkest, under the card
    int spread = 0;     // how far it fades out beyond the card's edges, in pixels
    QPoint offset;      // of the shadow from the card
    qreal cornerRadius = 0;
};

void paintCardShadow(QPainter& painter, const QRect& card, const CardShadow& shadow);

// The shadow reaches beyond the card, where Qt repaints nothing when the card moves or changes
// size: the card's parent is repainted whole then.
void repaintParentWithCard(QWidget& card);

} // namespace ombrelo
