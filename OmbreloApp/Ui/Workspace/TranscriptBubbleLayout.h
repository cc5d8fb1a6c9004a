#pragma once

#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"

#include <QFont>
#include <QRect>

namespace ombrelo {

// The fonts of a bubble, made from the widget's font.
struct BubbleFonts {
    explicit BubbleFonts(const QFont& base);
    QFont caption;
    QFont captionSemibold;
    QFont callout;
    QFont smallCaption;
    QFont smallCaptionMedium;
};

// Where everything of one bubble row stands, relative to the row's top-left corner. The list
// lays rows out with it (their height), paints them with it and places the row's controls on it.
struct BubbleGeometry {
    static constexpr int kRowInset = 10;       // the list's inset on each side
    static constexpr int kRowSpacing = 8;      // between two rows
    static constexpr int kMaximumBubbleWidth = 560;
    static constexpr int kOtherSideSpace = 40;
    static constexpr int kButtonSize = 18;
    static constexpr int kEditorButtonHeight = 24;
    static constexpr int kLabelFieldHeight = 26;

    QRect bubble;
    QRect speaker;
    QRect time;
    QRect markerButton;
    QRect labelButton;
    QRect correctButton;
    QRect originalText;
    QRect originalLanguage;
    QRect badge;
    int translationDividerY = -1;
    QRect translationIcon;
    QRect translationText;
    QRect translationLanguage;
    int suggestionDividerY = -1;
    QRect suggestionButton;
    QRect editorField;
    QRect editorButtons; // the row of the editor's buttons, right-aligned inside
    int height = 0;      // of the whole row, spacing included
};

// `editorLines` is the height of the correction field in lines (2 to 6).
BubbleGeometry layoutBubble(const BubbleView& view, const BubbleFonts& fonts, int rowWidth, int editorLines = 2);

// The lines a correction text takes in its field, 2 to 6.
int correctionEditorLines(const QString& text, const QFont& font, int fieldWidth);

} // namespace ombrelo
