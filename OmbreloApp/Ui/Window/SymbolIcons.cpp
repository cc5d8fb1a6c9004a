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
enum class DrawnSymbol {
    none, sparkles, star, starFill, paperplane, lifepreserver, clockFill, translate, quote,
    questionCircleFill, twoBubblesFill, personCircleFill, gearFill, globe, chevronUpDown, xmark,
    xmarkCircleFill, micFill, micSlashFill
};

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

void paintDrawnCircleOrBubbles(QPainter& painter, DrawnSymbol symbol, const QColor& colour);
// The filled round face of a "….circle.fill" symbol, marks cut out of it afterwards.
void fillDrawnDisc(QPainter& painter, const QColor& colour) {
    QPainterPath face;
    face.addEllipse(QPointF(8, 8), 7.2, 7.2);
    painter.fillPath(face, colour);
}

void paintDrawnPersonOrGear(QPainter& painter, DrawnSymbol symbol, const QColor& colour);
void paintDrawnMicOrCircledMark(QPainter& painter, DrawnSymbol symbol, const QColor& colour);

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
    case DrawnSymbol::questionCircleFill:
    case DrawnSymbol::twoBubblesFill:
        paintDrawnCircleOrBubbles(painter, symbol, colour);
        return;
    case DrawnSymbol::personCircleFill:
    case DrawnSymbol::gearFill:
        paintDrawnPersonOrGear(painter, symbol, colour);
        return;
    case DrawnSymbol::xmarkCircleFill:
    case DrawnSymbol::micFill:
    case DrawnSymbol::micSlashFill:
        paintDrawnMicOrCircledMark(painter, symbol, colour);
        return;
    case DrawnSymbol::xmark:
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(12, 12));
        painter.drawLine(QPointF(12, 4), QPointF(4, 12));
        return;
    case DrawnSymbol::chevronUpDown:
        painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{QPointF(4.5, 6.5), QPointF(8, 3), QPointF(11.5, 6.5)});
        painter.drawPolyline(QPolygonF{QPointF(4.5, 9.5), QPointF(8, 13), QPointF(11.5, 9.5)});
        return;
    case DrawnSymbol::globe: {
        painter.setPen(QPen(colour, 1.2));
        painter.drawEllipse(QPointF(8, 8), 6.6, 6.6);
        painter.drawEllipse(QPointF(8, 8), 2.8, 6.6);
        painter.drawLine(QPointF(1.4, 8), QPointF(14.6, 8));
        painter.drawLine(QPointF(2.6, 4.6), QPointF(13.4, 4.6));
        painter.drawLine(QPointF(2.6, 11.4), QPointF(13.4, 11.4));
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

// Marks cut out of a filled shape stay see-through, so they read on any background.
void cutOutDrawnShape(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::black);
    painter.restore();
}

void paintDrawnPersonOrGear(QPainter& painter, DrawnSymbol symbol, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (symbol == DrawnSymbol::personCircleFill) {
        fillDrawnDisc(painter, colour);
        QPainterPath person;
        person.addEllipse(QPointF(8, 6.2), 2.6, 2.6);
        QPainterPath shoulders;
        shoulders.moveTo(3.4, 13.2);
        shoulders.cubicTo(4.2, 10.2, 6.0, 9.6, 8, 9.6);
        shoulders.cubicTo(10.0, 9.6, 11.8, 10.2, 12.6, 13.2);
        shoulders.closeSubpath();
        person.addPath(shoulders);
        cutOutDrawnShape(painter, person);
        return;
    }
    // A gear: a ring with eight teeth.
    QPainterPath gear;
    gear.addEllipse(QPointF(8, 8), 5.4, 5.4);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath block;
        block.addRoundedRect(QRectF(-1.4, -7.6, 2.8, 3.6), 0.6, 0.6);
        QTransform turn;
        turn.translate(8, 8);
        turn.rotate(tooth * 45.0);
        gear.addPath(turn.map(block));
    }
    gear.setFillRule(Qt::WindingFill);
    painter.fillPath(gear.simplified(), colour);
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 8), 2.3, 2.3);
    cutOutDrawnShape(painter, hole);
}

void paintDrawnMicOrCircledMark(QPainter& painter, DrawnSymbol symbol, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (symbol == DrawnSymbol::xmarkCircleFill) {
        fillDrawnDisc(painter, colour);
        QPainterPath cross;
        cross.moveTo(5.2, 5.2);
        cross.lineTo(10.8, 10.8);
        cross.moveTo(10.8, 5.2);
        cross.lineTo(5.2, 10.8);
        cutOutDrawnShape(painter, QPainterPathStroker(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap)).createStroke(cross));
        return;
    }
    // A microphone: the capsule, its cradle and stand; muted, crossed by a slash with a gap around it.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(5.5, 0.8, 5.0, 9.0), 2.5, 2.5);
    painter.fillPath(capsule, colour);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(3.2, 2.6, 9.6, 9.6), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(8, 12.2), QPointF(8, 14.4));
    painter.drawLine(QPointF(5.6, 14.6), QPointF(10.4, 14.6));
    if (symbol != DrawnSymbol::micSlashFill) return;
    QPainterPath slash;
    slash.moveTo(2.4, 1.8);
    slash.lineTo(13.6, 14.2);
    cutOutDrawnShape(painter, QPainterPathStroker(QPen(Qt::black, 3.6, Qt::SolidLine, Qt::RoundCap)).createStroke(slash));
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(slash);
}

void paintDrawnCircleOrBubbles(QPainter& painter, DrawnSymbol symbol, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (symbol == DrawnSymbol::questionCircleFill) {
        fillDrawnDisc(painter, colour);
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setBold(true);
        QPainterPath mark;
        mark.addText(0, 0, font, QStringLiteral("?"));
        const QRectF bounds = mark.boundingRect();
        mark.translate(8 - bounds.center().x(), 8 - bounds.center().y());
        cutOutDrawnShape(painter, mark);
        return;
    }
    // Two speech bubbles, the one behind lighter.
    const auto bubble = [](QRectF body, bool tailLeft) {
        QPainterPath path;
        path.addRoundedRect(body, 2.6, 2.6);
        QPainterPath tail;
        const double x = tailLeft ? body.left() + 2.4 : body.right() - 2.4;
        tail.moveTo(x - 1.6, body.bottom() - 0.5);
        tail.lineTo(tailLeft ? body.left() + 0.6 : body.right() - 0.6, body.bottom() + 2.4);
        tail.lineTo(x + 1.6, body.bottom() - 0.5);
        tail.closeSubpath();
        path.addPath(tail);
        path.setFillRule(Qt::WindingFill);
        return path.simplified();
    };
    QColor behind = colour;
    behind.setAlphaF(colour.alphaF() * 0.55);
    painter.fillPath(bubble(QRectF(0.8, 1.2, 10.0, 7.0), true), behind);
    const QPainterPath front = bubble(QRectF(5.2, 6.0, 10.0, 7.0), false);
    cutOutDrawnShape(painter, QPainterPathStroker(QPen(Qt::black, 1.6)).createStroke(front).united(front));
    painter.fillPath(front, colour);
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
        {"bubble.left.and.bubble.right.fill", "mail-message-new", std::nullopt, DrawnSymbol::twoBubblesFill},
        {"person.crop.circle.fill", "avatar-default", std::nullopt, DrawnSymbol::personCircleFill},
        {"gearshape.fill", "preferences-system", std::nullopt, DrawnSymbol::gearFill},
        {"questionmark.circle.fill", "help-browser", std::nullopt, DrawnSymbol::questionCircleFill},
        {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
        {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop},
        {"doc.text", "text-x-generic", QStyle::SP_FileIcon},
        {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
        {"person.2", "system-users", QStyle::SP_DirHomeIcon},
        {"sidebar.right", "view-right-pane", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"xmark", "window-close", std::nullopt, DrawnSymbol::xmark},
        // The calling-app setup page.
        {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
        {"checkmark.circle", "object-select", QStyle::SP_DialogApplyButton},
        {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
        {"circle.fill", "media-record", QStyle::SP_MediaPlay},
        {"xmark.circle.fill", "dialog-error", std::nullopt, DrawnSymbol::xmarkCircleFill},
        {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
        {"info.circle.fill", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"phone.badge.waveform", "call-start", QStyle::SP_ComputerIcon},
        {"app.dashed", "application-x-executable", QStyle::SP_DesktopIcon},
        {"mic.fill", "audio-input-microphone", std::nullopt, DrawnSymbol::micFill},
        {"speaker.wave.2.fill", "audio-speakers", QStyle::SP_MediaVolume},
        {"globe", "applications-internet", std::nullopt, DrawnSymbol::globe},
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
        {"chevron.up.chevron.down", "pan-down-symbolic", std::nullopt, DrawnSymbol::chevronUpDown},
        {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
        {"mic.slash.fill", "microphone-sensitivity-muted", std::nullopt, DrawnSymbol::micSlashFill},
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
