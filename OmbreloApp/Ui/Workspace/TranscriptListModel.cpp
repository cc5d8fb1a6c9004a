/*
 * Keeps the transcript's entries as list rows, with one optional row for the suggestion cards
 * among them. A new publication is compared with the stored entries, and the difference is applied
 * as the smallest announced change, or as a reset. Entry indexes and rows differ by one below the
 * cards, so each crossing goes through entryIndexOfRow or rowOfEntryIndex. m_heights runs parallel
 * to m_entries and must be changed with it, while the id index is only marked dirty and rebuilt at
 * the next lookup. Each change of rows happens between its begin and end call, with
 * m_suggestionRow already adjusted before the end call.
 */
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"

namespace ombrelo {

namespace {

// The size is compared as well, since two strings may start at the same address and differ in
// length.
bool sameTranscriptText(const QString& a, const QString& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// A missing text and an empty one count as different.
bool sameOptionalTranscriptText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameTranscriptText(*a, *b);
}

// What the list shows of an entry, compared field by field, cheapest first.
bool sameShownEntry(const ConversationTranscriptEntry& a, const ConversationTranscriptEntry& b) {
    // A difference in a field not compared here yields no change, and the model keeps its old
    // entry. A newly shown field must be added to this list.
    return a.id() == b.id() && a.translationStatus() == b.translationStatus() && a.translationRequested() == b.translationRequested() &&
           a.speaker() == b.speaker() && sameTranscriptText(a.originalText(), b.originalText()) &&
           sameTranscriptText(a.translatedText(), b.translatedText()) &&
           sameOptionalTranscriptText(a.speakerLabel(), b.speakerLabel()) &&
           sameOptionalTranscriptText(a.recognitionOriginalText(), b.recognitionOriginalText()) &&
           sameTranscriptText(a.originalLanguage().localeIdentifier(), b.originalLanguage().localeIdentifier()) &&
           sameTranscriptText(a.translatedLanguage().localeIdentifier(), b.translatedLanguage().localeIdentifier()) &&
           a.endedAt() == b.endedAt();
}

} // namespace

// Counts the equal entries at the front and at the back; what lies between decides the kind.
TranscriptDiff diffTranscript(const std::vector<ConversationTranscriptEntry>& before, const std::vector<ConversationTranscriptEntry>& after) {
    using Kind = TranscriptDiff::Kind;
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && sameShownEntry(before[prefix], after[prefix])) ++prefix;
    if (prefix == before.size() && prefix == after.size()) return {};
    // The bound keeps an entry from being counted at both ends. From [A] to [A, A] the prefix is 1
    // and the suffix stays 0, which reads as an insertion at 1.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && sameShownEntry(before[before.size() - 1 - suffix], after[after.size() - 1 - suffix])) ++suffix;

    const int first = static_cast<int>(prefix);
    // From [A, B] to [A, X, B] prefix and suffix are 1 each and cover both old entries, so X was
    // inserted at 1. Two entries added at once end in a reset.
    if (after.size() == before.size() + 1 && prefix + suffix == before.size()) return {Kind::inserted, first, first};
    if (before.size() == after.size() + 1 && prefix + suffix == after.size()) return {Kind::removed, first, first};
    if (before.size() == after.size()) {
        const std::size_t end = before.size() - suffix;
        // The run spans from the first to the last difference, equal entries between them
        // included: with B and D changed in [A, B, C, D] it is 1 to 3. Any differing id in it, as
        // after a swap, means a reset.
        for (std::size_t i = prefix; i < end; ++i)
            if (before[i].id() != after[i].id()) return {Kind::reset, 0, -1};
        return {Kind::changed, first, static_cast<int>(end) - 1};
    }
    return {Kind::reset, 0, -1};
}

TranscriptListModel::TranscriptListModel(QObject* parent) : QAbstractListModel(parent) {}

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so no row has children.
    if (parent.isValid()) return 0;
    return static_cast<int>(m_entries.size()) + (m_suggestionRow >= 0 ? 1 : 0);
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const bool isSuggestion = index.row() == m_suggestionRow;
    switch (role) {
    case IsSuggestionRole: return isSuggestion;
    case EntryIndexRole: return isSuggestion ? -1 : entryIndexOfRow(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (isSuggestion) return {};
        if (const ConversationTranscriptEntry* entry = entryAt(index.row()))
            return m_accessibleText ? m_accessibleText(*entry) : entry->originalText();
        return {};
    default: return {};
    }
}

// The pointer leads into m_entries and holds only until the entries next change.
const ConversationTranscriptEntry* TranscriptListModel::entryAt(int row) const {
    const int index = entryIndexOfRow(row);
    return index >= 0 ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
}

// With three entries and the cards at row 2, rows 0 and 1 are entries 0 and 1, row 2 gives -1, row
// 3 is entry 2 and row 4 gives -1.
int TranscriptListModel::entryIndexOfRow(int row) const {
    if (row < 0 || row == m_suggestionRow) return -1;
    const int index = m_suggestionRow >= 0 && row > m_suggestionRow ? row - 1 : row;
    return index < static_cast<int>(m_entries.size()) ? index : -1;
}

// The way back: with the cards at row 2, entry 1 is row 1 and entry 2 is row 3. The index is not
// checked against the entries.
int TranscriptListModel::rowOfEntryIndex(int entryIndex) const {
    return m_suggestionRow >= 0 && entryIndex >= m_suggestionRow ? entryIndex + 1 : entryIndex;
}

void TranscriptListModel::rebuildIndexIfNeeded() const {
    if (!m_indexDirty) return;
    m_indexOfEntry.clear();
    m_indexOfEntry.reserve(static_cast<qsizetype>(m_entries.size()));
    // Should an id occur twice, the later position wins.
    for (std::size_t i = 0; i < m_entries.size(); ++i) m_indexOfEntry.insert(m_entries[i].id(), static_cast<int>(i));
    m_indexDirty = false;
}

int TranscriptListModel::rowOfEntry(const QUuid& entryID) const {
    rebuildIndexIfNeeded();
    const auto found = m_indexOfEntry.constFind(entryID);
    return found == m_indexOfEntry.constEnd() ? -1 : rowOfEntryIndex(*found);
}

// Tells cards that stand under a listed anchor from cards that fell back to the end.
bool TranscriptListModel::isSuggestionAnchored() const {
    if (!m_suggestionAnchor) return false;
    rebuildIndexIfNeeded();
    return m_indexOfEntry.contains(*m_suggestionAnchor);
}

// The result is the number of entries above the cards, which is also their row: an anchor at index
// 4 gives 5.
int TranscriptListModel::anchorEntryIndex() const {
    if (m_suggestionAnchor) {
        rebuildIndexIfNeeded();
        const auto found = m_indexOfEntry.constFind(*m_suggestionAnchor);
        if (found != m_indexOfEntry.constEnd()) return *found + 1;
    }
    return static_cast<int>(m_entries.size());
}

TranscriptDiff TranscriptListModel::setEntries(const std::vector<ConversationTranscriptEntry>& entries) {
    const TranscriptDiff diff = diffTranscript(m_entries, entries);
    using Kind = TranscriptDiff::Kind;
    switch (diff.kind) {
    case Kind::none: return diff;
    case Kind::inserted: {
        // An entry inserted where the suggestion row stands goes above it unless it is the anchor's place.
        const int at = diff.first;
        const bool anchored = isSuggestionAnchored();
        // Take three entries and the cards at row 3. Anchored to entry 2, they stay there and a
        // new entry 3 goes to row 4; without a listed anchor the entry takes row 3 and the cards
        // move to 4.
        const int row = m_suggestionRow >= 0 && (at > m_suggestionRow || (at == m_suggestionRow && anchored)) ? at + 1 : at;
        beginInsertRows({}, row, row);
        // Must be read before the insertion, which makes the entries grow.
        const bool appends = at == static_cast<int>(m_entries.size());
        m_entries.insert(m_entries.begin() + at, entries[static_cast<std::size_t>(at)]);
        m_heights.insert(m_heights.begin() + at, CachedHeight{});
        // Appending moves no other entry, so the index can be extended; an insertion further up
        // shifts the later positions and calls for a rebuild.
        if (appends && !m_indexDirty) m_indexOfEntry.insert(m_entries.back().id(), at);
        else m_indexDirty = true;
        if (m_suggestionRow >= 0 && row <= m_suggestionRow) ++m_suggestionRow;
        endInsertRows();
        break;
    }
    case Kind::removed: {
        const int at = diff.first;
        if (m_suggestionAnchor && m_entries[static_cast<std::size_t>(at)].id() == *m_suggestionAnchor) {
            // The suggestion loses its place: lay the rows out anew.
            beginResetModel();
            m_entries = entries;
            m_heights.assign(m_entries.size(), CachedHeight{});
            m_indexDirty = true;
            m_suggestionRow = -1;
            placeSuggestionRow();
            endResetModel();
            // The caller is told of a reset, not of the single removal that was found.
            return {Kind::reset, 0, -1};
        }
        const int row = rowOfEntryIndex(at);
        beginRemoveRows({}, row, row);
        m_entries.erase(m_entries.begin() + at);
        m_heights.erase(m_heights.begin() + at);
        m_indexDirty = true;
        // Removing entry 1 above cards at row 3 moves them to row 2.
        if (m_suggestionRow > row) --m_suggestionRow;
        endRemoveRows();
        break;
    }
    case Kind::changed: {
        // The ids are the same as before, so the id index stays valid and only the cached layouts
        // are dropped.
        for (int i = diff.first; i <= diff.last; ++i) {
            m_entries[static_cast<std::size_t>(i)] = entries[static_cast<std::size_t>(i)];
            m_heights[static_cast<std::size_t>(i)] = CachedHeight{};
        }
        // With the cards between the two ends, their row falls inside the announced range.
        emit dataChanged(index(rowOfEntryIndex(diff.first)), index(rowOfEntryIndex(diff.last)));
        break;
    }
    case Kind::reset:
        beginResetModel();
        m_entries = entries;
        m_heights.assign(m_entries.size(), CachedHeight{});
        // Must precede placeSuggestionRow, which looks the anchor up through the index.
        m_indexDirty = true;
        m_suggestionRow = -1;
        placeSuggestionRow();
        endResetModel();
        break;
    }
    return diff;
}

// Announces nothing itself, so it belongs inside a model reset.
void TranscriptListModel::placeSuggestionRow() { m_suggestionRow = m_suggestionPresent ? anchorEntryIndex() : -1; }

void TranscriptListModel::setSuggestionRow(bool present, const std::optional<QUuid>& anchor) {
    m_suggestionPresent = present;
    m_suggestionAnchor = anchor;
    const int wanted = present ? anchorEntryIndex() : -1; // as an entry index: the row once placed
    if (wanted == m_suggestionRow) return;
    // A move is a removal followed by an insertion. For cards going from row 2 to below entry 3,
    // `wanted` is 4: it counts entries only, so it is the right row once the old one is gone.
    if (m_suggestionRow >= 0) {
        beginRemoveRows({}, m_suggestionRow, m_suggestionRow);
        m_suggestionRow = -1;
        endRemoveRows();
    }
    if (wanted >= 0) {
        beginInsertRows({}, wanted, wanted);
        m_suggestionRow = wanted;
        m_suggestionHeight = CachedHeight{};
        endInsertRows();
    }
}

void TranscriptListModel::suggestionChanged() {
    m_suggestionHeight = CachedHeight{};
    if (m_suggestionRow >= 0) emit dataChanged(index(m_suggestionRow), index(m_suggestionRow));
}

void TranscriptListModel::setMarkers(const std::vector<ConversationSessionMarker>& markers) {
    QHash<QUuid, MarkerKindSet> kinds;
    for (const ConversationSessionMarker& marker : markers)
        if (marker.transcriptEntryID) kinds[*marker.transcriptEntryID] |= markerKindBit(marker.kind);
    if (kinds == m_markerKinds) return;
    // Both maps are walked, since an entry that lost its last marker appears only in the old one.
    QSet<QUuid> touched;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        if (m_markerKinds.value(it.key(), 0) != it.value()) touched.insert(it.key());
    for (auto it = m_markerKinds.cbegin(); it != m_markerKinds.cend(); ++it)
        if (!kinds.contains(it.key())) touched.insert(it.key());
    // Replaced before the announcements, so that whoever reads markerKinds in answer to them gets
    // the new kinds. Cached layouts are kept.
    m_markerKinds = std::move(kinds);
    for (const QUuid& id : touched) repaintEntry(id);
}

TranscriptListModel::CachedHeight* TranscriptListModel::heightCache(int row) {
    // Without cards m_suggestionRow is -1, and the second test keeps a row of -1 from matching it.
    if (row == m_suggestionRow && row >= 0) return &m_suggestionHeight;
    const int index = entryIndexOfRow(row);
    return index >= 0 ? &m_heights[static_cast<std::size_t>(index)] : nullptr;
}

void TranscriptListModel::invalidateLayout() {
    // Makes every cached layout stale at once without touching the slots; each is renewed when its
    // row is next asked for.
    ++m_layoutRevision;
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

void TranscriptListModel::invalidateEntry(const QUuid& entryID) {
    const int row = rowOfEntry(entryID);
    if (row < 0) return;
    // A fresh slot has width -1, which matches no real row width, so the next request lays the row
    // out again.
    if (CachedHeight* cached = heightCache(row)) *cached = CachedHeight{};
    emit dataChanged(index(row), index(row));
}

// Announces the row of this one entry and keeps its cached layout, so it suits changes that leave
// the height alone.
void TranscriptListModel::repaintEntry(const QUuid& entryID) {
    const int row = rowOfEntry(entryID);
    if (row >= 0) emit dataChanged(index(row), index(row));
}

} // namespace ombrelo
