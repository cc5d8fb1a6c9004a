#pragma once

#include <QColor>

class QPainter;

namespace ombrelo::SymbolDrawings {

// The project's own pictures for the symbols no common icon theme ships. A drawing is a figure,
// optionally with a mark inside it (a check in a ring, a minus cut out of a disc) or, for the
// person and calendar figures, a badge at the lower right.
enum class Figure {
    none,
    // Figures that hold a mark.
    ring, disc, bubble, bubbleFilled, seal, sealFilled, shieldFilled, triangle, magnifier, personRing, personDisc, calendar,
    // Whole pictures.
    sparkles, star, starFilled, paperplane, lifepreserver, clockFilled, translate, quote, twoBubbles, twoBubblesFilled,
    gearFilled, globe, chevronUpDown, xmark, micFilled, micSlashFilled, waveform, wand, hourglass, sliders, slidersSquare,
    bookmarkFilled, trayFull, documentsFilled, stack, dock, pencilLine, leftHalf, rightHalf,
};

enum class Mark {
    none, check, xmark, exclamation, question, info, minus, play, pencil, waveform, quote, arrowDown, arrowsLeftRight,
    filterLines, textLines, dashes, badgeCheck, badgeExclamation,
};

struct Drawing {
    Figure figure = Figure::none;
    Mark mark = Mark::none;
    bool isNone() const { return figure == Figure::none; }
};

// Paints on a 16-unit square in `colour`; marks on a filled figure are cut out, so they show the
// background on any palette.
void paint(QPainter& painter, Drawing drawing, const QColor& colour);

} // namespace ombrelo::SymbolDrawings
