/*
 * Applies changes to the conversation options in the shared view-model state and passes them on to
 * be saved. The setters return early on an unchanged value, so repeating a choice neither
 * publishes nor saves again. Most then write the state first and option storage second; the
 * reply-suggestion switch goes through the live engine instead.
 */
#include "OmbreloApp/ViewModel/ConversationSetup.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloCore/Model/ConversationContext.h"

namespace ombrelo {

void ConversationSetup::setConversationOverlayEnabled(bool enabled) {
    auto& setup = m_context.state.setup;
    if (enabled == setup.isConversationOverlayEnabled()) return;
    setup.isConversationOverlayEnabled = enabled;
    m_context.services.optionStorage->saveConversationOverlayEnabled(enabled);
}

void ConversationSetup::setConversationOverlayPosition(ConversationOverlayPosition position) {
    auto& setup = m_context.state.setup;
    if (position == setup.conversationOverlayPosition()) return;
    setup.conversationOverlayPosition = position;
    m_context.services.optionStorage->saveConversationOverlayPosition(position);
}

void ConversationSetup::setReplySuggestionsEnabled(bool enabled) {
    ViewModelState& s = m_context.state;
    if (enabled == s.setup.isReplySuggestionsEnabled()) return;
    // The link is dereferenced without a check, so links.engine must be set before a changed value
    // arrives here.
    LiveConversationEngineFamily& engine = *m_context.links.engine;
    // Neither the state nor option storage is written in this method; the new value is handed to
    // the engine.
    engine.applyReplySuggestionsEnabled(enabled);
    // The notice and its kind are cleared as a pair, whether the option goes on or off, so no kind
    // is left behind without its text.
    s.live.replySuggestionNotice = std::nullopt;
    s.live.replySuggestionNoticeKind.reset();
    engine.cancelPendingReplySuggestion(true);
    if (enabled) engine.clearManualReplySuggestionActions();
}

void ConversationSetup::setFastTranslationResponseEnabled(bool enabled) {
    ViewModelState& s = m_context.state;
    // Refused silently while a conversation runs, routing is busy or the program is terminating:
    // the state keeps its old value and nothing is saved.
    if (s.live.isRunning() || s.routing.isBusy() || s.lifecycle.isTerminating) return;
    if (enabled == s.setup.isFastTranslationResponseEnabled()) return;
    s.setup.isFastTranslationResponseEnabled = enabled;
    m_context.services.optionStorage->saveFastTranslationResponseEnabled(enabled);
}

void ConversationSetup::setContextualTranscriptCorrectionEnabled(bool enabled) {
    auto& setup = m_context.state.setup;
    if (enabled == setup.isContextualTranscriptCorrectionEnabled()) return;
    setup.isContextualTranscriptCorrectionEnabled = enabled;
    m_context.services.optionStorage->saveContextualTranscriptCorrectionEnabled(enabled);
}

void ConversationSetup::normalizeAndSaveConversationContextNote() {
    auto& setup = m_context.state.setup;
    const QString normalized =
        ConversationContext::boundedUserContext(setup.conversationContextNote(), ConversationContext::userContextWordLimit);
    if (normalized != setup.conversationContextNote()) {
        // The flag is up just for this one assignment, so code that reacts to the write can tell
        // it from an edit of the note. It must drop again straight after.
        setup.isNormalizingConversationContextNote = true;
        setup.conversationContextNote = normalized;
        setup.isNormalizingConversationContextNote = false;
    }
    // Saved even when normalizing changed nothing, since the note may have been edited since the
    // last save.
    m_context.services.optionStorage->saveConversationContextNote(normalized);
}

} // namespace ombrelo
