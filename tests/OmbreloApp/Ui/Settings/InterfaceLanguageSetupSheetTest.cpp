#include "../Controls/ControlsFixture.h"

#include "OmbreloApp/Ui/Settings/InterfaceLanguageSetupSheet.h"

#include <QAction>
#include <QGlyphRun>
#include <QMenu>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The glyphs a text is drawn with in the font (and the fonts it falls back on); glyph 0 is the
// missing-glyph box.
bool drawsAMissingGlyphBox(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return true;
    return false;
}

TEST(InterfaceLanguageSetupSheetTest, TheLanguageMenuShowsNoMissingGlyphBoxAndSystemLanguageHasASymbol) {
    test::ControlsFixture f(false);
    InterfaceLanguageSetupSheet sheet(*f.context, nullptr);
    sheet.show();
    test::runUntilIdle();
    QToolButton* button = sheet.languageMenu();
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_FALSE(drawsAMissingGlyphBox(button->text(), button->font())) << button->text().toStdString();

    const QList<QAction*> actions = button->menu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    for (const QAction* action : actions) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_FALSE(drawsAMissingGlyphBox(action->text(), button->menu()->font()));
    }
    const QAction* system = actions.front();
    EXPECT_EQ(system->objectName(), QStringLiteral("system"));
    EXPECT_TRUE(system->text().endsWith(QStringLiteral("System language")));
    // Where no font draws the globe character, the item carries the globe symbol instead.
    if (system->text() == QStringLiteral("System language")) {
        EXPECT_FALSE(system->icon().isNull());
    }
}

} // namespace
