/*
 * Compares labels from makePlainLabel() with an ordinary QLabel that is put through the same
 * calls, so the expected heights come from Qt on the running machine and not from fixed numbers.
 * LabelPair holds the two and applies a change to both; expectSameHeights then asks both for their
 * height at a list of widths. The pair has to stay in step: a change made to one label alone would
 * make the comparison meaningless. A separate test covers the text format and wrapping a new label
 * starts with.
 */
#include "support/TestSupport.h"

#include "OmbreloApp/Ui/Window/PlainLabel.h"

#include <QApplication>
#include <QLabel>
#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const QString kParagraph = QStringLiteral(
    "The window keeps the saved sessions of this computer in one library, with their transcripts, their outcomes "
    "and the work items taken from them; nothing leaves it unless you export it.");

// A label that measures the way QLabel itself does, beside the one under test.
struct LabelPair {
    QLabel reference;
    QLabel* label = makePlainLabel();
    // The reference gets plain text and word wrap by hand, the settings the label under test is
    // expected to start with.
    LabelPair() {
        reference.setTextFormat(Qt::PlainText);
        reference.setWordWrap(true);
    }
    // The label is made without a parent, so the pair has to delete it.
    ~LabelPair() { delete label; }
    void apply(const std::function<void(QLabel&)>& change) {
        change(reference);
        change(*label);
    }
};

// 120 comes a second time after 260 and 600, so one round also returns to a width asked before
// others.
const int kWidths[] = {40, 120, 260, 600, 120};

// Every width is asked twice, so a cached answer is read back after each change.
void expectSameHeights(LabelPair& pair, const char* step) {
    for (int round = 0; round < 2; ++round)
        for (int width : kWidths)
            EXPECT_EQ(pair.label->heightForWidth(width), pair.reference.heightForWidth(width)) << step << ", width " << width;
}

} // namespace

TEST(PlainLabel, NeverReadsMarkup) {
    QLabel* label = makePlainLabel(QStringLiteral("<b>name</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_FALSE(makePlainLabel(QString(), label, false)->wordWrap());
    delete label;
}

// Its remembered heights are QLabel's own after every change that moves the text's lines; a height
// kept across one of them would leave a cut-off or a gaping label.
TEST(PlainLabel, HeightForWidthFollowsEveryChangeOfWhatItMeasures) {
    LabelPair pair;
    pair.apply([](QLabel& label) { label.setText(kParagraph); });
    expectSameHeights(pair, "first text");

    // The changes pile up on the same pair: the bold font is also the enlarged one, and the margin
    // of 7 adds to the contents margins. Moving or removing an entry alters what the later ones
    // measure.
    const struct {
        const char* step;
        std::function<void(QLabel&)> change;
    } changes[] = {
        {"longer text", [](QLabel& label) { label.setText(kParagraph + u' ' + kParagraph); }},
        {"text with line breaks", [](QLabel& label) { label.setText(QStringLiteral("one\ntwo\n\nfour words on a line")); }},
        {"back to the first text", [](QLabel& label) { label.setText(kParagraph); }},
        {"larger font", [](QLabel& label) {
             QFont font = label.font();
             font.setPointSizeF(font.pointSizeF() * 1.6);
             label.setFont(font);
         }},
        {"bold font", [](QLabel& label) {
             QFont font = label.font();
             font.setBold(true);
             label.setFont(font);
         }},
        {"contents margins", [](QLabel& label) { label.setContentsMargins(10, 6, 30, 8); }},
        {"margin", [](QLabel& label) { label.setMargin(7); }},
        {"indent", [](QLabel& label) { label.setIndent(25); }},
        {"frame", [](QLabel& label) {
             // A negative indent hands the choice back to QLabel, which derives one from the font
             // once the label has a frame, so this step changes indent and frame together.
             label.setIndent(-1);
             label.setFrameStyle(QFrame::Box);
             label.setLineWidth(3);
         }},
        {"minimum width", [](QLabel& label) { label.setMinimumWidth(300); }},
        {"minimum height", [](QLabel& label) { label.setMinimumHeight(500); }},
        {"bottom alignment", [](QLabel& label) { label.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"no wrapping", [](QLabel& label) { label.setWordWrap(false); }},
        {"wrapping again", [](QLabel& label) { label.setWordWrap(true); }},
        {"empty", [](QLabel& label) { label.clear(); }},
    };
    for (const auto& change : changes) {
        pair.apply(change.change);
        expectSameHeights(pair, change.step);
    }
}

TEST(PlainLabel, AnswersForManyWidthsInTurn) {
    LabelPair pair;
    pair.apply([](QLabel& label) { label.setText(kParagraph); });
    // More widths than it keeps, asked over and over in a cycle.
    for (int round = 0; round < 3; ++round)
        for (int width = 30; width <= 330; width += 50)
            EXPECT_EQ(pair.label->heightForWidth(width), pair.reference.heightForWidth(width)) << "width " << width;
}
