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

const std::array<SymbolIconEntry, 33>& symbolIconTable() {
    static const std::array<SymbolIconEntry, 33> table{{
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
        {"globe", "preferences-desktop-locale", QStyle::SP_DriveNetIcon},
        {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"mic.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"mic.slash.fill", "microphone-sensitivity-muted", QStyle::SP_MediaVolumeMuted},
        {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
        {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
        {"trash", "edit-delete", QStyle::SP_TrashIcon},
        {"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
        {"checklist", "view-list-details", QStyle::SP_FileDialogListView},
        {"lock.fill", "changes-prevent", QStyle::SP_MessageBoxWarning},
        {"hourglass", "appointment-soon", QStyle::SP_BrowserReload},
        {"play.circle.fill", "media-playback-start", QStyle::SP_MediaPlay},
        {"person.crop.circle.badge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"slider.horizontal.3", "preferences-other", QStyle::SP_FileDialogListView},
        {"lifepreserver", "help-contents", QStyle::SP_DialogHelpButton},
        {"gearshape.2", "preferences-system", QStyle::SP_FileDialogListView},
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
