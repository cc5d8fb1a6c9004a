#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QApplication>
#include <QStyle>
#include <array>
#include <optional>

namespace ombrelo::SymbolIcons {

namespace {

struct SymbolIconEntry {
    const char* symbol;
    const char* themeName;
    std::optional<QStyle::StandardPixmap> fallback;
};

const std::array<SymbolIconEntry, 28>& symbolIconTable() {
    static const std::array<SymbolIconEntry, 28> table{{
        {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
        {"waveform", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"waveform.and.mic", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"text.bubble", "mail-message", QStyle::SP_FileDialogDetailedView},
        {"lock.shield", "security-high", QStyle::SP_ComputerIcon},
        {"wrench.and.screwdriver.fill", "applications-engineering", QStyle::SP_MessageBoxWarning},
        {"bubble.left.and.bubble.right.fill", "mail-message-new", QStyle::SP_MessageBoxInformation},
        {"person.crop.circle.fill", "avatar-default", QStyle::SP_DirHomeIcon},
        {"gearshape.fill", "preferences-system", QStyle::SP_FileDialogListView},
        {"questionmark.circle.fill", "help-browser", QStyle::SP_DialogHelpButton},
        {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
        {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop},
        {"doc.text", "text-x-generic", QStyle::SP_FileIcon},
        {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
        {"person.2", "system-users", QStyle::SP_DirHomeIcon},
        {"sidebar.right", "view-right-pane", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"xmark", "window-close", QStyle::SP_DialogCloseButton},
        {"text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
        {"exclamationmark.magnifyingglass", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"rectangle.stack", "view-list-details", QStyle::SP_FileDialogListView},
        {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
        {"note.text", "accessories-text-editor", QStyle::SP_FileIcon},
        {"arrow.right", "go-next", QStyle::SP_ArrowRight},
        {"lock.fill", "changes-prevent", QStyle::SP_MessageBoxWarning},
        {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
        {"calendar", "x-office-calendar", QStyle::SP_FileDialogDetailedView},
        {"calendar.badge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"chevron.right", "go-next", QStyle::SP_ArrowRight},
    }};
    return table;
}

const SymbolIconEntry* find(const QString& symbol) {
    for (const SymbolIconEntry& entry : symbolIconTable())
        if (symbol == QLatin1String(entry.symbol)) return &entry;
    return nullptr;
}

} // namespace

QString themeName(const QString& symbol) {
    const SymbolIconEntry* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->themeName) : QString();
}

bool isKnown(const QString& symbol) { return find(symbol) != nullptr; }

QIcon icon(const QString& symbol) {
    const SymbolIconEntry* entry = find(symbol);
    if (!entry) return {};
    const QString name = QString::fromLatin1(entry->themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    if (entry->fallback && qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::style()->standardIcon(*entry->fallback);
    return {};
}

} // namespace ombrelo::SymbolIcons
