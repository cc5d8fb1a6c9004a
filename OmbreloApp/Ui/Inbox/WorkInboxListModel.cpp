/*
 * Serves one snapshot as a flat Qt list in which row numbers below the pending count are reviews
 * and the rest are work items. setSnapshot and setVisibleRowLimit recompute the paging, and
 * rowCount and the lookups read that paging, so it has to change inside the matching begin/end
 * calls. Rows are presented on demand from the snapshot, row context and language, so a change to
 * those inputs needs a dataChanged signal and no rebuilding.
 */
#include "OmbreloApp/Ui/Inbox/WorkInboxListModel.h"

namespace ombrelo {

WorkInboxListModel::WorkInboxListModel(const InterfaceLanguageManager& language, QObject* parent)
    : QAbstractListModel(parent), m_language(language), m_snapshot(std::make_shared<WorkInboxShownRows>()) {}

// The snapshot must not be null, since its projection is read at once. Entry pointers handed out
// earlier point into the old snapshot and dangle once its last owner lets go.
void WorkInboxListModel::setSnapshot(std::shared_ptr<const WorkInboxShownRows> snapshot, qsizetype visibleRowLimit) {
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_limit = visibleRowLimit;
    m_paging = WorkInboxPaging::make(m_limit, static_cast<qsizetype>(m_snapshot->projection.visiblePendingReviewPositions.size()),
                                     static_cast<qsizetype>(m_snapshot->projection.visibleItemPositions.size()));
    endResetModel();
}

void WorkInboxListModel::setVisibleRowLimit(qsizetype visibleRowLimit) {
    if (visibleRowLimit == m_limit) return;
    const WorkInboxPaging next = WorkInboxPaging::make(visibleRowLimit, static_cast<qsizetype>(m_snapshot->projection.visiblePendingReviewPositions.size()),
                                                       static_cast<qsizetype>(m_snapshot->projection.visibleItemPositions.size()));
    // Growing the limit can't lower either count, so this branch handles a shrink. A reset spares
    // working out which rows of the two sections go away.
    if (next.pendingRows < m_paging.pendingRows || next.workItemRows < m_paging.workItemRows) {
        beginResetModel();
        m_limit = visibleRowLimit;
        m_paging = next;
        endResetModel();
        return;
    }
    m_limit = visibleRowLimit;
    // Pending rows sit above work items, so they are inserted first and the second range builds on
    // the new count. With 30 reviews and 100 items, going from limit 20 to 50 inserts rows 20 to
    // 29, then 30 to 49.
    if (next.pendingRows > m_paging.pendingRows) {
        beginInsertRows({}, static_cast<int>(m_paging.pendingRows), static_cast<int>(next.pendingRows - 1));
        m_paging.pendingRows = next.pendingRows;
        m_paging.displayed = m_paging.pendingRows + m_paging.workItemRows;
        endInsertRows();
    }
    if (next.workItemRows > m_paging.workItemRows) {
        const int first = static_cast<int>(m_paging.pendingRows + m_paging.workItemRows);
        beginInsertRows({}, first, static_cast<int>(first + next.workItemRows - m_paging.workItemRows - 1));
        m_paging.workItemRows = next.workItemRows;
        endInsertRows();
    }
    // Takes over the totals and the show-more count, which the two insert steps leave alone.
    m_paging = next;
}

void WorkInboxListModel::setRowContext(const QDateTime& now, const QSet<QUuid>& scheduledReminderWorkItemIDs, const QTimeZone& zone) {
    m_now = now;
    m_reminders = scheduledReminderWorkItemIDs;
    m_zone = zone;
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

void WorkInboxListModel::retranslate() {
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

WorkInboxListModel::RowKind WorkInboxListModel::kind(int row) const {
    return row < m_paging.pendingRows ? RowKind::pendingReview : RowKind::workItem;
}

const PendingOutcomeReviewIndexEntry* WorkInboxListModel::pendingReview(int row) const {
    if (row < 0 || row >= m_paging.pendingRows) return nullptr;
    // Two lookups: the row picks a position from the projection, and that position picks the entry
    // in the full list.
    return &(*m_snapshot->pendingReviews)[m_snapshot->projection.visiblePendingReviewPositions[static_cast<std::size_t>(row)]];
}

const WorkItemIndexEntry* WorkInboxListModel::workItem(int row) const {
    // Work items count from the end of the reviews: with 30 pending rows, row 34 is item 4.
    const qsizetype at = row - m_paging.pendingRows;
    if (row < 0 || at < 0 || at >= m_paging.workItemRows) return nullptr;
    return &(*m_snapshot->items)[m_snapshot->projection.visibleItemPositions[static_cast<std::size_t>(at)]];
}

WorkItemRowView WorkInboxListModel::workItemView(int row) const {
    const WorkItemIndexEntry* entry = workItem(row);
    return entry ? presentWorkItemRow(*entry, m_now, m_reminders, m_snapshot->projection.overdueItemIDs, m_language, m_zone) : WorkItemRowView{};
}

PendingReviewRowView WorkInboxListModel::pendingReviewView(int row) const {
    const PendingOutcomeReviewIndexEntry* review = pendingReview(row);
    return review ? presentPendingReviewRow(*review, m_language) : PendingReviewRowView{};
}

int WorkInboxListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_paging.pendingRows + m_paging.workItemRows);
}

QVariant WorkInboxListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return kind(row) == RowKind::pendingReview ? pendingReviewView(row).accessibleText : workItemView(row).accessibleText;
    case RowKindRole: return static_cast<int>(kind(row));
    // The bounds check above and kind() together ensure that the chosen lookup returns an entry
    // here, so neither pointer is tested.
    case RowIDRole: return kind(row) == RowKind::pendingReview ? pendingReview(row)->reviewID : workItem(row)->workItemID;
    default: return {};
    }
}

} // namespace ombrelo
