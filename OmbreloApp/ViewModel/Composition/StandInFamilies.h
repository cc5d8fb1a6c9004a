#pragma once

// The families that later work builds (the live engine, audio routing),
// standing in until then.
// Each does what its family does while no session has ever run, so the view model works whole.

#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

namespace ombrelo {

class IdleLiveConversationEngine final : public LiveConversationEngineFamily {
public:
    explicit IdleLiveConversationEngine(ViewModelContext& context) : m_context(context) {}
    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent&, SpeechChannel) override {} // no run is current
    void speechStarted(SpeechChannel) override {}
    void recognitionFinished(SpeechChannel) override {}
    void showError(const QString& message) override;
    void applyReplySuggestionsEnabled(bool enabled) override;
    void cancelPendingReplySuggestion(bool clearSuggestion) override;
    void clearManualReplySuggestionActions() override;
    QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus, QDateTime) override;
    QCoro::Task<> toggle() override { co_return; } // a build without the engine starts nothing

private:
    ViewModelContext& m_context;
};

class IdleAudioRouting final : public AudioRoutingFamily {
public:
    explicit IdleAudioRouting(ViewModelContext& context) : m_context(context) {}
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString, std::optional<bool>, std::optional<QString>) override;
    QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode) override;
    void prepareForInactiveState(bool) override;
    QCoro::Task<> loadInitialAudioDevices() override;
    QCoro::Task<> handoffForegroundAudioToBackground(QString, std::function<void()> prepareForegroundForRelease) override;
    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const override;
    bool holdsAudioOwnership() const override { return false; }
    QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration) override;
    QCoro::Task<> relinquishAvailabilityHeartbeat() override;

private:
    ViewModelContext& m_context;
};

} // namespace ombrelo
