/*
 * Copies the view-model values the captions panel needs into one snapshot and tells listeners when
 * that copy changes. read() gathers the values, apply() stores them unconditionally, and update()
 * stores and signals only on a difference. The new snapshot is stored before a signal goes out, so
 * a slot can read it straight away.
 */
#include "OmbreloApp/Ui/Captions/ConversationOverlayState.h"

#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

namespace ombrelo {

std::vector<ConversationTranscriptEntry> ConversationOverlaySnapshot::lastEntries(const std::vector<ConversationTranscriptEntry>& transcript) {
    // The size is tested first because the subtraction is unsigned and would wrap for a short
    // transcript. With 8 entries, first is 2 and entries 2 to 7 are copied; with 4, first is 0 and
    // all are copied.
    const std::size_t first = transcript.size() > kMaximumEntries ? transcript.size() - kMaximumEntries : 0;
    return std::vector<ConversationTranscriptEntry>(transcript.begin() + static_cast<std::ptrdiff_t>(first), transcript.end());
}

ConversationOverlaySnapshot ConversationOverlaySnapshot::read(TranslatorViewModel& viewModel) {
    const ViewModelState& s = viewModel.state();
    ConversationOverlaySnapshot out;
    out.entries = lastEntries(s.transcript.conversationTranscript());
    out.replySuggestion = s.live.replySuggestion();
    out.isReplySuggestionUsed = s.live.isReplySuggestionUsed();
    out.isReplySuggestionLoading = s.live.isReplySuggestionLoading();
    out.pendingReplySuggestionRoute = s.live.pendingReplySuggestionRoute();
    out.manualReplySuggestionEntryIDs = s.live.manualReplySuggestionEntryIDs();
    out.conversationSessionMode = s.setup.conversationSessionMode();
    out.position = s.setup.conversationOverlayPosition();
    out.isRunning = s.live.isRunning();
    out.isAutomaticSuggestionsEnabled = s.setup.isReplySuggestionsEnabled();
    out.isReplySuggestionPlaybackPending = s.live.isReplySuggestionPlaybackPending();
    out.canRequestManualSuggestion = viewModel.engine().canRequestManualReplySuggestion();
    out.canSpeakSuggestion = viewModel.engine().canSpeakReplySuggestion();
    return out;
}

// Emits changed even when the values are equal, but not contentChanged, so this copy asks for no
// scroll.
void ConversationOverlayState::apply(TranslatorViewModel& viewModel) {
    m_snapshot = ConversationOverlaySnapshot::read(viewModel);
    emit changed();
}

bool ConversationOverlayState::update(const ConversationOverlaySnapshot& next) {
    if (next == m_snapshot) return false;
    // Must be worked out before the assignment below, after which both snapshots are equal.
    const bool content = next.entries != m_snapshot.entries || next.replySuggestion != m_snapshot.replySuggestion ||
                         next.isReplySuggestionLoading != m_snapshot.isReplySuggestionLoading;
    m_snapshot = next;
    emit changed();
    if (content) emit contentChanged();
    return true;
}

} // namespace ombrelo
