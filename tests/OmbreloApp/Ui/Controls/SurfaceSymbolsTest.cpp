#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Every icon the controls column, the navigator, the captions panel and the sheets name draws
// something on a screen without a desktop (as under Xvfb): from the fallback theme or the program's own.
TEST(SurfaceSymbolsTest, EveryIconOfTheseSurfacesDrawsWithoutADesktopTheme) {
    const char* const symbols[] = {
        "sparkles", "emblem-default", "audio-volume-high", "window-close", "mail-send", "non-starred", "starred", "help-browser",
        "preferences-other", "help-about", "microphone-filled", "microphone-disabled", "globe", "microphone-sensitivity-high", "list-add", "edit-find", "document-edit",
        "user-trash", "view-list-bullet", "x-office-document", "clock-filled", "translate", "quotation", "microphone-sensitivity-medium", "waveform-circle-filled",
        "emblem-synchronizing", "emblem-important", "avatar-default", "system-users", "panel-left",
        "panel-right", "question-circle-filled", "conversation-filled", "avatar-filled",
        "emblem-system", "x-office-document", "pan-up-down",
    };
    for (const char* symbol : symbols) {
        SCOPED_TRACE(symbol);
        const QString name = QString::fromLatin1(symbol);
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
