#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Every symbol the controls column, the navigator, the captions panel and the sheets hand to an
// icon has an entry, and each draws something where no icon theme is installed (as under Xvfb).
TEST(SurfaceSymbolsTest, EverySymbolOfTheseSurfacesIsKnownAndDrawsWithoutATheme) {
    const char* const symbols[] = {
        "sparkles", "checkmark.circle.fill", "speaker.wave.2.fill", "xmark", "paperplane.fill", "star", "star.fill", "lifepreserver",
        "gearshape.2", "info.circle", "mic.fill", "mic.slash.fill", "globe", "waveform.and.mic", "plus", "magnifyingglass", "pencil",
        "trash", "checklist", "doc.text", "clock.fill", "translate", "text.quote", "waveform.badge.mic", "waveform.circle.fill",
        "arrow.triangle.2.circlepath", "exclamationmark.circle.fill", "person.fill", "person.2.fill", "rectangle.lefthalf.inset.filled",
        "rectangle.righthalf.inset.filled", "questionmark.circle.fill", "bubble.left.and.bubble.right.fill", "person.crop.circle.fill",
        "gearshape.fill", "doc.text", "chevron.up.chevron.down",
    };
    for (const char* symbol : symbols) {
        SCOPED_TRACE(symbol);
        const QString name = QString::fromLatin1(symbol);
        EXPECT_TRUE(ombrelo::SymbolIcons::isKnown(name));
        const QIcon icon = ombrelo::SymbolIcons::icon(name);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage();
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(painted);
    }
}

} // namespace
