/*
 * Changes the conversation's options and stores them. The plain switches go through changeOption,
 * which skips a value already set. Reply suggestions are handed to the live engine instead, and
 * the context note is cut to its word limit before it is saved.
 */
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloCore/Model/ConversationContext.h"

namespace ombrelo {

namespace {
// Writes an option only when it changes: the published value first, then the stored one.
template <typename T, typename Store>
void changeOption(Published<T>& property, const T& value, Store store) {
    // Setting the same value again neither assigns the property nor writes to storage.
    if (value == property()) return;
    property = value;
    store(value);
}
} // namespace

void ConversationSetup::setConversationOverlayEnabled(bool enabled) {
    AppOptionStorage& options = *m_context.services.optionStorage;
    changeOption(m_context.state.setup.isConversationOverlayEnabled, enabled, [&](bool v) { options.saveConversationOverlayEnabled(v); });
}

void ConversationSetup::setConversationOverlayPosition(ConversationOverlayPosition position) {
    AppOptionStorage& options = *m_context.services.optionStorage;
    changeOption(m_context.state.setup.conversationOverlayPosition, position,
                 [&](ConversationOverlayPosition v) { options.saveConversationOverlayPosition(v); });
}

void ConversationSetup::setReplySuggestionsEnabled(bool enabled) {
    ViewModelState& s = m_context.state;
    if (enabled == s.setup.isReplySuggestionsEnabled()) return;
    LiveConversationEngineFamily& engine = *m_context.links.engine;
    // The engine receives the new value; this method neither publishes nor stores it itself. It
    // may be called during a conversation.
    engine.applyReplySuggestionsEnabled(enabled);
    // Old notices and a pending suggestion belong to the previous setting, so they go whether
    // suggestions are turned on or off. The manual actions are cleared only when they are turned
    // on.
    s.live.replySuggestionNotice = std::nullopt;
    s.live.replySuggestionNoticeKind.reset();
    engine.cancelPendingReplySuggestion(true);
    if (enabled) engine.clearManualReplySuggestionActions();
}

void ConversationSetup::setFastTranslationResponseEnabled(bool enabled) {
    ViewModelState& s = m_context.state;
    // Refused during a conversation or an audio operation, unlike the transcript correction below,
    // which can change at any time.
    if (s.live.isRunning() || s.routing.isBusy() || s.lifecycle.isTerminating) return;
    AppOptionStorage& options = *m_context.services.optionStorage;
    changeOption(s.setup.isFastTranslationResponseEnabled, enabled, [&](bool v) { options.saveFastTranslationResponseEnabled(v); });
}

void ConversationSetup::setContextualTranscriptCorrectionEnabled(bool enabled) {
    AppOptionStorage& options = *m_context.services.optionStorage;
    changeOption(m_context.state.setup.isContextualTranscriptCorrectionEnabled, enabled,
                 [&](bool v) { options.saveContextualTranscriptCorrectionEnabled(v); });
}

void ConversationSetup::normalizeAndSaveConversationContextNote() {
    auto& setup = m_context.state.setup;
    const QString normalized =
        ConversationContext::boundedUserContext(setup.conversationContextNote(), ConversationContext::userContextWordLimit);
    if (normalized != setup.conversationContextNote()) {
        // The flag is up just while the note is assigned, so code that reacts to the note can tell
        // this write from an edit by the user. An unchanged note is not assigned at all.
        setup.isNormalizingConversationContextNote = true;
        setup.conversationContextNote = normalized;
        setup.isNormalizingConversationContextNote = false;
    }
    // Saved even if the limit changed nothing, since the note may have been edited since the last
    // save.
    m_context.services.optionStorage->saveConversationContextNote(normalized);
}

} // namespace ombrelo
