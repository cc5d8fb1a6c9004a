#pragma once

#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

class TranslatorViewModel;

// The few view-model values the floating captions panel shows or that decide which of its
// buttons work. Only the transcript's last entries ever reach it.
struct ConversationOverlaySnapshot {
    static constexpr std::size_t kMaximumEntries = 6;

    std::vector<ConversationTranscriptEntry> entries;
    std::optional<ReplySuggestion> replySuggestion;
    bool isReplySuggestionUsed = false;
    bool isReplySuggestionLoading = false;
    std::optional<ReplySuggestionRoute> pendingReplySuggestionRoute;
    QSet<QUuid> manualReplySuggestionEntryIDs;
    ConversationSessionMode conversationSessionMode = ConversationSessionMode::translatedVoice;
    ConversationOverlayPosition position = ConversationOverlayPosition::right;
    bool isRunning = false;
    bool isAutomaticSuggestionsEnabled = false;
    bool isReplySuggestionPlaybackPending = false;
    bool canRequestManualSuggestion = false;
    bool canSpeakSuggestion = false;

    // The last six entries of a transcript (all of them when it holds fewer), in order.
    static std::vector<ConversationTranscriptEntry> lastEntries(const std::vector<ConversationTranscriptEntry>& transcript);
    // Everything, read from the view model as it is now.
    static ConversationOverlaySnapshot read(TranslatorViewModel& viewModel);

    friend bool operator==(const ConversationOverlaySnapshot&, const ConversationOverlaySnapshot&) = default;
};

// The panel's mirror of the view model: the controller writes it, the panel's view draws it and
// never reads the view model itself. `changed` follows every field that took a new value; the view
// draws once per turn of the event loop however many fields changed. Main thread.
class ConversationOverlayState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const ConversationOverlaySnapshot& snapshot() const noexcept { return m_snapshot; }

    // A full first copy from the view model.
    void apply(TranslatorViewModel& viewModel);
    // Takes the fields of `next` that differ from the current ones; true when any did.
    bool update(const ConversationOverlaySnapshot& next);

signals:
    void changed();
    // Only when the captions, the suggestion or its loading flag changed: the list scrolls to its end.
    void contentChanged();

private:
    ConversationOverlaySnapshot m_snapshot;
};

} // namespace ombrelo
