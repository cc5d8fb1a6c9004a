// Search over the sessions' search texts, and keeping those texts in step with the documents.
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorageInternal.h"
#include "OmbreloCore/Store/SessionSearchText.h"
#include "OmbreloCore/Store/SessionSearchTextWatch.h"

#include <QSet>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrelo {

using namespace sessionstore;

namespace {

namespace SearchEngine = ConversationSessionSearchEngine;
using SearchPart = SessionSearchText::Part;
using SearchKind = ConversationSessionSearchMatchKind;

QString lowerSearchID(const QUuid& id) { return Json::uuidPathString(id); }

constexpr qsizetype kSearchTextFirstRead = 64 * 1024;

// A folder name that is exactly a session's or a profile's id as the store writes it.
std::optional<QUuid> folderID(const QString& name) {
    if (name.startsWith(u'.')) return std::nullopt;
    const auto id = Json::parseUuid(name);
    if (!id || lowerSearchID(*id) != name) return std::nullopt;
    return id;
}

// The order of the kinds' wire texts, which lead a result's id.
int kindRank(SearchKind kind) {
    switch (kind) {
    case SearchKind::note: return 0;
    case SearchKind::savedOutput: return 1;
    case SearchKind::sessionDetails: return 2;
    case SearchKind::transcript: return 3;
    }
    return 4;
}

SearchKind kindOfPart(SearchPart part) {
    switch (part) {
    case SearchPart::record: return SearchKind::sessionDetails;
    case SearchPart::transcript: return SearchKind::transcript;
    case SearchPart::markers: return SearchKind::note;
    case SearchPart::artifacts: return SearchKind::savedOutput;
    }
    return SearchKind::sessionDetails;
}

// The engine's base score of each text of an item, in order (decoding holds every item to its
// part's count of texts).
qint64 baseScore(SearchPart part, std::size_t text) {
    static constexpr std::array<qint64, SessionSearchText::textsPerItem[0]> record{150, 125, 115, 105, 90, 85};
    static constexpr std::array<qint64, SessionSearchText::textsPerItem[1]> transcript{110, 105};
    static_assert(SessionSearchText::textsPerItem[2] == 1);
    static constexpr std::array<qint64, SessionSearchText::textsPerItem[3]> artifacts{105, 90};
    switch (part) {
    case SearchPart::record: return record[text];
    case SearchPart::transcript: return transcript[text];
    case SearchPart::markers: return 100;
    case SearchPart::artifacts: return artifacts[text];
    }
    return 0;
}

// The prepared query as UTF-8, matched against normalised texts byte by byte.
struct ByteQuery {
    QByteArray phrase;
    std::vector<QByteArray> tokens;
    std::vector<std::size_t> scanOrder; // longest token first: the likeliest to rule a text out
    qint64 tokenBonus = 0;
};

// Where the needle first occurs in the text. The needle's first and last bytes are compared with 16
// places at once and only where both agree is it compared whole: several times faster than memmem on
// the short needles of a query, whose set-up memmem pays again after every occurrence.
const char* findSearchBytes(const char* text, std::size_t length, const char* needle, std::size_t size) {
    if (size == 0) return text;
    if (size > length) return nullptr;
    if (size == 1) return static_cast<const char*>(std::memchr(text, needle[0], length));
    const std::size_t last = length - size; // the last place the needle can start
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i final = _mm_set1_epi8(needle[size - 1]);
    for (; i + 16 <= last + 1; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + size - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(text + i + bit + 1, needle + 1, size - 2) == 0) return text + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= last; ++i)
        if (text[i] == needle[0] && std::memcmp(text + i, needle, size) == 0) return text + i;
    return nullptr;
}

bool containsBytes(const char* text, std::size_t length, const QByteArray& needle) {
    return findSearchBytes(text, length, needle.constData(), static_cast<std::size_t>(needle.size())) != nullptr;
}

// The engine's relevance of a normalised text (whose tokens may be known present already).
std::optional<qint64> byteRelevance(const char* text, std::size_t length, const ByteQuery& q, qint64 base, bool tokensFound) {
    if (length == 0) return std::nullopt;
    if (!tokensFound)
        for (const QByteArray& token : q.tokens)
            if (!containsBytes(text, length, token)) return std::nullopt;
    qint64 score = base + q.tokenBonus;
    const auto phraseLength = static_cast<std::size_t>(q.phrase.size());
    if (length == phraseLength && std::memcmp(text, q.phrase.constData(), length) == 0) score += 80;
    else if (length > phraseLength && std::memcmp(text, q.phrase.constData(), phraseLength) == 0) score += 45;
    else if (containsBytes(text, length, q.phrase)) score += 30;
    return score;
}

struct DisplayText {
    QByteArray text;
    bool truncated = false;
};

// One result before it is dressed: its order and where its texts are.
struct SearchCandidate {
    qint64 score = 0;
    qint64 time = 0;
    qint64 sessionStart = 0;
    int kindOrder = 0;
    std::array<quint8, 16> sourceKey{};
    std::array<quint8, 16> sessionKey{};
    quint32 position = 0;

    SearchKind kind = SearchKind::sessionDetails;
    QUuid sourceID;
    QUuid sessionID;
    QUuid profileID;
    SearchPart part = SearchPart::record;
    std::size_t item = 0;
    std::size_t bestText = 0; // within the item
    // Made by the engine from the documents; held apart, so that ranking moves small candidates.
    std::shared_ptr<const ConversationSessionSearchResult> ready;
};

// The id's bytes in text order (as toRfc4122 gives them), without making a byte array for each.
std::array<quint8, 16> keyOf(const QUuid& id) {
    std::array<quint8, 16> key{};
    for (int i = 0; i < 4; ++i) key[i] = static_cast<quint8>(id.data1 >> (24 - 8 * i));
    key[4] = static_cast<quint8>(id.data2 >> 8);
    key[5] = static_cast<quint8>(id.data2);
    key[6] = static_cast<quint8>(id.data3 >> 8);
    key[7] = static_cast<quint8>(id.data3);
    std::memcpy(key.data() + 8, id.data4, 8);
    return key;
}

// Highest score first, then the later time, the later session start, the smaller id; then the
// library's order (later start, smaller session id) and the order within the session.
bool candidatePrecedes(const SearchCandidate& a, const SearchCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.time != b.time) return a.time > b.time;
    if (a.sessionStart != b.sessionStart) return a.sessionStart > b.sessionStart;
    if (a.kindOrder != b.kindOrder) return a.kindOrder < b.kindOrder;
    if (a.sourceKey != b.sourceKey) return a.sourceKey < b.sourceKey;
    if (a.sessionKey != b.sessionKey) return a.sessionKey < b.sessionKey;
    return a.position < b.position;
}

void rankCandidates(std::vector<SearchCandidate>& candidates) {
    std::sort(candidates.begin(), candidates.end(), candidatePrecedes);
}

DisplayText displayOf(const SessionSearchText::Section& s, std::size_t text) {
    return {s.displayText(text), s.displayTruncated[text] != 0};
}

bool isAsciiBytes(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// boundedDisplayText(original, limit) from the stored start of the collapsed original.
QString boundedFromDisplay(const DisplayText& display, qsizetype limit) {
    const QString text = QString::fromUtf8(display.text);
    if (!display.truncated) {
        const qsizetype count = isAsciiBytes(text) ? text.size() : Text::graphemeCount(text);
        if (count <= limit) return text;
    }
    return (isAsciiBytes(text) ? text.left(limit) : Text::graphemePrefix(text, limit)) + QStringLiteral("...");
}

// Every text of the session against the query: at most perSession candidates, best first.
struct SessionMatches {
    std::vector<SearchCandidate> kept;
    bool truncated = false;
};

// `hits` is scratch memory, per text: how many of the tokens, in order, it was found to hold.
SessionMatches matchSearchText(const SessionSearchText& text, const ByteQuery& q, int perSession, std::vector<quint32>& hits) {
    std::vector<SearchCandidate> found;
    const auto sessionKey = keyOf(text.sessionID);
    quint32 position = 0;
    for (int p = 0; p < SessionSearchText::partCount; ++p) {
        const auto part = static_cast<SearchPart>(p);
        const SessionSearchText::Section& s = text.section(part);
        // Which texts hold every token: the first token in one pass over the part, from each occurrence
        // on to the next text (a token never spans the line feed between two texts); each further token
        // only in the texts that hold all before it.
        const char* blob = s.normalised.constData();
        const auto blobLength = static_cast<std::size_t>(s.normalised.size());
        const std::size_t textCount = s.textCount();
        hits.assign(textCount, 0);
        bool possible = textCount > 0;
        for (std::size_t k = 0; possible && k < q.scanOrder.size(); ++k) {
            const QByteArray& token = q.tokens[q.scanOrder[k]];
            const auto tokenSize = static_cast<std::size_t>(token.size());
            possible = false;
            if (k == 0) {
                std::size_t from = 0, holder = 0;
                while (from < blobLength) {
                    const char* found = findSearchBytes(blob + from, blobLength - from, token.constData(), tokenSize);
                    if (!found) break;
                    const auto at = static_cast<std::size_t>(found - blob);
                    while (holder < textCount && s.normalisedEnds[holder] < at) ++holder;
                    if (holder >= textCount) break;
                    hits[holder] = 1;
                    possible = true;
                    from = s.normalisedEnds[holder] + 1;
                }
                continue;
            }
            for (std::size_t t = 0; t < textCount; ++t) {
                if (hits[t] != k) continue;
                const quint32 start = t == 0 ? 0 : s.normalisedEnds[t - 1] + 1;
                if (findSearchBytes(blob + start, s.normalisedEnds[t] - start, token.constData(), tokenSize)) {
                    hits[t] = static_cast<quint32>(k + 1);
                    possible = true;
                }
            }
        }
        if (!possible) {
            position += static_cast<quint32>(s.items.size());
            continue;
        }
        const auto allTokens = static_cast<quint32>(q.tokens.size());
        for (std::size_t itemIndex = 0; itemIndex < s.items.size(); ++itemIndex) {
            const auto& item = s.items[itemIndex];
            const quint32 itemPosition = position++;
            std::optional<std::pair<std::size_t, qint64>> best;
            for (std::size_t i = 0; i < item.textCount; ++i) {
                const std::size_t index = item.firstText + i;
                if (hits[index] != allTokens) continue;
                const quint32 start = index == 0 ? 0 : s.normalisedEnds[index - 1] + 1;
                const auto score = byteRelevance(blob + start, s.normalisedEnds[index] - start, q, baseScore(part, i), true);
                if (score && (!best || *score > best->second)) best = std::pair{i, *score};
            }
            if (!best) continue;
            SearchCandidate c;
            c.score = best->second;
            c.time = item.occurredAt;
            c.sessionStart = text.startedAt;
            c.kind = kindOfPart(part);
            c.kindOrder = kindRank(c.kind);
            c.sourceID = item.sourceID;
            c.sourceKey = keyOf(item.sourceID);
            c.sessionKey = sessionKey;
            c.position = itemPosition;
            c.sessionID = text.sessionID;
            c.profileID = text.profileID;
            c.part = part;
            c.item = itemIndex;
            c.bestText = best->first;
            found.push_back(std::move(c));
        }
    }
    SessionMatches out;
    out.truncated = static_cast<qsizetype>(found.size()) > perSession;
    if (out.truncated) {
        std::partial_sort(found.begin(), found.begin() + perSession, found.end(), candidatePrecedes);
        found.resize(static_cast<std::size_t>(perSession));
    } else {
        rankCandidates(found);
    }
    out.kept = std::move(found);
    return out;
}

// The result of a candidate, with its session's record and its texts (none when the session changed
// so much since it was matched that the item is gone).
std::optional<ConversationSessionSearchResult> dressed(const SearchCandidate& c, const ConversationSessionRecord& record,
                                                       const SessionSearchText& text, const SearchEngine::PreparedQuery& prepared) {
    const SessionSearchText::Section& s = text.section(c.part);
    if (c.item >= s.items.size() || s.items[c.item].sourceID != c.sourceID || c.bestText >= s.items[c.item].textCount ||
        s.displayEnds.size() != s.textCount())
        return std::nullopt;
    const auto& item = s.items[c.item];
    ConversationSessionSearchResult r;
    r.sourceID = c.sourceID;
    r.sessionID = record.id;
    r.profileID = record.profileID;
    r.sessionTitle = record.displayTitle();
    r.profileName = record.profileNameSnapshot;
    r.sessionStartedAt = record.startedAt;
    r.matchKind = c.kind;
    r.relevanceScore = c.score;
    const DisplayText primary = displayOf(s, item.firstText + c.bestText);
    QString bounded = QString::fromUtf8(primary.text);
    if (primary.truncated) bounded += QStringLiteral("...");
    r.primaryText = SearchEngine::snippetOfBounded(bounded, prepared);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(c.time, Qt::UTC);
    switch (c.kind) {
    case SearchKind::sessionDetails: r.occurredAt = record.startedAt; break;
    case SearchKind::transcript: {
        const QString other = boundedFromDisplay(displayOf(s, item.firstText + (c.bestText == 0 ? 1 : 0)), SearchEngine::snippetWindowCharacterCount);
        if (!other.isEmpty() && SearchEngine::normalized(other) != QString::fromUtf8(s.normalisedText(item.firstText + c.bestText)))
            r.secondaryText = other;
        r.transcriptEntryID = c.sourceID;
        r.speaker = static_cast<ConversationParticipant>(item.speaker);
        r.occurredAt = at;
        break;
    }
    case SearchKind::note:
        r.transcriptEntryID = item.transcriptEntryID;
        r.markerID = c.sourceID;
        r.occurredAt = at;
        break;
    case SearchKind::savedOutput:
        if (c.bestText != 0) r.secondaryText = boundedFromDisplay(displayOf(s, item.firstText), SearchEngine::snippetWindowCharacterCount);
        r.artifactID = c.sourceID;
        r.occurredAt = at;
        break;
    }
    return r;
}

// A result the engine made from the documents, as a candidate of the same order.
SearchCandidate readyCandidate(ConversationSessionSearchResult result, quint32 position) {
    SearchCandidate c;
    c.score = result.relevanceScore;
    c.time = result.occurredAt.value_or(result.sessionStartedAt).toMSecsSinceEpoch();
    c.sessionStart = result.sessionStartedAt.toMSecsSinceEpoch();
    c.kind = result.matchKind;
    c.kindOrder = kindRank(result.matchKind);
    c.sourceID = result.sourceID;
    c.sourceKey = keyOf(result.sourceID);
    c.sessionKey = keyOf(result.sessionID);
    c.position = position;
    c.sessionID = result.sessionID;
    c.profileID = result.profileID;
    c.ready = std::make_shared<const ConversationSessionSearchResult>(std::move(result));
    return c;
}


ByteQuery byteQueryOf(const SearchEngine::PreparedQuery& prepared) {
    ByteQuery bytes;
    bytes.phrase = prepared.phrase.toUtf8();
    for (const QString& token : prepared.tokens) bytes.tokens.push_back(token.toUtf8());
    for (std::size_t k = 0; k < bytes.tokens.size(); ++k) bytes.scanOrder.push_back(k);
    std::stable_sort(bytes.scanOrder.begin(), bytes.scanOrder.end(),
                     [&](std::size_t a, std::size_t b) { return bytes.tokens[a].size() > bytes.tokens[b].size(); });
    bytes.tokenBonus = std::min<qint64>(3 * prepared.tokens.size(), 18);
    return bytes;
}

// The sessions' candidates as the search goes. Only the best `limit` survive the final cut and the
// order is total, so pruning on the way keeps the same answer in bounded memory.
struct GatheredMatches {
    explicit GatheredMatches(std::size_t kept) : limit(kept) {}

    std::size_t limit;
    std::vector<SearchCandidate> merged;
    std::size_t mergedCount = 0;
    QSet<QUuid> matchedSessions;
    QHash<QUuid, std::shared_ptr<const ConversationSessionRecord>> records;
    QHash<QUuid, std::shared_ptr<const SessionSearchText>> madeTexts; // parts made from documents, whole
    bool truncated = false;

    void add(const QUuid& sessionID, SessionMatches matches) {
        matchedSessions.insert(sessionID);
        truncated = truncated || matches.truncated;
        mergedCount += matches.kept.size();
        std::move(matches.kept.begin(), matches.kept.end(), std::back_inserter(merged));
        if (merged.size() > 4 * limit) {
            std::nth_element(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(limit), merged.end(), candidatePrecedes);
            merged.resize(limit);
        }
    }

    // Ranked, and cut to the limit.
    void cut() {
        rankCandidates(merged);
        if (mergedCount > limit) {
            truncated = true;
            merged.resize(std::min(merged.size(), limit));
        }
    }
};

// The candidates' results in rank order, dressed with each session's record and display texts: only
// the sessions shown are read whole, one session at a time (so each text is gone before the next is
// read into the memory it had), then put back in rank order. `readRecord` and `readText` (profile,
// session) answer null for a session that cannot be read.
template <typename ReadRecord, typename ReadText>
std::vector<ConversationSessionSearchResult> dressCandidates(const std::vector<SearchCandidate>& merged, const SearchEngine::PreparedQuery& prepared,
                                                             ReadRecord readRecord, ReadText readText) {
    std::vector<std::size_t> bySession(merged.size());
    std::iota(bySession.begin(), bySession.end(), std::size_t(0));
    std::stable_sort(bySession.begin(), bySession.end(), [&](std::size_t a, std::size_t b) { return merged[a].sessionKey < merged[b].sessionKey; });
    std::vector<std::optional<ConversationSessionSearchResult>> dressedAt(merged.size());
    for (std::size_t from = 0; from < bySession.size();) {
        const QUuid sessionID = merged[bySession[from]].sessionID;
        const QUuid profileID = merged[bySession[from]].profileID;
        std::size_t to = from;
        while (to < bySession.size() && merged[bySession[to]].sessionID == sessionID) ++to;
        std::shared_ptr<const ConversationSessionRecord> record;
        std::shared_ptr<const SessionSearchText> text;
        bool read = false;
        for (std::size_t k = from; k < to; ++k) {
            const SearchCandidate& c = merged[bySession[k]];
            if (c.ready) {
                dressedAt[bySession[k]] = *c.ready;
                continue;
            }
            if (!read) {
                read = true;
                record = readRecord(profileID, sessionID);
                text = readText(profileID, sessionID);
            }
            // A session deleted or changed past recognition since it was matched is left out.
            if (record && text) dressedAt[bySession[k]] = dressed(c, *record, *text, prepared);
        }
        from = to;
    }
    std::vector<ConversationSessionSearchResult> results;
    results.reserve(merged.size());
    for (auto& r : dressedAt)
        if (r) results.push_back(std::move(*r));
    return results;
}
} // namespace

std::vector<std::pair<QUuid, QUuid>> ConversationWorkSessionStorage::sessionFolders() {
    std::vector<std::pair<QUuid, QUuid>> out;
    QStringList profiles;
    try {
        profiles = m_files->listDirectory(m_rootURL);
    } catch (const FileError&) {
        return out;
    }
    profiles.sort();
    for (const QString& profileName : profiles) {
        const auto profileID = folderID(profileName);
        if (!profileID) continue;
        QStringList sessions;
        try {
            sessions = m_files->listDirectory(m_rootURL + u'/' + profileName);
        } catch (const FileError&) {
            continue;
        }
        sessions.sort();
        for (const QString& sessionName : sessions)
            if (const auto sessionID = folderID(sessionName)) out.emplace_back(*profileID, *sessionID);
    }
    return out;
}

QString ConversationWorkSessionStorage::searchTextPath(const QUuid& profileID, const QUuid& sessionID) const {
    return sessionFolder(profileID, sessionID) + u'/' + SessionSearchText::fileName;
}

ConversationWorkSessionStorage::SearchTextState ConversationWorkSessionStorage::currentSearchText(const QUuid& profileID, const QUuid& sessionID,
                                                                                                   bool withDisplay, const WrittenDocuments* written) {
    const QString folder = sessionFolder(profileID, sessionID);
    const std::array<QString, SessionSearchText::partCount> paths{folder + u'/' + metadataFileName, folder + u'/' + transcriptFileName,
                                                                  folder + u'/' + markersFileName, folder + u'/' + artifactsFileName};
    std::array<std::optional<FileIdentity>, SessionSearchText::partCount> current;
    for (std::size_t i = 0; i < paths.size(); ++i) current[i] = m_files->identity(paths[i]);
    if (!current[0]) throw storageError(StorageError::Case::sessionNotFound);

    SearchTextState state;
    const auto readText = [&] {
        const QString path = searchTextPath(profileID, sessionID);
        const QByteArray bytes = withDisplay ? m_files->read(path) : m_files->readLeading(path, SessionSearchText::headByteCount, [](const QByteArray& head) {
            return SessionSearchText::matchingPartSize(head).value_or(0);
        });
        if (auto decoded = SessionSearchText::decode(bytes, withDisplay))
            if (decoded->sessionID == sessionID && decoded->profileID == profileID) state.text = std::move(*decoded);
    };
    try {
        if (!written || !written->newFolder) readText();
    } catch (const std::exception&) {
        // A text that cannot be read is stale like a damaged one: made again from the documents.
    }
    if (!state.text) {
        state.text.emplace();
        state.text->sessionID = sessionID;
        state.text->profileID = profileID;
        state.changed = true;
        for (auto& s : state.text->sections) s.source = FileIdentity{~quint64(0), -1, ~quint64(0)}; // matches no file
    }
    ConversationSessionRecord owner; // what the session's lists must belong to
    owner.id = sessionID;
    owner.profileID = profileID;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SessionSearchText::Section& section = state.text->sections[i];
        if (section.source == current[i]) continue;
        state.changed = true;
        // The identity is taken before the document is read, so it never claims newer content than was read.
        const std::optional<FileIdentity> source = m_files->identity(paths[i]);
        // A written list in the order its loader gives, when it belongs to the session as the loader requires.
        const auto fromWrittenList = [&](const auto* list, auto sortInOrder, auto makeSection) {
            if (!list || !allBelongTo(*list, sessionID)) return false;
            auto ordered = *list;
            sortInOrder(ordered);
            section = makeSection(ordered, source);
            return true;
        };
        // Still the file this store just wrote, or in a folder the change made, a list it left without a
        // file as it was empty: made from what was written. A text UTF-8 cannot carry is read back
        // instead, as the file holds it in another form.
        if (written && (source ? written->identities[i] == source : written->newFolder)) {
            try {
                switch (static_cast<SearchPart>(i)) {
                case SearchPart::record:
                    if (!written->record) break;
                    requireRecordInFolder(*written->record, profileID, sessionID);
                    section = SessionSearchText::recordSection(*written->record, source);
                    state.text->startedAt = written->record->startedAt.toMSecsSinceEpoch();
                    state.record = std::make_shared<const ConversationSessionRecord>(*written->record);
                    continue;
                case SearchPart::markers:
                    if (fromWrittenList(written->markers, sortOldestFirst, SessionSearchText::markersSection)) continue;
                    break;
                case SearchPart::artifacts:
                    if (fromWrittenList(written->artifacts, sortNewestFirst, SessionSearchText::artifactsSection)) continue;
                    break;
                case SearchPart::transcript: break;
                }
            } catch (const std::invalid_argument&) {
            }
        }
        switch (static_cast<SearchPart>(i)) {
        case SearchPart::record: {
            if (!source) throw storageError(StorageError::Case::sessionNotFound);
            ConversationSessionRecord record = loadRecord(paths[i]);
            requireRecordInFolder(record, profileID, sessionID);
            section = SessionSearchText::recordSection(record, source);
            state.text->startedAt = record.startedAt.toMSecsSinceEpoch();
            state.record = std::make_shared<const ConversationSessionRecord>(std::move(record));
            break;
        }
        case SearchPart::transcript:
            section = SessionSearchText::transcriptSection(source ? ConversationTranscriptStorage(paths[i]).load()
                                                                  : std::vector<ConversationTranscriptEntry>(),
                                                           source);
            break;
        case SearchPart::markers: section = SessionSearchText::markersSection(loadMarkers(owner), source); break;
        case SearchPart::artifacts: section = SessionSearchText::artifactsSection(loadArtifacts(owner), source); break;
        }
    }
    return state;
}

ConversationWorkSessionStorage::SearchTextState ConversationWorkSessionStorage::searchTextForSearch(const QUuid& profileID, const QUuid& sessionID,
                                                                                                     bool withDisplay, QByteArray* buffer) {
    const QString folder = sessionFolder(profileID, sessionID);
    if (const auto known = m_searchWatch->current(folder)) {
        try {
            const QString path = folder + u'/' + SessionSearchText::fileName;
            // The part matching reads, in one read once its size is known (the file is the same until its
            // folder changes, and that size was read from it); before that most texts are read whole by
            // the first read. The system's cache holds it between searches: the process keeps no copy.
            const auto lengthOf = [](const QByteArray& head) { return SessionSearchText::matchingPartSize(head).value_or(0); };
            QByteArray reuse = buffer ? std::move(*buffer) : QByteArray();
            QByteArray bytes = withDisplay                ? m_files->read(path)
                               : known->matchingSize > 0 ? m_files->readKnownPrefix(path, known->matchingSize, std::move(reuse))
                                                         : m_files->readLeading(path, kSearchTextFirstRead, lengthOf, std::move(reuse));
            if (buffer && !withDisplay) *buffer = bytes;
            if (auto decoded = SessionSearchText::decode(bytes, withDisplay); decoded && decoded->sessionID == sessionID && decoded->profileID == profileID) {
                if (!withDisplay && known->matchingSize == 0)
                    if (const auto size = SessionSearchText::matchingPartSize(bytes)) m_searchWatch->noteMatchingSize(folder, *size);
                SearchTextState state;
                state.text = std::move(*decoded);
                return state;
            }
        } catch (const std::exception&) {
            // Unreadable (or too large to hold): checked in full below, which makes it again.
        }
    }
    const auto mark = m_searchWatch->watch(folder);
    SearchTextState state = currentSearchText(profileID, sessionID, withDisplay);
    if (mark && !state.changed) m_searchWatch->setCurrent(folder, *mark, SessionSearchText::matchingPartSize(state.text->storage).value_or(0));
    return state;
}

void ConversationWorkSessionStorage::deferSearchText(const ConversationSessionRecord& record, const FileIdentity& recordIdentity) {
    const auto same = std::find_if(m_deferredSearchTexts.begin(), m_deferredSearchTexts.end(),
                                   [&](const DeferredSearchText& d) { return d.record.id == record.id; });
    if (same != m_deferredSearchTexts.end()) *same = DeferredSearchText{record, recordIdentity};
    else m_deferredSearchTexts.push_back(DeferredSearchText{record, recordIdentity});
}

bool ConversationWorkSessionStorage::hasDeferredSearchTexts() const {
    auto guard = lockRoot();
    return !m_deferredSearchTexts.empty();
}

void ConversationWorkSessionStorage::writeDeferredSearchTexts() {
    requireWritable();
    auto guard = lockRoot();
    while (!m_deferredSearchTexts.empty()) {
        const QUuid profileID = m_deferredSearchTexts.front().record.profileID;
        const QUuid sessionID = m_deferredSearchTexts.front().record.id;
        refreshSearchText(profileID, sessionID); // takes it off the list
    }
}

void ConversationWorkSessionStorage::refreshSearchText(const QUuid& profileID, const QUuid& sessionID, const WrittenDocuments* written) noexcept {
    // A record a change left for this text: made from what was written while the file is still that.
    std::optional<DeferredSearchText> deferred;
    const auto same = std::find_if(m_deferredSearchTexts.begin(), m_deferredSearchTexts.end(),
                                   [&](const DeferredSearchText& d) { return d.record.id == sessionID && d.record.profileID == profileID; });
    if (same != m_deferredSearchTexts.end()) {
        deferred = std::move(*same);
        m_deferredSearchTexts.erase(same);
    }
    WrittenDocuments fromDeferred;
    if (deferred && !written) {
        fromDeferred.identities[std::size_t(SearchPart::record)] = deferred->recordIdentity;
        fromDeferred.record = &deferred->record;
        written = &fromDeferred;
    }
    try {
        const SearchTextState state = currentSearchText(profileID, sessionID, true, written);
        if (state.changed) m_files->writeUnsynchronized(searchTextPath(profileID, sessionID), state.text->encode());
    } catch (const std::exception& e) {
        // The search reads the session from its documents until a later change writes it.
        Log::warning(QStringLiteral("work_session_search_text_not_written"),
                     {{QStringLiteral("session"), lowerSearchID(sessionID)}, {QStringLiteral("error"), describeError(e)}});
    }
}

std::vector<std::pair<QUuid, QUuid>> ConversationWorkSessionStorage::staleSearchTexts(
    const std::vector<std::pair<QUuid, QUuid>>& sessions) {
    std::vector<std::pair<QUuid, QUuid>> stale;
    QByteArray leading;
    for (const auto& [profileID, sessionID] : sessions) {
        try {
            const QString folder = sessionFolder(profileID, sessionID);
            const auto mark = m_searchWatch->watch(folder); // before the check, so a change during it counts
            // What a search reads (the head and the matching part), so that after a start the first search
            // finds it in the system's cache as later ones do, instead of waiting for the disk.
            try {
                leading = m_files->readLeading(
                    searchTextPath(profileID, sessionID), SessionSearchText::headByteCount,
                    [](const QByteArray& head) { return SessionSearchText::matchingPartSize(head).value_or(0); }, std::move(leading));
            } catch (const FileError&) {
                leading.clear();
            }
            const std::optional<SessionSearchText::Head> head = SessionSearchText::decodeHead(leading);
            bool fresh = head && head->sessionID == sessionID && head->profileID == profileID;
            const std::array<QString, SessionSearchText::partCount> names{metadataFileName, transcriptFileName, markersFileName, artifactsFileName};
            for (std::size_t i = 0; fresh && i < names.size(); ++i) fresh = head->sources[i] == m_files->identity(folder + u'/' + names[i]);
            if (fresh && mark) {
                // How much a search reads, when the file holds it, so the first search reads no more than later ones.
                const auto size = SessionSearchText::matchingPartSize(leading);
                m_searchWatch->setCurrent(folder, *mark, size && *size <= leading.size() ? *size : 0);
            }
            if (!fresh && m_files->exists(folder + u'/' + metadataFileName)) stale.emplace_back(profileID, sessionID);
        } catch (const std::exception& e) {
            // Left as it is: a search reads this session from its documents when its text is behind.
            Log::warning(QStringLiteral("work_session_search_text_check_failed"),
                         {{QStringLiteral("session"), lowerSearchID(sessionID)}, {QStringLiteral("error"), describeError(e)}});
        }
    }
    return stale;
}

std::vector<std::pair<QUuid, QUuid>> ConversationWorkSessionStorage::staleSearchTexts() { return staleSearchTexts(sessionFolders()); }

void ConversationWorkSessionStorage::refreshSearchTexts(const std::vector<std::pair<QUuid, QUuid>>& sessions) {
    requireWritable();
    auto guard = lockRoot();
    for (const auto& [profileID, sessionID] : sessions) refreshSearchText(profileID, sessionID);
}

ConversationSessionSearchResponse ConversationWorkSessionStorage::searchSessions(const QString& query, int limit, int perSessionLimit,
                                                                                 const CancellationToken& cancellation) {
    const QString trimmed = Text::trimmed(query);
    if (trimmed.isEmpty()) return ConversationSessionSearchResponse::empty();
    const SearchEngine::PreparedQuery prepared = SearchEngine::prepare(trimmed);
    const int perSession = std::max(perSessionLimit, 1);
    const ByteQuery bytes = byteQueryOf(prepared);
    const bool matchBytes = SessionSearchText::carries(prepared.phrase);

    GatheredMatches gathered(static_cast<std::size_t>(std::max(limit, 1)));
    QByteArray readBuffer;
    std::vector<quint32> hits;
    m_searchWatch->catchUp();
    std::size_t visited = 0;
    for (const auto& [profileID, sessionID] : sessionFolders()) {
        cancellation.throwIfCancelled();
        if (++visited % 256 == 0) m_searchWatch->catchUp();
        if (m_sessionLoadObserver) m_sessionLoadObserver(sessionID);
        SessionMatches matches;
        try {
            std::optional<SearchTextState> state;
            if (matchBytes) {
                try {
                    state = searchTextForSearch(profileID, sessionID, false, &readBuffer);
                } catch (const std::invalid_argument&) {
                    // A text UTF-8 cannot carry: this session is searched from its documents below.
                }
            }
            if (state) {
                if (prepared.isEmpty()) continue;
                matches = matchSearchText(*state->text, bytes, perSession, hits);
                if (state->changed && !matches.kept.empty()) {
                    // Made (at least in part) from the documents: kept whole, as reading it again would make it again.
                    gathered.madeTexts.insert(sessionID,
                                              std::make_shared<const SessionSearchText>(currentSearchText(profileID, sessionID, true).text.value()));
                }
                if (state->record && !matches.kept.empty()) gathered.records.insert(sessionID, state->record);
            } else {
                const ConversationWorkSessionSnapshot snapshot = loadSession(sessionID, profileID);
                requireRecordInFolder(snapshot.record, profileID, sessionID);
                auto response = SearchEngine::search(snapshot, trimmed, perSession, cancellation);
                matches.truncated = response.isTruncated;
                quint32 position = 0;
                for (auto& r : response.results) matches.kept.push_back(readyCandidate(std::move(r), position++));
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            continue;
        }
        if (matches.kept.empty()) continue;
        gathered.add(sessionID, std::move(matches));
    }
    cancellation.throwIfCancelled();
    gathered.cut();

    m_searchWatch->catchUp();
    const auto readRecord = [&](const QUuid& profileID, const QUuid& sessionID) {
        std::shared_ptr<const ConversationSessionRecord> record = gathered.records.value(sessionID);
        if (!record) {
            try {
                record = std::make_shared<const ConversationSessionRecord>(loadRecordIn(profileID, sessionID));
            } catch (const std::exception&) {
            }
        }
        return record;
    };
    const auto readText = [&](const QUuid& profileID, const QUuid& sessionID) {
        std::shared_ptr<const SessionSearchText> text = gathered.madeTexts.value(sessionID);
        if (!text) {
            try {
                text = std::make_shared<const SessionSearchText>(searchTextForSearch(profileID, sessionID, true).text.value());
            } catch (const std::exception&) {
            }
        }
        return text;
    };
    std::vector<ConversationSessionSearchResult> results = dressCandidates(gathered.merged, prepared, readRecord, readText);
    cancellation.throwIfCancelled();
    return ConversationSessionSearchResponse(std::move(results), gathered.matchedSessions.size(), gathered.truncated);
}

} // namespace ombrelo
