// What a user must see of a control's state, measured in the pixels the program's style paints with
// the palettes the program applies (the desktop's light one, the program's dark one, a desktop with a
// pale accent): a chosen segment, an unchecked and a checked box and the keyboard's focus ring each
// stand out at 3:1 (WCAG's non-text contrast) against what is around them.
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Window/WindowStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace ombrelo {
namespace {

struct StyledPalette {
    const char* name;
    QPalette palette;
};

std::vector<StyledPalette> programPalettes() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette paleAccent = fusion->standardPalette();
    paleAccent.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    paleAccent.setColor(QPalette::Highlight, QColor(0xf6, 0xd3, 0x2d));
    return {{"light", fusion->standardPalette()}, {"dark", WindowColors::darkPalette()}, {"pale accent", paleAccent}};
}

// A window of the controls in question, every one drawn by the program's style.
class StyledControls {
public:
    explicit StyledControls(const QPalette& palette) : m_style(new WindowStyle(QStyleFactory::create(QStringLiteral("Fusion")))) {
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        // The column's segmented pickers: tool buttons ("Automatic | On request") and push buttons
        // ("Translated voice | Original audio"), one choice each.
        const auto segmented = [&](auto* first, auto* second, const char* a, const char* b) {
            auto* row = new QHBoxLayout;
            row->setSpacing(0);
            auto* group = new QButtonGroup(&window);
            for (QAbstractButton* button : {static_cast<QAbstractButton*>(first), static_cast<QAbstractButton*>(second)}) {
                button->setCheckable(true);
                button->setText(QString::fromLatin1(button == first ? a : b));
                button->setMinimumWidth(150);
                group->addButton(button);
                row->addWidget(button);
            }
            first->setChecked(true);
            column->addLayout(row);
        };
        toolChosen = new QToolButton;
        toolOther = new QToolButton;
        segmented(toolChosen, toolOther, "Automatic", "On request");
        pushChosen = new QPushButton;
        pushOther = new QPushButton;
        segmented(pushChosen, pushOther, "Translated voice", "Original audio");
        unchecked = new QCheckBox(QStringLiteral("Same language"));
        checked = new QCheckBox(QStringLiteral("Same language"));
        checked->setChecked(true);
        button = new QPushButton(QStringLiteral("Start translation"));
        field = new QLineEdit(QStringLiteral("Subject"));
        combo = new QComboBox;
        combo->addItems({QStringLiteral("Friendly"), QStringLiteral("Formal")});
        for (QWidget* widget : std::initializer_list<QWidget*>{unchecked, checked, button, field, combo}) column->addWidget(widget);
        window.setStyle(m_style.get());
        for (QWidget* child : window.findChildren<QWidget*>()) child->setStyle(m_style.get());
        window.resize(360, 320);
    }

    QImage grab() { return window.grab().toImage(); }
    // A point of `widget` in the window's picture.
    QPoint at(QWidget* widget, QPoint point) const { return widget->mapTo(&window, point); }
    QRect indicator(QCheckBox* box) const {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect rect = m_style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        return QRect(box->mapTo(&window, rect.topLeft()), rect.size());
    }

    QWidget window;
    QToolButton* toolChosen;
    QToolButton* toolOther;
    QPushButton* pushChosen;
    QPushButton* pushOther;
    QCheckBox* unchecked;
    QCheckBox* checked;
    QPushButton* button;
    QLineEdit* field;
    QComboBox* combo;

private:
    std::unique_ptr<QStyle> m_style;
};

TEST(WindowStyleTest, TheChosenSegmentStandsOutFromTheOtherAndFromTheWindow) {
    for (const StyledPalette& entry : programPalettes()) {
        SCOPED_TRACE(entry.name);
        StyledControls controls(entry.palette);
        const QImage image = controls.grab();
        const QColor window = image.pixelColor(4, 4);
        for (const auto& [chosen, other] : {std::pair<QAbstractButton*, QAbstractButton*>{controls.toolChosen, controls.toolOther},
                                            std::pair<QAbstractButton*, QAbstractButton*>{controls.pushChosen, controls.pushOther}}) {
            SCOPED_TRACE(chosen->text().toStdString());
            // Left of the text, half way down: the segment's own face.
            const QPoint inside(5, chosen->height() / 2);
            const QColor chosenFace = image.pixelColor(controls.at(chosen, inside));
            const QColor otherFace = image.pixelColor(controls.at(other, inside));
            EXPECT_GE(WindowColors::contrast(chosenFace, otherFace), 3.0) << chosenFace.name().toStdString() << " beside " << otherFace.name().toStdString();
            EXPECT_GE(WindowColors::contrast(chosenFace, window), 3.0) << chosenFace.name().toStdString() << " on " << window.name().toStdString();
            // Its text reads on it.
            EXPECT_EQ(chosenFace.rgb(), WindowColors::selectionFill(entry.palette).rgb());
            EXPECT_GE(WindowColors::contrast(WindowColors::selectionText(entry.palette), chosenFace), 4.5);
        }
    }
}

// A picker the session has disabled ("Original audio" of a same-language session) still says which
// choice applies: the chosen label reads on its wash.
TEST(WindowStyleTest, ADisabledChosenSegmentsLabelReads) {
    for (const StyledPalette& entry : programPalettes()) {
        SCOPED_TRACE(entry.name);
        StyledControls controls(entry.palette);
        controls.pushChosen->setEnabled(false);
        controls.pushOther->setEnabled(false);
        const QImage image = controls.grab();
        const QRect segment(controls.at(controls.pushChosen, QPoint(0, 0)), controls.pushChosen->size());
        const QColor face = image.pixelColor(controls.at(controls.pushChosen, QPoint(5, controls.pushChosen->height() / 2)));
        double strongest = 0;
        for (int y = segment.top() + 4; y < segment.bottom() - 4; ++y)
            for (int x = segment.left() + 8; x < segment.right() - 8; ++x)
                strongest = std::max(strongest, WindowColors::contrast(image.pixelColor(x, y), face));
        EXPECT_GE(strongest, 3.0) << "the label on " << face.name().toStdString();
    }
}

TEST(WindowStyleTest, ABoxShowsItsBorderUncheckedAndItsFillChecked) {
    for (const StyledPalette& entry : programPalettes()) {
        SCOPED_TRACE(entry.name);
        StyledControls controls(entry.palette);
        const QImage image = controls.grab();

        const QRect box = controls.indicator(controls.unchecked);
        const int middle = box.center().y();
        const QColor border = image.pixelColor(box.left(), middle);
        const QColor outside = image.pixelColor(box.left() - 2, middle);
        const QColor inside = image.pixelColor(box.center());
        EXPECT_GE(WindowColors::contrast(border, outside), 3.0) << border.name().toStdString() << " on " << outside.name().toStdString();
        EXPECT_GE(WindowColors::contrast(border, inside), 3.0) << border.name().toStdString() << " around " << inside.name().toStdString();

        const QRect filled = controls.indicator(controls.checked);
        const QColor fill = image.pixelColor(filled.left() + 1, filled.top() + 1);
        const QColor around = image.pixelColor(filled.left() - 2, filled.center().y());
        EXPECT_GE(WindowColors::contrast(fill, around), 3.0) << fill.name().toStdString() << " on " << around.name().toStdString();
        // The check mark is drawn, in a colour that stands out on the fill.
        std::map<QRgb, int> colours;
        for (int y = filled.top(); y <= filled.bottom(); ++y)
            for (int x = filled.left(); x <= filled.right(); ++x) ++colours[image.pixel(x, y)];
        const QColor mark = WindowColors::selectionText(entry.palette);
        EXPECT_GT(colours[mark.rgb()], 3) << "no check mark in " << mark.name().toStdString();
        EXPECT_GE(WindowColors::contrast(mark, fill), 3.0);
    }
}

// The ring is found as the pixels the focus changed; most of them carry its colour, and that colour
// stands out against what each of them covered.
TEST(WindowStyleTest, TheFocusRingStandsOutAroundButtonsSegmentsAFieldAChoiceAndABox) {
    for (const StyledPalette& entry : programPalettes()) {
        StyledControls controls(entry.palette);
        controls.window.show();
        QApplication::setActiveWindow(&controls.window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&controls.window));
        // Focus moved by the keyboard, as the styles show it.
        controls.window.setAttribute(Qt::WA_KeyboardFocusChange);
        for (QWidget* control :
             std::initializer_list<QWidget*>{controls.button, controls.toolOther, controls.pushOther, controls.field, controls.combo, controls.unchecked}) {
            SCOPED_TRACE(testing::Message() << entry.name << ", " << control->metaObject()->className());
            controls.toolChosen->setFocus(Qt::TabFocusReason);
            const QImage before = controls.grab();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            const QImage after = controls.grab();
            std::map<QRgb, int> changed;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (controls.window.childAt(x, y) == control && before.pixel(x, y) != after.pixel(x, y)) ++changed[after.pixel(x, y)];
            ASSERT_FALSE(changed.empty()) << "no focus shown";
            const QColor ring = WindowColors::focusRing(entry.palette);
            EXPECT_GT(changed[ring.rgb()], 20) << "the ring's colour is not among what changed: " << changed.size() << " colours";
            // Beside each pixel of the ring: what the user sees around it, inside and outside.
            int covered = 0;
            int standsOut = 0;
            for (int y = 1; y + 1 < after.height(); ++y)
                for (int x = 1; x + 1 < after.width(); ++x) {
                    if (controls.window.childAt(x, y) != control || after.pixel(x, y) != ring.rgb() || before.pixel(x, y) == ring.rgb()) continue;
                    for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        const QColor beside = after.pixelColor(x + step.x(), y + step.y());
                        if (beside.rgb() == ring.rgb()) continue;
                        ++covered;
                        if (WindowColors::contrast(ring, beside) >= 3.0) ++standsOut;
                    }
                }
            // Only the rounded corners' blended pixels may read weaker.
            EXPECT_GE(standsOut, covered * 90 / 100) << standsOut << " of " << covered << " sides of ring pixels stand out";
        }
    }
}

} // namespace
} // namespace ombrelo
