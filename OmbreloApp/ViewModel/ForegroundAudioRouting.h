#pragma once

#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

namespace ombrelo {

class LiveConversationEngine;

// Audio routing in the foreground only, until the full routing with the background helper link
// takes its place: it finds the virtual and physical devices, runs the original-audio
// pass-through and connects its taps to the recognisers. With no helper the application owns
// the audio whenever it runs, and handing it back stops the foreground pass-through.
class ForegroundAudioRouting final : public LiveAudioRouting, public AudioRoutingFamily {
public:
    ForegroundAudioRouting(ViewModelContext& context, std::shared_ptr<AudioDeviceQueryService> queries,
                           std::shared_ptr<VirtualAudioDeviceManager> devices);
    void setEngine(std::weak_ptr<LiveConversationEngine> engine) { m_engine = std::move(engine); }

    // What the engine calls.
    QCoro::Task<> registerBackgroundAudioHelper() override { co_return; }
    QCoro::Task<bool> claimAudioOwnership() override { co_return true; }
    QCoro::Task<bool> startAvailabilityHeartbeat() override;
    QCoro::Task<> prepareVirtualAudioDevices() override;
    QCoro::Task<> updateVirtualAudioStatus() override;
    QCoro::Task<> refreshPhysicalAudioDevices() override;
    AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<std::uint32_t> selectedID) override;
    AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<std::uint32_t> selectedID) override;
    PassThroughRoute currentPassThroughRoute() override;
    void switchIncomingPassThrough(const PassThroughRoute& route) override;
    void switchOutgoingPassThrough(const PassThroughRoute& route) override;
    void logBypassError(const QString& event, std::exception_ptr error) override;
    void installPassThroughSpeechCaptureHandlers() override;
    void invalidateAudioDeviceLoad() override;
    QCoro::Task<BackgroundAudioHandoffResult> handoffForegroundAudioToBackground(QString reason) override;
    void updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult result) override;
    void scheduleBackgroundAudioHandoff(const QString& reason) override;
    void restartLocalSpeechAfterDeviceSwitchOrDefer() override;

    // What the view-model core calls.
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString, std::optional<bool>, std::optional<QString>) override { co_return false; }
    QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode mode) override;
    void prepareForInactiveState(bool handsOffToBackgroundHelper) override;
    QCoro::Task<> loadInitialAudioDevices() override;
    QCoro::Task<> handoffForegroundAudioToBackground(QString reason, std::function<void()> prepareForegroundForRelease) override;
    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const override;
    bool holdsAudioOwnership() const override { return false; }
    QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration) override { co_return false; }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override;

private:
    ViewModelState& state() const { return m_context.state; }
    void stopForegroundPassThrough(const QString& reason);

    ViewModelContext& m_context;
    std::shared_ptr<AudioDeviceQueryService> m_queries;
    std::shared_ptr<VirtualAudioDeviceManager> m_devices;
    std::weak_ptr<LiveConversationEngine> m_engine;
    std::optional<VirtualAudioRouteSet> m_routeSet;
};

} // namespace ombrelo
