#pragma once

#include "OmbreloApp/Ui/Workspace/TranscriptBubbleLayout.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"
#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"

#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>
#include <optional>

namespace ombrelo {

class InterfaceLanguageManager;
class TranscriptListModel;

// The open editor of one bubble and what is typed in it. Kept by the list per entry id, so it
// lasts while the entry is listed, also when its row scrolls out of view.
struct BubbleEditState {
    BubbleEditor editor = BubbleEditor::none;
    QString text;
};

// What every bubble of the list reads besides its entry.
struct TranscriptRowFlags {
    QSet<QUuid> manualReplySuggestionEntryIDs;
    bool canRequestManualReplySuggestion = false;
    std::optional<QUuid> searchFocusedEntryID;
    bool canMarkEntries = false;
    bool canCorrectEntries = false;
    QHash<QUuid, BubbleEditState> editors;
};

// The colours of a bubble: the user's own filled with the accent, the partner's with a light wash
// of the text colour; the search ring reads against the fill and the list around it.
struct BubbleColours {
    QColor fill;
    QColor text;
    QColor secondaryText;
    QColor ring;

    static BubbleColours of(const QPalette& palette, bool isLocal);
};

// Lays out and paints the bubbles of the transcript list. Heights come from the model's cache
// (per entry, width and revision). A row the list only places (out of view) gets an estimate, the
// mean height of the rows laid out so far, so placing ten thousand rows costs no text layout; a row
// that is painted or gets its controls is laid out once (`ensureLaidOut`), and the list places the
// rows again when that changed a height. The row's buttons and editors are widgets the list places
// over the painted bubble.
class TranscriptDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    TranscriptDelegate(TranscriptListModel& model, const TranscriptRowFlags& flags, const InterfaceLanguageManager& language,
                       QObject* parent = nullptr);

    // The height of the suggestion cards' row for a row width.
    void setSuggestionHeight(std::function<int(int rowWidth)> height) { m_suggestionHeight = std::move(height); }
    void setFont(const QFont& font);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    BubbleInput inputFor(const ConversationTranscriptEntry& entry) const;
    BubbleView viewFor(const ConversationTranscriptEntry& entry) const;
    BubbleGeometry geometryFor(const ConversationTranscriptEntry& entry, int rowWidth) const;
    // The layout of a listed row at the row width, from the model's cache (laid out on a miss).
    BubbleGeometry rowGeometry(int row) const;
    // Lays the row out if only its estimate is known; answers whether its height changed by that.
    bool ensureLaidOut(int row) const;
    const BubbleFonts& fonts() const noexcept { return m_fonts; }
    // Layouts made since construction (a measure of the cache's work).
    std::uint64_t layoutCount() const noexcept { return m_layoutCount; }

    // The width of every row: the list's viewport.
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const noexcept { return m_rowWidth; }

private:
    const TranscriptListModel::CachedHeight* cachedRow(int row, bool exact = true) const;
    int estimatedHeight() const;

    TranscriptListModel& m_model;
    const TranscriptRowFlags& m_flags;
    const InterfaceLanguageManager& m_language;
    BubbleFonts m_fonts;
    std::function<int(int)> m_suggestionHeight;
    mutable std::uint64_t m_layoutCount = 0;
    int m_rowWidth = 600;
    // Heights of the rows laid out at the current width and revision, for the estimate.
    mutable int m_measuredWidth = -1;
    mutable std::uint64_t m_measuredRevision = 0;
    mutable std::int64_t m_measuredSum = 0;
    mutable std::int64_t m_measuredCount = 0;
};

} // namespace ombrelo
