/*
 * Measures and paints the rows of the search list from the roles of the results model. sizeHint
 * and paint branch on the same header role and share the spacing constants, font helpers and line
 * wrapping, so the height reserved for a row is the height its texts use. A change to the layout
 * in one of the two has to be made in the other as well. Enabled, hover, selection and focus come
 * from the style option, while the progress, lock or arrow mark comes from the row state role.
 */
#include "OmbreloApp/Ui/Search/SessionSearchResultDelegate.h"

#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace ombrelo {

namespace {

// Spacing in pixels, used both for measuring and for painting. The outer margin separates the card
// from the list's edge, and the padding separates the card from its contents.
constexpr int kSearchRowMarginX = 14;
constexpr int kSearchRowPaddingX = 6;
constexpr int kSearchRowPaddingY = 5;
constexpr int kSearchTile = 24;
constexpr int kSearchItemSpacing = 11;
constexpr int kSearchTrailing = 16;
constexpr int kSearchTextSpacing = 4;

// Each font is derived from the view's font, so rows grow with it. Measuring and painting must
// both go through these helpers, or the texts no longer fit the reserved height.
QFont searchKindFont(const QFont& base) { return scaledFont(base, 0.85, QFont::DemiBold); }
QFont searchTimeFont(const QFont& base) { return scaledFont(base, 0.8); }
QFont searchSecondaryFont(const QFont& base) { return scaledFont(base, 0.85); }
QFont searchHeaderTitleFont(const QFont& base) { return scaledFont(base, 1.0, QFont::DemiBold); }
QFont searchHeaderDetailsFont(const QFont& base) { return scaledFont(base, 0.8); }

// Up to `maximum` lines of the text within the width, the last one elided.
QStringList searchRowWrappedLines(const QString& text, const QFont& font, int width, int maximum) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    while (lines.size() < maximum) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's length is read, because it decides how much
        // text the line takes and where the next one starts.
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last permitted line receives all the remaining text, not just what would wrap onto
        // it, so that the elision mark appears whenever something is cut off. With a maximum of 2,
        // the first line wraps normally and the second holds the rest, with line breaks turned
        // into spaces to keep it on one line.
        if (lines.size() == maximum - 1) {
            QString rest = text.mid(start);
            rest.replace(u'\n', u' ');
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    // Empty text still counts as one line, so the row keeps the height of a line.
    if (lines.isEmpty()) lines << QString();
    return lines;
}

QColor searchSecondaryColour(const QPalette& palette) { return WindowColors::text(SemanticRole::secondaryText, palette); }

} // namespace

// The view is also the QObject parent, so it deletes the delegate, and m_view stays usable for as
// long as the view owns it.
SessionSearchResultDelegate::SessionSearchResultDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

// The viewport's width leaves out the scroll bar. Never less than 200; 680 applies only without a
// view.
int SessionSearchResultDelegate::rowWidth() const { return std::max(200, m_view ? m_view->viewport()->width() : 680); }

// An empty result means the match is being opened, and paint then draws an ellipsis in place of an
// icon.
QString SessionSearchResultDelegate::trailingSymbol(const QModelIndex& index) {
    switch (static_cast<SessionSearchRowState>(index.data(SessionSearchResultsModel::RowStateRole).toInt())) {
    case SessionSearchRowState::opening: return {};
    case SessionSearchRowState::locked: return QStringLiteral("changes-prevent");
    case SessionSearchRowState::ready: return QStringLiteral("go-next");
    }
    return {};
}

QSize SessionSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFont& base = option.font;
    const int width = rowWidth();
    if (index.data(SessionSearchResultsModel::IsSessionHeaderRole).toBool()) {
        // 8 above the title, 2 between the lines and 4 below; paint starts the title at 8 and
        // places the details with the same gap of 2.
        const int height = 8 + QFontMetrics(searchHeaderTitleFont(base)).lineSpacing() + 2 + QFontMetrics(searchHeaderDetailsFont(base)).lineSpacing() + 4;
        return {width, height};
    }
    // Must give the width that paint reaches from the rectangles, or the text could wrap to a
    // different number of lines. For 680: 680 - 28 - 12 - 24 - 22 - 16 = 578, and paint arrives at
    // the same 578 for a row that wide.
    const int textWidth = std::max(40, width - 2 * kSearchRowMarginX - 2 * kSearchRowPaddingX - kSearchTile - 2 * kSearchItemSpacing - kSearchTrailing);
    const QFontMetrics primary(base);
    const int lines = static_cast<int>(searchRowWrappedLines(index.data(Qt::DisplayRole).toString(), base, textWidth, 2).size());
    int height = QFontMetrics(searchKindFont(base)).lineSpacing() + kSearchTextSpacing + lines * primary.lineSpacing();
    if (!index.data(SessionSearchResultsModel::SecondaryTextRole).toString().isEmpty())
        height += kSearchTextSpacing + QFontMetrics(searchSecondaryFont(base)).lineSpacing();
    // The tile sets the minimum height: 24 + 10 + 2 = 36. The last 2 are the single pixels that
    // paint leaves free above and below the card.
    return {width, std::max(kSearchTile, height) + 2 * kSearchRowPaddingY + 2};
}

// Every way out has to pass restore(), including the early return for headers, so that pen, font
// and brush do not carry over to the next row.
void SessionSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    const QColor secondary = searchSecondaryColour(palette);
    const QColor accent = palette.color(QPalette::Highlight);
    const QFont& base = option.font;
    const QRect card = option.rect.adjusted(kSearchRowMarginX, 1, -kSearchRowMarginX, -1);

    if (index.data(SessionSearchResultsModel::IsSessionHeaderRole).toBool()) {
        const QRect inner = card.adjusted(kSearchRowPaddingX, 8, -kSearchRowPaddingX, 0);
        const QFont title = searchHeaderTitleFont(base);
        const QFontMetrics titleMetrics(title);
        painter->setFont(title);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
        const QFont details = searchHeaderDetailsFont(base);
        const QFontMetrics detailsMetrics(details);
        painter->setFont(details);
        painter->setPen(secondary);
        painter->drawText(QRect(inner.left(), inner.top() + titleMetrics.lineSpacing() + 2, inner.width(), detailsMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailsMetrics.elidedText(index.data(SessionSearchResultsModel::HeaderDetailsRole).toString(), Qt::ElideRight, inner.width()));
        painter->restore();
        return;
    }

    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    // Disabled rows, meaning locked ones and all matches while one is opening, show no hover or
    // selection. Selection wins over hover and has twice its opacity.
    if (enabled && (option.state.testFlag(QStyle::State_MouseOver) || option.state.testFlag(QStyle::State_Selected))) {
        QColor fill = accent;
        fill.setAlphaF(option.state.testFlag(QStyle::State_Selected) ? 0.14 : 0.07);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(card), 6, 6);
        painter->fillPath(shape, fill);
    }
    const QRect inner = card.adjusted(kSearchRowPaddingX, kSearchRowPaddingY, -kSearchRowPaddingX, -kSearchRowPaddingY);

    // The kind tile.
    const QRect tile(inner.left(), inner.top(), kSearchTile, kSearchTile);
    QColor tileFill = accent;
    tileFill.setAlphaF(0.09);
    QPainterPath tileShape;
    tileShape.addRoundedRect(QRectF(tile), 5, 5);
    painter->fillPath(tileShape, tileFill);
    const QIcon kind = SymbolIcons::icon(index.data(SessionSearchResultsModel::KindSymbolRole).toString());
    // Without an icon the tinted tile stays, so the texts keep their position.
    if (!kind.isNull()) kind.paint(painter, tile.adjusted(5, 5, -5, -5));

    // The trailing mark.
    const QRect trailing(inner.right() - kSearchTrailing + 1, inner.top() + 5, kSearchTrailing, kSearchTrailing);
    const QString symbol = trailingSymbol(index);
    if (symbol.isEmpty()) {
        painter->setPen(accent);
        painter->setFont(searchKindFont(base));
        painter->drawText(trailing, Qt::AlignCenter, QStringLiteral("\u22ef"));
    } else {
        const QIcon mark = SymbolIcons::icon(symbol);
        if (!mark.isNull()) {
            // If there is no icon for the symbol, a lock or arrow character is drawn instead, so
            // the state of the row stays visible.
            mark.paint(painter, trailing.adjusted(2, 2, -2, -2), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        } else {
            painter->setPen(secondary);
            painter->drawText(trailing, Qt::AlignCenter, symbol == QStringLiteral("changes-prevent") ? QStringLiteral("\U0001F512") : QStringLiteral("\u2192"));
        }
    }

    // The texts.
    const int left = tile.right() + 1 + kSearchItemSpacing;
    // The floor of 40 keeps a usable text width in a very narrow row, where the subtraction could
    // go below zero.
    const int width = std::max(40, trailing.left() - kSearchItemSpacing - left);
    int y = inner.top();
    const QFont kindFont = searchKindFont(base);
    const QFontMetrics kindMetrics(kindFont);
    painter->setFont(kindFont);
    painter->setPen(secondary);
    const QString label = index.data(SessionSearchResultsModel::KindLabelRole).toString();
    painter->drawText(QRect(left, y, width, kindMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    const QString time = index.data(SessionSearchResultsModel::TimeTextRole).toString();
    if (!time.isEmpty()) {
        // The time follows the label at its measured width, with 6 pixels on either side of the
        // dot. A long label leaves the time less room, down to a width of 0.
        int x = left + kindMetrics.horizontalAdvance(label) + 6;
        painter->drawText(QRect(x, y, width, kindMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("·"));
        x += kindMetrics.horizontalAdvance(QStringLiteral("·")) + 6;
        const QFont timeFont = searchTimeFont(base);
        painter->setFont(timeFont);
        painter->drawText(QRect(x, y, std::max(0, left + width - x), kindMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, time);
    }
    y += kindMetrics.lineSpacing() + kSearchTextSpacing;

    const QFontMetrics primaryMetrics(base);
    painter->setFont(base);
    painter->setPen(enabled ? palette.color(QPalette::Text) : secondary);
    // Uses the same wrapping and maximum as sizeHint. Afterwards y stands below the last line
    // drawn, which is where the optional second text continues.
    for (const QString& line : searchRowWrappedLines(index.data(Qt::DisplayRole).toString(), base, width, 2)) {
        painter->drawText(QRect(left, y, width, primaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += primaryMetrics.lineSpacing();
    }
    const QString secondaryText = index.data(SessionSearchResultsModel::SecondaryTextRole).toString();
    if (!secondaryText.isEmpty()) {
        y += kSearchTextSpacing;
        const QFont secondaryFont = searchSecondaryFont(base);
        const QFontMetrics secondaryMetrics(secondaryFont);
        painter->setFont(secondaryFont);
        painter->setPen(secondary);
        QString oneLine = secondaryText;
        // sizeHint reserves a single line for this text, so its line breaks become spaces before
        // it is elided.
        oneLine.replace(u'\n', u' ');
        painter->drawText(QRect(left, y, width, secondaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          secondaryMetrics.elidedText(oneLine, Qt::ElideRight, width));
    }
    if (option.state.testFlag(QStyle::State_HasFocus) && enabled) {
        QPen focus(accent);
        focus.setWidthF(1.0);
        painter->setPen(focus);
        painter->setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so moving the path in by half a pixel keeps the
        // outline inside the card.
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    painter->restore();
}

} // namespace ombrelo
