#include "IconPixels.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using ombrelo::SymbolIcons::Source;

// The test stage's screen has no desktop and no icon theme of its own (offscreen), so every
// symbol comes from the fallback theme scripts/setup installs or from the project's drawing.
struct ExpectedSymbol {
    const char* symbol;
    Source source;
};

constexpr Source F = Source::fallbackTheme;
constexpr Source D = Source::drawing;

const ExpectedSymbol kSymbolsTheScreensUse[] = {
    {"app.dashed", F}, {"arrow.clockwise", F}, {"arrow.down.circle", F},
    {"arrow.left.arrow.right", F}, {"arrow.left.arrow.right.circle.fill", D}, {"arrow.right", F},
    {"arrow.triangle.2.circlepath", F}, {"arrow.turn.up.right", F}, {"arrow.up.forward.app", F}, {"arrow.up.right", F},
    {"arrow.up.right.square", F}, {"arrow.uturn.backward", F}, {"bookmark", F}, {"bookmark.fill", D},
    {"bubble.left.and.bubble.right", D}, {"bubble.left.and.bubble.right.fill", D}, {"calendar", F},
    {"calendar.badge.exclamationmark", D}, {"captions.bubble", F}, {"captions.bubble.fill", D},
    {"character.book.closed", F}, {"character.bubble", F}, {"checklist", F}, {"checkmark", F}, {"checkmark.bubble", D},
    {"checkmark.circle", D}, {"checkmark.circle.fill", F}, {"checkmark.seal", D}, {"checkmark.seal.fill", D},
    {"checkmark.shield.fill", D}, {"chevron.up.chevron.down", D}, {"circle", D}, {"circle.dashed", D}, {"circle.fill", F},
    {"clock", F}, {"clock.arrow.circlepath", F}, {"clock.fill", D}, {"cursorarrow.click.2", F}, {"doc.on.doc", F},
    {"doc.on.doc.fill", D}, {"doc.richtext", F}, {"doc.text", F}, {"dock.rectangle", D}, {"ellipsis.circle", F},
    {"envelope", F}, {"exclamationmark.circle.fill", F}, {"exclamationmark.magnifyingglass", D},
    {"exclamationmark.shield.fill", D}, {"exclamationmark.triangle", D}, {"exclamationmark.triangle.fill", F},
    {"gearshape", F}, {"gearshape.2", F}, {"gearshape.fill", F}, {"globe", D}, {"hifispeaker.2.fill", F},
    {"hourglass", D}, {"info.circle", F}, {"info.circle.fill", D}, {"lifepreserver", F},
    {"line.3.horizontal.decrease.circle", D}, {"lock.fill", F}, {"lock.open.fill", F}, {"lock.shield", F},
    {"lock.shield.fill", F}, {"magnifyingglass", F}, {"mic.fill", D}, {"mic.slash.fill", F}, {"minus.circle.fill", D},
    {"note.text", F}, {"paperplane.fill", F}, {"pencil", F}, {"pencil.circle.fill", D}, {"pencil.line", D},
    {"person.2.fill", F}, {"person.crop.circle", D}, {"person.crop.circle.badge.exclamationmark", D},
    {"person.crop.circle.fill", D}, {"person.crop.circle.fill.badge.checkmark", D}, {"person.fill", F},
    {"person.text.rectangle", F}, {"phone.badge.waveform", F}, {"phone.connection.fill", F}, {"play.circle.fill", D},
    {"play.fill", F}, {"plus", F}, {"plus.square.on.square", F}, {"questionmark.circle", D},
    {"questionmark.circle.fill", D}, {"quote.bubble", D}, {"rectangle.lefthalf.inset.filled", D},
    {"rectangle.portrait.and.arrow.right", F}, {"rectangle.righthalf.inset.filled", D}, {"rectangle.stack", D},
    {"scope", F}, {"shippingbox.fill", F}, {"sidebar.right", F}, {"slider.horizontal.2.square", D},
    {"slider.horizontal.3", D}, {"sparkles", D}, {"speaker.wave.2.fill", F}, {"square.and.arrow.down", F},
    {"square.and.arrow.up", F}, {"square.and.pencil", F}, {"star", F}, {"star.fill", F}, {"stop.fill", F},
    {"tablecells", F}, {"text.bubble", D}, {"text.document.fill", F}, {"text.magnifyingglass", D}, {"text.quote", D},
    {"translate", D}, {"tray.full", D}, {"trash", F}, {"wand.and.stars", D}, {"waveform", D},
    {"waveform.and.mic", F}, {"waveform.badge.mic", F}, {"waveform.circle.fill", D}, {"wrench.and.screwdriver.fill", F},
    {"xmark", F}, {"xmark.circle", D}, {"xmark.circle.fill", D},
};

const char* sourceName(Source source) {
    switch (source) {
    case Source::none: return "none";
    case Source::theme: return "theme";
    case Source::fallbackTheme: return "fallback theme";
    case Source::drawing: return "drawing";
    }
    return "?";
}

QImage rendered(const QIcon& icon, int side) {
    return icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool inked(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

class PaletteScope {
public:
    explicit PaletteScope(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~PaletteScope() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

TEST(SymbolIconsTest, EverySymbolTheScreensUseResolvesThroughItsStageOnADesktopLessScreen) {
    ASSERT_TRUE(QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        << "this test expects a screen without a desktop icon theme";
    QSet<QString> listed;
    for (const ExpectedSymbol& expected : kSymbolsTheScreensUse) {
        const QString symbol = QString::fromLatin1(expected.symbol);
        SCOPED_TRACE(expected.symbol);
        listed.insert(symbol);
        const ombrelo::SymbolIcons::Resolution resolution = ombrelo::SymbolIcons::resolve(symbol);
        EXPECT_STREQ(sourceName(resolution.source), sourceName(expected.source)) << resolution.themeIconName.toStdString();
        EXPECT_TRUE(inked(rendered(resolution.icon, 16)));
    }
    // A symbol added to the table gets a row here, so its stage is checked too.
    for (const QString& symbol : ombrelo::SymbolIcons::knownSymbols())
        EXPECT_TRUE(listed.contains(symbol)) << symbol.toStdString() << " has no row in this table";
}

TEST(SymbolIconsTest, NoTwoSymbolsDrawTheSamePicture) {
    QHash<QByteArray, QString> seen;
    for (const QString& symbol : ombrelo::SymbolIcons::knownSymbols()) {
        for (const int side : {16, 32}) {
            const QImage image = rendered(ombrelo::SymbolIcons::icon(symbol), side);
            const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
            const QByteArray key = QByteArray::number(side) + ':' + QByteArray::number(image.width()) + 'x' +
                                   QByteArray::number(image.height()) + ':' + bytes;
            const auto earlier = seen.constFind(key);
            EXPECT_TRUE(earlier == seen.constEnd())
                << symbol.toStdString() << " draws the same picture as " << earlier->toStdString() << " at " << side << " px";
            seen.insert(key, symbol);
        }
    }
}

// A literal of a symbol's shape ("doc.on.doc") in the screens' code that the table does not know
// would draw no icon at all.
TEST(SymbolIconsTest, EverySymbolNamedInTheScreensCodeIsInTheTable) {
    const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    QDirIterator files(ombrelo::test::sourcePath(QStringLiteral("OmbreloApp/Ui")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++scanned;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            if (name.startsWith(QLatin1String("dev."))) continue; // identifiers, not symbols
            EXPECT_TRUE(ombrelo::SymbolIcons::isKnown(name)) << name.toStdString() << " in " << file.fileName().toStdString();
        }
    }
    EXPECT_GT(scanned, 50);
}

TEST(SymbolIconsTest, SymbolicIconsAndDrawingsTakeThePalettesTextColour) {
    // Icons handed out before the palette changes follow it too.
    const QIcon fromTheme = ombrelo::SymbolIcons::icon(QStringLiteral("pencil"));
    const QIcon drawn = ombrelo::SymbolIcons::icon(QStringLiteral("sparkles"));
    for (const QColor& text : {QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0), QColor(0x10, 0x60, 0xd0)}) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, text);
        PaletteScope scope(palette);
        for (const QIcon* icon : {&fromTheme, &drawn}) {
            const auto [painted, offColour] = ombrelo::test::iconPixels(*icon, text, 24);
            EXPECT_GT(painted, 10) << text.name().toStdString();
            EXPECT_EQ(offColour, 0) << text.name().toStdString();
        }
    }
}

TEST(SymbolIconsTest, AnUnknownSymbolGetsNoIconAndIsLoggedOnce) {
    ombrelo::test::LogCapture log;
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QString()).isNull());
    int lines = 0;
    for (const QString& line : log.lines()) lines += line.contains(QLatin1String("symbol_icon_missing")) ? 1 : 0;
    EXPECT_EQ(lines, 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
