/*
 * Lays out, paints and hit-tests the cards of the inbox list. The same geometry serves drawing and
 * clicking: cardRect places the card in its row, controlRect places a control in the card, and
 * controlAt finds the control under a point by asking controlRect. paint draws the card first and
 * then the content for the row's kind, while editorEvent turns a left-button release on a control
 * into the controlActivated signal. No row data is kept here; kind and texts are read from the
 * list model by row number on each call. sizeHint has to reserve exactly the lines that the
 * painters draw, so a line added in one place must be added in the other.
 */
#include "OmbreloApp/Ui/Inbox/WorkInboxRowDelegate.h"

#include "OmbreloApp/Ui/Inbox/WorkInboxListModel.h"
#include "OmbreloApp/Ui/Review/ReviewWidgets.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

namespace ombrelo {

namespace {

// Side of the status glyph's square and width of the menu glyph, so their click areas do not
// change with the character drawn.
constexpr int kInboxGlyphWidth = 24;
constexpr int kInboxLineGap = 6;

// The glyphs are drawn as text, not as icons. A symbol without a case of its own becomes the open
// circle.
QString inboxStatusGlyph(const QString& symbol) {
    if (symbol == QLatin1String("emblem-default")) return QStringLiteral("\u2714");
    if (symbol == QLatin1String("close-circle-filled")) return QStringLiteral("\u2716");
    if (symbol == QLatin1String("question-circle")) return QStringLiteral("?");
    return QStringLiteral("\u25CB");
}

// A font sized in pixels reports a point size of -1; it then keeps its size, because a point size
// must be positive. Bold is set either way, so a bold base font turns regular unless bold is asked
// for.
QFont inboxScaledFont(const QFont& base, double scale, bool bold = false) {
    QFont font = base;
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// Text width plus 20 pixels of room for the frame. The metrics must be those of the body font,
// because drawInboxButton draws the label in it.
int inboxButtonWidth(const QFontMetrics& metrics, const QString& text) { return metrics.horizontalAdvance(text) + 20; }

// A push button drawn by the style in the body font; the prominent one as the default button.
void drawInboxButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QString& text, bool prominent) {
    // The button option carries no font, so the label would otherwise appear in whatever font the
    // painter used last.
    painter->setFont(option.font);
    QStyleOptionButton button;
    button.rect = rect;
    button.text = text;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = option.palette;
    if (prominent) button.features |= QStyleOptionButton::DefaultButton;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

} // namespace

// The model is referenced, not owned. Index rows are used directly as its row numbers, so the list
// has to show this model itself, without a sorting or filtering proxy in between.
WorkInboxRowDelegate::WorkInboxRowDelegate(const WorkInboxListModel& model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

// The gap between rows is taken from the bottom only. A card wider than the maximum is centred: a
// row 1000 wide leaves 964 after the padding, so the card is 900 wide and moves right by 32, to x
// = 50.
QRect WorkInboxRowDelegate::cardRect(const QRect& rowRect) const {
    QRect inner = rowRect.adjusted(listPadding, 0, -listPadding, -rowSpacing);
    if (inner.width() > maximumCardWidth) inner = QRect(inner.x() + (inner.width() - maximumCardWidth) / 2, inner.y(), maximumCardWidth, inner.height());
    return inner;
}

QRect WorkInboxRowDelegate::cardContentRect(const QRect& rowRect) const {
    return cardRect(rowRect).adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
}

// A control that the row's kind does not have gets an empty rectangle, which contains no point, so
// controlAt passes over it. Painting and clicking must both pass body font metrics, or a button
// would be drawn in one place and react in another.
QRect WorkInboxRowDelegate::controlRect(Control control, const QRect& rowRect, const QModelIndex& index, const QFontMetrics& metrics) const {
    const QRect card = cardContentRect(rowRect);
    const int buttonHeight = metrics.height() + 10;
    const int row = index.row();
    if (m_model.kind(row) == WorkInboxListModel::RowKind::pendingReview) {
        if (control != Control::reviewResult) return {};
        const int width = inboxButtonWidth(metrics, m_model.pendingReviewView(row).buttonTitle);
        // QRect::right() is the last pixel inside, hence the + 1. With content from 0 to 299 and a
        // button 100 wide, x is 200 and the button covers 200 to 299.
        return {card.right() - width + 1, card.top(), width, buttonHeight};
    }
    switch (control) {
    case Control::status: return {card.left(), card.top(), kInboxGlyphWidth, kInboxGlyphWidth};
    case Control::menu: return {card.right() - kInboxGlyphWidth + 1, card.top(), kInboxGlyphWidth, buttonHeight};
    case Control::openSource: {
        const int width = inboxButtonWidth(metrics, m_model.workItemView(row).openSourceTitle);
        // Leaves the menu glyph's 24 pixels and a gap of 6 at the right. With content ending at
        // 299 and a width of 100, the button covers 170 to 269 and the menu starts at 276.
        return {card.right() - kInboxGlyphWidth - 6 - width + 1, card.top(), width, buttonHeight};
    }
    default: return {};
    }
}

WorkInboxRowDelegate::Control WorkInboxRowDelegate::controlAt(const QPoint& point, const QRect& rowRect, const QModelIndex& index,
                                                             const QFontMetrics& metrics) const {
    // Should a very narrow card make rectangles overlap, the control named earlier here takes the
    // click.
    for (const Control control : {Control::status, Control::openSource, Control::menu, Control::reviewResult})
        if (controlRect(control, rowRect, index, metrics).contains(point)) return control;
    return Control::none;
}

// Heights differ by kind and by snooze, but not by text length, because long texts are elided and
// never wrapped.
QSize WorkInboxRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics body(option.font);
    const QFontMetrics caption(inboxScaledFont(option.font, 0.85));
    int height = 2 * cardPadding + rowSpacing;
    if (m_model.kind(index.row()) == WorkInboxListModel::RowKind::pendingReview) {
        // The text block is two lines, but the button beside it may be taller. With a body height
        // of 16 and a caption height of 14 this is max(26, 36) = 36.
        height += std::max(body.height() + 10, body.height() + kInboxLineGap + caption.height());
    } else {
        const WorkItemRowView view = m_model.workItemView(index.row());
        // Title, details and context lines. With heights of 16 and 14 that is 56, or 93 with
        // padding and row spacing; a snooze line adds 20.
        height += body.height() + kInboxLineGap + caption.height() + kInboxLineGap + caption.height();
        if (view.snoozeText) height += kInboxLineGap + caption.height();
    }
    // The option may carry no width yet, before the view has been laid out; 600 stands in for it.
    return {option.rect.width() > 0 ? option.rect.width() : 600, height};
}

void WorkInboxRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view uses one painter for its rows, so the fonts, pens and render hint set here must not
    // reach the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool pending = m_model.kind(index.row()) == WorkInboxListModel::RowKind::pendingReview;
    // The card is filled, so it has to come before the content or it would cover it.
    paintCard(painter, option, pending);
    if (pending)
        paintPendingReview(painter, option, index);
    else
        paintWorkItem(painter, option, index);
    painter->restore();
}

void WorkInboxRowDelegate::paintCard(QPainter* painter, const QStyleOptionViewItem& option, bool pending) const {
    const QPalette& palette = option.palette;
    const QRect card = cardRect(option.rect);
    QPainterPath path;
    // Moving the path in by half a pixel centres the one-pixel border on whole pixels, which keeps
    // it sharp and inside the card.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor background = pending ? WindowColors::over(WindowColors::tint(SemanticRole::warning, palette, 0.05), palette.color(QPalette::Base))
                                : palette.color(QPalette::Base);
    QColor border = pending ? WindowColors::tint(SemanticRole::warning, palette, WindowColors::kMaxTint) : WindowColors::outline(palette);
    // Selection changes the border alone, also on a pending card, so the text colours need no
    // selected variant.
    if (option.state & QStyle::State_Selected) border = palette.color(QPalette::Highlight);
    painter->fillPath(path, background);
    painter->setPen(QPen(border, 1));
    painter->drawPath(path);
}

void WorkInboxRowDelegate::paintPendingReview(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QPalette& palette = option.palette;
    const QFont& bodyFont = option.font;
    const QFont titleFont = inboxScaledFont(bodyFont, 1.0, true);
    const QFont captionFont = inboxScaledFont(bodyFont, 0.85);
    const QFontMetrics body(bodyFont);
    const QFontMetrics caption(captionFont);
    const QRect inner = cardContentRect(option.rect);
    const PendingReviewRowView view = m_model.pendingReviewView(index.row());
    // The button is placed first because its left edge limits the text column.
    const QRect buttonRect = controlRect(Control::reviewResult, option.rect, index, body);
    int x = inner.left();
    painter->setPen(WindowColors::text(SemanticRole::warning, palette));
    painter->setFont(inboxScaledFont(bodyFont, 1.2));
    painter->drawText(QRect(x, inner.top(), 22, body.height()), Qt::AlignCenter, QStringLiteral("\u2691")); // a flag: fonts seldom carry U+2315
    x += 22 + 12;
    const int textWidth = buttonRect.left() - 10 - x;
    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::Text));
    // Keeps 120 pixels for the badge. In a column of 500 the title gets at most 380, so the badge
    // starts at 388 or earlier and has at least 112.
    const QString title = QFontMetrics(titleFont).elidedText(view.sessionTitle, Qt::ElideRight, std::max(0, textWidth - 120));
    painter->drawText(QRect(x, inner.top(), textWidth, body.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    const int badgeX = x + QFontMetrics(titleFont).horizontalAdvance(title) + 8;
    painter->setFont(inboxScaledFont(bodyFont, 0.8));
    painter->setPen(WindowColors::text(SemanticRole::warning, palette));
    painter->drawText(QRect(badgeX, inner.top(), std::max(0, textWidth - (badgeX - x)), body.height()), Qt::AlignLeft | Qt::AlignVCenter, view.badge);
    // The parts are joined and elided as one string, so the count at the end is the first to be
    // cut.
    QStringList detail{view.profileName};
    if (view.participantLabel) detail << *view.participantLabel;
    detail << view.countText;
    painter->setFont(captionFont);
    painter->setPen(ReviewWidgets::tintColor(ReviewTint::secondary, option.widget));
    painter->drawText(QRect(x, inner.top() + body.height() + kInboxLineGap, textWidth, caption.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      caption.elidedText(detail.join(QStringLiteral("   ")), Qt::ElideRight, textWidth));
    drawInboxButton(painter, option, buttonRect, view.buttonTitle, true);
}

void WorkInboxRowDelegate::paintWorkItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFont& bodyFont = option.font;
    const QFontMetrics body(bodyFont);
    const QRect inner = cardContentRect(option.rect);
    const WorkItemRowView view = m_model.workItemView(index.row());
    const QRect statusRect = controlRect(Control::status, option.rect, index, body);
    painter->setFont(inboxScaledFont(bodyFont, 1.3));
    painter->setPen(ReviewWidgets::tintColor(view.statusTint, option.widget));
    painter->drawText(statusRect, Qt::AlignCenter, inboxStatusGlyph(view.statusSymbol));
    const QRect openRect = controlRect(Control::openSource, option.rect, index, body);
    const QRect menuRect = controlRect(Control::menu, option.rect, index, body);
    drawInboxButton(painter, option, openRect, view.openSourceTitle, false);
    painter->setFont(inboxScaledFont(bodyFont, 1.2, true));
    painter->setPen(ReviewWidgets::tintColor(ReviewTint::secondary, option.widget));
    painter->drawText(menuRect, Qt::AlignCenter, QStringLiteral("\u22EF"));

    // The text column starts 12 pixels after the status glyph and ends 10 before the button. It
    // may shrink to zero, but not below.
    const int x = statusRect.right() + 1 + 12;
    const int width = std::max(0, openRect.left() - 10 - x);
    const int y = inner.top();
    paintWorkItemTitle(painter, option, view, x, y, width);
    paintWorkItemDetails(painter, option, view, x, y + body.height() + kInboxLineGap, width);
}

void WorkInboxRowDelegate::paintWorkItemTitle(QPainter* painter, const QStyleOptionViewItem& option, const WorkItemRowView& view, int x, int y,
                                              int width) const {
    const QFontMetrics body(option.font);
    const QFont smallFont = inboxScaledFont(option.font, 0.8);
    QFont title = inboxScaledFont(option.font, 1.0, true);
    title.setStrikeOut(view.isStruckThrough);
    painter->setFont(title);
    painter->setPen(option.palette.color(QPalette::Text));
    const QFontMetrics titleMetrics(title);
    int badgesWidth = 0;
    // Measured in the small font the badges are drawn in, each with its 8-pixel gap.
    for (const auto& badge : view.badges) badgesWidth += QFontMetrics(smallFont).horizontalAdvance(badge.first) + 8;
    // The title gives way to the badges but keeps at least 40 pixels. In a width of 300, badges of
    // 180 leave it 120, and badges of 280 leave it 40 rather than 20.
    const QString elided = titleMetrics.elidedText(view.title, Qt::ElideRight, std::max(40, width - badgesWidth));
    painter->drawText(QRect(x, y, width, body.height()), Qt::AlignLeft | Qt::AlignVCenter, elided);
    int badgeX = x + titleMetrics.horizontalAdvance(elided) + 8;
    painter->setFont(smallFont);
    for (const auto& [text, tint] : view.badges) {
        painter->setPen(ReviewWidgets::tintColor(tint, option.widget));
        painter->drawText(QRect(badgeX, y, std::max(0, x + width - badgeX), body.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        badgeX += QFontMetrics(smallFont).horizontalAdvance(text) + 8;
    }
}

void WorkInboxRowDelegate::paintWorkItemDetails(QPainter* painter, const QStyleOptionViewItem& option, const WorkItemRowView& view, int x, int y,
                                                int width) const {
    const QWidget* widget = option.widget;
    const QFont smallFont = inboxScaledFont(option.font, 0.8);
    const QFont captionFont = inboxScaledFont(option.font, 0.85);
    const QFontMetrics caption(captionFont);
    const QColor secondary = ReviewWidgets::tintColor(ReviewTint::secondary, widget);
    painter->setFont(captionFont);
    int detailX = x;
    // detailX is captured by reference, so each part starts 10 pixels after the previous one and
    // gets only the width that remains. In a column of 200, an owner text 90 wide puts the next
    // part at 100. The font is not set here, so the caption font must still be active at each
    // call.
    const auto drawDetail = [&](const QString& text, const QColor& colour) {
        if (detailX >= x + width) return;
        painter->setPen(colour);
        const QString shown = caption.elidedText(text, Qt::ElideRight, x + width - detailX);
        painter->drawText(QRect(detailX, y, x + width - detailX, caption.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        detailX += caption.horizontalAdvance(shown) + 10;
    };
    drawDetail(QStringLiteral("\u263A ") + view.ownerText, secondary);
    if (view.dueText) drawDetail(QStringLiteral("\u25F7 ") + *view.dueText, view.isOverdue ? ReviewWidgets::tintColor(ReviewTint::red, widget) : secondary);
    drawDetail(view.sessionTitle, secondary);
    // Moves to the next line by the same step that sizeHint counts; without a snooze the context
    // moves up into its place.
    y += caption.height() + kInboxLineGap;
    if (view.snoozeText) {
        painter->setFont(smallFont);
        painter->setPen(ReviewWidgets::tintColor(ReviewTint::indigo, widget));
        painter->drawText(QRect(x, y, width, caption.height()), Qt::AlignLeft | Qt::AlignVCenter, *view.snoozeText);
        y += caption.height() + kInboxLineGap;
    }
    painter->setFont(smallFont);
    QColor tertiary = secondary;
    // The context line uses the details' colour at two thirds of full opacity, to stand back
    // behind them.
    tertiary.setAlpha(170);
    painter->setPen(tertiary);
    painter->drawText(QRect(x, y, width, caption.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(smallFont).elidedText(view.contextText, Qt::ElideRight, width));
}

// option.rect is the whole row, in the same viewport coordinates as the mouse position, as
// controlAt expects. Returning true keeps a click on a control from reaching the base class; other
// events go on to it.
bool WorkInboxRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const Control control = controlAt(mouse->position().toPoint(), option.rect, index, QFontMetrics(option.font));
            if (control != Control::none) {
                // The row number holds only until the model's rows change, so a receiver should
                // look up the entry at once. The global position is where a menu can open.
                emit controlActivated(control, index.row(), mouse->globalPosition().toPoint());
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace ombrelo
