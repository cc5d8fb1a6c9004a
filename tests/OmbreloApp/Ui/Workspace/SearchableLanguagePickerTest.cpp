/*
 * Checks how the closed face of the language picker lays out its title and language at different
 * widths, and where its popover opens. The face tests put a picker in a shown column of a given
 * width, let events run so the geometry is real, then find labels by text and compare rectangles.
 * The popover tests feed plain rectangles to languagePopoverPosition(), then open a real popover
 * near the screen's right edge to see the same choice applied.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const AppLanguage kLongNamed(QStringLiteral("en-US")); // "English (United States)"

// The face's label showing exactly `text`, if one does.
const QLabel* pickerFaceLabel(const SearchableLanguagePicker& picker, const QString& text) {
    // Searching direct children alone leaves out labels nested deeper in the picker. isVisibleTo()
    // doesn't depend on the picker's own window being shown, so what it skips is a label hidden
    // within the picker.
    for (const QLabel* label : picker.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->isVisibleTo(&picker) && label->text() == text) return label;
    return nullptr;
}

// A label is read whole when its box holds its text and lies inside the picker.
void expectShownWhole(const SearchableLanguagePicker& picker, const QLabel* label) {
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
    EXPECT_TRUE(picker.rect().contains(label->geometry())) << label->text().toStdString();
}

// The column owns the picker as its child widget, so the raw pointer is valid as long as this
// struct lives and a test must not delete it.
struct PickerInColumn {
    QWidget column;
    SearchableLanguagePicker* picker;
    PickerInColumn(SearchableLanguagePicker::Kind kind, const QString& title, int width) {
        auto* stack = new QVBoxLayout(&column);
        picker = new SearchableLanguagePicker(kind, title, InterfaceLanguageManager::shared(), &column);
        picker->setLanguages({kLongNamed, AppLanguage(QStringLiteral("fr-FR"))});
        picker->setSelection(kLongNamed);
        stack->addWidget(picker);
        // The stretch takes the rest of the 200-high column; without it the picker could be given
        // the spare height, and a check on its height would prove nothing.
        stack->addStretch(1);
        column.resize(width, 200);
        column.show();
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

} // namespace

TEST(SearchableLanguagePickerFace, ANarrowPickerPutsTheLanguageUnderItsWholeTitle) {
    PickerInColumn narrow(SearchableLanguagePicker::Kind::single, QStringLiteral("Conversation language"), 230);
    SearchableLanguagePicker& picker = *narrow.picker;
    EXPECT_TRUE(picker.isStacked());
    const QLabel* title = pickerFaceLabel(picker, QStringLiteral("Conversation language"));
    expectShownWhole(picker, title);
    // The language is on its own line below, shortened only if it must be.
    const QLabel* name = nullptr;
    // Found by elimination, since the text may have been shortened and can't be searched for.
    for (const QLabel* label : picker.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label != title && label->isVisibleTo(&picker) && !label->text().isEmpty()) name = label;
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->y(), title->geometry().bottom());
    EXPECT_TRUE(picker.rect().contains(name->geometry()));
    EXPECT_TRUE(name->text() == QStringLiteral("English (United States)") || name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_GE(picker.height(), 2 * picker.fontMetrics().height());
    // faceText() must give the full language name even where the label shows a shortened one.
    EXPECT_EQ(picker.faceText(), QStringLiteral("Conversation language English (United States)"));
}

TEST(SearchableLanguagePickerFace, AWidePickerKeepsTitleAndLanguageOnOneLine) {
    PickerInColumn wide(SearchableLanguagePicker::Kind::single, QStringLiteral("Conversation language"), 520);
    SearchableLanguagePicker& picker = *wide.picker;
    EXPECT_FALSE(picker.isStacked());
    const QLabel* title = pickerFaceLabel(picker, QStringLiteral("Conversation language"));
    const QLabel* name = pickerFaceLabel(picker, QStringLiteral("English (United States)"));
    expectShownWhole(picker, title);
    expectShownWhole(picker, name);
    EXPECT_EQ(title->y(), name->y());
    EXPECT_GT(name->x(), title->geometry().right());

    // The profile editor's form: the name and the identifier, one line, whole when there is room.
    PickerInColumn profile(SearchableLanguagePicker::Kind::profile, QStringLiteral("My language"), 360);
    EXPECT_FALSE(profile.picker->isStacked());
    expectShownWhole(*profile.picker, pickerFaceLabel(*profile.picker, QStringLiteral("English (United States)")));
    expectShownWhole(*profile.picker, pickerFaceLabel(*profile.picker, QStringLiteral("en-US")));
    EXPECT_EQ(pickerFaceLabel(*profile.picker, QStringLiteral("My language")), nullptr);
}

TEST(SearchableLanguagePickerPopover, OpensBesideThePickerInsideTheAvailableArea) {
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(380, 420);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint expected;
    };
    // The popover opens at the anchor's right edge, 100 + 250 = 350. From 1000 it would end at
    // 1250 + 380 = 1630, past 1280, so it flips to 1000 - 380 = 620. With the 900-wide anchor the
    // left side gives 200 - 380 = -180, which is pushed to 0. Low down, 700 + 420 passes 800, so y
    // becomes 800 - 420 = 380.
    const Case cases[] = {
        {"room on the right", QRect(100, 100, 250, 30), QPoint(350, 100)},
        {"right-hand column flips left", QRect(1000, 100, 250, 30), QPoint(620, 100)},
        {"no room either side is pushed inside", QRect(200, 100, 900, 30), QPoint(0, 100)},
        {"low on the screen moves up", QRect(100, 700, 250, 30), QPoint(350, 380)},
        {"above the top comes down", QRect(100, -50, 250, 30), QPoint(350, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = languagePopoverPosition(c.anchor, popup, screen);
        EXPECT_EQ(at, c.expected);
        EXPECT_TRUE(screen.contains(QRect(at, popup)));
    }
    // A screen offset from the origin (a second monitor) keeps it on that screen.
    const QRect second(1280, 0, 1024, 768);
    // This screen spans x 1280 to 2303. The right side would end at 2250 + 380 = 2630, so the
    // popover goes left to 2000 - 380 = 1620.
    EXPECT_EQ(languagePopoverPosition(QRect(2000, 100, 250, 30), popup, second), QPoint(1620, 100));
}

TEST(SearchableLanguagePickerPopover, APickerAtTheScreensRightEdgeShowsItsListOnScreen) {
    QWidget window;
    auto* picker = new SearchableLanguagePicker(SearchableLanguagePicker::Kind::single, QStringLiteral("Partner language"),
                                                InterfaceLanguageManager::shared(), &window);
    picker->setLanguages({kLongNamed});
    picker->setGeometry(10, 10, 260, 30);
    const QRect available = window.screen()->availableGeometry();
    // The picker ends 270 into a window that starts 280 before the screen's right edge, which
    // leaves about 10 pixels beside it, too few for a list.
    window.setGeometry(available.right() - 280, available.top() + 40, 280, 60);
    window.show();
    QApplication::processEvents();

    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(picker->isPopoverShown());
    EXPECT_TRUE(available.contains(picker->popover()->frameGeometry())) << "popover outside the screen";
    EXPECT_LT(picker->popover()->x(), picker->mapToGlobal(QPoint(0, 0)).x()) << "it opens on the picker's left";
    picker->popover()->hide();
}
