#pragma once

#include "OmbreloApp/Ui/Navigator/SessionLibraryPresenter.h"
#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The saved sessions grouped by day, as one list: a title row (not selectable) before each group's
// sessions. A new list or a new day regroups; a change of selection or badges changes rows in
// place.
class SessionLibraryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsGroupTitleRole = Qt::UserRole + 1,
        SessionIDRole,
        StatusSymbolRole,
        IsSelectedRole,
        TimeLineRole,
        PurposeLineRole,
        OpenActionItemCountRole,
        HasPendingReviewRole,
        HasArtifactsRole,
        IsInterruptedRole,
    };

    explicit SessionLibraryModel(const InterfaceLanguageManager& language, QObject* parent = nullptr);

    // The view model's list (kept, not copied) and the moment and zone that decide the groups.
    void setSessions(const ConversationSessionList& sessions, const QDateTime& now, const QTimeZone& zone);
    // The highlighted session (none while the work inbox is shown) and the badges' sets.
    void setDecorations(std::optional<QUuid> selectedSessionID, QSet<QUuid> pendingReviewSessionIDs);
    // Texts again, after a change of interface language or formats.
    void retranslate();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The session shown at the row, none on a group's title.
    std::optional<ConversationSessionIndexEntry> entryAt(int row) const;
    int rowOf(const QUuid& sessionID) const;
    const ConversationSessionList& sessions() const { return m_sessions; }
    const std::vector<SessionLibraryPresenter::SessionGroup>& groups() const { return m_groups; }
    const QTimeZone& zone() const { return m_zone; }

private:
    struct Row {
        int group = -1;
        int entry = -1; // -1: the group's title
    };
    // Where each group's title row stands: a row's group and entry are found from these, so the
    // rows cost nothing per session.
    void rebuildRows();
    Row rowAt(int row) const;
    // The row's entry, made once for the many roles a paint asks of one row.
    const ConversationSessionIndexEntry& entryOfRow(int entry) const;

    const InterfaceLanguageManager& m_language;
    ConversationSessionList m_sessions;
    std::vector<SessionLibraryPresenter::SessionGroup> m_groups;
    std::vector<int> m_groupRows; // the title row of each group
    int m_rowCount = 0;
    QTimeZone m_zone;
    // When the groups were made, and what decides whether the same list groups the same way later.
    QDateTime m_groupedAt;
    SessionLibraryPresenter::Regrouping m_regrouping;
    mutable std::optional<std::pair<int, ConversationSessionIndexEntry>> m_lastEntry;
    std::optional<QUuid> m_selected;
    QSet<QUuid> m_pendingReview;
};

} // namespace ombrelo
