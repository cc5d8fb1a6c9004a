#pragma once

#include "OmbreloApp/Ui/Search/SessionSearchPresenter.h"

#include <QAbstractListModel>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The search sheet's matches as one list: for all sessions, a header row (not selectable) before
// each session's matches, in the order each session first occurs; for the current session, the
// matches alone. A new response or scope resets the list; a change of what can be opened, or of
// the match being opened, changes the affected rows in place. A row is enabled only while it can
// be opened and no match is opening.
class SessionSearchResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsSessionHeaderRole = Qt::UserRole + 1,
        ResultIDRole,
        KindSymbolRole,    // the kind tile's symbol
        KindLabelRole,     // "You", "Saved note", ... in the interface language
        TimeTextRole,      // the match's time, short, without date; empty without one
        SecondaryTextRole, // empty without one
        HeaderDetailsRole, // a header's start date and time, "·", profile name
        RowStateRole,      // SessionSearchRowState of a match
    };

    explicit SessionSearchResultsModel(const InterfaceLanguageManager& language, QObject* parent = nullptr);

    void setResponse(const ConversationSessionSearchResponse& response, ConversationSessionSearchScope scope);
    // Asks `canOpen` for every match; only rows whose state or enabled flag changed are announced.
    void setRowStates(const std::optional<QString>& openingResultID, const std::function<bool(const ConversationSessionSearchResult&)>& canOpen);
    // Texts again, after a change of interface language.
    void retranslate();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The match of a row; none for a header or a row out of range.
    const ConversationSessionSearchResult* resultAt(int row) const;
    SessionSearchRowState stateAt(int row) const;
    int rowOfResult(const QString& resultID) const;
    int resultCount() const { return static_cast<int>(m_results.size()); }
    // The headers' titles, in order (empty without sections).
    QStringList sectionTitles() const;

private:
    struct Row {
        int header = -1; // index into m_headers for a header row
        int result = -1; // index into m_results for a match
        SessionSearchRowState state = SessionSearchRowState::ready;
        QString timeText;
    };
    struct Header {
        QString title;
        QString details;
    };

    const InterfaceLanguageManager& m_language;
    ConversationSessionSearchResponse m_response;
    ConversationSessionSearchScope m_scope = ConversationSessionSearchScope::allSessions;
    bool m_hasResponse = false;
    std::vector<ConversationSessionSearchResult> m_results; // in the order shown
    std::vector<Header> m_headers;
    std::vector<Row> m_rows;
    bool m_anyOpening = false;
};

} // namespace ombrelo
