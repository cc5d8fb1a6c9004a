#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QApplication>
#include <QStyle>
#include <vector>
#include <optional>

namespace ombrelo::SymbolIcons {

namespace {

struct SymbolIconEntry {
    const char* symbol;
    const char* themeName;
    std::optional<QStyle::StandardPixmap> fallback;
};

const std::vector<SymbolIconEntry>& symbolIconTable() {
    static const std::vector<SymbolIconEntry> table{{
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
        // The calling-app setup page.
        {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
        {"checkmark.circle", "object-select", QStyle::SP_DialogApplyButton},
        {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
        {"circle.fill", "media-record", std::nullopt},
        {"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
        {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"info.circle.fill", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"phone.badge.waveform", "call-start", QStyle::SP_ComputerIcon},
        {"app.dashed", "application-x-executable", QStyle::SP_DesktopIcon},
        {"mic.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"speaker.wave.2.fill", "audio-speakers", QStyle::SP_MediaVolume},
        {"globe", "applications-internet", QStyle::SP_DriveNetIcon},
        {"lock.open.fill", "changes-allow", std::nullopt},
        {"wand.and.stars", "tools-wizard", std::nullopt},
        {"cursorarrow.click.2", "input-mouse", std::nullopt},
        {"arrow.up.right.square", "internet-web-browser", QStyle::SP_DriveNetIcon},
        {"arrow.up.forward.app", "system-run", QStyle::SP_ArrowForward},
        {"gearshape", "preferences-system", QStyle::SP_FileDialogListView},
        {"exclamationmark.circle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"calendar", "x-office-calendar", QStyle::SP_FileDialogInfoView},
        {"slider.horizontal.3", "preferences-other", QStyle::SP_FileDialogListView},
        {"slider.horizontal.2.square", "preferences-other", QStyle::SP_FileDialogListView},
        {"bookmark", "bookmark-new", QStyle::SP_DialogYesButton},
        {"bookmark.fill", "bookmarks", QStyle::SP_DialogYesButton},
        {"tray.full", "folder-documents", QStyle::SP_DirIcon},
        {"sparkles", "starred", QStyle::SP_DialogHelpButton},
        {"arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload},
        {"scope", "find-location", QStyle::SP_FileDialogContentsView},
        {"text.line.last.and.arrowtriangle.forward", "format-justify-left", QStyle::SP_ArrowForward},
        {"square.and.pencil", "document-edit", QStyle::SP_FileDialogNewFolder},
        {"captions.bubble", "media-view-subtitles", QStyle::SP_FileDialogDetailedView},
        {"captions.bubble.fill", "media-view-subtitles", QStyle::SP_FileDialogDetailedView},
        {"ellipsis.circle", "view-more", QStyle::SP_ToolBarVerticalExtensionButton},
        {"square.and.arrow.up", "document-export", QStyle::SP_DialogSaveButton},
        {"trash", "user-trash", QStyle::SP_TrashIcon},
        {"note.text", "text-x-generic", QStyle::SP_FileIcon},
        {"person.text.rectangle", "contact-new", QStyle::SP_DirHomeIcon},
        {"pencil", "document-edit", QStyle::SP_FileDialogNewFolder},
        {"pencil.line", "document-edit", QStyle::SP_FileDialogNewFolder},
        {"clock", "appointment-soon", QStyle::SP_BrowserReload},
        {"bubble.left.and.bubble.right", "mail-message-new", QStyle::SP_MessageBoxInformation},
        {"arrow.up.right", "go-next", QStyle::SP_ArrowRight},
        {"chevron.up.chevron.down", "pan-down-symbolic", QStyle::SP_ArrowDown},
        {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"mic.slash.fill", "microphone-sensitivity-muted", QStyle::SP_MediaVolumeMuted},
        {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
        {"checklist", "view-list-details", QStyle::SP_FileDialogListView},
        {"lock.fill", "changes-prevent", QStyle::SP_MessageBoxWarning},
        {"hourglass", "appointment-soon", QStyle::SP_BrowserReload},
        {"play.circle.fill", "media-playback-start", QStyle::SP_MediaPlay},
        {"person.crop.circle.badge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"lifepreserver", "help-contents", QStyle::SP_DialogHelpButton},
        {"gearshape.2", "preferences-system", QStyle::SP_FileDialogListView},
        {"text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
        {"exclamationmark.magnifyingglass", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"rectangle.stack", "view-list-details", QStyle::SP_FileDialogListView},
        {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
        {"arrow.right", "go-next", QStyle::SP_ArrowRight},
        {"calendar.badge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"chevron.right", "go-next", QStyle::SP_ArrowRight},
        // The conversation profiles sheet and the work results page.
        {"character.book.closed", "accessories-dictionary", QStyle::SP_FileDialogInfoView},
        {"plus.square.on.square", "edit-copy", QStyle::SP_FileDialogNewFolder},
        {"person.crop.circle.fill.badge.checkmark", "avatar-default", QStyle::SP_DialogApplyButton},
        {"doc.on.doc.fill", "edit-copy", QStyle::SP_FileIcon},
        {"text.quote", "format-justify-left", QStyle::SP_FileDialogDetailedView},
        {"translate", "preferences-desktop-locale", QStyle::SP_FileDialogContentsView},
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
