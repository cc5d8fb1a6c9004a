#pragma once

#include "OmbreloApp/Ui/Inbox/WorkInboxPresenter.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimeZone>
#include <memory>

namespace ombrelo {

class InterfaceLanguageManager;

// A projection with the indexes its positions point into, held together so a shown row always reads
// the lists it was derived from.
struct WorkInboxShownRows {
    WorkInboxProjection projection;
    std::shared_ptr<const std::vector<WorkItemIndexEntry>> items = std::make_shared<const std::vector<WorkItemIndexEntry>>();
    std::shared_ptr<const std::vector<PendingOutcomeReviewIndexEntry>> pendingReviews =
        std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>();
};

// The inbox's rows as a list: the shown pending reviews first, then the shown work items, paged by
// the row limit. It never copies a row; a new derivation replaces the snapshot.
class WorkInboxListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowKindRole = Qt::UserRole + 1, RowIDRole };
    enum class RowKind { pendingReview, workItem };

    WorkInboxListModel(const InterfaceLanguageManager& language, QObject* parent = nullptr);

    void setSnapshot(std::shared_ptr<const WorkInboxShownRows> snapshot, qsizetype visibleRowLimit);
    // Grows by inserting rows, shrinks by a reset.
    void setVisibleRowLimit(qsizetype visibleRowLimit);
    // What the rows read beside their entry; changes every row.
    void setRowContext(const QDateTime& now, const QSet<QUuid>& scheduledReminderWorkItemIDs, const QTimeZone& zone);
    void retranslate();

    const WorkInboxProjection& snapshot() const { return m_snapshot->projection; }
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
    std::shared_ptr<const WorkInboxShownRows> m_snapshot;
    qsizetype m_limit = WorkInboxPaging::pageSize;
    WorkInboxPaging m_paging;
    QDateTime m_now;
    QSet<QUuid> m_reminders;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace ombrelo
