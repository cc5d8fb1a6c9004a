#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "OmbreloApp/Ui/Window/SymbolDrawings.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ombrelo::SymbolIcons {

namespace {

using SymbolDrawings::Drawing;
using SymbolDrawings::Figure;
using SymbolDrawings::Mark;

struct SymbolIconEntry {
    const char* symbol;
    std::vector<const char*> themeNames; // freedesktop names, in order of fit
    Drawing drawing;
};

// Distinct symbols never share a picture: where the themes have one name for two symbols, one of
// them is drawn. Names are those of the freedesktop naming specification and the ones Adwaita and
// Breeze ship; a name is tried with "-symbolic" first.
const std::vector<SymbolIconEntry>& symbolIconTable() {
    static const std::vector<SymbolIconEntry> table{
        {"app.dashed", {"application-x-executable"}, {}},
        {"arrow.clockwise", {"view-refresh"}, {}},
        {"arrow.down.circle", {"folder-download", "download"}, {Figure::ring, Mark::arrowDown}},
        {"arrow.left.arrow.right", {"network-transmit-receive"}, {}},
        {"arrow.left.arrow.right.circle.fill", {}, {Figure::disc, Mark::arrowsLeftRight}},
        {"arrow.right", {"go-next"}, {}},
        {"arrow.triangle.2.circlepath", {"emblem-synchronizing"}, {}},
        {"arrow.turn.up.right", {"mail-forward"}, {}},
        {"arrow.up.forward.app", {"web-browser", "internet-web-browser"}, {}},
        {"arrow.up.right", {"insert-link"}, {}},
        {"arrow.up.right.square", {"send-to", "document-share"}, {}},
        {"arrow.uturn.backward", {"edit-undo"}, {}},
        {"bookmark", {"user-bookmarks", "bookmarks"}, {}},
        {"bookmark.fill", {}, {Figure::bookmarkFilled}},
        {"bubble.left.and.bubble.right", {}, {Figure::twoBubbles}},
        {"bubble.left.and.bubble.right.fill", {}, {Figure::twoBubblesFilled}},
        {"calendar", {"x-office-calendar", "view-calendar"}, {}},
        {"calendar.badge.exclamationmark", {}, {Figure::calendar, Mark::badgeExclamation}}, // the themes' missed appointment is a clock
        {"captions.bubble", {"media-view-subtitles"}, {}},
        {"captions.bubble.fill", {}, {Figure::bubbleFilled, Mark::textLines}},
        {"character.book.closed", {"accessories-dictionary"}, {}},
        {"character.bubble", {"preferences-desktop-locale"}, {}},
        {"checklist", {"view-list-bullet"}, {}},
        {"checkmark", {"object-select", "dialog-ok"}, {}},
        {"checkmark.bubble", {}, {Figure::bubble, Mark::check}},
        {"checkmark.circle", {}, {Figure::ring, Mark::check}},
        {"checkmark.circle.fill", {"emblem-default"}, {Figure::disc, Mark::check}},
        {"checkmark.seal", {}, {Figure::seal, Mark::check}},
        {"checkmark.seal.fill", {}, {Figure::sealFilled, Mark::check}},
        {"checkmark.shield.fill", {}, {Figure::shieldFilled, Mark::check}},
        {"chevron.up.chevron.down", {}, {Figure::chevronUpDown}},
        {"circle", {}, {Figure::ring}},
        {"circle.dashed", {}, {Figure::ring, Mark::dashes}},
        {"circle.fill", {"media-record"}, {}},
        {"clock", {"preferences-system-time"}, {}},
        {"clock.arrow.circlepath", {"document-open-recent"}, {}},
        {"clock.fill", {}, {Figure::clockFilled}},
        {"cursorarrow.click.2", {"input-mouse"}, {}},
        {"doc.on.doc", {"edit-copy"}, {}},
        {"doc.on.doc.fill", {}, {Figure::documentsFilled}},
        {"doc.richtext", {"format-text-rich"}, {}},
        {"doc.text", {"x-office-document"}, {}},
        {"dock.rectangle", {}, {Figure::dock}},
        {"ellipsis.circle", {"view-more"}, {}},
        {"envelope", {"mail-unread", "mail-message"}, {}},
        {"exclamationmark.circle.fill", {"emblem-important"}, {Figure::disc, Mark::exclamation}},
        {"exclamationmark.magnifyingglass", {}, {Figure::magnifier, Mark::exclamation}},
        {"exclamationmark.shield.fill", {}, {Figure::shieldFilled, Mark::exclamation}},
        {"exclamationmark.triangle", {}, {Figure::triangle, Mark::exclamation}},
        {"exclamationmark.triangle.fill", {"dialog-warning"}, {}},
        {"gearshape", {"applications-system"}, {}},
        {"gearshape.2", {"preferences-other"}, {}},
        {"gearshape.fill", {"emblem-system"}, {Figure::gearFilled}},
        {"globe", {}, {Figure::globe}},
        {"hifispeaker.2.fill", {"audio-speakers"}, {}},
        {"hourglass", {}, {Figure::hourglass}},
        {"info.circle", {"help-about"}, {Figure::ring, Mark::info}},
        {"info.circle.fill", {}, {Figure::disc, Mark::info}},
        {"lifepreserver", {"help-browser"}, {Figure::lifepreserver}},
        {"line.3.horizontal.decrease.circle", {}, {Figure::ring, Mark::filterLines}},
        {"lock.fill", {"changes-prevent"}, {}},
        {"lock.open.fill", {"changes-allow"}, {}},
        {"lock.shield", {"security-medium"}, {}},
        {"lock.shield.fill", {"security-high"}, {}},
        {"magnifyingglass", {"edit-find"}, {}},
        {"mic.fill", {}, {Figure::micFilled}}, // Adwaita's microphone is waveform.and.mic's picture
        {"mic.slash.fill", {"microphone-disabled"}, {Figure::micSlashFilled}},
        {"minus.circle.fill", {}, {Figure::disc, Mark::minus}},
        {"note.text", {"accessories-text-editor"}, {}},
        {"paperplane.fill", {"mail-send"}, {Figure::paperplane}},
        {"pencil", {"document-edit"}, {}},
        {"pencil.circle.fill", {}, {Figure::disc, Mark::pencil}},
        {"pencil.line", {}, {Figure::pencilLine}},
        {"person.2.fill", {"system-users"}, {}},
        {"person.crop.circle", {}, {Figure::personRing}},
        {"person.crop.circle.badge.exclamationmark", {}, {Figure::personRing, Mark::badgeExclamation}},
        {"person.crop.circle.fill", {}, {Figure::personDisc}},
        {"person.crop.circle.fill.badge.checkmark", {}, {Figure::personDisc, Mark::badgeCheck}},
        {"person.fill", {"avatar-default"}, {}},
        {"person.text.rectangle", {"x-office-address-book"}, {}},
        {"phone.badge.waveform", {"call-start"}, {}},
        {"phone.connection.fill", {"phone"}, {}},
        {"play.circle.fill", {}, {Figure::disc, Mark::play}},
        {"play.fill", {"media-playback-start"}, {}},
        {"plus", {"list-add"}, {}},
        {"plus.square.on.square", {"tab-new"}, {}},
        {"questionmark.circle", {}, {Figure::ring, Mark::question}},
        {"questionmark.circle.fill", {}, {Figure::disc, Mark::question}},
        {"quote.bubble", {}, {Figure::bubble, Mark::quote}},
        {"rectangle.lefthalf.inset.filled", {}, {Figure::leftHalf}},
        {"rectangle.portrait.and.arrow.right", {"system-log-out"}, {}},
        {"rectangle.righthalf.inset.filled", {}, {Figure::rightHalf}},
        {"rectangle.stack", {}, {Figure::stack}},
        {"scope", {"find-location"}, {}},
        {"shippingbox.fill", {"package-x-generic"}, {}},
        {"sidebar.right", {"sidebar-show-right", "view-right-pane"}, {}},
        {"slider.horizontal.2.square", {}, {Figure::slidersSquare}},
        {"slider.horizontal.3", {}, {Figure::sliders}},
        {"sparkles", {}, {Figure::sparkles}},
        {"speaker.wave.2.fill", {"audio-volume-high"}, {}},
        {"square.and.arrow.down", {"document-open", "document-import"}, {}},
        {"square.and.arrow.up", {"document-send", "document-export"}, {}},
        {"square.and.pencil", {"text-editor", "document-new"}, {}},
        {"star", {"non-starred"}, {Figure::star}},
        {"star.fill", {"starred"}, {Figure::starFilled}},
        {"stop.fill", {"media-playback-stop"}, {}},
        {"tablecells", {"x-office-spreadsheet"}, {}},
        {"text.bubble", {}, {Figure::bubble, Mark::textLines}},
        {"text.document.fill", {"emblem-documents"}, {}},
        {"text.magnifyingglass", {}, {Figure::magnifier, Mark::textLines}},
        {"text.quote", {}, {Figure::quote}},
        {"translate", {}, {Figure::translate}},
        {"tray.full", {}, {Figure::trayFull}},
        {"trash", {"user-trash"}, {}},
        {"wand.and.stars", {}, {Figure::wand}},
        {"waveform", {}, {Figure::waveform}},
        {"waveform.and.mic", {"microphone-sensitivity-high"}, {}},
        {"waveform.badge.mic", {"microphone-sensitivity-medium"}, {}},
        {"waveform.circle.fill", {}, {Figure::disc, Mark::waveform}},
        {"wrench.and.screwdriver.fill", {"preferences-system"}, {}},
        {"xmark", {"window-close"}, {Figure::xmark}},
        {"xmark.circle", {}, {Figure::ring, Mark::xmark}},
        {"xmark.circle.fill", {}, {Figure::disc, Mark::xmark}},
    };
    return table;
}

const SymbolIconEntry* findSymbolEntry(const QString& symbol) {
    static const QHash<QString, const SymbolIconEntry*> index = [] {
        QHash<QString, const SymbolIconEntry*> byName;
        for (const SymbolIconEntry& entry : symbolIconTable()) byName.insert(QString::fromLatin1(entry.symbol), &entry);
        return byName;
    }();
    return index.value(symbol, nullptr);
}

// Qt's own list, which the offscreen platform leaves empty, and the folders of the
// icon theme specification.
QStringList iconThemeSearchPaths() {
    QStringList paths = QIcon::themeSearchPaths();
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = home + QStringLiteral("/.local/share");
    paths.prepend(dataHome + QStringLiteral("/icons"));
    paths.prepend(home + QStringLiteral("/.icons"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) paths.append(dir + QStringLiteral("/icons"));
    paths.removeDuplicates();
    return paths;
}

// The files of one theme and the themes it inherits that bear a name of the symbol table (hicolor
// left out: it holds application icons, not symbols), by icon name.
class IconThemeFiles {
public:
    IconThemeFiles(const QString& themeName, QStringList searchPaths) : m_searchPaths(std::move(searchPaths)) {
        if (!themeName.isEmpty()) add(themeName);
    }

    QStringList files(const QString& iconName) const { return m_files.value(iconName); }

private:
    void add(const QString& themeName) {
        if (themeName == QLatin1String("hicolor") || m_visited.contains(themeName)) return;
        m_visited.insert(themeName);
        QStringList inherits;
        for (const QString& base : m_searchPaths) {
            const QString root = base + QLatin1Char('/') + themeName;
            const QString indexFile = root + QStringLiteral("/index.theme");
            if (!QFileInfo::exists(indexFile)) continue;
            QSettings index(indexFile, QSettings::IniFormat);
            index.beginGroup(QStringLiteral("Icon Theme"));
            QStringList folders = index.value(QStringLiteral("Directories")).toStringList();
            folders += index.value(QStringLiteral("ScaledDirectories")).toStringList();
            if (inherits.isEmpty()) inherits = index.value(QStringLiteral("Inherits")).toStringList();
            for (const QString& folder : folders)
                if (!folder.isEmpty()) addFolder(root + QLatin1Char('/') + folder);
        }
        for (const QString& parent : inherits) add(parent.trimmed());
    }

    // The pictures of one folder of the theme that a symbol may use, in name order. Read with the
    // directory's own entry types and names: a theme holds thousands of files.
    void addFolder(const QString& path) {
        static const std::unordered_set<std::string> wanted = [] {
            std::unordered_set<std::string> names;
            for (const SymbolIconEntry& entry : symbolIconTable())
                for (const char* name : entry.themeNames) {
                    names.insert(name);
                    names.insert(std::string(name) + "-symbolic");
                }
            return names;
        }();
        DIR* dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir) return;
        QStringList names;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
            const std::string_view name(entry->d_name);
            if (name.size() < 5 || !(name.ends_with(".svg") || name.ends_with(".png"))) continue;
            if (wanted.contains(std::string(name.substr(0, name.size() - 4)))) names.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(dir);
        names.sort(Qt::CaseInsensitive);
        for (const QString& name : names) m_files[name.chopped(4)].append(path + QLatin1Char('/') + name);
    }

    QStringList m_searchPaths;
    QHash<QString, QStringList> m_files;
    QSet<QString> m_visited;
};

// The desktop's theme and the fallback theme, by icon name. Their folders are read on a worker as
// soon as the application exists: the window's first frame waited for them.
struct ThemeFolders {
    QString desktopTheme; // empty: the desktop names none but hicolor
    IconThemeFiles desktop;
    IconThemeFiles fallback;
};

std::optional<QFuture<std::shared_ptr<const ThemeFolders>>>& themeFoldersScan() {
    static std::optional<QFuture<std::shared_ptr<const ThemeFolders>>> scan;
    return scan;
}

// Qt's theme settings are read here, on the window's thread; only the folders are read on the worker.
// On Qt's shared pool, which the application object waits for as it ends: a start that hands over to
// the running copy and returns at once must not leave the scan running into the program's exit.
void startThemeFoldersScan() {
    std::optional<QFuture<std::shared_ptr<const ThemeFolders>>>& scan = themeFoldersScan();
    if (scan) return;
    QString desktopTheme = QIcon::themeName();
    if (desktopTheme == QLatin1String("hicolor")) desktopTheme.clear();
    scan = QtConcurrent::run([desktopTheme, paths = iconThemeSearchPaths()] {
        return std::make_shared<const ThemeFolders>(ThemeFolders{desktopTheme, IconThemeFiles(desktopTheme, paths),
                                                                 IconThemeFiles(QString::fromLatin1(kFallbackThemeName), paths)});
    });
}

const ThemeFolders& themeFolders() {
    startThemeFoldersScan();
    return *themeFoldersScan()->result(); // the future keeps the result
}

QColor symbolColour(QIcon::Mode mode) {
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

// Paints a symbolic theme icon or a drawing in the palette's colour of the moment, so a palette
// change reaches icons already handed out.
class PaletteSymbolEngine final : public QIconEngine {
public:
    PaletteSymbolEngine(QString symbol, QIcon source, Drawing drawing)
        : m_symbol(std::move(symbol)), m_source(std::move(source)), m_drawing(drawing) {}
    // A theme's SVG file, read once: Qt's icon engine would read it again for each size and colour.
    PaletteSymbolEngine(QString symbol, std::shared_ptr<QSvgRenderer> picture)
        : m_symbol(std::move(symbol)), m_picture(std::move(picture)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return render(size, mode, state, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap image = render(rect.size(), mode, state, ratio);
        const QSizeF shown = image.deviceIndependentSize();
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!m_drawing.isNone()) {
            const int side = qMin(size.width(), size.height());
            return {side, side};
        }
        if (m_picture) return pictureSize(size);
        return m_source.actualSize(size, mode, state);
    }

    QIconEngine* clone() const override {
        if (m_picture) return new PaletteSymbolEngine(m_symbol, m_picture);
        return new PaletteSymbolEngine(m_symbol, m_source, m_drawing);
    }
    QString key() const override { return QStringLiteral("ombrelo-symbol"); }
    QString iconName() override { return m_symbol; }

private:
    QPixmap render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal ratio) {
        if (size.isEmpty()) return {};
        const QColor colour = symbolColour(mode);
        const QSize pixels = size * ratio;
        const QString cacheKey = QStringLiteral("ombrelo-symbol:%1:%2x%3:%4")
                                     .arg(m_symbol)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(colour.rgba(), 8, 16, QLatin1Char('0'));
        QPixmap image;
        if (!QPixmapCache::find(cacheKey, &image)) {
            image = m_drawing.isNone() ? recoloured(pixels, state, colour) : drawn(pixels, colour);
            QPixmapCache::insert(cacheKey, image);
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }

    QPixmap drawn(const QSize& pixels, const QColor& colour) const {
        const int side = qMin(pixels.width(), pixels.height());
        QPixmap image(side, side);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(side / 16.0, side / 16.0);
        SymbolDrawings::paint(painter, m_drawing, colour);
        return image;
    }

    // The picture's own proportions within the size asked for, as Qt's SVG icons have it.
    QSize pictureSize(const QSize& size) const {
        const QSize natural = m_picture->defaultSize();
        return natural.isEmpty() ? size : natural.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap recoloured(const QSize& pixels, QIcon::State state, const QColor& colour) const {
        QPixmap image;
        if (m_picture) {
            QImage picture(pictureSize(pixels), QImage::Format_ARGB32_Premultiplied);
            if (picture.isNull()) return image;
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            m_picture->render(&painter);
            painter.end();
            image = QPixmap::fromImage(std::move(picture));
        } else {
            image = m_source.pixmap(pixels, QIcon::Normal, state);
        }
        if (image.isNull()) return image;
        image.setDevicePixelRatio(1.0);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        return image;
    }

    QString m_symbol;
    QIcon m_source;
    Drawing m_drawing;
    std::shared_ptr<QSvgRenderer> m_picture;
};

// Another icon's pictures with room beside them: the symbol fills a square at the side away from the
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

QIcon paletteIcon(const QString& symbol, const QIcon& source, Drawing drawing) {
    return QIcon(new PaletteSymbolEngine(symbol, source, drawing));
}

bool drawsSomething(const QIcon& icon) { return !icon.isNull() && !icon.pixmap(16, 16).isNull(); }

QIcon iconFromFiles(const QStringList& files) {
    // A scalable file draws every size; else every fixed size the theme has.
    for (const QString& file : files)
        if (file.endsWith(QLatin1String(".svg"))) return QIcon(file);
    QIcon icon;
    for (const QString& file : files) icon.addFile(file);
    return icon;
}

// A symbolic icon's scalable file, read and checked once; none when the theme has no readable one.
std::shared_ptr<QSvgRenderer> symbolicPicture(const QStringList& files) {
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".svg"))) continue;
        auto picture = std::make_shared<QSvgRenderer>(file);
        if (picture->isValid() && !picture->defaultSize().isEmpty()) return picture;
    }
    return nullptr;
}

QStringList candidateNames(const SymbolIconEntry& entry) {
    QStringList names;
    for (const char* name : entry.themeNames) {
        names.append(QString::fromLatin1(name) + QStringLiteral("-symbolic"));
        names.append(QString::fromLatin1(name));
    }
    return names;
}

Resolution themeResolution(const QString& symbol, const QString& name, const QIcon& found, Source source) {
    const bool symbolic = name.endsWith(QLatin1String("-symbolic"));
    return {symbolic ? paletteIcon(symbol, found, {}) : found, source, name};
}

Resolution resolveUncached(const SymbolIconEntry& entry) {
    const QString symbol = QString::fromLatin1(entry.symbol);
    const QStringList names = candidateNames(entry);
    const ThemeFolders& folders = themeFolders();
    // The desktop's own theme, through Qt so a desktop's icon engine keeps its say.
    if (!folders.desktopTheme.isEmpty()) {
        const IconThemeFiles& desktopFiles = folders.desktop;
        for (const QString& name : names) {
            if (desktopFiles.files(name).isEmpty()) continue;
            QIcon found = QIcon::fromTheme(name);
            if (!drawsSomething(found)) found = iconFromFiles(desktopFiles.files(name));
            if (drawsSomething(found)) return themeResolution(symbol, name, found, Source::theme);
        }
    }
    const IconThemeFiles& fallbackFiles = folders.fallback;
    for (const QString& name : names) {
        const QStringList files = fallbackFiles.files(name);
        if (files.isEmpty()) continue;
        if (name.endsWith(QLatin1String("-symbolic"))) {
            if (auto picture = symbolicPicture(files))
                return {QIcon(new PaletteSymbolEngine(symbol, std::move(picture))), Source::fallbackTheme, name};
        }
        const QIcon found = iconFromFiles(files);
        if (drawsSomething(found)) return themeResolution(symbol, name, found, Source::fallbackTheme);
    }
    if (!entry.drawing.isNone()) return {paletteIcon(symbol, {}, entry.drawing), Source::drawing, {}};
    return {};
}

QHash<QString, Resolution>& resolvedSymbols() {
    static QHash<QString, Resolution> resolved;
    return resolved;
}

} // namespace

void installFallbackTheme() {
    QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackThemeName));
    startThemeFoldersScan();
}

bool isKnown(const QString& symbol) { return findSymbolEntry(symbol) != nullptr; }

QStringList knownSymbols() {
    QStringList symbols;
    for (const SymbolIconEntry& entry : symbolIconTable()) symbols.append(QString::fromLatin1(entry.symbol));
    return symbols;
}

Resolution resolve(const QString& symbol) {
    if (symbol.isEmpty()) return {};
    QHash<QString, Resolution>& resolved = resolvedSymbols();
    if (const auto it = resolved.constFind(symbol); it != resolved.constEnd()) return *it;
    const SymbolIconEntry* entry = findSymbolEntry(symbol);
    Resolution resolution = entry ? resolveUncached(*entry) : Resolution{};
    if (resolution.source == Source::none)
        Log::warning(QStringLiteral("symbol_icon_missing"), {{QStringLiteral("symbol"), symbol}, {QStringLiteral("known"), entry != nullptr}});
    resolved.insert(symbol, resolution);
    return resolution;
}

QIcon icon(const QString& symbol) { return resolve(symbol).icon; }

void setIconBesideText(QAbstractButton* button, const QString& symbol, int gap) {
    const QIcon symbolIcon = icon(symbol);
    button->setIcon(symbolIcon.isNull() ? QIcon() : QIcon(new IconBesideTextEngine(symbolIcon)));
    const int side = button->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, button);
    button->setIconSize(QSize(side + gap, side));
}

void setIcon(QAbstractButton* button, const QString& symbol) {
    const QIcon next = icon(symbol);
    // Resolved icons are kept, so the same symbol hands out the same icon (the same cache key).
    if (button->icon().cacheKey() == next.cacheKey()) return;
    button->setIcon(next);
}

} // namespace ombrelo::SymbolIcons
