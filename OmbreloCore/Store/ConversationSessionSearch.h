#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

enum class ConversationSessionSearchScope { currentSession, allSessions };
enum class ConversationSessionSearchMatchKind { sessionDetails, transcript, note, savedOutput };

inline constexpr std::array<ConversationSessionSearchScope, 2> kAllConversationSessionSearchScopes{
    ConversationSessionSearchScope::currentSession, ConversationSessionSearchScope::allSessions};
inline constexpr std::array<ConversationSessionSearchMatchKind, 4> kAllConversationSessionSearchMatchKinds{
    ConversationSessionSearchMatchKind::sessionDetails, ConversationSessionSearchMatchKind::transcript,
    ConversationSessionSearchMatchKind::note, ConversationSessionSearchMatchKind::savedOutput};

QString toWire(ConversationSessionSearchScope scope);
std::optional<ConversationSessionSearchScope> conversationSessionSearchScopeFromWire(const QString& raw);
QString toWire(ConversationSessionSearchMatchKind kind);
std::optional<ConversationSessionSearchMatchKind> conversationSessionSearchMatchKindFromWire(const QString& raw);

// One matching text of a saved session, with what is needed to open the session at that place.
struct ConversationSessionSearchResult {
    QUuid sourceID;
    QUuid sessionID;
    QUuid profileID;
    QString sessionTitle;
    QString profileName;
    QDateTime sessionStartedAt;
    ConversationSessionSearchMatchKind matchKind = ConversationSessionSearchMatchKind::sessionDetails;
    QString primaryText;
    std::optional<QString> secondaryText;
    std::optional<QUuid> transcriptEntryID;
    std::optional<QUuid> markerID;
    std::optional<QUuid> artifactID;
    std::optional<ConversationParticipant> speaker;
    std::optional<QDateTime> occurredAt;
    qint64 relevanceScore = 0;

    // The match kind's raw value, ":", the source id in lower case.
    QString id() const;

    friend bool operator==(const ConversationSessionSearchResult&, const ConversationSessionSearchResult&) = default;
};

struct ConversationSessionSearchResponse {
    ConversationSessionSearchResponse() = default;
    ConversationSessionSearchResponse(std::vector<ConversationSessionSearchResult> results, qint64 matchedSessionCount, bool isTruncated)
        : results(std::move(results)), matchedSessionCount(std::max<qint64>(0, matchedSessionCount)), isTruncated(isTruncated) {}

    static ConversationSessionSearchResponse empty() { return {}; }

    std::vector<ConversationSessionSearchResult> results;
    qint64 matchedSessionCount = 0;
    bool isTruncated = false;

    friend bool operator==(const ConversationSessionSearchResponse&, const ConversationSessionSearchResponse&) = default;
};

// Scores one session held in memory against a query. Pure computation; stops scanning early (and
// answers what it has) once the token is cancelled.
namespace ConversationSessionSearchEngine {

constexpr int defaultResultLimit = 120;
constexpr int defaultPerSessionResultLimit = 8;
constexpr qsizetype maximumQueryCharacterCount = 120;
constexpr qsizetype snippetSourceCharacterCount = 2000;
constexpr qsizetype snippetWindowCharacterCount = 220;

ConversationSessionSearchResponse search(const ConversationWorkSessionSnapshot& snapshot, const QString& query, int limit,
                                         const CancellationToken& cancellation = CancellationToken::none());

// The steps below are public for the store's merge and for tests.
struct PreparedQuery {
    QString phrase;
    QStringList tokens;
    bool isEmpty() const { return phrase.isEmpty(); }
};
QString normalized(const QString& text);
PreparedQuery prepare(const QString& query);
// Score of a text, or none when some token is missing from it.
std::optional<qint64> relevance(const QString& text, const PreparedQuery& query, qint64 baseScore);
QString boundedDisplayText(const QString& text, qsizetype limit);
QString snippet(const QString& text, const PreparedQuery& query);
// The same for a text already cut to boundedDisplayText(text, snippetSourceCharacterCount).
QString snippetOfBounded(const QString& bounded, const PreparedQuery& query);
std::optional<QString> alternateSnippet(const QString& text, const QString& excluding);
// Highest score first, then the later time, the later session start, the smaller id. Stable.
void rank(std::vector<ConversationSessionSearchResult>& results);

} // namespace ConversationSessionSearchEngine

} // namespace ombrelo
