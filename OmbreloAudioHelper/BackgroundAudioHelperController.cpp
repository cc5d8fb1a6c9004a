/*
 * Runs the audio bridge while the application holds no claim. Control goes from sound server
 * readiness to a wait for the ownership lock, and from there to reconcile passes that fit the
 * heartbeat and the two routes to the devices, the configuration and the virtual devices in use. A
 * claim or the loss of the console session takes all of this down, and a failed pass enters a
 * fail-safe state that a delayed recovery retries. State belongs to the main thread, and other
 * threads post to it through the mailbox. State can change during any suspension, so passes check
 * life, claims and cancellation again afterwards.
 */
#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"

#include "OmbreloAudioHelper/DetachedWork.h"
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QPromise>
#include <QTimer>
#include <thread>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

using namespace std::chrono_literals;

BackgroundAudioHelperController::BackgroundAudioHelperController(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {
    m_mailbox->context = &m_context;
    m_soundServerReadinessRetryDelaySeconds = m_dependencies.readinessFirstRetryDelaySeconds;
    auto& hardware = m_dependencies.hardware;
    m_manager = std::make_shared<VirtualAudioDeviceManager>(hardware);
    // The heartbeat gets a device manager of its own; only the hardware object is shared with
    // m_manager.
    m_heartbeat = std::make_unique<VirtualAudioAvailabilityHeartbeat>(std::make_shared<VirtualAudioDeviceManager>(hardware),
                                                                       QString::fromUtf8(VirtualAudioAvailabilityHeartbeat::kHelperLabel),
                                                                       m_dependencies.clock);
    m_bridge = std::make_unique<AudioDevicePassThroughService>(*hardware, m_dependencies.clock);
    // Last: when the lock cannot be opened nothing else was started.
    m_ownershipLock = std::make_shared<AudioBridgeOwnershipLock>(m_dependencies.lockPath);
}

BackgroundAudioHelperController::~BackgroundAudioHelperController() {
    // Suspended coroutines hold their own copy of m_life, so they can read this flag after the
    // controller is gone and return before they touch a member.
    m_life->alive = false;
    {
        // Once the context is cleared under the mutex, a thread that takes the mailbox later finds
        // null and posts nothing.
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->context = nullptr;
    }
    if (m_dependencies.console) m_dependencies.console->stop();
    if (m_deviceMonitor) m_deviceMonitor->stop();
    for (auto* task : {&m_reconcileTask, &m_recoveryTask, &m_soundServerReadinessTask})
        if (*task) (*task)->cancel();
    // Only the bridge and the lock are dealt with here. Giving up the heartbeat has to be awaited,
    // which a destructor cannot do, so that step belongs to shutdown().
    m_bridge->stop(QStringLiteral("helper_shutdown"));
    m_ownershipLock->release();
}

// Queued even when called on the main thread, so the work runs after the current call has returned
// to the event loop. Without a context the work is dropped.
void BackgroundAudioHelperController::post(std::function<void()> work) {
    std::lock_guard lock(m_mailbox->mutex);
    if (m_mailbox->context) QMetaObject::invokeMethod(m_mailbox->context, std::move(work), Qt::QueuedConnection);
}

BackgroundAudioHelperController::Poster BackgroundAudioHelperController::poster() const {
    // Captures the mailbox and not `this`, so a copy of the poster may outlive the controller; its
    // work is then dropped.
    return [mailbox = m_mailbox](std::function<void()> work) {
        std::lock_guard lock(mailbox->mutex);
        if (mailbox->context) QMetaObject::invokeMethod(mailbox->context, std::move(work), Qt::QueuedConnection);
    };
}

// Holds the counter through its own shared pointer, because the task may end after the controller
// does. Exceptions stop here and are logged, since nobody awaits a spawned task.
QCoro::Task<> BackgroundAudioHelperController::runSpawned(std::shared_ptr<SpawnedWork> work, QString name, QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        Log::error(QStringLiteral("helper_task_failed"), {{QStringLiteral("task"), name}, {QStringLiteral("error"), describeError(std::current_exception())}});
    }
    // A task that spawns another before it ends keeps the count above zero (1, 2, 1, 0), so
    // waiters resume only when the whole chain is done. The list is taken out first, so a waiter
    // added during the loop does not disturb it.
    if (--work->running == 0)
        for (auto& resume : std::exchange(work->whenIdle, {})) resume();
}

void BackgroundAudioHelperController::spawn(QString name, QCoro::Task<> task) {
    ++m_spawned->running;
    runSpawned(m_spawned, std::move(name), std::move(task));
}

// Waits until no spawned task is left (true) or the limit passes (false); tasks still running at
// the limit are not cancelled. Called from inside a spawned task it would count that task too, and
// so could end only by the limit.
QCoro::Task<bool> BackgroundAudioHelperController::finishSpawnedWork(std::chrono::milliseconds limit) {
    if (m_spawned->running == 0) co_return true;
    struct Wait {
        QPromise<bool> promise;
        bool done = false;
        void end(bool finished) {
            // Both the idle callback and the timer call this, and the promise may be finished only
            // once, so the later call is ignored.
            if (std::exchange(done, true)) return;
            promise.addResult(finished);
            promise.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    const QFuture<bool> finished = wait->promise.future();
    m_spawned->whenIdle.push_back([wait] { wait->end(true); });
    QTimer::singleShot(limit, [wait] { wait->end(false); });
    co_return co_await finished;
}

// Without a console dependency the session counts as ours.
bool BackgroundAudioHelperController::isConsoleOurs() const {
    return !m_dependencies.console || m_dependencies.console->isConsoleSessionActive();
}

// Creates the monitor at first use. Code that only wants to quieten or stop it tests
// m_deviceMonitor instead, so that giving audio up never creates one.
AudioHardwareChangeMonitor& BackgroundAudioHelperController::deviceMonitor() {
    if (!m_deviceMonitor) {
        auto mailbox = m_mailbox;
        m_deviceMonitor = AudioHardwareChangeMonitor::make(
            m_dependencies.hardware,
            [mailbox, this] {
                // The callback may come from another thread, so it only posts. The 250 ms delay
                // gathers a burst: changes at 0 and 100 ms lead to one pass at about 350 ms, as
                // the second request cancels the first.
                std::lock_guard lock(mailbox->mutex);
                if (!mailbox->context) return;
                QMetaObject::invokeMethod(mailbox->context, [this] { scheduleReconcile(QStringLiteral("sound_server_change"), 250ms); },
                                          Qt::QueuedConnection);
            },
            m_dependencies.devicePollInterval);
    }
    return *m_deviceMonitor;
}

// ---------------------------------------------------------------------------------------------
// Start, claims and releases.

QCoro::Task<> BackgroundAudioHelperController::start() {
    // The flag keeps a second call of start() from starting the console monitor again.
    if (m_dependencies.console && !m_consoleMonitorStarted) {
        m_consoleMonitorStarted = true;
        auto mailbox = m_mailbox;
        m_dependencies.console->start([mailbox, this] {
            std::lock_guard lock(mailbox->mutex);
            if (!mailbox->context) return;
            QMetaObject::invokeMethod(
                mailbox->context, [this] { spawn(QStringLiteral("console_user_change"), handleConsoleUserChange()); }, Qt::QueuedConnection);
        });
    }
    if (m_dependencies.notifications) {
        m_idleConfigurationObserver = m_dependencies.notifications->observe(
            QString::fromUtf8(BackgroundAudioHelperIPC::idleConfigurationDidChangeNotification),
            [this, life = std::weak_ptr(m_life)] {
                if (auto alive = life.lock(); alive && alive->alive) post([this] { handleSharedIdleConfigurationChange(); });
            });
    }
    // Ownership is not asked for here. The readiness task does that once the sound server has
    // answered.
    scheduleSoundServerReadiness(QStringLiteral("helper_start"), 1s);
    co_return;
}

// Takes the helper off the audio. Everything up to the lock's release happens before the first
// suspension, so no other main-thread work can see a half-finished handover.
QCoro::Task<bool> BackgroundAudioHelperController::claimForMainApp() {
    auto life = m_life;
    // Raised first, so a pass or a readiness task that is suspended now finds the claim at its
    // next check and stops.
    ++m_mainAppClaimCount;
    cancelSoundServerReadiness();
    if (m_deviceMonitor) m_deviceMonitor->setVirtualStatePollingEnabled(false);
    if (m_reconcileTask) m_reconcileTask->cancel();
    m_reconcileTask.reset();
    if (m_recoveryTask) m_recoveryTask->cancel();
    m_recoveryTask.reset();
    // The new generation tells a pass in flight that the configuration it started with is no
    // longer the current one.
    ++m_idleAudioConfigurationGeneration;
    m_idleAudioConfiguration.reset();
    m_isFailSafeUnavailable = false;
    m_recoveryDelaySeconds = 5;
    m_bridge->stop(QStringLiteral("main_app_claim"));
    m_activeOutgoingRoute.reset();
    m_activeIncomingRoute.reset();
    m_ownsAudio = false;
    m_ownershipLock->release();
    co_await m_heartbeat->relinquish();
    if (!life->alive) co_return true;
    // Replies still waiting for the idle audio to come up are answered false, since the
    // application has taken over instead.
    completeReadinessReplies(false);
    Log::event(QStringLiteral("helper_yielded_to_app"), {{QStringLiteral("claims"), m_mainAppClaimCount}});
    co_return true;
}

// The reply is answered at once only while other claims remain: with two claims, 2 goes to 1 and
// true is sent. The last release stores its reply, which is answered when a pass ends or the audio
// is given up. The configuration is kept in either case.
QCoro::Task<> BackgroundAudioHelperController::releaseForMainApp(std::optional<IdleAudioConfiguration> idleConfiguration, HelperBoolReply reply) {
    if (idleConfiguration) {
        ++m_idleAudioConfigurationGeneration;
        m_idleAudioConfiguration = std::move(idleConfiguration);
    }
    // The floor at zero keeps a release without a claim from making the count negative, which
    // would swallow the next claim.
    m_mainAppClaimCount = std::max(m_mainAppClaimCount - 1, 0);
    if (m_mainAppClaimCount > 0) {
        if (reply) reply(true);
        co_return;
    }
    appendReleaseReadinessReply(std::move(reply));
    co_await waitForOwnership(QStringLiteral("main_app_release"));
}

// Does the same as a release, but with no configuration and no reply, since the peer is gone.
QCoro::Task<> BackgroundAudioHelperController::endMainAppClaim() {
    m_mainAppClaimCount = std::max(m_mainAppClaimCount - 1, 0);
    if (m_mainAppClaimCount == 0) co_await waitForOwnership(QStringLiteral("main_app_connection_invalidated"));
}

void BackgroundAudioHelperController::appendReleaseReadinessReply(HelperBoolReply reply) {
    if (!reply) return;
    // At most four releases wait. A fifth pushes out the oldest, which is answered false, so
    // unanswered replies cannot pile up.
    if (m_releaseReadinessReplies.size() >= 4) {
        auto oldest = std::move(m_releaseReadinessReplies.front());
        m_releaseReadinessReplies.erase(m_releaseReadinessReplies.begin());
        oldest(false);
    }
    m_releaseReadinessReplies.push_back(std::move(reply));
}

void BackgroundAudioHelperController::completeReadinessReplies(bool ok) {
    // Both stores are emptied before any reply is called, so each reply is used once even if
    // answering it leads back here.
    auto releases = std::exchange(m_releaseReadinessReplies, {});
    auto idle = std::exchange(m_idleConfigurationReply, nullptr);
    for (auto& reply : releases) reply(ok);
    if (idle) idle(ok);
}

// Leads to the ownership lock or, before the server is ready, to the readiness task, which calls
// back here when it succeeds. Calls made while a wait is running return at once, because the
// result of that wait is judged by the state at its end.
QCoro::Task<> BackgroundAudioHelperController::waitForOwnership(QString reason) {
    auto life = m_life;
    if (!isConsoleOurs()) {
        co_await m_heartbeat->relinquish();
        if (!life->alive) co_return;
        completeReadinessReplies(false);
        co_return;
    }
    if (m_mainAppClaimCount > 0 || m_ownsAudio || m_isWaitingForOwnership) co_return;
    if (!m_isSoundServerReady) {
        // This does nothing when a readiness task is already pending, so a retry delay in progress
        // is not cut short.
        scheduleSoundServerReadiness(reason, 0ms);
        co_return;
    }
    m_isWaitingForOwnership = true;
    // The blocking wait never runs on the main thread: it ends when the application lets go.
    auto lock = m_ownershipLock;
    auto mailbox = m_mailbox;
    std::thread([lock, mailbox, reason, this] {
        // Blocks this thread alone. The thread shares ownership of the lock object and the
        // mailbox, so both outlive the controller; if the controller has gone by then, the thread
        // releases the lock itself.
        const bool acquired = lock->acquire(true);
        std::lock_guard guard(mailbox->mutex);
        if (!mailbox->context) {
            if (acquired) lock->release();
            return;
        }
        QMetaObject::invokeMethod(mailbox->context, [this, acquired, reason] { onOwnershipWaitFinished(acquired, reason); },
                                  Qt::QueuedConnection);
    }).detach();
}

// The one place where m_ownsAudio becomes true. Claims and the console are checked again, because
// the wait may have lasted through a claim: the lock taken after such a claim is handed straight
// back.
void BackgroundAudioHelperController::onOwnershipWaitFinished(bool acquired, QString reason) {
    m_isWaitingForOwnership = false;
    if (!acquired) return; // the next event that asks for ownership tries again
    if (m_mainAppClaimCount == 0 && isConsoleOurs()) {
        m_ownsAudio = true;
        m_isFailSafeUnavailable = false;
        m_recoveryDelaySeconds = 5;
        deviceMonitor().setVirtualStatePollingEnabled(true);
        // After a release the application waits for the reply, so the pass starts at once; for
        // other reasons it starts after 350 ms.
        scheduleReconcile(reason, reason == QLatin1String("main_app_release") ? 0ms : 350ms);
    } else {
        // A claim or a console change came in while we waited.
        m_ownershipLock->release();
    }
}

// The reply stays open until a pass has put the configuration to use or failed. It is false at
// once when a claim is held or the console session is not ours.
QCoro::Task<> BackgroundAudioHelperController::applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                                          std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                                          HelperBoolReply reply) {
    if (m_mainAppClaimCount > 0 || !isConsoleOurs()) {
        if (reply) reply(false);
        co_return;
    }
    m_idleAudioConfiguration = IdleAudioConfiguration{std::move(physicalInputDeviceUID), std::move(physicalOutputDeviceUID), outgoingMuted};
    ++m_idleAudioConfigurationGeneration;
    // Only the newest request waits for a result; the one it replaces is answered false.
    if (auto previous = std::exchange(m_idleConfigurationReply, std::move(reply))) previous(false);
    // Fail-safe must be cleared before the pass is scheduled, as scheduleReconcile refuses
    // requests while it is set. The pending recovery is dropped because this request brings a
    // fresh pass.
    m_isFailSafeUnavailable = false;
    m_recoveryDelaySeconds = 5;
    if (m_recoveryTask) m_recoveryTask->cancel();
    m_recoveryTask.reset();
    if (!m_ownsAudio) co_await waitForOwnership(QStringLiteral("foreground_configuration"));
    else scheduleReconcile(QStringLiteral("foreground_configuration"), 0ms);
}

void BackgroundAudioHelperController::handleSharedIdleConfigurationChange() {
    // Dropping the held configuration makes the next pass read the shared defaults, which have
    // just changed. During a claim nothing is dropped, since no pass would run.
    if (m_mainAppClaimCount != 0) return;
    ++m_idleAudioConfigurationGeneration;
    m_idleAudioConfiguration.reset();
    scheduleReconcile(QStringLiteral("shared_idle_configuration_change"), 50ms);
}

QCoro::Task<> BackgroundAudioHelperController::handleConsoleUserChange() {
    auto life = m_life;
    // When the session becomes ours, the way back is through readiness if the server has not
    // answered yet, and otherwise straight to the lock.
    if (isConsoleOurs()) {
        if (!m_isSoundServerReady) scheduleSoundServerReadiness(QStringLiteral("console_session_became_active"), 0ms);
        else co_await waitForOwnership(QStringLiteral("console_session_became_active"));
        co_return;
    }
    // From here on the session is not ours: the pending tasks, the bridge, the lock and the
    // heartbeat are given up as for a claim, but the claim count and the held configuration stay.
    cancelSoundServerReadiness();
    if (m_reconcileTask) m_reconcileTask->cancel();
    m_reconcileTask.reset();
    if (m_recoveryTask) m_recoveryTask->cancel();
    m_recoveryTask.reset();
    if (m_deviceMonitor) m_deviceMonitor->setVirtualStatePollingEnabled(false);
    m_bridge->stop(QStringLiteral("console_session_inactive"));
    m_activeOutgoingRoute.reset();
    m_activeIncomingRoute.reset();
    m_isFailSafeUnavailable = false;
    m_ownsAudio = false;
    m_ownershipLock->release();
    co_await m_heartbeat->relinquish();
    if (!life->alive) co_return;
    completeReadinessReplies(false);
    Log::event(QStringLiteral("helper_console_session_inactive"));
}

QCoro::Task<> BackgroundAudioHelperController::shutdown() {
    auto life = m_life;
    // Decided before anything is torn down. Only the helper that holds the audio, in its own
    // console session, may mark the virtual devices unavailable; otherwise it merely gives up its
    // heartbeat.
    const bool makeUnavailable = m_ownsAudio && m_ownershipLock->holdsOwnership() && isConsoleOurs();
    if (m_reconcileTask) m_reconcileTask->cancel();
    m_reconcileTask.reset();
    if (m_recoveryTask) m_recoveryTask->cancel();
    m_recoveryTask.reset();
    cancelSoundServerReadiness();
    if (m_deviceMonitor) m_deviceMonitor->stop();
    if (m_dependencies.console) m_dependencies.console->stop();
    m_idleConfigurationObserver.reset();
    m_bridge->stop(QStringLiteral("helper_shutdown"));
    m_activeOutgoingRoute.reset();
    m_activeIncomingRoute.reset();
    if (makeUnavailable) co_await m_heartbeat->makeUnavailable();
    else co_await m_heartbeat->relinquish();
    if (!life->alive) co_return;
    // Released only after the heartbeat call has finished, so the lock is still held while the
    // devices are being marked unavailable.
    m_ownershipLock->release();
    completeReadinessReplies(false);
}

// ---------------------------------------------------------------------------------------------
// Readiness of the sound server, and recovery after a failed pass.

void BackgroundAudioHelperController::scheduleSoundServerReadiness(QString reason, std::chrono::milliseconds initialDelay) {
    // A set task field means that a check is pending or running, and a second one is not started
    // beside it.
    if (m_isSoundServerReady || m_soundServerReadinessTask || m_mainAppClaimCount > 0 || !isConsoleOurs()) return;
    // The number tells tasks apart: if task 1 is probing when a claim raises the generation to 2,
    // its late result fails readinessChecksPass and is ignored.
    const std::uint64_t generation = ++m_soundServerReadinessGeneration;
    CancellationToken token;
    m_soundServerReadinessTask = token;
    post([this, generation, reason, initialDelay, token] {
        spawn(QStringLiteral("sound_server_readiness"), runReadiness(generation, reason, initialDelay, token));
    });
}

// Used after every suspension in runReadiness, because a cancelled sleep or a late probe result
// also resumes the coroutine.
bool BackgroundAudioHelperController::readinessChecksPass(std::uint64_t generation, const CancellationToken& token) const {
    return !token.isCancelled() && generation == m_soundServerReadinessGeneration && m_mainAppClaimCount == 0 && isConsoleOurs();
}

QCoro::Task<> BackgroundAudioHelperController::runReadiness(std::uint64_t generation, QString reason, std::chrono::milliseconds delay,
                                                           CancellationToken token) {
    auto life = m_life;
    // Whatever way this task ends, a task that is still the current one leaves the field clear,
    // so a later schedule is never blocked by a task that is gone.
    struct ClearOnExit {
        // The generation test keeps an old task from clearing the field of its successor, for
        // instance when it ends just after scheduling its own retry.
        BackgroundAudioHelperController* self;
        std::shared_ptr<Life> life;
        std::uint64_t generation;
        ~ClearOnExit() {
            if (life->alive && self->m_soundServerReadinessGeneration == generation) self->m_soundServerReadinessTask.reset();
        }
    } clearOnExit{this, life, generation};

    co_await m_dependencies.clock->sleep(delay, token);
    if (!life->alive || !readinessChecksPass(generation, token)) co_return;
    // The probe comes before the first use of deviceMonitor(), so the monitor is not created until
    // the server has answered. With no check supplied, the probe counts as passed.
    const bool probed = m_dependencies.readinessCheck ? co_await m_dependencies.readinessCheck(m_dependencies.readinessProbeLimit) : true;
    if (!life->alive || !readinessChecksPass(generation, token)) co_return;
    if (!probed) {
        scheduleSoundServerReadinessRetry(generation, reason + QStringLiteral("_probe_failed"));
        co_return;
    }
    const bool listening = co_await deviceMonitor().startSystemMonitoring();
    if (!life->alive || !readinessChecksPass(generation, token)) co_return;
    if (!listening) {
        scheduleSoundServerReadinessRetry(generation, reason + QStringLiteral("_listener_failed"));
        co_return;
    }
    // Set only when both the probe and the listener have succeeded, and not cleared again by
    // claims or console changes, so later waits go directly to the lock.
    m_isSoundServerReady = true;
    m_soundServerReadinessRetryDelaySeconds = m_dependencies.readinessFirstRetryDelaySeconds;
    m_soundServerReadinessTask.reset();
    Log::event(QStringLiteral("helper_sound_server_ready"), {{QStringLiteral("reason"), reason}});
    co_await waitForOwnership(reason);
}

void BackgroundAudioHelperController::scheduleSoundServerReadinessRetry(std::uint64_t generation, QString reason) {
    if (generation != m_soundServerReadinessGeneration) return;
    const int delay = m_soundServerReadinessRetryDelaySeconds;
    // The wait doubles up to 300 seconds: a first delay of 5 would give 5, 10, 20, 40, 80, 160,
    // 300. A success sets it back to the first value.
    m_soundServerReadinessRetryDelaySeconds = std::min(2 * delay, 300);
    // Must come before the new schedule, which returns without doing anything while the field is
    // set.
    m_soundServerReadinessTask.reset();
    Log::error(QStringLiteral("helper_sound_server_not_ready"), {{QStringLiteral("reason"), reason}, {QStringLiteral("retry_seconds"), delay}});
    scheduleSoundServerReadiness(QStringLiteral("sound_server_readiness_retry"), std::chrono::seconds(delay));
}

void BackgroundAudioHelperController::cancelSoundServerReadiness() {
    // Raising the generation also stops a task whose start has been posted but has not run yet.
    ++m_soundServerReadinessGeneration;
    if (m_soundServerReadinessTask) m_soundServerReadinessTask->cancel();
    m_soundServerReadinessTask.reset();
}

void BackgroundAudioHelperController::scheduleRecovery(QString failureReason) {
    // Delays go 5, 10, 20, 40, 60 and stay at 60 (twice 40 is cut to 60). A good pass, a claim, a
    // new configuration or newly gained ownership puts them back to 5.
    if (!m_ownsAudio || m_mainAppClaimCount != 0) return;
    if (m_recoveryTask) m_recoveryTask->cancel();
    const int delay = m_recoveryDelaySeconds;
    m_recoveryDelaySeconds = std::min(2 * delay, 60);
    Log::event(QStringLiteral("helper_recovery_scheduled"), {{QStringLiteral("reason"), failureReason}, {QStringLiteral("delay_seconds"), delay}},
               Log::Priority::notice);
    CancellationToken token;
    m_recoveryTask = token;
    spawn(QStringLiteral("recovery"), runRecovery(std::chrono::seconds(delay), token));
}

QCoro::Task<> BackgroundAudioHelperController::runRecovery(std::chrono::milliseconds delay, CancellationToken token) {
    auto life = m_life;
    co_await m_dependencies.clock->sleep(delay, token);
    if (!life->alive || token.isCancelled()) co_return;
    // If fail-safe was cleared during the sleep, another event has already taken over and this
    // retry is not needed.
    if (!m_ownsAudio || m_mainAppClaimCount != 0 || !m_isFailSafeUnavailable) co_return;
    // Straight to a pass: requests are refused while fail-safe is set.
    co_await reconcile(QStringLiteral("fail_safe_retry"), token);
}

// ---------------------------------------------------------------------------------------------
// The idle pass-through.

void BackgroundAudioHelperController::scheduleReconcile(QString reason, std::chrono::milliseconds initialDelay) {
    // Each request replaces the one before it, whether that one is still sleeping or already in a
    // pass, so the newest reason and delay win. A cancelled pass leaves waiting replies unanswered
    // for its successor.
    if (!m_ownsAudio || m_mainAppClaimCount != 0 || m_isFailSafeUnavailable) return;
    if (m_reconcileTask) m_reconcileTask->cancel();
    CancellationToken token;
    m_reconcileTask = token;
    spawn(QStringLiteral("reconcile"), runScheduledReconcile(reason, initialDelay, token));
}

QCoro::Task<> BackgroundAudioHelperController::runScheduledReconcile(QString reason, std::chrono::milliseconds delay, CancellationToken token) {
    auto life = m_life;
    co_await m_dependencies.clock->sleep(delay, token);
    if (!life->alive || token.isCancelled()) co_return;
    co_await reconcile(reason, token);
}

// The conditions a pass needs after each wait. A false result ends the pass quietly, without
// fail-safe, because whoever changed the state has already dealt with the bridge.
bool BackgroundAudioHelperController::passMayGoOn(const CancellationToken& task) const {
    return !task.isCancelled() && m_ownsAudio && m_mainAppClaimCount == 0 && isConsoleOurs();
}

// A held configuration is used whole and never mixed with the shared defaults. Without either, no
// device is preferred and the microphone is not muted.
BackgroundAudioHelperController::IdleAudioConfiguration BackgroundAudioHelperController::effectiveIdleConfiguration() const {
    if (m_idleAudioConfiguration) return *m_idleAudioConfiguration;
    IdleAudioConfiguration configuration;
    auto defaults = m_dependencies.sharedDefaults ? m_dependencies.sharedDefaults
                                                  : DefaultsStore::suite(QString::fromUtf8(BackgroundAudioHelperIPC::sharedDefaultsSuiteName));
    if (!defaults) return configuration;
    configuration.physicalInputDeviceUID = defaults->string(QString::fromUtf8(BackgroundAudioHelperIPC::physicalInputDeviceUIDKey));
    configuration.physicalOutputDeviceUID = defaults->string(QString::fromUtf8(BackgroundAudioHelperIPC::physicalOutputDeviceUIDKey));
    configuration.outgoingMuted = defaults->boolean(QString::fromUtf8(BackgroundAudioHelperIPC::outgoingMutedKey)).value_or(false);
    return configuration;
}

std::optional<AudioDeviceInfo> BackgroundAudioHelperController::resolvePhysicalDevice(const std::optional<QString>& preferredUID,
                                                                                     const std::vector<AudioDeviceInfo>& devices,
                                                                                     const std::optional<AudioDeviceInfo>& systemDefault) {
    // The order is the preferred UID, the system default, then the first device listed. With
    // devices 5 and 8, default 8 and a preferred device that is unplugged, the result is 8; if the
    // default is not in the list, it is 5.
    if (devices.empty()) return std::nullopt;
    if (preferredUID)
        for (const auto& device : devices)
            if (device.uid && *device.uid == *preferredUID) return device;
    if (systemDefault)
        for (const auto& device : devices)
            if (device.id == systemDefault->id) return device;
    return devices.front();
}

QCoro::Task<BackgroundAudioHelperController::PhysicalAudioDeviceSnapshot> BackgroundAudioHelperController::loadPhysicalAudioDeviceSnapshot() {
    auto manager = m_manager;
    // The load captures only the shared manager and no controller field, so it does not depend on
    // the controller being alive.
    auto load = [manager] {
        const auto devices = manager->listAudioDevices();
        return PhysicalAudioDeviceSnapshot{manager->physicalInputAudioDevices(devices), manager->physicalOutputAudioDevices(devices),
                                           manager->defaultInputAudioDevice(), manager->defaultOutputAudioDevice()};
    };
    auto task = runDetached(std::move(load));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<VirtualAudioRouteSet>> BackgroundAudioHelperController::loadVirtualAudioRouteSet() {
    auto manager = m_manager;
    auto load = [manager] { return manager->appOwnedVirtualAudioRouteSet(); };
    auto task = runDetached(std::move(load));
    co_return co_await std::move(task);
}

// Ends a pass that cannot go on: stops the bridge, marks the virtual devices unavailable, answers
// waiting replies with false and schedules the retry.
QCoro::Task<> BackgroundAudioHelperController::failPass(QString reason) {
    auto life = m_life;
    // Set before the wait below, so requests that come in meanwhile are refused and do not start a
    // pass beside the failure handling.
    m_isFailSafeUnavailable = true;
    m_bridge->stop(reason);
    m_activeOutgoingRoute.reset();
    m_activeIncomingRoute.reset();
    co_await m_heartbeat->makeUnavailable();
    if (!life->alive) co_return;
    completeReadinessReplies(false);
    scheduleRecovery(reason);
}

QCoro::Task<> BackgroundAudioHelperController::reconcile(QString reason, CancellationToken task) {
    auto life = m_life;
    if (!m_ownsAudio || m_mainAppClaimCount > 0) co_return;
    // Noted before the first suspension, so the end of the pass can tell whether the held
    // configuration was replaced on the way.
    const bool heldChannelConfiguration = m_idleAudioConfiguration.has_value();
    const std::uint64_t heldGeneration = m_idleAudioConfigurationGeneration;

    const PhysicalAudioDeviceSnapshot snapshot = co_await loadPhysicalAudioDeviceSnapshot();
    if (!life->alive || !passMayGoOn(task)) co_return;

    const IdleAudioConfiguration configuration = effectiveIdleConfiguration();
    const auto input = resolvePhysicalDevice(configuration.physicalInputDeviceUID, snapshot.inputs, snapshot.defaultInput);
    const auto output = resolvePhysicalDevice(configuration.physicalOutputDeviceUID, snapshot.outputs, snapshot.defaultOutput);
    // Both directions need a physical device, even if only one of them would be running now.
    if (!input || !output) co_return co_await failPass(QStringLiteral("physical_route_missing"));

    const bool heartbeatWritten = co_await m_heartbeat->start();
    if (!life->alive || !passMayGoOn(task)) co_return;
    if (!heartbeatWritten) co_return co_await failPass(QStringLiteral("heartbeat_write_failed"));

    std::optional<VirtualAudioRouteSet> routes;
    // Up to 15 tries with 200 ms after each failed one, so about 3 seconds of sleep plus the time
    // of the loads. Cancellation ends the loop early, and the check after it then ends the pass.
    for (int attempt = 0; attempt < 15; ++attempt) {
        if (routes || task.isCancelled()) break;
        routes = co_await loadVirtualAudioRouteSet();
        if (!life->alive) co_return;
        if (!routes) co_await m_dependencies.clock->sleep(200ms, task);
        if (!life->alive) co_return;
    }
    if (!passMayGoOn(task)) co_return;
    if (!routes) co_return co_await failPass(QStringLiteral("virtual_route_missing"));

    // Whether somebody uses the audio is read from the chat devices, while the bridge below is
    // connected to the other pair, microphoneDevice and speakerDevice.
    const AudioDeviceInfo microphone = routes->chatMicrophoneDevice();
    const AudioDeviceInfo speaker = routes->chatSpeakerDevice();
    const bool monitored = co_await deviceMonitor().monitorVirtualDevices(microphone.id, speaker.id);
    if (!life->alive || !passMayGoOn(task)) co_return;
    if (!monitored) co_return co_await failPass(QStringLiteral("virtual_device_monitor_unavailable"));

    const std::vector<AudioDeviceID> watched{microphone.id, speaker.id};
    const auto states = co_await deviceMonitor().currentRunningStates(watched);
    // A claim, a release or a console change may have come in while we waited: routes must never
    // start once the application has the audio or we have given it up.
    if (!life->alive || !passMayGoOn(task)) co_return;
    const auto runningOf = [&](AudioDeviceID id) {
        auto it = states.find(id);
        // A device with no reported state counts as not running, so its route is stopped.
        return it != states.end() && it->second;
    };
    const bool microphoneRunning = runningOf(microphone.id);
    const bool speakerRunning = runningOf(speaker.id);
    deviceMonitor().recordRunningStates(watched, {{microphone.id, microphoneRunning}, {speaker.id, speakerRunning}});

    const bool muted = configuration.outgoingMuted;
    if (BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(microphoneRunning, muted)) {
        const auto wanted = std::make_pair(input->id, routes->microphoneDevice().id);
        // A route is left alone only if its device pair is unchanged and it still runs. A changed
        // device or a stopped bridge leads to a new start, and repeated passes do not interrupt
        // running audio.
        if (!(m_activeOutgoingRoute == wanted && m_bridge->isOutgoingRunning())) {
            // The failure is carried out of the handler in a flag, because co_await is not allowed
            // inside a catch block.
            bool started = true;
            try {
                m_bridge->startOutgoing(*input, routes->microphoneDevice());
                m_activeOutgoingRoute = wanted;
            } catch (const std::exception& error) {
                Log::error(QStringLiteral("helper_bridge_failed"), {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), describeError(error)}});
                started = false;
            }
            if (!started) co_return co_await failPass(QStringLiteral("bridge_start_failed"));
        }
    } else {
        // Muting stops the route even while the virtual microphone is in use; the reason passed on
        // tells the two cases apart.
        m_bridge->stopOutgoing(muted ? QStringLiteral("outgoing_muted") : QStringLiteral("virtual_microphone_idle"));
        m_activeOutgoingRoute.reset();
    }

    if (speakerRunning) {
        // Source first, as for the outgoing route: here the virtual speaker feeds the physical
        // output.
        const auto wanted = std::make_pair(routes->speakerDevice().id, output->id);
        if (!(m_activeIncomingRoute == wanted && m_bridge->isIncomingRunning())) {
            bool started = true;
            try {
                m_bridge->startIncoming(routes->speakerDevice(), *output);
                m_activeIncomingRoute = wanted;
            } catch (const std::exception& error) {
                Log::error(QStringLiteral("helper_bridge_failed"), {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), describeError(error)}});
                started = false;
            }
            if (!started) co_return co_await failPass(QStringLiteral("bridge_start_failed"));
        }
    } else {
        m_bridge->stopIncoming(QStringLiteral("virtual_speaker_idle"));
        m_activeIncomingRoute.reset();
    }

    m_isFailSafeUnavailable = false;
    m_recoveryDelaySeconds = 5;
    if (m_recoveryTask) m_recoveryTask->cancel();
    m_recoveryTask.reset();
    // Once applied, the held configuration is dropped and later passes read the shared defaults.
    // If the generation has moved on, a newer configuration has arrived and must stay for its own
    // pass.
    if (heldChannelConfiguration && m_idleAudioConfigurationGeneration == heldGeneration) m_idleAudioConfiguration.reset();
    // Replies get true only here, after both routes match what was wanted; a route that is idle or
    // muted counts as a match.
    completeReadinessReplies(true);
    Log::event(QStringLiteral("helper_reconciled"), {{QStringLiteral("reason"), reason},
                                                     {QStringLiteral("outgoing_requested"), microphoneRunning},
                                                     {QStringLiteral("outgoing_muted"), muted},
                                                     {QStringLiteral("outgoing_running"), m_bridge->isOutgoingRunning()},
                                                     {QStringLiteral("incoming"), speakerRunning}});
}

} // namespace ombrelo
