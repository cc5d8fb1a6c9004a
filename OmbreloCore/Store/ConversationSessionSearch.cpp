/*
 * Searches one session snapshot for a query and answers ranked results with short excerpts.
 * prepare() folds the query into a phrase and its distinct words, and relevance() folds each text
 * the same way, so both sides compare alike. search() collects at most one result each for the
 * session details, a transcript entry, a marker and a finished artifact, then ranks them all
 * before cutting to the limit. Scores add a base for the field to bonuses for the match, so a
 * strong match in a lesser field can beat a weak one in a better field.
 */
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace ombrelo {

QString toWire(ConversationSessionSearchScope scope) {
    switch (scope) {
    case ConversationSessionSearchScope::currentSession: return QStringLiteral("current_session");
    case ConversationSessionSearchScope::allSessions: return QStringLiteral("all_sessions");
    }
    return {};
}

std::optional<ConversationSessionSearchScope> conversationSessionSearchScopeFromWire(const QString& raw) {
    return enumFromWire(kAllConversationSessionSearchScopes, raw);
}

QString toWire(ConversationSessionSearchMatchKind kind) {
    switch (kind) {
    case ConversationSessionSearchMatchKind::sessionDetails: return QStringLiteral("session_details");
    case ConversationSessionSearchMatchKind::transcript: return QStringLiteral("transcript");
    case ConversationSessionSearchMatchKind::note: return QStringLiteral("note");
    case ConversationSessionSearchMatchKind::savedOutput: return QStringLiteral("saved_output");
    }
    return {};
}

std::optional<ConversationSessionSearchMatchKind> conversationSessionSearchMatchKindFromWire(const QString& raw) {
    return enumFromWire(kAllConversationSessionSearchMatchKinds, raw);
}

// The kind is part of the id, so results of different kinds never share one even if their source
// ids are equal. rank() also uses it as the last tie-breaker.
QString ConversationSessionSearchResult::id() const { return toWire(matchKind) + u':' + Json::uuidPathString(sourceID); }

namespace ConversationSessionSearchEngine {

namespace {

const QString kEllipsis = QStringLiteral("...");

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Case, diacritics and width folded, then lower-cased. Plain ASCII folds to its lower case.
QString folded(const QString& text) {
    if (isAscii(text)) return text.toLower();
    return Text::searchFold(text).toLower();
}

QString collapsed(const QString& text) { return Text::words(text).join(u' '); }

std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

struct Candidate {
    QString text;
    qint64 baseScore;
};

struct Match {
    std::size_t index;
    qint64 score;
};

// Picks the highest-scoring candidate. Only a strictly higher score replaces the current best, so
// on a tie the earlier candidate stays and the order of the list matters.
std::optional<Match> bestMatch(const std::vector<Candidate>& candidates, const PreparedQuery& query) {
    std::optional<Match> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto score = relevance(candidates[i].text, query, candidates[i].baseScore);
        if (score && (!best || *score > best->score)) best = Match{i, *score};
    }
    return best;
}

} // namespace

QString normalized(const QString& text) { return collapsed(folded(text)); }

PreparedQuery prepare(const QString& query) {
    PreparedQuery prepared;
    // The length cap applies to the characters as typed, before folding can change their number.
    prepared.phrase = normalized(Text::graphemePrefix(Text::trimmed(query), maximumQueryCharacterCount));
    if (prepared.phrase.isEmpty()) return prepared;
    // Repeated words are kept once, or each repeat would raise the score. The order stays as
    // typed, since snippetOfBounded() looks for the first word.
    for (const QString& token : prepared.phrase.split(u' '))
        if (!prepared.tokens.contains(token)) prepared.tokens.append(token);
    return prepared;
}

std::optional<qint64> relevance(const QString& text, const PreparedQuery& query, qint64 baseScore) {
    const QString n = normalized(text);
    if (n.isEmpty()) return std::nullopt;
    // Every query word must occur, in any order and also inside longer words: "art" matches
    // "start". One missing word rules the text out.
    for (const QString& token : query.tokens)
        if (!n.contains(token)) return std::nullopt;
    // Each word adds 3 points, up to 18, so words beyond the sixth add nothing.
    qint64 score = baseScore + std::min<qint64>(3 * query.tokens.size(), 18);
    // Tested from strongest to weakest because an equal text also starts with and contains the
    // phrase. Words found only apart get no bonus: "budget review" in "review of the budget"
    // scores just the base plus 6.
    if (n == query.phrase) score += 80;
    else if (n.startsWith(query.phrase)) score += 45;
    else if (n.contains(query.phrase)) score += 30;
    return score;
}

// The limit counts user-visible characters and leaves out the dots, so a shortened text is three
// characters longer than the limit.
QString boundedDisplayText(const QString& text, qsizetype limit) {
    const QString c = collapsed(text);
    if (Text::graphemeCount(c) <= limit) return c;
    return Text::graphemePrefix(c, limit) + kEllipsis;
}

QString snippet(const QString& text, const PreparedQuery& query) {
    return snippetOfBounded(boundedDisplayText(text, snippetSourceCharacterCount), query);
}

// Cuts a window around the first occurrence of the first query word. The text must already be
// collapsed and bounded; one that fits the window comes back unchanged.
QString snippetOfBounded(const QString& bounded, const PreparedQuery& query) {
    const std::vector<QString> characters = graphemes(bounded);
    const qsizetype length = static_cast<qsizetype>(characters.size());
    if (length <= snippetWindowCharacterCount) return bounded;
    // Folded form of each character, so a match in the folded text maps back to a character position.
    QString foldedText;
    std::vector<qsizetype> characterAt;
    for (qsizetype i = 0; i < length; ++i) {
        const QString f = folded(characters[static_cast<std::size_t>(i)]);
        foldedText += f;
        // Adds one entry for each UTF-16 unit of the folded character, keeping characterAt as long
        // as foldedText. A character that folds to two units is entered twice, one that folds to
        // nothing not at all, and later positions still map correctly.
        characterAt.insert(characterAt.end(), static_cast<std::size_t>(f.size()), i);
    }
    const QString needle = query.tokens.isEmpty() ? query.phrase : query.tokens.first();
    const qsizetype found = needle.isEmpty() ? -1 : foldedText.indexOf(needle);
    // The word may be missing here although the full text matched, for instance when it lies
    // beyond the bounded part; the window then starts at the beginning.
    const qsizetype offset = found < 0 ? 0 : characterAt[static_cast<std::size_t>(found)];
    // Leaves up to 70 characters of context before the match: a match at 200 starts the window at
    // 130, one at 50 starts it at 0 with no leading dots.
    const qsizetype start = std::max<qsizetype>(offset - 70, 0);
    const qsizetype end = std::min(start + snippetWindowCharacterCount, length);
    QString out = start > 0 ? kEllipsis : QString();
    for (qsizetype i = start; i < end; ++i) out += characters[static_cast<std::size_t>(i)];
    if (end < length) out += kEllipsis;
    return out;
}

std::optional<QString> alternateSnippet(const QString& text, const QString& excluding) {
    const QString bounded = boundedDisplayText(text, snippetWindowCharacterCount);
    // Compared in normalized form, so a second text that differs only in case or spacing is not
    // shown again.
    if (bounded.isEmpty() || normalized(bounded) == normalized(excluding)) return std::nullopt;
    return bounded;
}

// Sorts the results in place, best first. The time and id are worked out once per result, as the
// comparison would otherwise build id strings again and again.
void rank(std::vector<ConversationSessionSearchResult>& results) {
    struct Keyed {
        ConversationSessionSearchResult result;
        QDateTime time;
        QString id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(results.size());
    for (auto& r : results) {
        QDateTime time = r.occurredAt.value_or(r.sessionStartedAt);
        QString id = r.id();
        // Moves the result away, so the time and id have to be taken from it before this.
        keyed.push_back({std::move(r), std::move(time), std::move(id)});
    }
    // Equal scores put the newer item first, then the later session. The id settles what is left,
    // so the order does not depend on the order in which results were found.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.result.relevanceScore != b.result.relevanceScore) return a.result.relevanceScore > b.result.relevanceScore;
        if (a.time != b.time) return a.time > b.time;
        if (a.result.sessionStartedAt != b.result.sessionStartedAt) return a.result.sessionStartedAt > b.result.sessionStartedAt;
        return a.id < b.id;
    });
    results.clear();
    for (auto& k : keyed) results.push_back(std::move(k.result));
}

ConversationSessionSearchResponse search(const ConversationWorkSessionSnapshot& snapshot, const QString& query, int limit,
                                         const CancellationToken& cancellation) {
    const PreparedQuery prepared = prepare(query);
    if (prepared.isEmpty()) return ConversationSessionSearchResponse::empty();
    // A limit of zero or less still allows one result.
    const int effectiveLimit = std::max(limit, 1);
    const ConversationSessionRecord& record = snapshot.record;
    // Fills the fields that all kinds share; each caller adds its own time and references.
    const auto result = [&](ConversationSessionSearchMatchKind kind, const QUuid& source, qint64 score, QString primary) {
        ConversationSessionSearchResult r;
        r.sourceID = source;
        r.sessionID = record.id;
        r.profileID = record.profileID;
        r.sessionTitle = record.displayTitle();
        r.profileName = record.profileNameSnapshot;
        r.sessionStartedAt = record.startedAt;
        r.matchKind = kind;
        r.primaryText = std::move(primary);
        r.relevanceScore = score;
        return r;
    };
    std::vector<ConversationSessionSearchResult> results;

    // An exact match can outweigh a higher base: for one word, the profile name matched exactly
    // gives 125 + 3 + 80 = 208, while a title merely containing it gives 150 + 3 + 30 = 183.
    // Absent optional texts become empty and are refused by relevance().
    const std::vector<Candidate> details{{record.title, 150},
                                         {record.profileNameSnapshot, 125},
                                         {record.participantLabel, 115},
                                         {record.objective, 105},
                                         {record.continuitySourceTitle.value_or(QString()), 90},
                                         {record.continuityContextPreview.value_or(QString()), 85}};
    if (const auto best = bestMatch(details, prepared)) {
        auto r = result(ConversationSessionSearchMatchKind::sessionDetails, record.id, best->score, snippet(details[best->index].text, prepared));
        r.occurredAt = record.startedAt;
        results.push_back(std::move(r));
    }

    bool cancelled = false;
    for (const auto& entry : snapshot.transcript) {
        // The flag remembers the cancellation, so the later loops stop at once too. What was found
        // up to then is still ranked and returned.
        if ((cancelled = cancellation.isCancelled())) break;
        const auto original = relevance(entry.originalText(), prepared, 110);
        const auto translated = relevance(entry.translatedText(), prepared, 105);
        if (!original && !translated) continue;
        // The original wins ties and has the higher base, yet a better match turns this round: a
        // translation starting with a one-word query gets 105 + 3 + 45 = 153, against 110 + 3 + 30
        // = 143 for an original that only contains it.
        const bool translationWins = translated && (!original || *translated > *original);
        const QString& better = translationWins ? entry.translatedText() : entry.originalText();
        const QString& other = translationWins ? entry.originalText() : entry.translatedText();
        auto r = result(ConversationSessionSearchMatchKind::transcript, entry.id(), translationWins ? *translated : *original, snippet(better, prepared));
        r.secondaryText = alternateSnippet(other, better);
        r.transcriptEntryID = entry.id();
        r.speaker = entry.speaker();
        r.occurredAt = entry.startedAt();
        results.push_back(std::move(r));
    }
    for (const auto& marker : snapshot.markers) {
        if (cancelled || (cancelled = cancellation.isCancelled())) break;
        const auto score = relevance(marker.note, prepared, 100);
        if (!score) continue;
        auto r = result(ConversationSessionSearchMatchKind::note, marker.id, *score, snippet(marker.note, prepared));
        r.transcriptEntryID = marker.transcriptEntryID;
        r.markerID = marker.id;
        r.occurredAt = marker.createdAt;
        results.push_back(std::move(r));
    }
    for (const auto& artifact : snapshot.artifacts) {
        // Artifacts whose generation has not completed are left out, even if their title matches.
        if (artifact.generationStatus != ConversationSessionArtifactStatus::completed) continue;
        if (cancelled || (cancelled = cancellation.isCancelled())) break;
        const std::vector<Candidate> texts{{artifact.title, 105}, {artifact.contentMarkdown, 90}};
        const auto best = bestMatch(texts, prepared);
        if (!best) continue;
        auto r = result(ConversationSessionSearchMatchKind::savedOutput, artifact.id, best->score, snippet(texts[best->index].text, prepared));
        // Index 0 is the title, already shown as the primary text in that case. When the content
        // matched instead, the title is added to tell which artifact it is.
        if (best->index != 0) r.secondaryText = boundedDisplayText(artifact.title, snippetWindowCharacterCount);
        r.artifactID = artifact.id;
        r.occurredAt = artifact.createdAt;
        results.push_back(std::move(r));
    }

    rank(results);
    // Counts matching sessions, not results: one snapshot is searched, so it is 0 or 1 however
    // many entries matched.
    const qint64 matched = results.empty() ? 0 : 1;
    // Taken before the resize, which would hide that results were dropped.
    const bool truncated = static_cast<qsizetype>(results.size()) > effectiveLimit;
    if (truncated) results.resize(static_cast<std::size_t>(effectiveLimit));
    return ConversationSessionSearchResponse(std::move(results), matched, truncated);
}

} // namespace ConversationSessionSearchEngine

} // namespace ombrelo
