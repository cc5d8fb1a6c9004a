#pragma once

#include "OmbreloApp/Ui/Inbox/WorkInboxPresenter.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimeZone>
#include <memory>

namespace ombrelo {

class InterfaceLanguageManager;

// The inbox's rows as a list: the shown pending reviews first, then the shown work items, paged by
// the row limit. It never copies the projection's lists; a new derivation replaces the snapshot.
class WorkInboxListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowKindRole = Qt::UserRole + 1, RowIDRole };
    enum class RowKind { pendingReview, workItem };

    WorkInboxListModel(const InterfaceLanguageManager& language, QObject* parent = nullptr);

    void setSnapshot(std::shared_ptr<const WorkInboxProjection> snapshot, qsizetype visibleRowLimit);
    // Grows by inserting rows, shrinks by a reset.
    void setVisibleRowLimit(qsizetype visibleRowLimit);
    // What the rows read beside their entry; changes every row.
    void setRowContext(const QDateTime& now, const QSet<QUuid>& scheduledReminderWorkItemIDs, const QTimeZone& zone);
    void retranslate();

    const WorkInboxProjection& snapshot() const { return *m_snapshot; }
    const WorkInboxPaging& paging() const { return m_paging; }
    qsizetype visibleRowLimit() const { return m_limit; }

    RowKind kind(int row) const;
    const PendingOutcomeReviewIndexEntry* pendingReview(int row) const;
    const WorkItemIndexEntry* workItem(int row) const;
    WorkItemRowView workItemView(int row) const;
    PendingReviewRowView pendingReviewView(int row) const;
    const QDateTime& now() const { return m_now; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const InterfaceLanguageManager& m_language;
    std::shared_ptr<const WorkInboxProjection> m_snapshot;
    qsizetype m_limit = WorkInboxPaging::pageSize;
    WorkInboxPaging m_paging;
    QDateTime m_now;
    QSet<QUuid> m_reminders;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace ombrelo
