#include "IconPixels.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "support/TestSupport.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmapCache>
#include <QThreadPool>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IconPaletteScope {
public:
    explicit IconPaletteScope(const QColor& text) : m_saved(QApplication::palette()) {
        QPalette palette = m_saved;
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);
    }
    ~IconPaletteScope() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

const QByteArray kSquareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                              "<rect x=\"1\" y=\"1\" width=\"14\" height=\"14\" fill=\"%1\"/></svg>";

// A desktop theme of its own in a temporary folder, made Qt's theme while the test runs: a symbolic
// square, a red picture with no symbolic form, and its own "sparkles" (which the program ships too).
class FixtureIconTheme {
public:
    FixtureIconTheme() {
        ombrelo::SymbolIcons::icon(QStringLiteral("edit-copy")); // the loader's own set-up is what is put back
        m_savedTheme = QIcon::themeName();
        m_savedPaths = QIcon::themeSearchPaths();
        const QString root = m_dir.path() + QStringLiteral("/OmbreloFixture");
        QDir().mkpath(root + QStringLiteral("/scalable/actions"));
        write(root + QStringLiteral("/index.theme"), "[Icon Theme]\nName=OmbreloFixture\nInherits=hicolor\nDirectories=scalable/actions\n\n"
                                                     "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        write(root + QStringLiteral("/scalable/actions/fixture-square-symbolic.svg"), QByteArray(kSquareSvg).replace("%1", "#2e3436"));
        write(root + QStringLiteral("/scalable/actions/fixture-red.svg"), QByteArray(kSquareSvg).replace("%1", "#ff0000"));
        write(root + QStringLiteral("/scalable/actions/sparkles-symbolic.svg"), QByteArray(kSquareSvg).replace("%1", "#2e3436"));
        QIcon::setThemeSearchPaths(QStringList(m_dir.path()) + QIcon::themeSearchPaths());
        QIcon::setThemeName(QStringLiteral("OmbreloFixture"));
    }
    ~FixtureIconTheme() {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedTheme);
    }

    // The fixture square drawn anew as a square of `side` pixels.
    void redrawSquare(int side) {
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect x=\"1\" y=\"1\" width=\"" +
                               QByteArray::number(side) + "\" height=\"" + QByteArray::number(side) + "\" fill=\"#2e3436\"/></svg>";
        write(m_dir.path() + QStringLiteral("/OmbreloFixture/scalable/actions/fixture-square-symbolic.svg"), svg);
    }

    // The square taken out of the theme; Qt reads the theme anew, as the next process would.
    void removeSquare() {
        ASSERT_TRUE(QFile::remove(m_dir.path() + QStringLiteral("/OmbreloFixture/scalable/actions/fixture-square-symbolic.svg")));
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    }

private:
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_savedTheme;
    QStringList m_savedPaths;
};

int inkedPixels(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return inked;
}

QImage shipped(const QString& name) {
    return QIcon(QStringLiteral(":/icons/%1-symbolic.svg").arg(name)).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(SymbolIconsTest, TheDesktopThemeComesFirstThenTheFallbackThemeThenTheShippedPictures) {
    const QColor text(0x10, 0x60, 0xd0);
    IconPaletteScope palette(text);
    FixtureIconTheme theme;
    // The desktop's own picture, in the text colour: also where the program ships one of that name.
    for (const char* name : {"fixture-square", "sparkles"}) {
        SCOPED_TRACE(name);
        const auto [painted, offColour] = ombrelo::test::iconPixels(ombrelo::SymbolIcons::icon(QString::fromLatin1(name)), text, 24);
        EXPECT_EQ(painted, 14 * 14);
        EXPECT_EQ(offColour, 0);
    }
    // A picture with no symbolic form keeps its own colours.
    const auto [redPainted, notRed] = ombrelo::test::iconPixels(ombrelo::SymbolIcons::icon(QStringLiteral("fixture-red")), Qt::red, 24);
    EXPECT_EQ(redPainted, 14 * 14);
    EXPECT_EQ(notRed, 0);
    // What the desktop's theme lacks comes from Adwaita, then from the program's own pictures.
    EXPECT_EQ(ombrelo::SymbolIcons::icon(QStringLiteral("edit-copy")).name(), QStringLiteral("edit-copy-symbolic"));
    const QImage globe = ombrelo::SymbolIcons::icon(QStringLiteral("globe")).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bundledGlobe = shipped(QStringLiteral("globe"));
    ASSERT_EQ(globe.size(), bundledGlobe.size());
    int inked = 0;
    for (int y = 0; y < globe.height(); ++y)
        for (int x = 0; x < globe.width(); ++x) {
            EXPECT_EQ(qAlpha(globe.pixel(x, y)), qAlpha(bundledGlobe.pixel(x, y))) << x << "," << y;
            inked += qAlpha(globe.pixel(x, y)) > 0 ? 1 : 0;
        }
    EXPECT_GT(inked, 20);
    // Qt would cut an unknown name at its dashes down to one it has; that picture means something else.
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QStringLiteral("fixture-red-crossed")).isNull());
}

TEST(SymbolIconsTest, AnUnknownNameGetsANullIconAndOneLogLine) {
    ombrelo::test::LogCapture log;
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_TRUE(ombrelo::SymbolIcons::icon(QStringLiteral("no-such-icon-anywhere")).isNull());
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QString()).isNull());
    int lines = 0;
    for (const QString& line : log.lines()) lines += line.contains(QLatin1String("icon_missing")) ? 1 : 0;
    EXPECT_EQ(lines, 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(SymbolIconsTest, SymbolicIconsFollowThePalettesTextColourAfterTheyAreHandedOut) {
    // One from the fallback theme, one of the program's own; both handed out before the palette changes.
    const QIcon fromTheme = ombrelo::SymbolIcons::icon(QStringLiteral("document-edit"));
    const QIcon shippedIcon = ombrelo::SymbolIcons::icon(QStringLiteral("sparkles"));
    for (const QColor& text : {QColor(0x1d, 0x1d, 0x1f), QColor(0xee, 0xee, 0xee), QColor(0x10, 0x60, 0xd0)}) {
        IconPaletteScope palette(text);
        for (const QIcon* icon : {&fromTheme, &shippedIcon}) {
            const auto [painted, offColour] = ombrelo::test::iconPixels(*icon, text, 24);
            EXPECT_GT(painted, 10) << text.name().toStdString();
            EXPECT_EQ(offColour, 0) << text.name().toStdString();
        }
    }
}

// Each shipped picture is a one-colour SVG that draws, named as its symbolic form.
TEST(SymbolIconsTest, EveryShippedPictureDrawsThroughTheLoader) {
    int pictures = 0;
    for (QDirIterator files(QString::fromLatin1(ombrelo::SymbolIcons::kBundledFolder)); files.hasNext();) {
        const QString file = files.next();
        SCOPED_TRACE(file.toStdString());
        ++pictures;
        ASSERT_TRUE(file.endsWith(QLatin1String("-symbolic.svg")));
        const QString name = QFileInfo(file).fileName().chopped(int(sizeof("-symbolic.svg")) - 1);
        EXPECT_GT(inkedPixels(ombrelo::SymbolIcons::icon(name)), 10);
    }
    EXPECT_GT(pictures, 40);
}

// A picture given for the first show: none while its label stays hidden, drawn in the text colour
// once it shows, and the label keeps its place in the row meanwhile.
TEST(SymbolIconsTest, APictureForTheFirstShowIsDrawnWhenItsLabelShowsAndNotBefore) {
    const QColor text(0x10, 0x60, 0xd0);
    IconPaletteScope palette(text);
    FixtureIconTheme theme;
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shown = new QLabel(&row);
    auto* hidden = new QLabel(&row);
    auto* after = new QLabel(QStringLiteral("text"), &row);
    layout->addWidget(shown);
    layout->addWidget(hidden);
    layout->addWidget(after);
    layout->addStretch(1);
    ombrelo::SymbolIcons::setPixmapWhenShown(shown, QStringLiteral("fixture-square"), 16);
    ombrelo::SymbolIcons::setPixmapWhenShown(hidden, QStringLiteral("fixture-square"), 16);
    hidden->hide();
    EXPECT_TRUE(shown->pixmap().isNull()) << "drawn before anything showed";

    row.show();
    QCoreApplication::processEvents();
    const int textLeft = after->x();
    ASSERT_FALSE(shown->pixmap().isNull());
    EXPECT_EQ(shown->pixmap().size(), QSize(16, 16));
    const auto [painted, offColour] = ombrelo::test::iconPixels(QIcon(shown->pixmap()), text, 16);
    EXPECT_EQ(painted, 14 * 14);
    EXPECT_EQ(offColour, 0);
    EXPECT_GE(textLeft, 16) << "the row was laid out without the picture's room";
    EXPECT_TRUE(hidden->pixmap().isNull()) << "a label that stays hidden is never drawn";

    hidden->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(hidden->pixmap().isNull());
}

} // namespace

// main has a worker read the themes while the start goes on; what the window then looks up is what
// it would have found without it.
TEST(SymbolIconsTest, LookupsAfterTheThemeIsReadAheadFindWhatTheyFindWithout) {
    const QString before = ombrelo::SymbolIcons::icon(QStringLiteral("edit-copy")).name();
    ombrelo::SymbolIcons::readThemeAhead();
    EXPECT_EQ(ombrelo::SymbolIcons::icon(QStringLiteral("edit-copy")).name(), before);
    EXPECT_EQ(ombrelo::SymbolIcons::icon(QStringLiteral("document-edit")).name(), QStringLiteral("document-edit-symbolic"));
    ombrelo::SymbolIcons::awaitThemeRead(); // once read, waiting again returns at once
    EXPECT_FALSE(ombrelo::SymbolIcons::icon(QStringLiteral("sparkles")).isNull());
}

namespace {

// One start's drawing of the square, as the window does it: the pictures of the last start read ahead,
// the square drawn at 16 pixels, the start's pictures settled (and written) once it is over.
int squareDrawnByAStart(const QString& file) {
    ombrelo::SymbolIcons::readStartPicturesAhead(file);
    EXPECT_TRUE(ombrelo::test::waitUntil([] { return ombrelo::SymbolIcons::startPicturesAreRead(); }));
    QPixmapCache::clear(); // a new process has none of the last one's pictures
    const int inked = inkedPixels(ombrelo::SymbolIcons::icon(QStringLiteral("fixture-square")));
    ombrelo::SymbolIcons::settleStartPictures();
    ombrelo::workerPool().waitForDone();
    return inked;
}

} // namespace

// The symbols' pictures a start drew are the next start's, until what the theme draws differs; a
// file that is damaged, or from themes' folders that changed since, is passed over.
TEST(SymbolIconsTest, TheLastStartsPicturesAreDrawnUntilTheThemeDrawsOtherwise) {
    IconPaletteScope palette(Qt::black);
    FixtureIconTheme theme;
    QTemporaryDir cache;
    const QString file = cache.filePath(QStringLiteral("symbol-pictures"));

    EXPECT_EQ(squareDrawnByAStart(file), 14 * 14); // no file yet: the theme draws it, and the file is written
    ASSERT_TRUE(QFileInfo::exists(file));

    // Taken from the file at the next start; then the theme's own is drawn and put in the file.
    theme.redrawSquare(4);
    EXPECT_EQ(squareDrawnByAStart(file), 14 * 14);
    theme.redrawSquare(8);
    EXPECT_EQ(squareDrawnByAStart(file), 4 * 4);
    EXPECT_EQ(squareDrawnByAStart(file), 8 * 8);

    // A theme folder that appears where the icon themes are looked for: the file is not trusted.
    theme.redrawSquare(6);
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/icons/OmbreloAnotherTheme")));
    EXPECT_EQ(squareDrawnByAStart(file), 6 * 6);
    EXPECT_EQ(squareDrawnByAStart(file), 6 * 6);

    // Cut short or not ours: drawn by the theme, and written whole again.
    for (const QByteArray& damaged : {QByteArray("not pictures"), QByteArray()}) {
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
        const QByteArray whole = stored.readAll();
        ASSERT_TRUE(stored.resize(0));
        stored.write(damaged.isEmpty() ? whole.left(whole.size() - 3) : damaged);
        stored.close();
        theme.redrawSquare(10);
        EXPECT_EQ(squareDrawnByAStart(file), 10 * 10);
        theme.redrawSquare(6);
        EXPECT_EQ(squareDrawnByAStart(file), 10 * 10) << "the file was written again";
        EXPECT_EQ(squareDrawnByAStart(file), 6 * 6);
    }
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/icons/OmbreloAnotherTheme")).removeRecursively();
}

// A start takes what the last one found for each name from its file, before the themes are read; once
// it is over, the theme is asked again, and what it no longer has is gone from the next start.
TEST(SymbolIconsTest, AStartTakesTheLastStartsLookupsUntilTheThemeFindsOtherwise) {
    IconPaletteScope palette(Qt::black);
    FixtureIconTheme theme;
    QTemporaryDir cache;
    const QString file = cache.filePath(QStringLiteral("symbol-pictures"));
    EXPECT_EQ(squareDrawnByAStart(file), 14 * 14);

    theme.removeSquare();
    EXPECT_EQ(squareDrawnByAStart(file), 14 * 14) << "looked up in the theme during the start";
    ombrelo::SymbolIcons::readStartPicturesAhead(file);
    EXPECT_TRUE(ombrelo::test::waitUntil([] { return ombrelo::SymbolIcons::startPicturesAreRead(); }));
    EXPECT_TRUE(ombrelo::SymbolIcons::icon(QStringLiteral("fixture-square")).isNull()) << "the settled lookup was not kept";
    ombrelo::SymbolIcons::settleStartPictures();
    ombrelo::workerPool().waitForDone();
}

