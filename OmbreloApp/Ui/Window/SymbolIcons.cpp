#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "common/InstallNames.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QEvent>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSet>
#include <QStyle>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <sys/stat.h>

namespace ombrelo::SymbolIcons {

namespace {

// Qt's own list and the folders of the icon theme specification, which Qt leaves out where no
// desktop's platform theme is loaded (offscreen, a bare X server).
QStringList iconThemeFolders() {
    QStringList folders = QIcon::themeSearchPaths();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList wanted{QDir::homePath() + QStringLiteral("/.icons"), dataHome + QStringLiteral("/icons")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) wanted.append(dir + QStringLiteral("/icons"));
    for (const QString& folder : wanted)
        if (!folders.contains(folder)) folders.append(folder);
    return folders;
}

// The folders Qt looks in, as installed: read without Qt's icon loader, which a worker may be using.
QStringList& installedSearchPaths() {
    static QStringList folders;
    return folders;
}

QColor paletteColour(QIcon::Mode mode) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Qt::black;
    const QPalette palette = QApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// What a lookup found for a name: the theme's symbolic picture, its plain one, or nothing.
enum class Found : quint8 { nothing = 0, symbolic = 1, plain = 2 };

// A symbolic picture's source in the theme, looked up when first needed: a start whose pictures all
// come from the last start's file never reads the themes' indexes before its first frames.
struct SymbolSource {
    explicit SymbolSource(QString name) : name(std::move(name)) {}
    SymbolSource(QString name, QIcon found) : name(std::move(name)), icon(std::move(found)) {}

    const QIcon& get();

    QString name;
    std::optional<QIcon> icon;
    // Stands for the source in the pixel cache's keys, looked up or not.
    const quint64 id = nextID();

private:
    static quint64 nextID() {
        static quint64 next = 0;
        return ++next;
    }
};

// The pictures of the last start (readStartPicturesAhead), and what this start drew.
struct StartPictures {
    struct Read {
        QByteArray stamp;                       // of the themes' folders and the program, now
        std::optional<QHash<QString, QImage>> pictures; // the file's, when its stamp is the same
        std::optional<QHash<QString, Found>> names;     // what the last start's lookups found, likewise
    };
    struct Drawn {
        std::shared_ptr<SymbolSource> source;
        QSize pixels;
        QIcon::State state = QIcon::Off;
        QImage image;
        bool fromFile = false;
    };
    QString file;
    std::shared_future<Read> reading;
    std::optional<Read> read;
    bool recording = false;
    QHash<QString, Drawn> drawn;
    QHash<QString, Found> looked; // every name this start looked up, and what it found

    const Read* readIfReady() {
        if (!read && reading.valid() && reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) read = reading.get();
        return read ? &*read : nullptr;
    }
    // What the last start's lookups found, while this start may take it: the file was read and is
    // of the same themes. Waits for the file's reading.
    const QHash<QString, Found>* lastStartsNames() {
        if (!recording) return nullptr;
        if (!read && reading.valid()) read = reading.get();
        return read && read->pictures && read->names ? &*read->names : nullptr;
    }
};

StartPictures& startPictures() {
    static StartPictures pictures;
    return pictures;
}

constexpr quint32 kStartPicturesMagic = 0x4f6d5350; // "OmSP"
constexpr quint32 kStartPicturesVersion = 2;

// What the lookup's answers depend on: every theme folder in the search paths (its own time, its
// index and its icon cache, which a package's install writes anew) and the program, whose own
// pictures lie inside it.
QByteArray themeStamp(const QStringList& searchPaths, const QString& program) {
    QByteArray listed;
    const auto add = [&listed](const QString& path) {
        struct stat info {};
        listed += QFile::encodeName(path);
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            listed += ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' +
                      QByteArray::number(qint64(info.st_size));
        listed += '\n';
    };
    for (const QString& folder : searchPaths) {
        if (folder.startsWith(u':')) continue;
        const QDir dir(folder);
        add(folder);
        for (const QString& theme : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            add(dir.filePath(theme));
            add(dir.filePath(theme + QStringLiteral("/index.theme")));
            add(dir.filePath(theme + QStringLiteral("/icon-theme.cache")));
        }
    }
    add(program);
    return QCryptographicHash::hash(listed, QCryptographicHash::Sha256);
}

// Pictures as their pixels (premultiplied ARGB), so that one read back compares equal to one drawn.
QByteArray encodeStartPictures(const QByteArray& stamp, const QHash<QString, QImage>& pictures, const QHash<QString, Found>& names) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kStartPicturesMagic << kStartPicturesVersion << stamp << quint32(pictures.size());
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
        const QImage image = it.value().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QByteArray pixels;
        for (int y = 0; y < image.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
        out << it.key() << quint32(image.width()) << quint32(image.height()) << pixels;
    }
    out << quint32(names.size());
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) out << it.key() << quint8(it.value());
    return bytes;
}

struct StartFile {
    QHash<QString, QImage> pictures;
    QHash<QString, Found> names;
};

std::optional<StartFile> decodeStartPictures(const QByteArray& bytes, const QByteArray& stamp) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, count = 0;
    QByteArray written;
    in >> magic >> version >> written >> count;
    if (in.status() != QDataStream::Ok || magic != kStartPicturesMagic || version != kStartPicturesVersion || written != stamp) return std::nullopt;
    constexpr quint32 kLargestSide = 1024;
    StartFile file;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        quint32 width = 0, height = 0;
        QByteArray pixels;
        in >> key >> width >> height >> pixels;
        if (in.status() != QDataStream::Ok || width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
            pixels.size() != qsizetype(width) * height * 4)
            return std::nullopt;
        QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * width * 4, std::size_t(width) * 4);
        file.pictures.insert(key, image);
    }
    quint32 names = 0;
    in >> names;
    for (quint32 i = 0; i < names && in.status() == QDataStream::Ok; ++i) {
        QString name;
        quint8 found = 0;
        in >> name >> found;
        if (found > quint8(Found::plain)) return std::nullopt;
        file.names.insert(name, Found(found));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    return file;
}

// The picture of the last start under `key`, when its reading is done by now (never waited for).
std::optional<QImage> startPicture(const QString& key) {
    StartPictures& pictures = startPictures();
    if (!pictures.recording) return std::nullopt;
    const StartPictures::Read* read = pictures.readIfReady();
    if (!read || !read->pictures) return std::nullopt;
    const auto it = read->pictures->constFind(key);
    if (it == read->pictures->constEnd()) return std::nullopt;
    return *it;
}

void noteStartPicture(const QString& key, StartPictures::Drawn drawn) {
    StartPictures& pictures = startPictures();
    if (pictures.recording && !pictures.drawn.contains(key)) pictures.drawn.insert(key, std::move(drawn));
}

// The key of a start's picture: by theme, name and pixels, as the source icon's own key changes from
// start to start.
QString startPictureKey(const QString& name, const QSize& pixels, QIcon::State state) {
    return QStringLiteral("%1/%2@%3x%4%5")
        .arg(QIcon::themeName(), name)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(state == QIcon::On ? QStringLiteral("+on") : QString());
}

// A symbolic picture in the palette's text colour of the moment: themes draw them in one fixed grey,
// and a palette change must reach icons already handed out.
class PaletteTintEngine final : public QIconEngine {
public:
    explicit PaletteTintEngine(std::shared_ptr<SymbolSource> source) : m_source(std::move(source)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override { return render(size, mode, state, 1.0); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap image = render(rect.size(), mode, state, ratio);
        const QSizeF shown = image.deviceIndependentSize();
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A picture the last start drew at this size answers without a lookup.
        if (!m_source->icon)
            if (const std::optional<QImage> kept = startPicture(startPictureKey(m_source->name, size, state))) return kept->size();
        return m_source->get().actualSize(size, mode, state);
    }
    QIconEngine* clone() const override { return new PaletteTintEngine(m_source); }
    QString key() const override { return QStringLiteral("ombrelo-tinted"); }
    QString iconName() override { return m_source->name; }

private:
    QPixmap render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal ratio) {
        if (size.isEmpty()) return {};
        const QColor colour = paletteColour(mode);
        const QSize pixels = size * ratio;
        const QString cacheKey = QStringLiteral("ombrelo-icon:%1:%2x%3:%4")
                                     .arg(m_source->id)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(colour.rgba(), 8, 16, QLatin1Char('0'));
        QPixmap image;
        if (!QPixmapCache::find(cacheKey, &image)) {
            const QString pictureKey = startPictureKey(m_source->name, pixels, state);
            if (const std::optional<QImage> kept = startPicture(pictureKey)) {
                image = QPixmap::fromImage(*kept);
                noteStartPicture(pictureKey, {m_source, pixels, state, *kept, true});
            } else {
                image = m_source->get().pixmap(pixels, 1.0, QIcon::Normal, state);
                if (!image.isNull()) noteStartPicture(pictureKey, {m_source, pixels, state, image.toImage(), false});
            }
            if (!image.isNull()) {
                QPainter painter(&image);
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(image.rect(), colour);
            }
            QPixmapCache::insert(cacheKey, image);
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }

    std::shared_ptr<SymbolSource> m_source;
};

// Another icon's pictures with room beside them: the icon fills a square at the side away from the
// text, and whatever width is asked beyond that square stays empty.
class IconBesideTextEngine final : public QIconEngine {
public:
    explicit IconBesideTextEngine(QIcon icon) : m_icon(std::move(icon)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, image.rect(), mode, state);
        return image;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const int side = std::min(rect.width(), rect.height());
        const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        m_icon.paint(painter, QRect(rightToLeft ? rect.right() + 1 - side : rect.left(), rect.top(), side, side), Qt::AlignCenter, mode, state);
    }

    QIconEngine* clone() const override { return new IconBesideTextEngine(m_icon); }

private:
    QIcon m_icon;
};

// Qt's lookup ends by cutting a name at its last dash ("edit-find-replace" finds "edit-find"): only
// the name asked for is taken, never a picture of another meaning.
QIcon exactThemeIcon(const QString& name) {
    const QIcon found = QIcon::fromTheme(name);
    return !found.isNull() && found.name() == name ? found : QIcon();
}

// A name is tried as its symbolic form, then as itself.
Found lookUp(const QString& name, QIcon* picture) {
    *picture = exactThemeIcon(name + QStringLiteral("-symbolic"));
    if (!picture->isNull()) return Found::symbolic;
    *picture = exactThemeIcon(name);
    return picture->isNull() ? Found::nothing : Found::plain;
}

QIcon tinted(std::shared_ptr<SymbolSource> source) { return QIcon(new PaletteTintEngine(std::move(source))); }

QIcon load(const QString& name, Found* kind) {
    QIcon picture;
    *kind = lookUp(name, &picture);
    if (*kind == Found::symbolic) return tinted(std::make_shared<SymbolSource>(name + QStringLiteral("-symbolic"), picture));
    return picture;
}

const QIcon& SymbolSource::get() {
    if (!icon) {
        awaitThemeRead();
        icon = exactThemeIcon(name);
    }
    return *icon;
}

// The icons handed out, by theme and name: the same name gives the same icon (the same cache key).
QHash<QString, QIcon>& loadedIcons() {
    static QHash<QString, QIcon> loaded;
    return loaded;
}

} // namespace

void installIconTheme() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    installedSearchPaths() = iconThemeFolders();
    QIcon::setThemeSearchPaths(installedSearchPaths());
    QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackThemeName));
    QStringList bundled = QIcon::fallbackSearchPaths();
    if (!bundled.contains(QLatin1String(kBundledFolder))) QIcon::setFallbackSearchPaths(bundled << QString::fromLatin1(kBundledFolder));
    // Without a desktop Qt names no theme, and then looks nowhere.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QString::fromLatin1(kFallbackThemeName));
}

namespace {

std::future<void>& themeReading() {
    static std::future<void> reading;
    return reading;
}

} // namespace

namespace {

// What the reading ahead does on its worker: the themes' indexes and Qt's SVG icon engine.
void readTheme() {
    // The program's own name: missing from Adwaita, it takes the lookup on into hicolor.
    (void)QIcon::fromTheme(QString::fromUtf8(InstallNames::applicationIconName));
    // Qt's SVG icon engine, which draws every symbolic picture, loads with the first one.
    const QString shipped = QString::fromLatin1(kBundledFolder);
    const QStringList pictures = QDir(shipped).entryList({QStringLiteral("*.svg")}, QDir::Files);
    if (!pictures.isEmpty()) (void)QIcon(shipped + u'/' + pictures.first()).isNull();
}

} // namespace

void readThemeAhead() {
    installIconTheme();
    themeReading() = std::async(std::launch::async, readTheme);
}

void awaitThemeRead() {
    std::future<void>& reading = themeReading();
    if (reading.valid()) reading.get();
    // The last start's pictures are read first; without them, their worker reads the themes next.
    StartPictures& pictures = startPictures();
    if (pictures.recording && !pictures.read && pictures.reading.valid()) pictures.read = pictures.reading.get();
}

void readStartPicturesAhead(const QString& file) {
    if (file.isEmpty()) return;
    installIconTheme();
    StartPictures& pictures = startPictures();
    pictures = StartPictures{};
    loadedIcons().clear(); // a start of its own: what it looks up is recorded anew
    pictures.file = file;
    pictures.recording = true;
    const QStringList searchPaths = installedSearchPaths();
    const QString program = QCoreApplication::applicationFilePath();
    const bool readsTheme = !themeReading().valid();
    pictures.reading = std::async(std::launch::async, [file, searchPaths, program, readsTheme] {
        StartPictures::Read read;
        read.stamp = themeStamp(searchPaths, program);
        QFile stored(file);
        if (stored.open(QIODevice::ReadOnly))
            if (std::optional<StartFile> last = decodeStartPictures(stored.readAll(), read.stamp)) {
                read.pictures = std::move(last->pictures);
                read.names = std::move(last->names);
            }
        // With the last start's lookups at hand, the themes are read only once the start is over.
        if (readsTheme && !read.names) readTheme();
        return read;
    }).share();
}

void settleStartPictures() {
    StartPictures& pictures = startPictures();
    if (!pictures.recording) return;
    if (!pictures.read && pictures.reading.valid()) pictures.read = pictures.reading.get();
    pictures.recording = false;
    const StartPictures::Read read = pictures.read.value_or(StartPictures::Read{});
    const QHash<QString, StartPictures::Drawn> drawn = std::exchange(pictures.drawn, {});
    const QHash<QString, Found> looked = std::exchange(pictures.looked, {});
    pictures.read.reset();
    // What the last start's lookups found was taken on trust too: each is looked up now.
    bool changed = !read.names;
    QHash<QString, Found> names;
    for (auto it = looked.constBegin(); it != looked.constEnd(); ++it) {
        QIcon picture;
        const Found now = lookUp(it.key(), &picture);
        if (now != it.value()) changed = true;
        names.insert(it.key(), now);
    }
    // The file's pictures were taken on trust: the theme draws each again now, the start being over.
    changed = changed || !read.pictures || read.pictures->size() != drawn.size();
    QHash<QString, QImage> kept;
    for (auto it = drawn.constBegin(); it != drawn.constEnd(); ++it) {
        QImage image = it->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (it->fromFile) {
            const QImage now =
                it->source->get().pixmap(it->pixels, 1.0, QIcon::Normal, it->state).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (now != image) {
                changed = true;
                image = now;
            }
        } else {
            changed = true;
        }
        if (!image.isNull()) kept.insert(it.key(), image);
    }
    if (!changed || read.stamp.isEmpty()) return;
    const QString file = pictures.file;
    workerPool().start([file, stamp = read.stamp, kept, names] {
        try {
            QDir().mkpath(QFileInfo(file).absolutePath());
            AtomicFile::write(file, encodeStartPictures(stamp, kept, names));
        } catch (const std::exception& error) {
            Log::warning(QStringLiteral("symbol_pictures_not_written"), {{QStringLiteral("reason"), QString::fromUtf8(error.what())}});
        }
    });
}

bool startPicturesAreRead() { return startPictures().readIfReady() != nullptr; }

QIcon icon(const QString& name) {
    if (name.isEmpty()) return {};
    installIconTheme();
    awaitThemeRead();
    // By theme as well: the desktop's theme may change while the program runs.
    QHash<QString, QIcon>& loaded = loadedIcons();
    static QSet<QString> reported;
    const QString key = QIcon::themeName() + QLatin1Char('/') + name;
    if (const auto it = loaded.constFind(key); it != loaded.constEnd()) return *it;
    StartPictures& pictures = startPictures();
    QIcon found;
    Found kind = Found::nothing;
    const QHash<QString, Found>* last = pictures.lastStartsNames();
    if (const auto it = last ? last->constFind(name) : QHash<QString, Found>::const_iterator(); last && it != last->constEnd() && *it != Found::plain) {
        // As the last start found it: the theme is looked in once the start is over.
        kind = *it;
        if (kind == Found::symbolic) found = tinted(std::make_shared<SymbolSource>(name + QStringLiteral("-symbolic")));
    } else {
        found = load(name, &kind);
    }
    if (pictures.recording) pictures.looked.insert(name, kind);
    if (found.isNull() && !reported.contains(name)) {
        reported.insert(name);
        Log::warning(QStringLiteral("icon_missing"), {{QStringLiteral("name"), name}, {QStringLiteral("theme"), QIcon::themeName()}});
    }
    loaded.insert(key, found);
    return found;
}

void setIconBesideText(QAbstractButton* button, const QString& name, int gap) {
    const QIcon found = icon(name);
    button->setIcon(found.isNull() ? QIcon() : QIcon(new IconBesideTextEngine(found)));
    const int side = button->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, button);
    button->setIconSize(QSize(side + gap, side));
}

void setIcon(QAbstractButton* button, const QString& name) {
    const QIcon next = icon(name);
    // Loaded icons are kept, so the same name hands out the same icon (the same cache key).
    if (button->icon().cacheKey() == next.cacheKey()) return;
    button->setIcon(next);
}

namespace {

void drawSymbolInto(QLabel* label, const QString& name, int side, QIcon::Mode mode) {
    const QIcon found = icon(name);
    label->setPixmap(found.isNull() ? QPixmap() : found.pixmap(side, side, mode));
}

// Draws the picture into its label at the label's first show, then goes.
class PixmapOnShow final : public QObject {
public:
    PixmapOnShow(QLabel* label, QString name, int side, QIcon::Mode mode)
        : QObject(label), m_name(std::move(name)), m_side(side), m_mode(mode) {
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* label = static_cast<QLabel*>(watched);
            label->removeEventFilter(this);
            drawSymbolInto(label, m_name, m_side, m_mode);
            deleteLater();
        }
        return false;
    }

private:
    QString m_name;
    int m_side;
    QIcon::Mode m_mode;
};

} // namespace

void setPixmapWhenShown(QLabel* label, const QString& name, int side, QIcon::Mode mode) {
    label->setMinimumSize(label->minimumSize().expandedTo(QSize(side, side)));
    if (label->isVisible()) {
        drawSymbolInto(label, name, side, mode);
        return;
    }
    new PixmapOnShow(label, name, side, mode);
}

} // namespace ombrelo::SymbolIcons
