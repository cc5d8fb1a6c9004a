/*
 * Flips the outgoing mute under the busy flag and picks one of four paths, by whether a session
 * runs and whether the microphone is muted now. A running session is left to the host; while idle,
 * the stored flag and the helper's configuration are changed here. Both idle paths lean towards
 * muted: muting stays stored even if the helper does not confirm it, and unmuting is taken back
 * when access or confirmation fails. finish() then lowers the flag and lets a waiting backlog end.
 */
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingOutgoingMute.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Speech/PermissionManager.h"

namespace ombrelo {
namespace {

using routing_texts::localized;

} // namespace

QCoro::Task<> AudioRoutingOutgoingMute::toggleOutgoingMute() {
    if (m_host.isBusy() || m_host.isHandoffRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive() ||
        m_host.isFinishingBacklog())
        co_return;
    // Raised before the task is made, because a QCoro task begins to run as soon as it is created.
    m_host.setBusy(true);
    const bool running = m_host.isRunning();
    const bool muted = m_host.isOutgoingMuted();
    QCoro::Task<> toggling = running && !muted ? m_host.muteRunningSession()
                             : running         ? m_host.unmuteRunningSession()
                             : !muted          ? muteWhileIdle()
                                               : unmuteWhileIdle();
    co_await m_guard(std::move(toggling));
    finish();
}

QCoro::Task<> AudioRoutingOutgoingMute::muteWhileIdle() {
    // Stored before the helper answers and kept when it does not confirm; the red status then
    // warns that sound may still go out.
    m_host.setOutgoingMutedAndStore(true);
    QCoro::Task<bool> applying = m_host.applyBackgroundIdleAudioConfiguration(QStringLiteral("idle_mute"), true, std::nullopt);
    const bool confirmed = co_await m_guard(std::move(applying));
    if (!confirmed)
        m_host.setStatus(StatusColor::red,
                         localized("Mute was not confirmed; outgoing original audio may still be live. Reload devices and try again."));
}

QCoro::Task<> AudioRoutingOutgoingMute::unmuteWhileIdle() {
    const OwnerGuard guard = m_guard;
    QCoro::Task<bool> asking = m_host.requestMicrophoneAccess();
    const bool granted = co_await guard(std::move(asking));
    if (!granted) {
        const QString description = PermissionError::microphoneDenied().message();
        m_host.setOutgoingMutedAndStore(true);
        m_host.setStatus(StatusColor::red, InterfaceLanguageManager::shared().localizedFormat(
                                               QStringLiteral("Could not unmute the original outgoing audio: %@"), {description}));
        m_host.logBypassError(QStringLiteral("background_bypass_unmute_failed"), description);
        co_return;
    }
    // A session may have started, or the app or console changed, while the user was being asked;
    // the stored mute then stays as it is.
    if (m_host.isRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive()) co_return;
    m_host.setOutgoingMutedAndStore(false);
    QCoro::Task<bool> applying = m_host.applyBackgroundIdleAudioConfiguration(QStringLiteral("idle_unmute"), false, std::nullopt);
    const bool confirmed = co_await guard(std::move(applying));
    if (!confirmed) {
        m_host.setOutgoingMutedAndStore(true);
        m_host.setStatus(StatusColor::red, localized("Could not unmute: the background helper did not confirm the route change."));
    }
}

void AudioRoutingOutgoingMute::finish() {
    m_host.setBusy(false);
    // The toggle does not begin during a drain, so a drain seen here began while it was waiting.
    if (m_host.isFinishingBacklog()) m_host.finishBacklogIfReady();
}

} // namespace ombrelo
