/*
 * Draws the symbols as vector shapes on a square of 16 by 16 units centred on (8, 8); the caller
 * scales the painter to the size it wants. paint() is the entry: it first tries the figures that
 * can hold a mark, then adds a badge, a dashed ring or a placed mark, and otherwise draws a figure
 * that is a complete picture. Path helpers build shapes without painting, so they can be joined,
 * moved, filled or used as holes. Holes are made by clearing pixels, so the painter should work on
 * a transparent image or layer, not straight on an opaque surface.
 */
#include "OmbreloApp/Ui/Window/SymbolDrawings.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <cmath>

namespace ombrelo::SymbolDrawings {

namespace {

// Walks 2 * points corners, alternating the outer and inner radius, and starts at the top because
// y grows downwards and the first angle is -90 degrees. With 5 points there are 10 corners, 36
// degrees apart. An inner radius close to the outer one gives a scalloped disc, a small one gives
// thin rays.
QPainterPath starPath(QPointF centre, double outer, double inner, int points) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / points;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

// Turns a stroke into the area it covers. Unlike a pen stroke, that area can be united with other
// shapes, mapped through a transform or cut out. The pen's colour has no effect on the result.
QPainterPath stroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return stroker.createStroke(path);
}

// The round caps add half the width at each end: the exclamation's bar from y 4.4 to 8.9 at width
// 1.9 really covers 3.45 to 9.85. Allow for that when placing something close to an end.
QPainterPath line(QPointF from, QPointF to, double width) {
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return stroked(path, width);
}

// Joins the points in order and leaves the line open; repeat the first point to close it.
QPainterPath polyline(std::initializer_list<QPointF> points, double width) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) path.moveTo(point);
        else path.lineTo(point);
        first = false;
    }
    return stroked(path, width);
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Centres the text by the bounds of its drawn outline rather than by its baseline. A quotation
// mark, which sits high in its line, still ends up in the middle. The default font is used, so the
// exact shape follows the application's font.
QPainterPath glyph(const QString& text, double pixelSize, QPointF centre) {
    QFont font;
    font.setPixelSize(int(pixelSize));
    font.setBold(true);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    path.translate(centre.x() - bounds.center().x(), centre.y() - bounds.center().y());
    return path;
}

// The body is given without its tail, which reaches 2.8 units further down, so leave room for it.
// For the body (1.2, 1.6, 13.6, 10.4) the bottom is at 12.0, and a left tail has its tip at (2.2,
// 14.8).
QPainterPath bubbleOutline(QRectF body, bool tailLeft) {
    QPainterPath path;
    path.addRoundedRect(body, 2.8, 2.8);
    QPainterPath tail;
    const double x = tailLeft ? body.left() + 3.0 : body.right() - 3.0;
    tail.moveTo(x - 1.8, body.bottom() - 0.6);
    tail.lineTo(tailLeft ? body.left() + 1.0 : body.right() - 1.0, body.bottom() + 2.8);
    tail.lineTo(x + 1.8, body.bottom() - 0.6);
    tail.closeSubpath();
    path.addPath(tail);
    path.setFillRule(Qt::WindingFill);
    return path.simplified();
}

// The head ends 0.8 * scale below the centre and the shoulders start at 1.6 * scale, which leaves
// a gap between them. The lower corners lie about 6.9 * scale from the centre, and that limits the
// scale that fits in a given circle.
QPainterPath personShape(QPointF centre, double scale) {
    QPainterPath person;
    person.addEllipse(QPointF(centre.x(), centre.y() - 1.8 * scale), 2.6 * scale, 2.6 * scale);
    QPainterPath shoulders;
    shoulders.moveTo(centre.x() - 4.6 * scale, centre.y() + 5.2 * scale);
    shoulders.cubicTo(centre.x() - 3.8 * scale, centre.y() + 2.2 * scale, centre.x() - 2.0 * scale, centre.y() + 1.6 * scale,
                      centre.x(), centre.y() + 1.6 * scale);
    shoulders.cubicTo(centre.x() + 2.0 * scale, centre.y() + 1.6 * scale, centre.x() + 3.8 * scale, centre.y() + 2.2 * scale,
                      centre.x() + 4.6 * scale, centre.y() + 5.2 * scale);
    shoulders.closeSubpath();
    person.addPath(shoulders);
    person.setFillRule(Qt::WindingFill);
    return person;
}

// The triangle's point stands out a little beyond the round cap of the diagonal body, which makes
// the writing end look sharp. Uniting the two gives one outline to fill or cut out.
QPainterPath pencilShape() {
    QPainterPath body = line(QPointF(5.0, 11.0), QPointF(10.6, 5.4), 2.4);
    QPainterPath tip;
    tip.moveTo(3.9, 12.1);
    tip.lineTo(4.3, 10.3);
    tip.lineTo(5.7, 11.7);
    tip.closeSubpath();
    return body.united(tip);
}

// A mark centred on (8, 8) within about 4 units of it.
QPainterPath markPath(Mark mark) {
    switch (mark) {
    // The badge marks have no path of their own: paintBadge() draws the disc and asks here for the
    // plain check or exclamation.
    case Mark::none:
    case Mark::badgeCheck:
    case Mark::badgeExclamation:
        return {};
    case Mark::check:
        return polyline({QPointF(4.9, 8.3), QPointF(7.1, 10.5), QPointF(11.1, 5.7)}, 1.7);
    case Mark::xmark:
        return line(QPointF(5.5, 5.5), QPointF(10.5, 10.5), 1.7).united(line(QPointF(10.5, 5.5), QPointF(5.5, 10.5), 1.7));
    case Mark::exclamation:
        // The bar ends at 9.85 with its cap and the dot starts at 10.3, so they stay apart.
        // Widening either closes the gap quickly.
        return line(QPointF(8, 4.4), QPointF(8, 8.9), 1.9).united(circle(QPointF(8, 11.4), 1.1));
    case Mark::question:
        return glyph(QStringLiteral("?"), 11, QPointF(8, 8));
    case Mark::info:
        return line(QPointF(8, 7.3), QPointF(8, 11.5), 1.9).united(circle(QPointF(8, 4.8), 1.1));
    case Mark::minus:
        return line(QPointF(4.6, 8), QPointF(11.4, 8), 1.9);
    case Mark::play: {
        QPainterPath triangle;
        triangle.moveTo(6.2, 4.7);
        triangle.lineTo(11.6, 8);
        triangle.lineTo(6.2, 11.3);
        triangle.closeSubpath();
        return triangle;
    }
    case Mark::pencil:
        return pencilShape();
    case Mark::waveform: {
        QPainterPath bars;
        const double heights[] = {1.6, 4.6, 7.0, 3.8, 1.8};
        // The bars stand 1.8 apart and are 1.2 wide, so they never overlap and can simply be added
        // to one path. The caps add 1.2 to each height, which makes the middle bar 8.2 tall.
        for (int i = 0; i < 5; ++i) {
            const double x = 4.4 + i * 1.8;
            bars.addPath(line(QPointF(x, 8 - heights[i] / 2), QPointF(x, 8 + heights[i] / 2), 1.2));
        }
        return bars;
    }
    case Mark::quote:
        return glyph(QStringLiteral("\u201c"), 14, QPointF(8, 8.4));
    case Mark::arrowDown:
        return line(QPointF(8, 4.3), QPointF(8, 11.2), 1.6).united(polyline({QPointF(5.2, 8.6), QPointF(8, 11.4), QPointF(10.8, 8.6)}, 1.6));
    case Mark::arrowsLeftRight:
        return polyline({QPointF(4.4, 6.2), QPointF(11.4, 6.2)}, 1.4)
            .united(polyline({QPointF(9.6, 4.6), QPointF(11.4, 6.2), QPointF(9.6, 7.8)}, 1.4))
            .united(polyline({QPointF(11.6, 9.8), QPointF(4.6, 9.8)}, 1.4))
            .united(polyline({QPointF(6.4, 8.2), QPointF(4.6, 9.8), QPointF(6.4, 11.4)}, 1.4));
    case Mark::filterLines:
        return line(QPointF(4.4, 5.6), QPointF(11.6, 5.6), 1.4)
            .united(line(QPointF(5.8, 8), QPointF(10.2, 8), 1.4))
            .united(line(QPointF(7.1, 10.4), QPointF(8.9, 10.4), 1.4));
    case Mark::textLines:
        return line(QPointF(4.6, 5.6), QPointF(11.4, 5.6), 1.3)
            .united(line(QPointF(4.6, 8), QPointF(11.4, 8), 1.3))
            .united(line(QPointF(4.6, 10.4), QPointF(8.8, 10.4), 1.3));
    // Has no path because it changes the ring itself; paint() handles it before asking for a mark.
    case Mark::dashes:
        return {};
    }
    return {};
}

// Clear mode makes the covered pixels transparent, whatever colour is given. The mode would stay
// on the painter and erase later shapes too, hence the save and restore.
void cutOut(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::black);
    painter.restore();
}

// The mark placed for a figure: inside a bubble's body, a magnifier's lens, a triangle's lower part.
QPainterPath placedMark(Figure figure, Mark mark) {
    QPainterPath path = markPath(mark);
    QTransform place;
    // QTransform applies the last call first: a point is moved so that (8, 8) becomes the origin,
    // then scaled, then moved to the new centre. In a bubble the check's lowest corner (7.1, 10.5)
    // lands at about (7.24, 8.93).
    switch (figure) {
    case Figure::bubble:
    case Figure::bubbleFilled:
        place.translate(8, 6.8);
        place.scale(0.85, 0.85);
        place.translate(-8, -8);
        break;
    case Figure::magnifier:
        // The centre of the lens drawn by paintFigureHoldingMark(); the two must move together.
        place.translate(6.6, 6.6);
        place.scale(0.62, 0.62);
        place.translate(-8, -8);
        break;
    case Figure::triangle:
        // Lower than the middle of the square, since a triangle is too narrow for a mark near its
        // top.
        place.translate(8, 9.6);
        place.scale(0.8, 0.8);
        place.translate(-8, -8);
        break;
    case Figure::seal:
    case Figure::sealFilled:
    case Figure::shieldFilled:
        place.translate(8, 8);
        place.scale(0.85, 0.85);
        place.translate(-8, -8);
        break;
    // The ring and the disc are centred on (8, 8) like the marks themselves, so the mark stays as
    // it is.
    default:
        break;
    }
    return place.map(path);
}

// Draws the figure and returns true, or returns false with nothing drawn and `filled` untouched,
// which tells paint() to try the whole pictures. `filled` says whether the area under a mark is
// solid, and so whether the mark must be a hole. A new figure here may also need a place in
// placedMark().
bool paintFigureHoldingMark(QPainter& painter, Figure figure, const QColor& colour, bool& filled) {
    const QPen outline(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (figure) {
    case Figure::ring:
        painter.strokePath(circle(QPointF(8, 8), 6.6), outline);
        filled = false;
        return true;
    case Figure::disc:
        painter.fillPath(circle(QPointF(8, 8), 7.2), colour);
        filled = true;
        return true;
    case Figure::bubble:
        painter.strokePath(bubbleOutline(QRectF(1.2, 1.6, 13.6, 10.4), true), outline);
        filled = false;
        return true;
    case Figure::bubbleFilled:
        painter.fillPath(bubbleOutline(QRectF(0.8, 1.2, 14.4, 11.2), true), colour);
        filled = true;
        return true;
    case Figure::seal:
    case Figure::sealFilled: {
        // Twelve points with radii as close as 7.5 and 6.1 give a scalloped edge rather than a
        // star.
        QPainterPath seal = starPath(QPointF(8, 8), 7.5, 6.1, 12);
        if (figure == Figure::seal) painter.strokePath(seal, QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else painter.fillPath(seal, colour);
        filled = figure == Figure::sealFilled;
        return true;
    }
    case Figure::shieldFilled: {
        QPainterPath shield;
        shield.moveTo(8, 0.8);
        shield.lineTo(14.2, 3.0);
        shield.lineTo(14.2, 7.6);
        shield.cubicTo(14.2, 11.4, 11.4, 14.0, 8, 15.2);
        shield.cubicTo(4.6, 14.0, 1.8, 11.4, 1.8, 7.6);
        shield.lineTo(1.8, 3.0);
        shield.closeSubpath();
        painter.fillPath(shield, colour);
        filled = true;
        return true;
    }
    case Figure::triangle: {
        QPainterPath triangle;
        triangle.moveTo(8, 1.6);
        triangle.lineTo(15, 14.2);
        triangle.lineTo(1, 14.2);
        triangle.closeSubpath();
        painter.strokePath(triangle, outline);
        filled = false;
        return true;
    }
    case Figure::magnifier:
        painter.strokePath(circle(QPointF(6.6, 6.6), 5.0), QPen(colour, 1.5));
        // The handle starts about 5.4 units from the lens centre, inside the rim, whose outer edge
        // is at 5.75, so the two join without a gap.
        painter.fillPath(line(QPointF(10.4, 10.4), QPointF(14.4, 14.4), 2.2), colour);
        filled = false;
        return true;
    case Figure::personRing:
        painter.strokePath(circle(QPointF(8, 8), 6.6), outline);
        // At 0.78 the shoulders' corners are about 5.4 units from the centre, within the ring's
        // inner edge at 5.9.
        painter.fillPath(personShape(QPointF(8, 8), 0.78), colour);
        filled = false;
        return true;
    case Figure::personDisc:
        painter.fillPath(circle(QPointF(8, 8), 7.2), colour);
        // The person is a hole in the disc. At full scale its corners reach about 6.9 of the
        // disc's 7.2 radius, so a larger scale would break through the edge.
        cutOut(painter, personShape(QPointF(8, 8), 1.0));
        filled = true;
        return true;
    case Figure::calendar: {
        // A page with its binding rings and a row of days under a solid header.
        QPainterPath page;
        page.addRoundedRect(QRectF(1.7, 2.7, 12.6, 11.8), 1.6, 1.6);
        painter.strokePath(page, outline);
        painter.fillRect(QRectF(1.7, 2.7, 12.6, 3.0), colour);
        // The rings start above the page's top edge and run into the header, which has the same
        // colour, so only their upper ends stand out.
        for (const double x : {5.0, 11.0}) painter.fillPath(line(QPointF(x, 0.9), QPointF(x, 3.6), 1.5), colour);
        for (const double x : {4.6, 8.0}) painter.fillRect(QRectF(x - 0.9, 8.0, 1.8, 1.8), colour);
        // The third day starts at 3.7, the left edge of the first one above it (4.6 - 0.9), which
        // keeps the column straight.
        painter.fillRect(QRectF(3.7, 11.2, 1.8, 1.8), colour);
        filled = false;
        return true;
    }
    default:
        return false;
    }
}

// Goes on top of a figure that is already drawn. It first clears a circle of radius 4.3 and then
// fills one of 3.5, which leaves a transparent gap of 0.8 between figure and badge although both
// have the same colour.
void paintBadge(QPainter& painter, Mark badge, const QColor& colour) {
    cutOut(painter, circle(QPointF(12.2, 12.2), 4.3));
    painter.fillPath(circle(QPointF(12.2, 12.2), 3.5), colour);
    QTransform place;
    place.translate(12.2, 12.2);
    place.scale(0.5, 0.5);
    place.translate(-8, -8);
    // The mark is cut out of the badge at half size. Anything other than badgeCheck gives the
    // exclamation, so a third kind of badge needs its own case here.
    cutOut(painter, place.map(markPath(badge == Mark::badgeCheck ? Mark::check : Mark::exclamation)));
}

void paintTwoBubbles(QPainter& painter, const QColor& colour, bool filled) {
    const QPainterPath back = bubbleOutline(QRectF(0.8, 1.2, 10.0, 7.0), true);
    const QPainterPath front = bubbleOutline(QRectF(5.2, 6.0, 10.0, 7.0), false);
    if (filled) {
        QColor behind = colour;
        // The back bubble keeps 55 percent of the colour's own alpha, so a colour that is already
        // translucent stays in proportion.
        behind.setAlphaF(colour.alphaF() * 0.55);
        painter.fillPath(back, behind);
        // Clears the front bubble's area plus half the stroke width, 0.8 units, around it. The rim
        // separates the bubbles, and clearing the inside keeps the back one from showing through a
        // translucent front.
        cutOut(painter, stroked(front, 1.6).united(front));
        painter.fillPath(front, colour);
        return;
    }
    const QPen pen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The part behind the front bubble is taken away first, as an outlined front would not hide
    // it. The cut edge follows the front's outline, which is stroked over it next.
    painter.strokePath(back.subtracted(front), pen);
    painter.strokePath(front, pen);
}

void paintGear(QPainter& painter, const QColor& colour) {
    QPainterPath gear;
    gear.addEllipse(QPointF(8, 8), 5.4, 5.4);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath block;
        // Each tooth is made pointing up from the origin, then turned in steps of 45 degrees and
        // moved to the centre. It spans radii 4.0 to 7.6 and so overlaps the body, whose radius is
        // 5.4.
        block.addRoundedRect(QRectF(-1.4, -7.6, 2.8, 3.6), 0.6, 0.6);
        QTransform turn;
        turn.translate(8, 8);
        turn.rotate(tooth * 45.0);
        gear.addPath(turn.map(block));
    }
    // With the default odd-even rule the places where teeth and body overlap would become holes.
    gear.setFillRule(Qt::WindingFill);
    painter.fillPath(gear.simplified(), colour);
    cutOut(painter, circle(QPointF(8, 8), 2.3));
}

void paintMicrophone(QPainter& painter, const QColor& colour, bool slashed) {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(5.5, 0.8, 5.0, 9.0), 2.5, 2.5);
    painter.fillPath(capsule, colour);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. Starting at
    // 180 degrees and sweeping 180 gives the lower half of a circle around (8, 7.4), whose lowest
    // point, 12.2, is where the stem begins.
    painter.drawArc(QRectF(3.2, 2.6, 9.6, 9.6), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(8, 12.2), QPointF(8, 14.4));
    painter.drawLine(QPointF(5.6, 14.6), QPointF(10.4, 14.6));
    if (!slashed) return;
    QPainterPath slash;
    slash.moveTo(2.4, 1.8);
    slash.lineTo(13.6, 14.2);
    // Clears a band 3.6 wide along the slash before drawing it 1.5 wide, which leaves about 1 unit
    // free on each side. Drawn straight over the microphone, the slash would merge with it.
    cutOut(painter, stroked(slash, 3.6));
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(slash);
}

// Any figure other than translate is drawn as the quotation mark, so call it with those two only.
void paintTextFigure(QPainter& painter, Figure figure, const QColor& colour) {
    if (figure == Figure::translate) {
        painter.fillPath(glyph(QStringLiteral("A"), 9, QPointF(4.8, 5.4)), colour);
        painter.fillPath(glyph(QStringLiteral("\u00e9"), 9, QPointF(11.4, 11.0)), colour);
        return;
    }
    painter.fillPath(glyph(QStringLiteral("\u201c"), 18, QPointF(8, 8)), colour);
}

void paintDashedRing(QPainter& painter, const QColor& colour) {
    QPen dashed(colour, 1.4, Qt::CustomDashLine, Qt::FlatCap);
    // Dash lengths count in pen widths: 1.6 * 1.4 gives dashes and gaps of 2.24 units. The flat
    // cap matters, as round caps would lengthen each dash and close most of the gap.
    dashed.setDashPattern({1.6, 1.6});
    painter.strokePath(circle(QPointF(8, 8), 6.6), dashed);
}

// Draws figures that carry no mark. A figure that neither this switch nor paintFigureHoldingMark()
// knows leaves the picture empty without any report.
void paintWholePicture(QPainter& painter, Figure figure, const QColor& colour) {
    const QPen pen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (figure) {
    case Figure::sparkles:
        painter.fillPath(starPath({6.5, 9.5}, 6.2, 1.6, 4), colour);
        painter.fillPath(starPath({12.5, 3.8}, 3.4, 0.9, 4), colour);
        return;
    case Figure::star:
        // The centre lies below 8 because a five-pointed star reaches less far down than up: from
        // 8.6 it spans about 1.8 to 14.1, which looks centred.
        painter.strokePath(starPath({8, 8.6}, 6.8, 2.8, 5), pen);
        return;
    case Figure::starFilled:
        painter.fillPath(starPath({8, 8.6}, 7.4, 3.0, 5), colour);
        return;
    case Figure::paperplane: {
        QPainterPath plane;
        plane.moveTo(1, 7.5);
        plane.lineTo(15, 1.5);
        plane.lineTo(10, 15);
        plane.lineTo(7.5, 9);
        plane.closeSubpath();
        painter.fillPath(plane, colour);
        return;
    }
    case Figure::lifepreserver: {
        painter.strokePath(circle(QPointF(8, 8), 5.4), QPen(colour, 3.2));
        QColor light = colour;
        light.setAlphaF(colour.alphaF() * 0.35);
        painter.setPen(QPen(light, 3.4, Qt::SolidLine, Qt::FlatCap));
        for (int quarter = 0; quarter < 4; ++quarter) painter.drawArc(QRectF(2.6, 2.6, 10.8, 10.8), (quarter * 90 + 30) * 16, 30 * 16);
        return;
    }
    case Figure::clockFilled:
        painter.fillPath(circle(QPointF(8, 8), 7), colour);
        // The hands are a hole in the solid face; in the same colour they would not be seen.
        cutOut(painter, polyline({QPointF(8, 3.8), QPointF(8, 8), QPointF(11, 9.5)}, 1.5));
        return;
    case Figure::translate:
    case Figure::quote:
        paintTextFigure(painter, figure, colour);
        return;
    case Figure::twoBubbles:
    case Figure::twoBubblesFilled:
        paintTwoBubbles(painter, colour, figure == Figure::twoBubblesFilled);
        return;
    case Figure::gearFilled:
        paintGear(painter, colour);
        return;
    case Figure::globe:
        painter.setPen(QPen(colour, 1.2));
        // These ellipses are drawn with the painter's current brush, so the globe stays open only
        // if the caller has set none.
        painter.drawEllipse(QPointF(8, 8), 6.6, 6.6);
        painter.drawEllipse(QPointF(8, 8), 2.8, 6.6);
        painter.drawLine(QPointF(1.4, 8), QPointF(14.6, 8));
        // At this height the outer circle is about 5.7 units to each side of the middle. The line
        // stops at 5.4, within the width of the circle's stroke, so it meets the rim without
        // sticking out.
        painter.drawLine(QPointF(2.6, 4.6), QPointF(13.4, 4.6));
        painter.drawLine(QPointF(2.6, 11.4), QPointF(13.4, 11.4));
        return;
    case Figure::chevronUpDown:
        painter.fillPath(polyline({QPointF(4.5, 6.5), QPointF(8, 3), QPointF(11.5, 6.5)}, 1.8)
                             .united(polyline({QPointF(4.5, 9.5), QPointF(8, 13), QPointF(11.5, 9.5)}, 1.8)),
                         colour);
        return;
    case Figure::xmark:
        painter.fillPath(line(QPointF(4, 4), QPointF(12, 12), 1.8).united(line(QPointF(12, 4), QPointF(4, 12), 1.8)), colour);
        return;
    case Figure::micFilled:
    case Figure::micSlashFilled:
        paintMicrophone(painter, colour, figure == Figure::micSlashFilled);
        return;
    case Figure::waveform: {
        QTransform grow;
        grow.translate(8, 8);
        // Enlarges the small mark about the centre until it fills the square: the bars then span
        // roughly 1.5 to 14.5 across and 1.0 to 15.0 down. Changes to the mark's bars therefore
        // show here too.
        grow.scale(1.55, 1.7);
        grow.translate(-8, -8);
        painter.fillPath(grow.map(markPath(Mark::waveform)), colour);
        return;
    }
    case Figure::wand:
        painter.fillPath(line(QPointF(2.2, 13.8), QPointF(10.0, 6.0), 1.9), colour);
        painter.fillPath(starPath({12.4, 3.6}, 3.0, 0.8, 4), colour);
        painter.fillPath(starPath({5.6, 3.0}, 1.8, 0.5, 4), colour);
        painter.fillPath(starPath({13.2, 10.2}, 1.8, 0.5, 4), colour);
        return;
    case Figure::hourglass: {
        painter.fillPath(line(QPointF(3.6, 1.4), QPointF(12.4, 1.4), 1.4).united(line(QPointF(3.6, 14.6), QPointF(12.4, 14.6), 1.4)), colour);
        QPainterPath glass;
        glass.moveTo(4.8, 2);
        glass.lineTo(11.2, 2);
        glass.lineTo(8, 8);
        glass.lineTo(11.2, 14);
        glass.lineTo(4.8, 14);
        // The outline passes through (8, 8) twice, which forms the neck between the two bulbs.
        glass.lineTo(8, 8);
        glass.closeSubpath();
        painter.strokePath(glass, QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath sand;
        sand.moveTo(5.8, 13.3);
        sand.lineTo(10.2, 13.3);
        sand.lineTo(8, 10.2);
        sand.closeSubpath();
        painter.fillPath(sand, colour);
        return;
    }
    case Figure::sliders:
        // Each pair is a track's height and its knob's position along it; the differing positions
        // make it read as a set of controls.
        for (const auto& [y, knob] : {std::pair{3.5, 5.0}, std::pair{8.0, 10.8}, std::pair{12.5, 7.0}}) {
            painter.fillPath(line(QPointF(1.8, y), QPointF(14.2, y), 1.2), colour);
            painter.fillPath(circle(QPointF(knob, y), 2.0), colour);
        }
        return;
    case Figure::slidersSquare: {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(1.3, 1.3, 13.4, 13.4), 3, 3);
        painter.strokePath(frame, QPen(colour, 1.3));
        for (const auto& [y, knob] : {std::pair{5.8, 6.2}, std::pair{10.2, 9.8}}) {
            painter.fillPath(line(QPointF(4.2, y), QPointF(11.8, y), 1.1), colour);
            painter.fillPath(circle(QPointF(knob, y), 1.6), colour);
        }
        return;
    }
    case Figure::bookmarkFilled: {
        QPainterPath ribbon;
        ribbon.moveTo(3.6, 1.2);
        ribbon.lineTo(12.4, 1.2);
        ribbon.lineTo(12.4, 14.8);
        // The notch at the lower end of the ribbon.
        ribbon.lineTo(8, 10.8);
        ribbon.lineTo(3.6, 14.8);
        ribbon.closeSubpath();
        painter.fillPath(ribbon, colour);
        return;
    }
    case Figure::trayFull: {
        QPainterPath tray;
        tray.moveTo(1.4, 8.6);
        tray.lineTo(1.4, 14.4);
        tray.lineTo(14.6, 14.4);
        tray.lineTo(14.6, 8.6);
        // The next four points step down into the tray's front edge and up again. The three lines
        // above it end at about 7.5, clear of the rim at 8.6.
        tray.lineTo(11.0, 8.6);
        tray.lineTo(10.0, 10.6);
        tray.lineTo(6.0, 10.6);
        tray.lineTo(5.0, 8.6);
        tray.closeSubpath();
        painter.fillPath(tray, colour);
        for (const double y : {2.0, 4.4, 6.8}) painter.fillPath(line(QPointF(4.2, y), QPointF(11.8, y), 1.3), colour);
        return;
    }
    case Figure::documentsFilled: {
        QPainterPath back;
        back.addRoundedRect(QRectF(1.4, 1.0, 8.8, 10.8), 1.6, 1.6);
        QPainterPath front;
        front.addRoundedRect(QRectF(5.8, 4.2, 8.8, 10.8), 1.6, 1.6);
        painter.fillPath(back, colour);
        // Clears the front sheet and a rim of 1 unit around it, half of the 2.0 stroke, so the
        // sheets stay distinct in one colour.
        cutOut(painter, stroked(front, 2.0).united(front));
        painter.fillPath(front, colour);
        return;
    }
    case Figure::stack: {
        QPainterPath front;
        front.addRoundedRect(QRectF(1.4, 6.2, 13.2, 8.6), 1.8, 1.8);
        painter.fillPath(front, colour);
        painter.fillPath(line(QPointF(3.2, 3.8), QPointF(12.8, 3.8), 1.3).united(line(QPointF(5.0, 1.4), QPointF(11.0, 1.4), 1.3)), colour);
        return;
    }
    case Figure::dock: {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(1.3, 2.0, 13.4, 12.0), 2, 2);
        painter.strokePath(frame, QPen(colour, 1.3));
        QPainterPath bar;
        bar.addRoundedRect(QRectF(3.4, 10.0, 9.2, 2.2), 1, 1);
        painter.fillPath(bar, colour);
        return;
    }
    case Figure::pencilLine: {
        QTransform lift;
        // Lifts the pencil so that its point, at y 12.1 in the shared shape, ends at 9.9, above
        // the line along the bottom.
        lift.translate(1.2, -2.2);
        painter.fillPath(lift.map(pencilShape()), colour);
        painter.fillPath(line(QPointF(2.0, 14.2), QPointF(14.0, 14.2), 1.4), colour);
        return;
    }
    case Figure::leftHalf:
    case Figure::rightHalf: {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(1.3, 2.5, 13.4, 11.0), 2, 2);
        painter.strokePath(frame, QPen(colour, 1.3));
        // Both panes are 4.6 wide and mirror each other about x = 8, running from 3.2 to 7.8 and
        // from 8.2 to 12.8.
        painter.fillRect(figure == Figure::leftHalf ? QRectF(3.2, 4.4, 4.6, 7.2) : QRectF(8.2, 4.4, 4.6, 7.2), colour);
        return;
    }
    default:
        return;
    }
}

} // namespace

// The figure always goes first, since marks and badges are added to it or cut out of it. The
// antialiasing hint and, for some figures, the pen remain changed on the painter, so a caller that
// draws on must set its own or save and restore around the call.
void paint(QPainter& painter, Drawing drawing, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    bool filled = false;
    if (!paintFigureHoldingMark(painter, drawing.figure, colour, filled)) {
        // Nothing has been drawn at this point, and the drawing's mark is ignored for these
        // figures.
        paintWholePicture(painter, drawing.figure, colour);
        return;
    }
    // Meant for the ring: the band cleared here follows its radius of 6.6 whatever the figure is.
    // The band is 2.4 wide against the ring's 1.4, so the soft edges of the solid ring go as well.
    if (drawing.mark == Mark::dashes) {
        // A dashed ring replaces the solid one drawn above.
        cutOut(painter, stroked(circle(QPointF(8, 8), 6.6), 2.4));
        paintDashedRing(painter, colour);
        return;
    }
    // Has to come before the general case, where the badge marks give an empty path and nothing
    // would be drawn.
    if (drawing.mark == Mark::badgeCheck || drawing.mark == Mark::badgeExclamation) {
        paintBadge(painter, drawing.mark, colour);
        return;
    }
    const QPainterPath mark = placedMark(drawing.figure, drawing.mark);
    // Figures without a mark end here.
    if (mark.isEmpty()) return;
    // A mark in the figure's own colour would vanish on a solid figure, so it becomes a hole
    // there; inside an outline it is filled.
    if (filled) cutOut(painter, mark);
    else painter.fillPath(mark, colour);
}

} // namespace ombrelo::SymbolDrawings
