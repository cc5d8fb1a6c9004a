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

private:
    int textWidth() const;
    // The title's column: what the row's inner width leaves beside the status symbol and the badges.
    int titleWidth(int innerWidth, const QModelIndex& index, const QFont& base) const;

    QListView* m_view;
    const InterfaceLanguageManager& m_language;
};

} // namespace ombrelo
