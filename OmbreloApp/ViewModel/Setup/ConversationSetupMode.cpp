/*
 * Changes the conversation mode and turns same-language conversation on and off. With no
 * conversation running, a mode is committed at once and the idle audio follows in a background
 * task; during one, the switch is handed to the audio routing. Going to one language first
 * remembers the partner and the mode, so that going back can restore both.
 */
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

#include <algorithm>

namespace ombrelo {

bool ConversationSetup::supportsConversationSessionMode(ConversationSessionMode mode) const {
    // Original audio works with any pair of languages; any other mode needs two different ones.
    return mode == ConversationSessionMode::originalAudioWithTranscript || !m_context.state.setup.isMonolingual();
}

void ConversationSetup::commitConversationSessionModeSelection(ConversationSessionMode mode) {
    auto& setup = m_context.state.setup;
    setup.conversationSessionMode = mode;
    // A mode set in a same-language conversation is not remembered, so the original audio forced
    // there does not replace the mode to return to. The stored option is written in both cases.
    if (!setup.isMonolingual()) setup.lastBilingualSessionMode = mode;
    m_context.services.optionStorage->saveConversationSessionMode(mode);
}

void ConversationSetup::selectConversationSessionMode(ConversationSessionMode mode) {
    ViewModelState& s = m_context.state;
    // A running conversation is no reason to refuse here, unlike in the language setters, because
    // the mode can be switched live.
    if (s.routing.isBusy() || s.lifecycle.isTerminating || s.profiles.isConversationProfileSwitching()) return;
    if (!supportsConversationSessionMode(mode)) {
        s.setStatus(StatusColor::orange,
                    QStringLiteral("Translated voice requires two different conversation languages. Original audio remains selected."));
        return;
    }
    if (mode == s.setup.conversationSessionMode()) return;
    if (s.live.isRunning()) {
        // While speech is still being finished or a restart is pending, a live switch is turned
        // down with a notice and the mode stays as it is.
        if (s.live.isFinishingBacklog || !s.live.retiringLocalSpeechTokens.isEmpty() || s.live.isLocalSpeechRestartPendingAfterDrain) {
            s.setStatus(StatusColor::orange, QStringLiteral("Wait for the current audio operation to finish before changing mode."));
            return;
        }
        // Raised before the task starts, so a second selection made meanwhile stops at the busy
        // check above. Both are still set when this method returns.
        s.routing.isBusy = true;
        s.routing.isConversationModeSwitching = true;
        // The live switch commits the mode once the pipeline runs in it.
        const OwnerGuard guard = m_context.guard;
        AudioRoutingFamily* routing = m_context.links.routing;
        m_context.guard.startTask([guard, routing, mode](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<> switching = routing->switchRunningConversationSessionMode(mode);
            co_await guard(std::move(switching));
        });
        return;
    }
    commitConversationSessionModeSelection(mode);
    startBackgroundIdleAudioConfiguration(QStringLiteral("conversation_mode_selection"));
}

void ConversationSetup::setMonolingualConversationEnabled(bool enabled) {
    ViewModelState& s = m_context.state;
    if (s.live.isRunning() || s.routing.isBusy() || s.lifecycle.isTerminating || s.profiles.isConversationProfileSwitching()) return;
    auto& setup = s.setup;
    if (enabled == setup.isMonolingual()) return;
    if (enabled) {
        // Must come before the languages are made equal: afterwards the target would be the
        // source, and the mode may have become original audio.
        setup.lastBilingualPartnerLanguage = setup.targetLanguage();
        setup.lastBilingualSessionMode = setup.conversationSessionMode();
        std::optional<AppLanguage> transcript;
        const auto& remembered = setup.lastMonolingualTranscriptLanguage;
        const auto& supported = setup.supportedLanguages();
        // The remembered transcript language returns only if it still differs from the source and
        // is still in the supported list; otherwise the conversation starts without a translation.
        if (remembered && *remembered != setup.sourceLanguage() &&
            std::find(supported.begin(), supported.end(), *remembered) != supported.end())
            transcript = remembered;
        applyLanguageConfiguration(setup.sourceLanguage(), setup.sourceLanguage(), transcript, true,
                                   QStringLiteral("monolingual_mode_enabled"));
        return;
    }
    // Saved first, because the change below passes no transcript language and so clears the
    // published one.
    setup.lastMonolingualTranscriptLanguage = setup.transcriptTranslationLanguage();
    const std::optional<AppLanguage> partner = ConversationLanguagePolicy::preferredBilingualPartnerLanguage(
        setup.sourceLanguage(), setup.lastBilingualPartnerLanguage, setup.supportedLanguages());
    if (!partner) {
        s.setStatus(StatusColor::orange, QStringLiteral("Another supported language is required for a bilingual conversation."));
        return;
    }
    const std::optional<ConversationSessionMode> rememberedMode = setup.lastBilingualSessionMode;
    applyLanguageConfiguration(setup.sourceLanguage(), *partner, std::nullopt, true, QStringLiteral("monolingual_mode_disabled"));
    // applyLanguageConfiguration leaves the mode alone when the languages differ, so the earlier
    // one is restored here. English and German in translated voice become English in original
    // audio; turning this off can bring back German and then translated voice.
    if (rememberedMode && supportsConversationSessionMode(*rememberedMode) && *rememberedMode != setup.conversationSessionMode()) {
        commitConversationSessionModeSelection(*rememberedMode);
        startBackgroundIdleAudioConfiguration(QStringLiteral("bilingual_mode_restored"));
    }
}

} // namespace ombrelo
