/*
 * Loads the physical audio devices and applies them either to the running session or to the
 * helper's idle configuration. A load goes through an optional preflight (helper, virtual devices,
 * microphone permission), a device query with one retry, and the applying step. Each load takes a
 * number from a shared generation counter, and the waits in the first two steps are followed by a
 * check that drops the load once a newer one or an invalidation has moved the counter on. The same
 * number decides which load may clear the host's busy state.
 */
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingDeviceLoad.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {
namespace {

using routing_texts::localized;

constexpr char kNoSoundServerMessage[] =
    "No sound server answers (PulseAudio, or PipeWire's PulseAudio service). Start your desktop's sound server, then "
    "reload the audio devices.";

} // namespace

AudioRoutingDeviceLoad::AudioRoutingDeviceLoad(AudioDeviceLoadHost& host, OwnerGuard owner,
                                               VirtualAudioRuntimeConfiguration runtimeConfiguration, std::shared_ptr<Clock> clock)
    : m_host(host), m_guard(std::move(owner)), m_runtimeConfiguration(runtimeConfiguration), m_clock(std::move(clock)) {}

// False for a superseded load, and also for the current one when the host is ending or its user
// session is inactive.
bool AudioRoutingDeviceLoad::stillCurrent(std::uint64_t generation) const {
    return m_generation == generation && !m_host.isTerminating() && !m_host.isConsoleSessionInactive();
}

// Remembers which load raised the busy state, so that an invalidation can tell whether it has one
// to clear.
void AudioRoutingDeviceLoad::setBusy(std::uint64_t generation, bool busy) {
    m_busyLoad = busy ? std::optional(generation) : std::nullopt;
    m_host.setBusy(busy);
}

// Checks only the generation, not stillCurrent: a load stopped because the host is ending must
// still clear its busy state. If load 4 has replaced load 3, endLoad(3) does nothing and load 4
// keeps the host busy until its own end.
void AudioRoutingDeviceLoad::endLoad(std::uint64_t generation) {
    if (m_generation == generation) setBusy(generation, false);
}

void AudioRoutingDeviceLoad::invalidateAudioDeviceLoad() {
    // A stale load changes nothing more, so the isBusy it set would otherwise stay up for good.
    if (m_busyLoad && *m_busyLoad == m_generation) setBusy(m_generation, false);
    // Must follow the clearing above, which compares against the old number. With load 5 busy, the
    // state is cleared, the counter becomes 6, and load 5 stops at its next check.
    ++m_generation;
}

QCoro::Task<> AudioRoutingDeviceLoad::loadInitialAudioDevices() {
    // Taking a new number makes any earlier load stale at once, even one that is suspended.
    const std::uint64_t generation = ++m_generation;
    QCoro::Task<> loading = performInitialAudioDeviceLoad(generation);
    co_await m_guard(std::move(loading));
}

QCoro::Task<> AudioRoutingDeviceLoad::reloadAudioDevices() {
    // A reload asked for at a bad moment is ignored without a status, not postponed.
    if (m_host.isBusy() || m_host.isHandoffRunning() || m_host.isTerminating()) co_return;
    // Set ahead of the load; a device query that fails twice sets it back to false.
    m_host.setDidInitializeAudio(true);
    QCoro::Task<> loading = loadInitialAudioDevices();
    co_await m_guard(std::move(loading));
}

QCoro::Task<> AudioRoutingDeviceLoad::performInitialAudioDeviceLoad(std::uint64_t generation) {
    const OwnerGuard guard = m_guard;
    if (!stillCurrent(generation)) co_return;
    // Taken before the first wait, to be compared later with the session running once the devices
    // are known.
    const std::optional<QUuid> session = m_host.runningSessionID();
    setBusy(generation, true);
    m_host.setStatus(StatusColor::blue, localized("Loading audio devices..."));

    std::optional<QString> preflightWarning;
    // With a session running the preflight is skipped, so a reload neither prepares the virtual
    // devices again nor asks for the microphone.
    bool preflight = !session.has_value();
    if (preflight && m_runtimeConfiguration.backend == VirtualAudioRuntimeConfiguration::Backend::installedDevices) {
        QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = m_host.registerBackgroundAudioHelper();
        const auto registration = co_await guard(std::move(registering));
        if (!stillCurrent(generation)) co_return endLoad(generation);
        // A helper that is not ready skips only the preflight. The physical devices are still
        // queried, so they can be shown and chosen.
        preflight = registration == BackgroundAudioHelperRegistrationResult::ready;
    }
    if (preflight) {
        std::exception_ptr preparationError;
        try {
            QCoro::Task<> preparing = m_host.prepareVirtualAudioDevices();
            co_await guard(std::move(preparing));
            if (!stillCurrent(generation)) co_return endLoad(generation);
            QCoro::Task<> updating = m_host.updateVirtualAudioStatus();
            co_await guard(std::move(updating));
            if (!stillCurrent(generation)) co_return endLoad(generation);
        } catch (...) {
            // Has to come first in the handler: the guard's signal that the owner is gone must not
            // be treated as a device error, because the code below would then use a host that no
            // longer exists.
            rethrowIfOwnerGone();
            preparationError = std::current_exception();
        }
        if (preparationError) {
            if (!stillCurrent(generation)) co_return endLoad(generation);
            const QString description = describeError(preparationError);
            m_host.setStatus(StatusColor::red, InterfaceLanguageManager::shared().localizedFormat(
                                                   QStringLiteral("Original audio pass-through is unavailable: %@"), {description}));
            m_host.logBypassError(QStringLiteral("background_bypass_preflight_failed"), description);
        } else if (!m_host.isOutgoingMuted()) {
            QCoro::Task<bool> asking = m_host.requestMicrophoneAccess();
            const bool granted = co_await guard(std::move(asking));
            if (!stillCurrent(generation)) co_return endLoad(generation);
            if (!granted) {
                preflightWarning = PermissionError::microphoneDenied().message();
                m_host.logBypassError(QStringLiteral("bypass_microphone_permission_failed"), *preflightWarning);
            }
        }
    }

    std::optional<RefreshedPhysicalAudioDevices> refreshed;
    std::exception_ptr queryError;
    // Two attempts at most. If attempt 0 throws, the load waits kRetryDelay and tries again; if
    // attempt 1 throws too, the break skips a second wait and queryError holds the later error.
    for (int attempt = 0; attempt < 2 && !refreshed; ++attempt) {
        try {
            QCoro::Task<RefreshedPhysicalAudioDevices> resolving = m_host.resolvedPhysicalAudioDevices();
            refreshed = co_await guard(std::move(resolving));
        } catch (...) {
            rethrowIfOwnerGone();
            queryError = std::current_exception();
        }
        if (!stillCurrent(generation)) co_return endLoad(generation);
        if (refreshed || attempt == 1) break;
        m_host.setStatusMessage(localized("The sound server is taking longer than expected. Retrying..."));
        // The wait sits outside the handler because co_await is not allowed inside a catch block.
        QCoro::Task<> sleeping = m_clock->sleep(kRetryDelay);
        co_await guard(std::move(sleeping));
        if (!stillCurrent(generation)) co_return endLoad(generation);
    }
    if (!refreshed) {
        m_host.setDidInitializeAudio(false);
        m_host.setStatus(StatusColor::red, describeError(queryError));
        m_host.reportLoadFailure(queryError);
        co_return endLoad(generation);
    }

    const std::optional<QUuid> sessionNow = m_host.runningSessionID();
    // The reverse case goes on: a load begun without a session that finds one now is applied to
    // that session.
    if (session && sessionNow != session) co_return endLoad(generation); // a load begun under a session never outlives it
    std::exception_ptr applyError;
    try {
        if (sessionNow) {
            // Applied before it is committed, so if the session rejects the devices, the exception
            // leaves the host's earlier selection in place. Paused playback resumes only after
            // both.
            QCoro::Task<> applying = m_host.applyToRunningSession(*refreshed);
            co_await guard(std::move(applying));
            m_host.commit(*refreshed);
            m_host.resumePausedPlaybackQueues();
            const auto input = m_host.physicalInputDevice();
            const auto output = m_host.physicalOutputDevice();
            m_host.setStatus(StatusColor::green, InterfaceLanguageManager::shared().localizedFormat(
                                                     QStringLiteral("Audio devices reloaded and applied. Using %@ and %@."),
                                                     {input ? input->name : localized("system microphone"),
                                                      output ? output->name : localized("system speaker")}));
        } else if (!refreshed->snapshot.soundServerAnswered) {
            // No device can be chosen, and none is missing from a working server: say which.
            m_host.commit(*refreshed);
            m_host.setStatus(StatusColor::orange, localized(kNoSoundServerMessage));
        } else {
            m_host.commit(*refreshed);
            // The microphone is resolved first, so a missing one is what the user is told about.
            AudioDeviceInfo input = m_host.resolvedPhysicalInputDevice(refreshed->selectedInputDeviceID);
            AudioDeviceInfo output = m_host.resolvedPhysicalOutputDevice(refreshed->selectedOutputDeviceID);
            m_host.setPhysicalDevicesInUse(std::move(input), std::move(output));
            // The refusal is stored as the host's mute setting and also sent as an explicit
            // override, so the helper is told to mute in either case.
            if (preflightWarning) m_host.setOutgoingMutedAndStore(true);
            std::optional<bool> mutedOverride;
            if (preflightWarning) mutedOverride = true;
            // A false result is not treated as a load error; only an exception leads to the
            // handling below.
            QCoro::Task<bool> applying =
                m_host.applyBackgroundIdleAudioConfiguration(QStringLiteral("device_reload"), mutedOverride, preflightWarning);
            (void)co_await guard(std::move(applying));
        }
    } catch (...) {
        rethrowIfOwnerGone();
        applyError = std::current_exception();
    }
    if (applyError) {
        // An error from a load that has since become stale is dropped, so it cannot replace the
        // status of a newer one.
        if (!stillCurrent(generation)) co_return endLoad(generation);
        // Without a session no route was active: the devices were loaded, and what is missing
        // matters for the next start.
        m_host.handleLiveAudioDeviceError(applyError, QStringLiteral("apply_reloaded_audio_devices"),
                                          sessionNow ? localized("Audio devices reloaded, but the active route could not be applied")
                                                     : localized("Audio devices loaded, but a session cannot start yet"));
    }
    // Reached after success and after a handled error alike, so the busy state ends in both cases.
    endLoad(generation);
}

} // namespace ombrelo
