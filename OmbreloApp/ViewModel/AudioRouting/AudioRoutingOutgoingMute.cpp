#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingOutgoingMute.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Speech/PermissionManager.h"

namespace ombrelo {
namespace {

QString localized(const char* text) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(text)); }

} // namespace

QCoro::Task<> AudioRoutingOutgoingMute::toggleOutgoingMute() {
    if (m_host.isBusy() || m_host.isHandoffRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive() ||
        m_host.isFinishingBacklog())
        co_return;
    m_host.setBusy(true);
    const bool running = m_host.isRunning();
    const bool muted = m_host.isOutgoingMuted();
    if (running && !muted)
        co_await m_host.muteRunningSession();
    else if (running)
        co_await m_host.unmuteRunningSession();
    else if (!muted)
        co_await muteWhileIdle();
    else
        co_await unmuteWhileIdle();
    finish();
}

QCoro::Task<> AudioRoutingOutgoingMute::muteWhileIdle() {
    m_host.setOutgoingMutedAndStore(true);
    const bool confirmed = co_await m_host.applyBackgroundIdleAudioConfiguration(QStringLiteral("idle_mute"), true, std::nullopt);
    if (!confirmed)
        m_host.setStatus(StatusColor::red,
                         localized("Mute was not confirmed; outgoing original audio may still be live. Reload devices and try again."));
}

QCoro::Task<> AudioRoutingOutgoingMute::unmuteWhileIdle() {
    const bool granted = co_await m_host.requestMicrophoneAccess();
    if (!granted) {
        const QString description = PermissionError::microphoneDenied().message();
        m_host.setOutgoingMutedAndStore(true);
        m_host.setStatus(StatusColor::red, InterfaceLanguageManager::shared().localizedFormat(
                                               QStringLiteral("Could not unmute the original outgoing audio: %@"), {description}));
        m_host.logBypassError(QStringLiteral("background_bypass_unmute_failed"), description);
        co_return;
    }
    if (m_host.isRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive()) co_return;
    m_host.setOutgoingMutedAndStore(false);
    const bool confirmed = co_await m_host.applyBackgroundIdleAudioConfiguration(QStringLiteral("idle_unmute"), false, std::nullopt);
    if (!confirmed) {
        m_host.setOutgoingMutedAndStore(true);
        m_host.setStatus(StatusColor::red, localized("Could not unmute: the background helper did not confirm the route change."));
    }
}

void AudioRoutingOutgoingMute::finish() {
    m_host.setBusy(false);
    if (m_host.isFinishingBacklog()) m_host.finishBacklogIfReady();
}

} // namespace ombrelo
