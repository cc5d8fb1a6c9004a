#include "OmbreloApp/Ui/Window/CardShadow.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ombrelo {

namespace {

// The layers around a card of the smallest size that still has its four rounded corners and one
// pixel of straight edge between them, `margin` pixels beyond the card on every side.
QImage shadowTile(const CardShadow& shadow, int corner, int margin) {
    const int cardSide = 2 * corner + 1;
    QImage tile(cardSide + 2 * margin, cardSide + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The layers overlap: under the card all of them add up to the shadow's colour, at its outer
    // edge only the largest is left.
    const int layers = std::clamp(shadow.spread / 2, 1, 12);
    QColor layer = shadow.color;
    layer.setAlphaF(1.0 - std::pow(1.0 - shadow.color.alphaF(), 1.0 / layers));
    painter.setBrush(layer);
    const QRectF card(margin, margin, cardSide, cardSide);
    for (int i = layers; i >= 1; --i) {
        const qreal out = qreal(shadow.spread) * i / layers;
        painter.drawRoundedRect(card.adjusted(-out, -out, out, out), shadow.cornerRadius + out, shadow.cornerRadius + out);
    }
    return tile;
}

} // namespace

void paintCardShadow(QPainter& painter, const QRect& card, const CardShadow& shadow) {
    if (!card.isValid() || shadow.color.alpha() == 0) return;
    // The shadow is drawn from a small picture of its corners and edges, stretched along the card's
    // sides (blending every layer over the whole card took a fifth of the sign-in screen's first
    // paint); the opaque card covers the rest, all of its rectangle but its rounded corners.
    const int corner = std::max(0, int(std::ceil(shadow.cornerRadius)));
    const int margin = std::max(0, shadow.spread);
    const int edge = corner + margin; // of the tile's corner pieces
    static QHash<QString, QPixmap> tiles;
    const QString key = QStringLiteral("%1:%2:%3").arg(shadow.color.rgba()).arg(shadow.spread).arg(shadow.cornerRadius);
    auto tile = tiles.constFind(key);
    if (tile == tiles.constEnd()) tile = tiles.insert(key, QPixmap::fromImage(shadowTile(shadow, corner, margin)));
    const QPixmap& picture = *tile;

    const QRect area = card.translated(shadow.offset).adjusted(-margin, -margin, margin, margin);
    const int middleWidth = area.width() - 2 * edge;
    const int middleHeight = area.height() - 2 * edge;
    if (middleWidth < 0 || middleHeight < 0) return; // a card smaller than its own corners
    const int far = edge + 1; // where the tile's far corner pieces start (it is 2 * edge + 1 wide)
    painter.save();
    painter.setClipRegion(QRegion(area) - (QRegion(card.adjusted(corner, 0, -corner, 0)) | QRegion(card.adjusted(0, corner, 0, -corner))),
                          Qt::IntersectClip);
    const auto piece = [&](int x, int y, int width, int height, int fromX, int fromY, int fromWidth, int fromHeight) {
        if (width > 0 && height > 0) painter.drawPixmap(QRect(x, y, width, height), picture, QRect(fromX, fromY, fromWidth, fromHeight));
    };
    const int left = area.left(), top = area.top(), right = area.left() + edge + middleWidth, bottom = area.top() + edge + middleHeight;
    piece(left, top, edge, edge, 0, 0, edge, edge);
    piece(right, top, edge, edge, far, 0, edge, edge);
    piece(left, bottom, edge, edge, 0, far, edge, edge);
    piece(right, bottom, edge, edge, far, far, edge, edge);
    piece(left + edge, top, middleWidth, edge, edge, 0, 1, edge);
    piece(left + edge, bottom, middleWidth, edge, edge, far, 1, edge);
    piece(left, top + edge, edge, middleHeight, 0, edge, edge, 1);
    piece(right, top + edge, edge, middleHeight, far, edge, edge, 1);
    // Under the card the layers add up to the shadow's colour; it shows only where the offset
    // carries it past the card's straight edges.
    painter.fillRect(QRect(left + edge, top + edge, middleWidth, middleHeight), shadow.color);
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
