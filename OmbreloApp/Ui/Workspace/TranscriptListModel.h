#pragma once

#include "OmbreloApp/Ui/Workspace/TranscriptBubbleLayout.h"
#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

// How one publication of the transcript differs from the last one shown.
struct TranscriptDiff {
    enum class Kind { none, inserted, removed, changed, reset };
    Kind kind = Kind::none;
    int first = 0; // entry indexes: of the inserted, removed or first changed entry
    int last = -1; // last changed entry

    friend bool operator==(const TranscriptDiff&, const TranscriptDiff&) = default;
};

// Compares what the list shows of two transcripts: one entry inserted or removed, a run of
// changed entries with the same ids, nothing, or else a reset. Texts shared between the two are
// compared by their storage first, so an unchanged entry costs a few pointer comparisons.
TranscriptDiff diffTranscript(const std::vector<ConversationTranscriptEntry>& before, const std::vector<ConversationTranscriptEntry>& after);

// The rows of the transcript list: one per entry, in the given order, and one row for the reply
// suggestion cards, right under the entry they answer or at the end. A publication of the
// transcript becomes one inserted, removed or changed row, or a reset.
class TranscriptListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryIndexRole = Qt::UserRole + 1, IsSuggestionRole };

    explicit TranscriptListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes a new publication; answers what changed.
    TranscriptDiff setEntries(const std::vector<ConversationTranscriptEntry>& entries);
    const std::vector<ConversationTranscriptEntry>& entries() const noexcept { return m_entries; }

    // Whether the suggestion cards show, and under which entry (none: at the end). An anchor that
    // names no listed entry puts them at the end.
    void setSuggestionRow(bool present, const std::optional<QUuid>& anchor);
    int suggestionRow() const noexcept { return m_suggestionRow; }
    // Marks the suggestion row for a new layout (its cards changed).
    void suggestionChanged();

    // The marker kinds per entry, rebuilt when the markers change; rows whose kinds change are
    // announced.
    void setMarkers(const std::vector<ConversationSessionMarker>& markers);
    MarkerKindSet markerKinds(const QUuid& entryID) const { return m_markerKinds.value(entryID, 0); }

    // The entry of a row; null for the suggestion row or a row out of range.
    const ConversationTranscriptEntry* entryAt(int row) const;
    int entryIndexOfRow(int row) const;
    int rowOfEntryIndex(int entryIndex) const;
    // The row of an entry id; -1 when it is not listed.
    int rowOfEntry(const QUuid& entryID) const;

    // Heights of rows, kept per entry for a width and a content revision; for an entry's row also
    // its bubble's layout, which painting and placing the row's controls read again.
    struct CachedHeight {
        int width = -1;
        std::uint64_t revision = 0;
        int height = 0;
        BubbleGeometry geometry;
        bool exact = true; // false: an estimate for a row not laid out yet (out of view)
    };
    CachedHeight* heightCache(int row);
    std::uint64_t layoutRevision() const noexcept { return m_layoutRevision; }
    // Everything is laid out anew (a flag all bubbles read, the fonts).
    void invalidateLayout();
    // One entry is laid out anew and repainted (its editing state changed).
    void invalidateEntry(const QUuid& entryID);
    // Repaints every entry row without a new layout (the search ring).
    void repaintEntry(const QUuid& entryID);

    // What a screen reader reads for an entry row.
    void setAccessibleText(std::function<QString(const ConversationTranscriptEntry&)> text) { m_accessibleText = std::move(text); }

private:
    void rebuildIndexIfNeeded() const;
    int anchorEntryIndex() const; // the entry the suggestion row stands under; entries.size() for the end
    void placeSuggestionRow();
    bool isSuggestionAnchored() const;

    std::vector<ConversationTranscriptEntry> m_entries;
    std::vector<CachedHeight> m_heights;
    CachedHeight m_suggestionHeight;
    mutable QHash<QUuid, int> m_indexOfEntry;
    mutable bool m_indexDirty = true;
    QHash<QUuid, MarkerKindSet> m_markerKinds;
    bool m_suggestionPresent = false;
    std::optional<QUuid> m_suggestionAnchor;
    int m_suggestionRow = -1;
    std::uint64_t m_layoutRevision = 1;
    std::function<QString(const ConversationTranscriptEntry&)> m_accessibleText;
};

} // namespace ombrelo
