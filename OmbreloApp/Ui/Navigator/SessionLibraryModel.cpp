/*
 * Presents the grouped sessions as flat rows without storing anything per row. setSessions()
 * regroups and resets the model only when the outcome differs; rebuildRows() then notes where each
 * title stands, and rowAt() turns a row number back into a group and an entry for data(), flags()
 * and entryAt(). Selection, badges and language leave the rows where they are and are announced
 * through dataChanged alone.
 */
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <algorithm>
#include <iterator>

namespace ombrelo {

SessionLibraryModel::SessionLibraryModel(const InterfaceLanguageManager& language, QObject* parent)
    : QAbstractListModel(parent), m_language(language), m_zone(QTimeZone::systemTimeZone()) {}

// The early return also needs a valid m_groupedAt, so the first call always groups, and a clock
// that has not gone back, because holdsAt() looks only forward from the last grouping.
void SessionLibraryModel::setSessions(const ConversationSessionList& sessions, const QDateTime& now,
                                      const QTimeZone& zone) {
    // Every refresh of the navigator passes the list again: the same list, grouped in the same zone a
    // little later, is grouped as it was, without a pass over the library.
    if (sessions.isSharedWith(m_sessions) && zone == m_zone && m_groupedAt.isValid() && now >= m_groupedAt && m_regrouping.holdsAt(now, zone))
        return;
    SessionLibraryPresenter::Regrouping regrouping;
    std::vector<SessionLibraryPresenter::SessionGroup> groups = SessionLibraryPresenter::group(sessions, now, zone, &regrouping);
    // Has to be worked out before the members below are overwritten. It catches a separate list
    // with equal contents, which the sharing test above cannot.
    const bool same = sessions == m_sessions && groups == m_groups && zone == m_zone;
    // Stored even when the rows stay the same, so that the next call is judged by the newest
    // grouping and its bounds.
    m_groupedAt = now;
    m_regrouping = std::move(regrouping);
    if (same) {
        // No reset is sent on this path, so views keep their selection and current index.
        m_sessions = sessions; // shared from here on
        return;
    }
    beginResetModel();
    // The cached entry is known only by its position, which may mean another session in the new
    // list.
    m_lastEntry.reset();
    m_sessions = sessions;
    m_groups = std::move(groups);
    m_zone = zone;
    rebuildRows();
    endResetModel();
}

// Each group takes one title row plus its sessions: groups of 2 and 3 sessions put titles at rows
// 0 and 3 and give 7 rows.
void SessionLibraryModel::rebuildRows() {
    m_groupRows.clear();
    m_rowCount = 0;
    for (const SessionLibraryPresenter::SessionGroup& group : m_groups) {
        m_groupRows.push_back(m_rowCount);
        m_rowCount += 1 + static_cast<int>(group.size());
    }
}

// Finds the last title at or before the row. With titles at 0 and 3, row 5 belongs to group 1 and
// is its session 5 - 3 - 1 = 1, counted from zero. The first title is at row 0, so a row in range
// has one before it; a row out of range gives -1 for both fields.
SessionLibraryModel::Row SessionLibraryModel::rowAt(int row) const {
    if (row < 0 || row >= m_rowCount) return {};
    const auto title = std::prev(std::upper_bound(m_groupRows.begin(), m_groupRows.end(), row));
    const int group = static_cast<int>(title - m_groupRows.begin());
    if (row == *title) return Row{group, -1};
    return Row{group, static_cast<int>(m_groups[static_cast<std::size_t>(group)].at(static_cast<std::size_t>(row - *title - 1)))};
}

void SessionLibraryModel::setDecorations(std::optional<QUuid> selectedSessionID, QSet<QUuid> pendingReviewSessionIDs) {
    // Kept because the row losing the highlight must be repainted as well as the one gaining it.
    const std::optional<QUuid> before = m_selected;
    const bool reviewsChanged = pendingReviewSessionIDs != m_pendingReview;
    m_selected = selectedSessionID;
    m_pendingReview = std::move(pendingReviewSessionIDs);
    if (m_rowCount == 0) return;
    if (reviewsChanged) {
        // Badges may have changed on many rows at once, so the whole list is announced, which
        // covers a changed selection too.
        emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    if (before == m_selected) return;
    for (const std::optional<QUuid>& id : {before, m_selected}) {
        if (!id) continue;
        // -1 for a session that is not in the list, which then needs no repaint.
        const int row = rowOf(*id);
        if (row >= 0) emit dataChanged(index(row), index(row));
    }
}

void SessionLibraryModel::retranslate() {
    // Without a list of roles, dataChanged stands for all of them, so views ask for every text
    // again.
    if (m_rowCount > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

// A flat list: a valid parent is itself a row and has no children.
int SessionLibraryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

// The reference points into a cache of one entry, so it holds only until another entry is asked
// for or the model is reset.
const ConversationSessionIndexEntry& SessionLibraryModel::entryOfRow(int entry) const {
    if (!m_lastEntry || m_lastEntry->first != entry) m_lastEntry.emplace(entry, m_sessions[static_cast<std::size_t>(entry)]);
    return m_lastEntry->second;
}

std::optional<ConversationSessionIndexEntry> SessionLibraryModel::entryAt(int row) const {
    const Row at = rowAt(row);
    if (at.entry < 0) return std::nullopt;
    return entryOfRow(at.entry);
}

// The inverse of rowAt(): the place in the group plus 1 for the title. With a title at row 3, the
// group's session 1 is at row 5.
int SessionLibraryModel::rowOf(const QUuid& sessionID) const {
    const std::optional<std::size_t> position = m_sessions.indexOf(sessionID);
    if (!position) return -1;
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        if (const std::optional<std::size_t> k = m_groups[g].find(*position)) return m_groupRows[g] + 1 + static_cast<int>(*k);
    return -1;
}

// Titles stay enabled but cannot be selected.
Qt::ItemFlags SessionLibraryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const bool isSession = rowAt(index.row()).entry >= 0;
    return isSession ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant SessionLibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row row = rowAt(index.row());
    if (row.entry < 0) {
        // The groups keep the untranslated title and it is looked up on each request, so a change
        // of language needs no regrouping.
        const QString title = m_language.localized(m_groups[static_cast<std::size_t>(row.group)].title);
        switch (role) {
        case Qt::DisplayRole:
            // Capitals are for the eye only; the accessible text keeps the normal case.
            return title.toUpper();
        case Qt::AccessibleTextRole:
            return title;
        case IsGroupTitleRole:
            return true;
        default:
            return {};
        }
    }
    // The list asks every row whether it heads a group as it lays itself out, a library's length of
    // times at its first show: answered without making the row's entry.
    if (role == IsGroupTitleRole) return false;
    const ConversationSessionIndexEntry& entry = entryOfRow(row.entry);
    switch (role) {
    case Qt::DisplayRole:
        return SessionLibraryPresenter::displayTitle(entry, m_language, m_zone);
    case Qt::AccessibleTextRole:
        return SessionLibraryPresenter::rowAccessibleName(entry, m_language, m_zone);
    case Qt::ToolTipRole:
        return SessionLibraryPresenter::displayTitle(entry, m_language, m_zone) + u'\n' + SessionLibraryPresenter::timeLine(entry, m_zone);
    case Qt::AccessibleDescriptionRole:
        return SessionLibraryPresenter::statusAccessibleValue(entry.status, m_language);
    case SessionIDRole:
        return entry.sessionID;
    case StatusSymbolRole:
        return SessionLibraryPresenter::statusSymbol(entry.status);
    case IsSelectedRole:
        return m_selected && *m_selected == entry.sessionID;
    case TimeLineRole:
        return SessionLibraryPresenter::timeLine(entry, m_zone);
    case PurposeLineRole:
        return SessionLibraryPresenter::purposeLine(entry, m_language);
    case OpenActionItemCountRole:
        return entry.openActionItemCount;
    case HasPendingReviewRole:
        return m_pendingReview.contains(entry.sessionID);
    case HasArtifactsRole:
        return entry.hasArtifacts;
    case IsInterruptedRole:
        return entry.status == ConversationWorkSessionStatus::interrupted;
    default:
        return {};
    }
}

} // namespace ombrelo
