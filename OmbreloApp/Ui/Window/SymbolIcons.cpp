#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>
#include <vector>
#include <optional>

namespace ombrelo::SymbolIcons {

namespace {

// Symbols with no fitting standard icon are drawn here, in the text colour, when the theme has none.
enum class DrawnSymbol { none, sparkles, star, starFill, paperplane, lifepreserver, clockFill, translate, quote };

struct SymbolIconEntry {
    const char* symbol;
    const char* themeName;
    std::optional<QStyle::StandardPixmap> fallback;
    DrawnSymbol drawn = DrawnSymbol::none;
};

QPainterPath drawnStarPath(QPointF centre, double outer, double inner, int points) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / points;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

void paintDrawnSymbol(QPainter& painter, DrawnSymbol symbol, const QColor& colour) {
    // Drawn on a 16-unit square.
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case DrawnSymbol::none:
        return;
    case DrawnSymbol::sparkles:
        painter.fillPath(drawnStarPath({6.5, 9.5}, 6.2, 1.6, 4), colour);
        painter.fillPath(drawnStarPath({12.5, 3.8}, 3.4, 0.9, 4), colour);
        return;
    case DrawnSymbol::starFill:
        painter.fillPath(drawnStarPath({8, 8.6}, 7.4, 3.0, 5), colour);
        return;
    case DrawnSymbol::star:
        painter.setPen(pen);
        painter.drawPath(drawnStarPath({8, 8.6}, 6.8, 2.8, 5));
        return;
    case DrawnSymbol::paperplane: {
        QPainterPath plane;
        plane.moveTo(1, 7.5);
        plane.lineTo(15, 1.5);
        plane.lineTo(10, 15);
        plane.lineTo(7.5, 9);
        plane.closeSubpath();
        painter.fillPath(plane, colour);
        return;
    }
    case DrawnSymbol::lifepreserver: {
        painter.setPen(QPen(colour, 3.2));
        painter.drawEllipse(QPointF(8, 8), 5.4, 5.4);
        QColor light = colour;
        light.setAlphaF(0.35);
        painter.setPen(QPen(light, 3.4, Qt::SolidLine, Qt::FlatCap));
        for (int quarter = 0; quarter < 4; ++quarter) painter.drawArc(QRectF(2.6, 2.6, 10.8, 10.8), (quarter * 90 + 30) * 16, 30 * 16);
        return;
    }
    case DrawnSymbol::clockFill: {
        QPainterPath face;
        face.addEllipse(QPointF(8, 8), 7, 7);
        painter.fillPath(face, colour);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(8, 3.8));
        painter.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        return;
    }
    case DrawnSymbol::translate: {
        painter.setPen(pen);
        QFont font = painter.font();
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 9, 10), Qt::AlignCenter, QStringLiteral("A"));
        painter.drawText(QRectF(7, 6, 9, 10), Qt::AlignCenter, QStringLiteral("\u00e9"));
        return;
    }
    case DrawnSymbol::quote: {
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(0, 1, 16, 16), Qt::AlignCenter, QStringLiteral("\u201c"));
        return;
    }
    }
}

QIcon drawnSymbolIcon(DrawnSymbol symbol) {
    const QColor colour = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette().color(QPalette::WindowText)
                                                                                    : QColor(Qt::black);
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.scale(size / 16.0, size / 16.0);
        paintDrawnSymbol(painter, symbol, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const std::vector<SymbolIconEntry>& symbolIconTable() {
    static const std::vector<SymbolIconEntry> table{{
        {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
        {"arrow.down.circle", "folder-download", QStyle::SP_ArrowDown},
        {"shippingbox.fill", "package-x-generic", QStyle::SP_DriveFDIcon},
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
        {"circle.fill", "media-record", QStyle::SP_MediaPlay},
        {"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
        {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"info.circle.fill", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"phone.badge.waveform", "call-start", QStyle::SP_ComputerIcon},
        {"app.dashed", "application-x-executable", QStyle::SP_DesktopIcon},
        {"mic.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"speaker.wave.2.fill", "audio-speakers", QStyle::SP_MediaVolume},
        {"globe", "applications-internet", QStyle::SP_DriveNetIcon},
        {"lock.open.fill", "changes-allow", QStyle::SP_MessageBoxInformation},
        {"wand.and.stars", "tools-wizard", QStyle::SP_DialogApplyButton},
        {"cursorarrow.click.2", "input-mouse", QStyle::SP_ArrowRight},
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
        {"sparkles", "starred", std::nullopt, DrawnSymbol::sparkles},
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
        {"lifepreserver", "help-contents", std::nullopt, DrawnSymbol::lifepreserver},
        {"gearshape.2", "preferences-system", QStyle::SP_FileDialogListView},
        {"text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
        {"exclamationmark.magnifyingglass", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"rectangle.stack", "view-list-details", QStyle::SP_FileDialogListView},
        {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
        {"arrow.right", "go-next", QStyle::SP_ArrowRight},
        {"calendar.badge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"chevron.right", "go-next", QStyle::SP_ArrowRight},
        // Captions, sheets, controls and navigator.
        {"star", "non-starred", std::nullopt, DrawnSymbol::star},
        {"star.fill", "starred", std::nullopt, DrawnSymbol::starFill},
        {"paperplane.fill", "mail-send", std::nullopt, DrawnSymbol::paperplane},
        {"clock.fill", "appointment-soon", std::nullopt, DrawnSymbol::clockFill},
        {"translate", "preferences-desktop-locale", std::nullopt, DrawnSymbol::translate},
        {"text.quote", "format-text-blockquote", std::nullopt, DrawnSymbol::quote},
        {"waveform.badge.mic", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"waveform.circle.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
        {"person.fill", "avatar-default", QStyle::SP_DirHomeIcon},
        {"person.2.fill", "system-users", QStyle::SP_DirHomeIcon},
        {"rectangle.lefthalf.inset.filled", "view-left-pane", QStyle::SP_ArrowLeft},
        {"rectangle.righthalf.inset.filled", "view-right-pane", QStyle::SP_ArrowRight},
        // The settings sheet's pages and the account sheet.
        {"hifispeaker.2.fill", "audio-speakers", QStyle::SP_MediaVolume},
        {"phone.connection.fill", "call-start", QStyle::SP_ComputerIcon},
        {"doc.on.doc.fill", "edit-copy", QStyle::SP_FileDialogDetailedView},
        {"arrow.left.arrow.right", "network-transmit-receive", QStyle::SP_BrowserReload},
        {"arrow.left.arrow.right.circle.fill", "network-transmit-receive", QStyle::SP_BrowserReload},
        {"lock.shield.fill", "security-high", QStyle::SP_ComputerIcon},
        {"arrow.down.circle.fill", "software-update-available", QStyle::SP_ArrowDown},
        {"character.bubble", "preferences-desktop-locale", QStyle::SP_FileDialogDetailedView},
        {"dock.rectangle", "view-restore", QStyle::SP_TitleBarNormalButton},
        {"checkmark.shield.fill", "security-high", QStyle::SP_DialogApplyButton},
        {"exclamationmark.shield.fill", "security-low", QStyle::SP_MessageBoxWarning},
        {"rectangle.portrait.and.arrow.right", "system-log-out", QStyle::SP_ArrowForward},
        {"square.and.arrow.down", "document-import", QStyle::SP_DialogOpenButton},
        {"text.document.fill", "text-x-generic", QStyle::SP_FileIcon},
        // The conversation profiles sheet and the work results page.
        {"character.book.closed", "accessories-dictionary", QStyle::SP_FileDialogInfoView},
        {"plus.square.on.square", "edit-copy", QStyle::SP_FileDialogNewFolder},
        {"person.crop.circle.fill.badge.checkmark", "avatar-default", QStyle::SP_DialogApplyButton},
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
    if (entry->drawn != DrawnSymbol::none) return drawnSymbolIcon(entry->drawn);
    if (entry->fallback && qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::style()->standardIcon(*entry->fallback);
    return {};
}

} // namespace ombrelo::SymbolIcons
