/*
 * Works out where the parts of a transcript bubble go, as rectangles measured from the top of its
 * row, without painting or touching a widget. layoutBubble() first settles the inner width from
 * the widest content, within limits, and then moves a running y down through header, body,
 * translation and suggestion row. Since wrapping depends on the fonts and the width, painting has
 * to use the same BubbleFonts and row width as the layout, or the texts will not fit their
 * rectangles.
 */
#include "OmbreloApp/Ui/Workspace/TranscriptBubbleLayout.h"

#include <QFontMetrics>
#include <algorithm>
#include <climits>

namespace ombrelo {

namespace {

// A font set in pixels reports a point size of -1, so it is scaled by its pixel size, cut to a
// whole number and never under 8: 13 pixels at 0.77 give 10, while 10 pixels give 7 and are raised
// to 8.
QFont scaledBubbleFont(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * factor);
    else font.setPixelSize(std::max(8, static_cast<int>(base.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

// An empty text still counts as one line, so its row keeps its height. The height of INT_MAX
// leaves the wrapping bounded by the width alone.
int wrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    if (text.isEmpty()) return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), INT_MAX), Qt::TextWordWrap, text).height();
}

// A text's width on one line, rounded up with a pixel to spare: the whole-pixel advance rounds the
// glyphs' fractional widths to nearest, and a column exactly that wide elides the text or wraps its
// last word.
int naturalWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    // The widest line counts, not the sum: lines of 40 and 70 pixels give 72 with the spare
    // pixels, and an empty text gives 2.
    for (const QStringView line : QStringView(text).split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest + 2;
}

constexpr int kBubblePadX = 10;
constexpr int kBubblePadY = 8;
constexpr int kColumnSpacing = 4;
// Measured without the padding, so the narrowest bubble is 160 + 2 * 10 = 180 wide.
constexpr int kMinimumInnerWidth = 160;

} // namespace

BubbleFonts::BubbleFonts(const QFont& base)
    : caption(scaledBubbleFont(base, 0.85, QFont::Normal)), captionSemibold(scaledBubbleFont(base, 0.85, QFont::DemiBold)),
      callout(scaledBubbleFont(base, 1.0, QFont::Normal)), smallCaption(scaledBubbleFont(base, 0.77, QFont::Normal)),
      smallCaptionMedium(scaledBubbleFont(base, 0.77, QFont::Medium)) {}

// The result stays between 2 and 6: an empty text still gets two lines, and a text of nine lines
// gets six.
int correctionEditorLines(const QString& text, const QFont& font, int fieldWidth) {
    const QFontMetrics metrics(font);
    const int lines = wrappedHeight(metrics, text, fieldWidth - 8) / std::max(1, metrics.lineSpacing());
    return std::clamp(lines, 2, 6);
}

// Parts the view does not show keep their default rectangle. editorLines matters only while
// correcting.
BubbleGeometry layoutBubble(const BubbleView& view, const BubbleFonts& fonts, int rowWidth, int editorLines) {
    BubbleGeometry g;
    const QFontMetrics caption(fonts.captionSemibold), time(fonts.smallCaption), callout(fonts.callout), small(fonts.smallCaptionMedium);
    const int contentWidth = std::max(0, rowWidth - 2 * BubbleGeometry::kRowInset);
    // The floor of 180 wins over both upper limits. It also keeps innerMaximum at 160 or more,
    // which the std::clamp of inner needs, since its lower bound must not exceed its upper one.
    const int maximumBubble = std::max(kMinimumInnerWidth + 2 * kBubblePadX,
                                       std::min(BubbleGeometry::kMaximumBubbleWidth, contentWidth - BubbleGeometry::kOtherSideSpace));
    const int innerMaximum = maximumBubble - 2 * kBubblePadX;

    // The header's buttons, right to left: correct, label, marker.
    int buttons = 0;
    if (view.showsMarkerMenu) ++buttons;
    if (view.showsLabelButton) ++buttons;
    if (view.showsCorrectButton) ++buttons;
    const int buttonsWidth = buttons * (BubbleGeometry::kButtonSize + 4);

    const int originalLanguageWidth = small.horizontalAdvance(view.originalLanguageName);
    const int translationLanguageWidth = small.horizontalAdvance(view.translationLanguageName);
    int inner = naturalWidth(caption, view.speakerName) + 12 + naturalWidth(time, view.timeText) + buttonsWidth;
    if (view.editor != BubbleEditor::none) {
        // An open editor takes the full width, so the field does not change size with the text
        // typed into it.
        inner = innerMaximum;
    } else {
        inner = std::max(inner, naturalWidth(callout, view.originalText) + 8 + originalLanguageWidth);
        if (view.translation == BubbleTranslationForm::completed)
            inner = std::max(inner, naturalWidth(callout, view.translationText) + 8 + translationLanguageWidth);
        else if (view.translation != BubbleTranslationForm::hidden)
            inner = std::max(inner, 14 + 8 + callout.horizontalAdvance(view.translationText) + 8 + translationLanguageWidth);
        if (view.suggestionButton) inner = std::max(inner, caption.horizontalAdvance(view.suggestionButton->title) + 40);
    }
    // With an innerMaximum of 400, content that wants 90 gets 160, 250 stays 250, and 900 is cut
    // to 400 and has to wrap.
    inner = std::clamp(inner, kMinimumInnerWidth, innerMaximum);
    const int bubbleWidth = inner + 2 * kBubblePadX;
    // Local bubbles sit against the right inset, the others against the left one.
    const int bubbleX = view.isLocal ? BubbleGeometry::kRowInset + contentWidth - bubbleWidth : BubbleGeometry::kRowInset;
    const int left = bubbleX + kBubblePadX;
    // Half of the row spacing lies above the bubble and half below, so two neighbouring rows make
    // up the whole gap.
    int y = BubbleGeometry::kRowSpacing / 2 + kBubblePadY;

    // Header.
    const int headerHeight = std::max(caption.height(), BubbleGeometry::kButtonSize);
    // The free right edge moves left past each button that is shown; a missing button leaves no
    // hole. The step matches the width reserved per button in buttonsWidth.
    int right = left + inner;
    if (view.showsCorrectButton) {
        g.correctButton = QRect(right - BubbleGeometry::kButtonSize, y + (headerHeight - BubbleGeometry::kButtonSize) / 2,
                                BubbleGeometry::kButtonSize, BubbleGeometry::kButtonSize);
        right -= BubbleGeometry::kButtonSize + 4;
    }
    if (view.showsLabelButton) {
        g.labelButton = QRect(right - BubbleGeometry::kButtonSize, y + (headerHeight - BubbleGeometry::kButtonSize) / 2,
                              BubbleGeometry::kButtonSize, BubbleGeometry::kButtonSize);
        right -= BubbleGeometry::kButtonSize + 4;
    }
    if (view.showsMarkerMenu) {
        g.markerButton = QRect(right - BubbleGeometry::kButtonSize, y + (headerHeight - BubbleGeometry::kButtonSize) / 2,
                               BubbleGeometry::kButtonSize, BubbleGeometry::kButtonSize);
        right -= BubbleGeometry::kButtonSize + 4;
    }
    const int timeWidth = time.horizontalAdvance(view.timeText);
    g.time = QRect(right - timeWidth, y + (headerHeight - time.height()) / 2, timeWidth, time.height());
    // The time keeps its full width and the speaker gets what is left, so a long name is the part
    // that loses room, down to zero.
    g.speaker = QRect(left, y + (headerHeight - caption.height()) / 2, std::max(0, g.time.left() - 12 - left), caption.height());
    y += headerHeight + kColumnSpacing;

    // Body.
    if (view.editor == BubbleEditor::labelling) {
        g.editorField = QRect(left, y, inner, BubbleGeometry::kLabelFieldHeight);
        y += BubbleGeometry::kLabelFieldHeight + 7;
        g.editorButtons = QRect(left, y, inner, BubbleGeometry::kEditorButtonHeight);
        y += BubbleGeometry::kEditorButtonHeight;
    } else if (view.editor == BubbleEditor::correcting) {
        // Clamped here as well, so the field keeps to 2 to 6 lines whatever count is passed: 5
        // lines at a spacing of 16 give 90 pixels.
        const int fieldHeight = std::clamp(editorLines, 2, 6) * callout.lineSpacing() + 10;
        g.editorField = QRect(left, y, inner, fieldHeight);
        y += fieldHeight + 7;
        g.editorButtons = QRect(left, y, inner, BubbleGeometry::kEditorButtonHeight);
        y += BubbleGeometry::kEditorButtonHeight;
    } else {
        // Undoes the sum made for inner: a text 200 wide counts as 202, and with a language name
        // of 50 inner becomes 260, which gives the text its 202 back and keeps it on one line.
        const int textWidth = std::max(1, inner - 8 - originalLanguageWidth);
        const int textHeight = wrappedHeight(callout, view.originalText, textWidth);
        g.originalText = QRect(left, y, textWidth, textHeight);
        // The difference in ascent puts both fonts on the first line's baseline: with ascents of
        // 12 and 9 the smaller text starts 3 pixels lower.
        g.originalLanguage = QRect(left + inner - originalLanguageWidth, y + callout.ascent() - small.ascent(), originalLanguageWidth, small.height());
        y += textHeight;
        if (view.correctedBadge) {
            y += kColumnSpacing;
            g.badge = QRect(left, y, inner, time.height());
            y += time.height();
        }
    }

    // Translation.
    if (view.translation != BubbleTranslationForm::hidden) {
        // Laid out below an open editor too, since only the translation's own form decides whether
        // it shows.
        y += kColumnSpacing;
        g.translationDividerY = y;
        y += 1 + kColumnSpacing;
        if (view.translation == BubbleTranslationForm::completed) {
            const int textWidth = std::max(1, inner - 8 - translationLanguageWidth);
            const int textHeight = wrappedHeight(callout, view.translationText, textWidth);
            g.translationText = QRect(left, y, textWidth, textHeight);
            g.translationLanguage =
                QRect(left + inner - translationLanguageWidth, y + callout.ascent() - small.ascent(), translationLanguageWidth, small.height());
            y += textHeight;
        } else {
            // Forms other than completed take a single line that does not wrap. The text starts at
            // 22, after the 14-pixel icon and a gap of 8, and ends 8 before the language name.
            const int line = callout.height();
            g.translationIcon = QRect(left, y + (line - 14) / 2, 14, 14);
            g.translationLanguage = QRect(left + inner - translationLanguageWidth, y + (line - small.height()) / 2, translationLanguageWidth, small.height());
            g.translationText = QRect(left + 22, y, std::max(1, g.translationLanguage.left() - 8 - (left + 22)), line);
            y += line;
        }
    }

    // Suggestion row.
    if (view.suggestionButton) {
        y += kColumnSpacing;
        g.suggestionDividerY = y;
        y += 1 + kColumnSpacing;
        // The same 40 extra pixels were counted into inner, so the button is cut to the inner
        // width only where the bubble has reached its maximum.
        const int buttonWidth = std::min(inner, caption.horizontalAdvance(view.suggestionButton->title) + 40);
        g.suggestionButton = QRect(left + inner - buttonWidth, y, buttonWidth, 22);
        y += 22;
    }

    y += kBubblePadY;
    // y counts from the row's top, so the half spacing is taken off for the bubble and added again
    // for the row: with a spacing of 10 and y at 95, the bubble is 90 high and the row 100.
    g.bubble = QRect(bubbleX, BubbleGeometry::kRowSpacing / 2, bubbleWidth, y - BubbleGeometry::kRowSpacing / 2);
    g.height = y + BubbleGeometry::kRowSpacing / 2;
    return g;
}

} // namespace ombrelo
