#include "OmbreloApp/ViewModel/Composition/StandInFamilies.h"


namespace ombrelo {

void IdleLiveConversationEngine::showError(const QString& message) { m_context.state.setStatus(StatusColor::red, message); }

void IdleLiveConversationEngine::applyReplySuggestionsEnabled(bool enabled) {
    m_context.state.setup.isReplySuggestionsEnabled = enabled;
    m_context.services.optionStorage->saveReplySuggestionsEnabled(enabled);
}

void IdleLiveConversationEngine::cancelPendingReplySuggestion(bool clearSuggestion) {
    LiveConversationState& live = m_context.state.live;
    live.isReplySuggestionLoading = false;
    live.pendingReplySuggestionRoute = std::nullopt;
    if (!clearSuggestion) return;
    live.replySuggestion = std::nullopt;
    live.replySuggestionSourceEntryID = std::nullopt;
}

void IdleLiveConversationEngine::clearManualReplySuggestionActions() { m_context.state.live.manualReplySuggestionEntryIDs = {}; }

QCoro::Task<> IdleLiveConversationEngine::finalizeRuntimeConversationSession(ConversationWorkSessionStatus, QDateTime) { co_return; }

QCoro::Task<bool> IdleAudioRouting::applyBackgroundIdleAudioConfiguration(QString, std::optional<bool>, std::optional<QString>) {
    co_return false;
}

QCoro::Task<> IdleAudioRouting::switchRunningConversationSessionMode(ConversationSessionMode) {
    m_context.state.routing.isConversationModeSwitching = false;
    m_context.state.routing.isBusy = false;
    co_return;
}

void IdleAudioRouting::prepareForInactiveState(bool) {
    m_context.state.live.inputLevel = 0.0f;
    m_context.state.live.isRunning = false;
    m_context.state.routing.isBusy = false;
}

QCoro::Task<> IdleAudioRouting::loadInitialAudioDevices() { co_return; }

QCoro::Task<> IdleAudioRouting::handoffForegroundAudioToBackground(QString, std::function<void()> prepareForegroundForRelease) {
    if (prepareForegroundForRelease) prepareForegroundForRelease();
    co_return;
}

BackgroundIdleAudioConfiguration IdleAudioRouting::backgroundIdleAudioConfiguration() const {
    return {std::nullopt, std::nullopt, m_context.state.routing.isOutgoingMuted()};
}

QCoro::Task<bool> IdleAudioRouting::sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration) { co_return false; }

QCoro::Task<> IdleAudioRouting::relinquishAvailabilityHeartbeat() { co_return; }

} // namespace ombrelo
