#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

class TranslatorViewModel;

// What the search sheet reads of the view model: enough to tell whether a search is still the one
// on show, without holding the sessions themselves.
struct SessionSearchSnapshot {
    std::optional<QUuid> currentSessionID;
    qsizetype currentTranscriptCount = 0;
    std::optional<QString> currentTranscriptTailSignature;
    qsizetype currentMarkerCount = 0;
    qsizetype currentArtifactCount = 0;
    qsizetype archivedSessionCount = 0;
    bool isRunning = false;

    bool hasSearchableSession() const { return currentSessionID.has_value(); }
    static SessionSearchSnapshot of(TranslatorViewModel& viewModel);
};

// One search: the query as typed, the scope and what the current session holds.
struct SessionSearchRequest {
    QString query;
    ConversationSessionSearchScope scope = ConversationSessionSearchScope::allSessions;
    std::optional<QUuid> currentSessionID;
    qsizetype currentTranscriptCount = 0;
    std::optional<QString> currentTranscriptTailSignature;
    qsizetype currentMarkerCount = 0;
    qsizetype currentArtifactCount = 0;
    qsizetype archivedSessionCount = 0;

    static SessionSearchRequest make(const QString& query, ConversationSessionSearchScope scope, const SessionSearchSnapshot& snapshot);
    friend bool operator==(const SessionSearchRequest&, const SessionSearchRequest&) = default;
};

// The last transcript entry's id (upper case), status, original and translated text, joined by "|".
std::optional<QString> transcriptTailSignature(const std::vector<ConversationTranscriptEntry>& transcript);

// The results area shows exactly one of these, decided in this order.
enum class SessionSearchPhase { idle, failed, searching, noResults, results };
SessionSearchPhase sessionSearchPhase(const QString& query, const std::optional<QString>& errorMessage, bool isSearching,
                                      const ConversationSessionSearchResponse& response);

// The results of one session, in response order, under the first result's session details.
struct SessionSearchResultGroup {
    QUuid id;
    QString sessionTitle;
    QString profileName;
    QDateTime sessionStartedAt;
    std::vector<ConversationSessionSearchResult> results;
};
// One group per session, in the order each session first occurs; every result in exactly one.
std::vector<SessionSearchResultGroup> groupedSessionSearchResults(const ConversationSessionSearchResponse& response);

// The kind tile's symbol and the English label of a match.
QString sessionSearchResultIcon(const ConversationSessionSearchResult& result);
QString sessionSearchResultLabel(const ConversationSessionSearchResult& result);

enum class SessionSearchRowState { opening, locked, ready };
SessionSearchRowState sessionSearchRowState(const QString& resultID, const std::optional<QString>& openingResultID, bool canOpen);

// The query after the field's cap: the first 120 characters as a reader counts them.
QString cappedSessionSearchQuery(const QString& query);

} // namespace ombrelo
