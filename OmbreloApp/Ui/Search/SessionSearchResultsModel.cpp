/*
 * Flattens a search response into rows for a list view. Each row holds an index into either the
 * headers or the matches, with -1 in the other, and that index decides how flags, data and
 * resultAt treat it. setResponse rebuilds all rows and leaves the matches ready, so setRowStates
 * has to follow it to apply locks and the opening mark. Labels and tooltips are localized when
 * data is read, so retranslate only has to announce the rows.
 */
#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <QLocale>

namespace ombrelo {

// Keeps a reference to the language manager, which must therefore outlive the model.
SessionSearchResultsModel::SessionSearchResultsModel(const InterfaceLanguageManager& language, QObject* parent)
    : QAbstractListModel(parent), m_language(language) {}

void SessionSearchResultsModel::setResponse(const ConversationSessionSearchResponse& response, ConversationSessionSearchScope scope) {
    // An identical response leaves the rows, their states and the view's selection alone.
    // m_hasResponse lets the first call through even if it equals the default values.
    if (m_hasResponse && response == m_response && scope == m_scope) return;
    beginResetModel();
    m_hasResponse = true;
    m_response = response;
    m_scope = scope;
    m_results.clear();
    m_headers.clear();
    m_rows.clear();
    m_anyOpening = false;
    // The index is taken before the match is appended, so it points at the match pushed right
    // after it. m_results thus follows the order of the rows, not that of the response.
    const auto addResult = [this](const ConversationSessionSearchResult& result) {
        Row row;
        row.result = static_cast<int>(m_results.size());
        if (result.occurredAt) row.timeText = DateTimeText::format(*result.occurredAt, DateTimeText::Style::time);
        m_results.push_back(result);
        m_rows.push_back(std::move(row));
    };
    if (scope == ConversationSessionSearchScope::currentSession) {
        m_results.reserve(response.results.size());
        for (const ConversationSessionSearchResult& result : response.results) addResult(result);
    } else {
        // Matches A1, B1, A2 become the rows header A, A1, A2, header B, B1.
        for (const SessionSearchResultGroup& group : groupedSessionSearchResults(response)) {
            Row header;
            header.header = static_cast<int>(m_headers.size());
            m_headers.push_back({group.sessionTitle, DateTimeText::format(group.sessionStartedAt, DateTimeText::Style::dateTime) +
                                                         QStringLiteral(" · ") + group.profileName});
            m_rows.push_back(std::move(header));
            for (const ConversationSessionSearchResult& result : group.results) addResult(result);
        }
    }
    endResetModel();
}

void SessionSearchResultsModel::setRowStates(const std::optional<QString>& openingResultID,
                                             const std::function<bool(const ConversationSessionSearchResult&)>& canOpen) {
    const bool anyOpening = openingResultID.has_value();
    // Whether any match is opening also decides the enabled flag of the others. When that changes,
    // every match row must be announced, even one whose own state stays ready.
    const bool lockChanged = anyOpening != m_anyOpening;
    m_anyOpening = anyOpening;
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        Row& row = m_rows[static_cast<std::size_t>(i)];
        if (row.result < 0) continue;
        const ConversationSessionSearchResult& result = m_results[static_cast<std::size_t>(row.result)];
        const SessionSearchRowState state = sessionSearchRowState(result.id(), openingResultID, canOpen(result));
        if (state == row.state && !lockChanged) continue;
        row.state = state;
        if (first < 0) first = i;
        last = i;
    }
    // One signal spans the first to the last changed row: changes in rows 2 and 5 announce 2 to 5,
    // including unchanged rows and headers between them.
    if (first >= 0) emit dataChanged(index(first), index(last));
}

void SessionSearchResultsModel::retranslate() {
    // An empty list has no first or last index to announce.
    if (!m_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int SessionSearchResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

// The pointer leads into m_results, so it must not be kept across a setResponse that rebuilds the
// list.
const ConversationSessionSearchResult* SessionSearchResultsModel::resultAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
    const int result = m_rows[static_cast<std::size_t>(row)].result;
    return result < 0 ? nullptr : &m_results[static_cast<std::size_t>(result)];
}

// A row out of range counts as locked, so it is not taken for one that can be opened. A header
// answers with its default, ready; resultAt tells the two apart.
SessionSearchRowState SessionSearchResultsModel::stateAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return SessionSearchRowState::locked;
    return m_rows[static_cast<std::size_t>(row)].state;
}

// Searches row by row and returns -1 for an unknown id. The row found counts headers too, so it
// can be used directly as a list row.
int SessionSearchResultsModel::rowOfResult(const QString& resultID) const {
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        if (const ConversationSessionSearchResult* result = resultAt(row); result && result->id() == resultID) return row;
    return -1;
}

QStringList SessionSearchResultsModel::sectionTitles() const {
    QStringList titles;
    for (const Header& header : m_headers) titles << header.title;
    return titles;
}

// Headers stay enabled but cannot be selected. A match that is locked or opening, or any match
// while another opens, loses both flags, and the delegate then paints it dimmed.
Qt::ItemFlags SessionSearchResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (row.result < 0) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (row.state == SessionSearchRowState::ready && !m_anyOpening) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Qt::ItemNeverHasChildren;
}

QVariant SessionSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (row.result < 0) {
        // A row without a match always has a header index, because setResponse sets one of the two
        // on each row it adds.
        const Header& header = m_headers[static_cast<std::size_t>(row.header)];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return header.title;
        case Qt::AccessibleDescriptionRole:
        case HeaderDetailsRole: return header.details;
        case IsSessionHeaderRole: return true;
        default: return {};
        }
    }
    const ConversationSessionSearchResult& result = m_results[static_cast<std::size_t>(row.result)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return result.primaryText;
    case Qt::AccessibleDescriptionRole: {
        // A screen reader reads the match, then what kind of match it is.
        QStringList description{m_language.localized(sessionSearchResultLabel(result))};
        if (!row.timeText.isEmpty()) description << row.timeText;
        if (result.secondaryText) description << *result.secondaryText;
        return description.join(QStringLiteral(" · "));
    }
    case Qt::ToolTipRole:
        // Ready and opening rows share the second text; only a locked row explains why it cannot
        // be opened.
        return m_language.localized(row.state == SessionSearchRowState::locked ? QStringLiteral("Stop the active session to open a different session.")
                                                                                : QStringLiteral("Open search result"));
    case IsSessionHeaderRole: return false;
    case ResultIDRole: return result.id();
    case KindSymbolRole: return sessionSearchResultIcon(result);
    case KindLabelRole: return m_language.localized(sessionSearchResultLabel(result));
    case TimeTextRole: return row.timeText;
    case SecondaryTextRole: return result.secondaryText.value_or(QString());
    // Passed as an int, which the delegate casts back to the enum.
    case RowStateRole: return static_cast<int>(row.state);
    default: return {};
    }
}

} // namespace ombrelo
