#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace ombrelo {

class InterfaceLanguageManager;

// Draws the navigator's rows: a group's title in small capitals, or a saved session with its
// status symbol, title (two lines at most), time and profile, purpose and participant, and its
// badges (open action items, pending review, saved outputs).
class SessionRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    SessionRowDelegate(QListView* view, const InterfaceLanguageManager& language);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row's badges read, right to left of the title column ("3", "Review", the outputs mark).
    static QStringList badgeTexts(const QModelIndex& index, const InterfaceLanguageManager& language);

    // The title as the row paints it beside its badges: wrapped in its column, up to three lines,
    // the last elided only when even those do not hold it (the tooltip and the accessible name
    // carry the whole title).
    QStringList titleLines(const QModelIndex& index, const QFont& base, int innerWidth, bool selected) const;
    static constexpr int kMaximumTitleLines = 3;

private:
    int textWidth() const;
    // The title's column: what the row's inner width leaves beside the status symbol and the badges.
    int titleWidth(int innerWidth, const QModelIndex& index, const QFont& base) const;

    QListView* m_view;
    const InterfaceLanguageManager& m_language;
};

} // namespace ombrelo
