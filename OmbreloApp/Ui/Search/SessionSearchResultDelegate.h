#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace ombrelo {

// Draws the search sheet's rows: a session header (title, then start and profile), or a match with
// its kind tile, kind label and time, its text on at most two lines, an optional line below, and
// the trailing arrow, lock or progress mark. Every text is drawn as plain text.
class SessionSearchResultDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SessionSearchResultDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The trailing mark's symbol of a match row ("go-next", "changes-prevent"; empty while it opens).
    static QString trailingSymbol(const QModelIndex& index);

private:
    int rowWidth() const;

    QListView* m_view;
};

} // namespace ombrelo
