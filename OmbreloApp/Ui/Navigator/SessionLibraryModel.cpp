#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo {

SessionLibraryModel::SessionLibraryModel(const InterfaceLanguageManager& language, QObject* parent)
    : QAbstractListModel(parent), m_language(language), m_zone(QTimeZone::systemTimeZone()) {}

void SessionLibraryModel::setSessions(const ConversationSessionList& sessions, const QDateTime& now,
                                      const QTimeZone& zone) {
    // Every refresh of the navigator passes the list again: the same list, grouped in the same zone a
    // little later, is grouped as it was, without a pass over the library.
    if (sessions.isSharedWith(m_sessions) && zone == m_zone && m_groupedAt.isValid() && now >= m_groupedAt && m_regrouping.holdsAt(now, zone))
        return;
    SessionLibraryPresenter::Regrouping regrouping;
    std::vector<SessionLibraryPresenter::SessionGroup> groups = SessionLibraryPresenter::group(sessions, now, zone, &regrouping);
    const bool same = sessions == m_sessions && groups == m_groups && zone == m_zone;
    m_groupedAt = now;
    m_regrouping = std::move(regrouping);
    if (same) {
        m_sessions = sessions; // shared from here on
        return;
    }
    beginResetModel();
    m_lastEntry.reset();
    m_sessions = sessions;
    m_groups = std::move(groups);
    m_zone = zone;
    rebuildRows();
    endResetModel();
}

void SessionLibraryModel::rebuildRows() {
    m_rows.clear();
    m_rows.reserve(m_sessions.size() + m_groups.size());
    for (int g = 0; g < static_cast<int>(m_groups.size()); ++g) {
        m_rows.push_back(Row{g, -1});
        for (std::size_t position : m_groups[static_cast<std::size_t>(g)].entries) m_rows.push_back(Row{g, static_cast<int>(position)});
    }
}

void SessionLibraryModel::setDecorations(std::optional<QUuid> selectedSessionID, QSet<QUuid> pendingReviewSessionIDs) {
    const std::optional<QUuid> before = m_selected;
    const bool reviewsChanged = pendingReviewSessionIDs != m_pendingReview;
    m_selected = selectedSessionID;
    m_pendingReview = std::move(pendingReviewSessionIDs);
    if (m_rows.empty()) return;
    if (reviewsChanged) {
        emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    if (before == m_selected) return;
    for (const std::optional<QUuid>& id : {before, m_selected}) {
        if (!id) continue;
        const int row = rowOf(*id);
        if (row >= 0) emit dataChanged(index(row), index(row));
    }
}

void SessionLibraryModel::retranslate() {
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int SessionLibraryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

const ConversationSessionIndexEntry& SessionLibraryModel::entryOfRow(int entry) const {
    if (!m_lastEntry || m_lastEntry->first != entry) m_lastEntry.emplace(entry, m_sessions[static_cast<std::size_t>(entry)]);
    return m_lastEntry->second;
}

std::optional<ConversationSessionIndexEntry> SessionLibraryModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(row)].entry < 0) return std::nullopt;
    return entryOfRow(m_rows[static_cast<std::size_t>(row)].entry);
}

int SessionLibraryModel::rowOf(const QUuid& sessionID) const {
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const int entry = m_rows[static_cast<std::size_t>(row)].entry;
        if (entry >= 0 && m_sessions.sessionID(static_cast<std::size_t>(entry)) == sessionID) return row;
    }
    return -1;
}

Qt::ItemFlags SessionLibraryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const int row = index.row();
    const bool isSession = row >= 0 && row < rowCount() && m_rows[static_cast<std::size_t>(row)].entry >= 0;
    return isSession ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant SessionLibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (row.entry < 0) {
        const QString title = m_language.localized(m_groups[static_cast<std::size_t>(row.group)].title);
        switch (role) {
        case Qt::DisplayRole:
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
