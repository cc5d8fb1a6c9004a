#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace ombrelo {

class WorkInboxListModel;
struct WorkItemRowView;

// Draws the inbox's two kinds of card and turns clicks on their controls into signals: the
// status glyph, "Open source" and the actions menu of a work item, "Review result" of a review.
class WorkInboxRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maximumCardWidth = 900;
    static constexpr int listPadding = 18;
    static constexpr int rowSpacing = 9;
    static constexpr int cardPadding = 14;

    enum class Control { none, status, openSource, menu, reviewResult };

    explicit WorkInboxRowDelegate(const WorkInboxListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's card and its controls lie within the row's rectangle.
    QRect cardRect(const QRect& rowRect) const;
    QRect controlRect(Control control, const QRect& rowRect, const QModelIndex& index, const QFontMetrics& metrics) const;
    Control controlAt(const QPoint& point, const QRect& rowRect, const QModelIndex& index, const QFontMetrics& metrics) const;

signals:
    void controlActivated(ombrelo::WorkInboxRowDelegate::Control control, int row, QPoint globalPosition);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    QRect cardContentRect(const QRect& rowRect) const;
    void paintCard(QPainter* painter, const QStyleOptionViewItem& option, bool pending) const;
    void paintPendingReview(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintWorkItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The title line with its badges; then the owner, due and session line, the snooze and the context.
    void paintWorkItemTitle(QPainter* painter, const QStyleOptionViewItem& option, const WorkItemRowView& view, int x, int y, int width) const;
    void paintWorkItemDetails(QPainter* painter, const QStyleOptionViewItem& option, const WorkItemRowView& view, int x, int y, int width) const;

    const WorkInboxListModel& m_model;
};

} // namespace ombrelo
