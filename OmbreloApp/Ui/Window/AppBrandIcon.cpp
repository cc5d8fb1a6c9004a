/*
 * Finds the brand pictures in the icon theme folder, reads them on demand or ahead on a worker,
 * and paints the brand widget from them. Each lookup starts from a list of paths sorted largest
 * first; picture() chooses one for a side, looks in a cache that also takes in the worker's
 * result, and falls back to icon() when the chosen file does not decode. The cache and the pending
 * future are statics without a lock, so picture() and readPicturesAhead() belong on one thread,
 * while windowIconPictures() uses neither of them.
 */
#include "OmbreloApp/Ui/Window/AppBrandIcon.h"

#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "common/InstallNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <functional>
#include <future>

namespace ombrelo {

namespace {

// Largest first.
QStringList brandPicturePaths(const QString& programFolder) {
    const QDir theme(AppBrandAssets::themeFolder(programFolder));
    const QString name = QString::fromUtf8(InstallNames::applicationIconName) + QStringLiteral(".png");
    QList<int> sizes;
    for (const QString& folder : theme.entryList({QStringLiteral("*x*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int size = folder.section(QLatin1Char('x'), 0, 0).toInt(&ok);
        // The folder name must equal the one rebuilt from the parsed number: "48x48" passes,
        // "48x32" and "48x48@2" do not. A size without its picture file is left out as well.
        if (ok && folder == QStringLiteral("%1x%1").arg(size) && QFileInfo::exists(theme.filePath(folder + QStringLiteral("/apps/") + name)))
            sizes << size;
    }
    std::sort(sizes.begin(), sizes.end(), std::greater<int>());
    QStringList paths;
    for (int size : sizes) paths << theme.filePath(QStringLiteral("%1x%1/apps/").arg(size) + name);
    return paths;
}

// The side of a picture of the theme (".../<size>x<size>/apps/<name>.png").
int pictureSize(const QString& path) { return path.section(u'/', -3, -3).section(u'x', 0, 0).toInt(); }

// The picture to draw `side` pixels from, of `paths` (largest first): the last one large enough is
// the smallest.
QString chosenPicture(const QStringList& paths, int side) {
    // With sizes 256, 128, 64 and side 68, 256 is taken first, 128 replaces it and 64 fails the
    // test, so 128 stays. With side 512 only the empty check lets 256 in. An empty list gives an
    // empty path.
    QString chosen;
    for (const QString& path : paths)
        if (chosen.isEmpty() || pictureSize(path) >= side) chosen = path;
    return chosen;
}

// The pictures readPicturesAhead() read, by path.
std::future<QHash<QString, QImage>>& picturesAhead() {
    // Not valid until a reading starts, and again once its result has been taken.
    static std::future<QHash<QString, QImage>> reading;
    return reading;
}

} // namespace

QString AppBrandAssets::themeFolder(const QString& programFolder) {
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    return QDir(folder).filePath(QStringLiteral("icons/hicolor"));
}

const std::optional<QImage>& AppBrandAssets::icon() {
    static const std::optional<QImage> loaded = []() -> std::optional<QImage> {
        // An unreadable picture gives way to the next smaller one. The outcome is kept even when
        // it is absent, so files added later go unnoticed.
        for (const QString& path : brandPicturePaths({})) {
            QImage image(path);
            if (!image.isNull()) return image;
        }
        return std::nullopt;
    }();
    return loaded;
}

void AppBrandAssets::readPicturesAhead(const QList<int>& sides) {
    const QString folder = QCoreApplication::applicationDirPath();
    // A future from std::async waits when it is replaced, so a second call would block here until
    // an unfinished first reading ended.
    picturesAhead() = std::async(std::launch::async, [folder, sides] {
        const QStringList paths = brandPicturePaths(folder);
        QHash<QString, QImage> pictures;
        // Sides that choose the same file share one reading. A file that fails to decode is stored
        // as a null image, which picture() checks for.
        for (int side : sides)
            if (const QString chosen = chosenPicture(paths, side); !chosen.isEmpty() && !pictures.contains(chosen)) pictures.insert(chosen, QImage(chosen));
        return pictures;
    });
}

std::optional<QImage> AppBrandAssets::picture(int side) {
    static const QStringList paths = brandPicturePaths({});
    static QHash<QString, QImage> read;
    // get() waits for the worker and leaves the future invalid, so the merge happens once per
    // reading.
    if (picturesAhead().valid()) read.insert(picturesAhead().get());
    const QString chosen = chosenPicture(paths, side);
    if (chosen.isEmpty()) return std::nullopt;
    auto it = read.find(chosen);
    // A failed reading is cached too and not tried again at the next paint.
    if (it == read.end()) it = read.insert(chosen, QImage(chosen));
    if (!it->isNull()) return *it;
    return icon();
}

QList<QImage> AppBrandAssets::windowIconPictures(const QString& programFolder) {
    QList<QImage> pictures;
    for (const QString& path : brandPicturePaths(programFolder)) {
        // The size comes from the path, so larger pictures are skipped without being decoded.
        if (pictureSize(path) > kLargestWindowIconSize) continue;
        QImage picture(path);
        if (!picture.isNull()) pictures.append(std::move(picture));
    }
    return pictures;
}

QIcon AppBrandAssets::windowIcon(const QList<QImage>& pictures) {
    QIcon icon;
    // QPixmap belongs to the GUI thread, which is why the images are read separately.
    for (const QImage& picture : pictures) icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

QIcon AppBrandAssets::windowIcon(const QString& programFolder) { return windowIcon(windowIconPictures(programFolder)); }

AppBrandIcon::AppBrandIcon(int size, int fallbackCornerRadius, int fallbackSymbolSize, QWidget* parent)
    : QWidget(parent), m_cornerRadius(fallbackCornerRadius), m_symbolSize(fallbackSymbolSize) {
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
}

void AppBrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // m_scaledFor starts as an invalid size, so the first paint always gets here. It is set before
    // the lookup, so a missing picture is not looked up again until the size changes.
    if (m_scaledFor != size()) {
        m_scaledFor = size();
        const std::optional<QImage> image = AppBrandAssets::picture(std::max(width(), height()));
        m_scaled = image ? image->scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation) : QImage();
    }
    if (!m_scaled.isNull()) {
        // Keeping the aspect ratio can leave a gap: a picture scaled to 38x30 in a 38x38 widget is
        // drawn 4 pixels down.
        painter.drawImage(QPoint((width() - m_scaled.width()) / 2, (height() - m_scaled.height()) / 2), m_scaled);
        return;
    }
    const QColor accent = palette().color(QPalette::Highlight);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, accent.lighter(120));
    gradient.setColorAt(1, accent.darker(120));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(tile, gradient);
    const QIcon symbol = SymbolIcons::icon(QStringLiteral("microphone-sensitivity-high"));
    if (symbol.isNull()) return;
    // The symbol in white: its shape, filled.
    QPixmap glyph = symbol.pixmap(m_symbolSize, m_symbolSize);
    QPainter tint(&glyph);
    // SourceIn keeps the alpha already in the glyph and replaces its colour.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), Qt::white);
    // The pixmap must have no active painter when it is drawn below.
    tint.end();
    painter.drawPixmap(QPoint((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2), glyph);
}

} // namespace ombrelo
