#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"

#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace ombrelo {

namespace {

constexpr int kRowOuterMargin = 5;
constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 8;
constexpr int kSymbolWidth = 14;
constexpr int kItemSpacing = 9;

QFont rowFont(const QFont& base, qreal delta, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() + delta));
    font.setWeight(weight);
    return font;
}

QString rowStatusGlyph(const QString& symbol) {
    if (symbol == QStringLiteral("waveform.circle.fill")) return QStringLiteral("\u25c9");
    if (symbol == QStringLiteral("checkmark.circle")) return QStringLiteral("\u2713");
    return QStringLiteral("!");
}

// Up to `maximum` lines of the text within the width, the last one elided.
QStringList rowWrappedLines(const QString& text, const QFont& font, int width, int maximum) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (lines.size() < maximum) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        start = line.textStart();
        if (lines.size() == maximum - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

SessionRowDelegate::SessionRowDelegate(QListView* view, const InterfaceLanguageManager& language)
    : QStyledItemDelegate(view), m_view(view), m_language(language) {}

int SessionRowDelegate::textWidth() const {
    const int viewport = m_view ? m_view->viewport()->width() : 220;
    return std::max(60, viewport - 2 * kRowOuterMargin - 2 * kRowPaddingX - kSymbolWidth - kItemSpacing - 40);
}

QStringList SessionRowDelegate::badgeTexts(const QModelIndex& index, const InterfaceLanguageManager& language) {
    QStringList badges;
    const qint64 open = index.data(SessionLibraryModel::OpenActionItemCountRole).toLongLong();
    if (open >= 1) badges << QString::number(open);
    if (index.data(SessionLibraryModel::HasPendingReviewRole).toBool()) badges << language.localized(QStringLiteral("Review"));
    if (index.data(SessionLibraryModel::HasArtifactsRole).toBool()) badges << QStringLiteral("\U0001F5CE");
    return badges;
}

int SessionRowDelegate::titleWidth(int innerWidth, const QModelIndex& index, const QFont& base) const {
    const QFontMetrics badgeMetrics(rowFont(base, -2.5, QFont::DemiBold));
    const QStringList badges = badgeTexts(index, m_language);
    int badgesWidth = 0;
    for (auto it = badges.crbegin(); it != badges.crend(); ++it) {
        if (it == badges.crbegin() && index.data(SessionLibraryModel::HasArtifactsRole).toBool()) badgesWidth += badgeMetrics.height() - 2 + 5;
        else badgesWidth += badgeMetrics.horizontalAdvance(*it) + 5;
    }
    return std::max(20, innerWidth - 1 - badgesWidth - kSymbolWidth - kItemSpacing - 4);
}

QStringList SessionRowDelegate::titleLines(const QModelIndex& index, const QFont& base, int innerWidth, bool selected) const {
    return rowWrappedLines(index.data(Qt::DisplayRole).toString(), rowFont(base, -0.5, selected ? QFont::DemiBold : QFont::Normal),
                           titleWidth(innerWidth, index, base), kMaximumTitleLines);
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFont base = option.font;
    if (index.data(SessionLibraryModel::IsGroupTitleRole).toBool())
        return QSize(textWidth(), QFontMetrics(rowFont(base, -2.5, QFont::DemiBold)).height() + 10);
    const QFont title = rowFont(base, -0.5, QFont::DemiBold);
    const QFont caption = rowFont(base, -2.5);
    const QFontMetrics titleMetrics(title);
    // The title wraps in the same column the row paints it in (beside the badges), so no line is cut;
    // counted in the selected row's bolder font, which needs the most lines.
    const int viewport = m_view ? m_view->viewport()->width() : 220;
    const int lines = int(titleLines(index, base, viewport - 2 * kRowOuterMargin - 2 * kRowPaddingX, true).size());
    const int height = 2 * kRowPaddingY + lines * titleMetrics.lineSpacing() + 3 + 2 * QFontMetrics(caption).lineSpacing() + 3;
    return QSize(textWidth(), height);
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    QColor secondary = WindowColors::text(SemanticRole::secondaryText, palette);
    const QFont base = option.font;
    if (index.data(SessionLibraryModel::IsGroupTitleRole).toBool()) {
        painter->setFont(rowFont(base, -2.5, QFont::DemiBold));
        painter->setPen(secondary);
        painter->drawText(option.rect.adjusted(12, 4, -12, 0), Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const bool selected = index.data(SessionLibraryModel::IsSelectedRole).toBool();
    const QRect card = option.rect.adjusted(kRowOuterMargin, 0, -kRowOuterMargin, 0);
    const QColor warning = WindowColors::text(SemanticRole::warning, palette);
    const QColor accentText = WindowColors::text(SemanticRole::accent, palette);
    if (selected) {
        const QColor fill = WindowColors::tint(SemanticRole::accent, palette, 0.12);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(card), 6, 6);
        painter->fillPath(shape, fill);
        // The texts keep their contrast on the tinted card.
        const QColor under = WindowColors::over(fill, palette.color(QPalette::Base));
        secondary = WindowColors::readable(secondary, {under});
    }
    const QRect inner = card.adjusted(kRowPaddingX, kRowPaddingY, -kRowPaddingX, -kRowPaddingY);

    // Status symbol: orange for an interrupted session, the accent colour on the selected row.
    const bool interrupted = index.data(SessionLibraryModel::IsInterruptedRole).toBool();
    painter->setFont(rowFont(base, -1.5, QFont::DemiBold));
    painter->setPen(interrupted ? warning : (selected ? accentText : secondary));
    painter->drawText(QRect(inner.left(), inner.top(), kSymbolWidth, 18), Qt::AlignCenter,
                      rowStatusGlyph(index.data(SessionLibraryModel::StatusSymbolRole).toString()));

    // Badges at the trailing edge.
    int right = inner.right();
    const QFont badgeFont = rowFont(base, -2.5, QFont::DemiBold);
    painter->setFont(badgeFont);
    const QFontMetrics badgeMetrics(badgeFont);
    const QStringList badges = badgeTexts(index, m_language);
    for (auto it = badges.crbegin(); it != badges.crend(); ++it) {
        if (it == badges.crbegin() && index.data(SessionLibraryModel::HasArtifactsRole).toBool()) {
            // The saved-outputs mark is a drawn symbol: the document character is missing from common fonts.
            const int side = badgeMetrics.height() - 2;
            SymbolIcons::icon(QStringLiteral("doc.text")).paint(painter, QRect(right - side, inner.top() + 1, side, side));
            right -= side + 5;
            continue;
        }
        const int width = badgeMetrics.horizontalAdvance(*it);
        painter->setPen(*it == m_language.localized(QStringLiteral("Review")) ? warning : accentText);
        painter->drawText(QRect(right - width, inner.top(), width, badgeMetrics.height()), Qt::AlignRight, *it);
        right -= width + 5;
    }

    const int left = inner.left() + kSymbolWidth + kItemSpacing;
    const int width = titleWidth(inner.width(), index, base);
    const QFont titleFont = rowFont(base, -0.5, selected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::Text));
    int y = inner.top();
    const QFontMetrics titleMetrics(titleFont);
    for (const QString& line : titleLines(index, base, inner.width(), selected)) {
        painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }
    y += 3;
    const QFont caption = rowFont(base, -2.5);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    painter->setPen(secondary);
    const int detailWidth = inner.right() - left;
    painter->drawText(QRect(left, y, detailWidth, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(SessionLibraryModel::TimeLineRole).toString(), Qt::ElideRight, detailWidth));
    y += captionMetrics.lineSpacing();
    painter->drawText(QRect(left, y, detailWidth, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(SessionLibraryModel::PurposeLineRole).toString(), Qt::ElideRight, detailWidth));
    painter->restore();
}

} // namespace ombrelo
