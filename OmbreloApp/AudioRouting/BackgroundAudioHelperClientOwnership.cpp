/*
 * Moves audio ownership between this process and the background helper, and sends the helper its
 * configuration for the time the foreground owns no audio. Ownership has two halves: the local
 * m_ownershipLock and a claim at the helper, tracked in m_remoteClaimed. A foreground claim takes
 * the remote half first, while a handoff releases the local half first. Other methods can run
 * during a co_await, so the coroutines compare m_ownershipGeneration and m_isReleasingToBackground
 * afterwards and back out when overtaken. They also ask a lifetime guard before touching members
 * again, because the client may be destroyed during a wait.
 */
#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QFile>
#include <QPromise>
#include <thread>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

using namespace std::chrono_literals;
using Result = BackgroundAudioHelperRegistrationResult;

namespace {

// "ombriai (process 42 of user alice)": what a user can recognise and quit.
std::optional<QString> describeOwnershipHolder(pid_t pid) {
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    QFile comm(folder + QStringLiteral("/comm"));
    // A process that ended or whose comm cannot be read leaves the name empty, and the generic
    // name below takes its place.
    QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    if (name.isEmpty()) name = QStringLiteral("a program");
    struct stat info {};
    // The owner of the /proc folder serves as the process's user. This stat also decides whether
    // there is a holder to describe at all, whatever the name above turned out to be.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt; // gone meanwhile
    QString user = QString::number(info.st_uid);
    // getpwuid returns null for an id without an account entry, so the bare number, say 1000,
    // remains as the user. Its result lives in static storage and is copied at once.
    if (const passwd* entry = ::getpwuid(info.st_uid); entry && entry->pw_name) user = QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("%1 (process %2 of user %3)").arg(name).arg(pid).arg(user);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ownership: claim, hand-off, release without the helper.

TranslationRoutingError BackgroundAudioHelperClient::audioOwnershipFailure() const {
    // A missing lock with a recorded problem is a different error from a lock that someone else
    // holds. The second one carries the holder found by the last failed claim, which may be empty.
    if (!m_ownershipLock && m_ownershipLockProblem)
        return TranslationRoutingError::audioOwnershipLockUnavailable(m_ownershipLockProblem->first, m_ownershipLockProblem->second);
    return TranslationRoutingError::audioOwnershipHeldElsewhere(m_lastOwnershipHolder);
}

// Takes the helper's claim first when a helper is registered, then tries the local lock, and
// returns true only with the lock held. A refused remote claim does not end the attempt; a failed
// lock attempt gives the remote claim back.
QCoro::Task<bool> BackgroundAudioHelperClient::claimAudioOwnership() {
    const OwnerGuard guard = m_lifetime.guard();
    if (!m_ownershipLock) {
        Log::error(QStringLiteral("foreground_audio_ownership_failed"), {{QStringLiteral("reason"), QStringLiteral("lock_unavailable")}});
        co_return false;
    }
    if (m_isReleasingToBackground) co_return false;
    // Cleared so that a failure of this attempt cannot name the holder found by an earlier one.
    m_lastOwnershipHolder.reset();
    m_isForegroundClaimPending = true;
    // A configuration still waiting to be sent is dropped, since it describes a state without
    // foreground audio. The pending flag set above also stops one whose registration is still
    // running.
    m_pendingIdleAudioConfiguration.reset();
    if (m_registrationTask) {
        // The future is copied because m_registrationTask is reset by the caller that started the
        // registration, possibly while this coroutine still waits.
        QFuture<Result> running = *m_registrationTask;
        co_await running;
        if (!guard.isAlive()) co_return false;
        if (m_isReleasingToBackground) {
            m_isForegroundClaimPending = false;
            co_return false;
        }
    }
    if (m_ownershipLock->holdsOwnership()) {
        m_isForegroundClaimPending = false;
        co_return true;
    }
    // Handoffs and releases increase this number. If it differs after a wait below, this claim has
    // been overtaken and must not keep what it took.
    const std::uint64_t generation = m_ownershipGeneration;
    bool madeRemoteClaim = false;
    if (isEnabledForCurrentBuild() && m_registeredServiceKind != ServiceKind::none && !m_remoteClaimed) {
        // Named first: a closure inside an await expression is destroyed twice by GCC 12.
        const CallBody foreground_claimBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
            proxy.claimAudioOwnership(std::move(reply));
        };
        const bool accepted = co_await callHelper(QStringLiteral("foreground_claim"), 2s, foreground_claimBody);
        if (!guard.isAlive()) co_return false;
        if (m_ownershipGeneration != generation || m_isReleasingToBackground) {
            // The rollback drops the connection, so it is skipped while a handoff is running that
            // may be using that same connection.
            if (accepted && !m_isReleasingToBackground) co_await releaseRemoteClaimForRollback();
            if (guard.isAlive()) m_isForegroundClaimPending = false;
            co_return false;
        }
        m_remoteClaimed = accepted;
        madeRemoteClaim = accepted;
    }
    // Never a blocking wait: non-blocking tries 25 ms apart for at most 2 s, off the main thread.
    auto lock = m_ownershipLock;
    // The detached thread shares the promise and the lock, so both outlive the client if it is
    // destroyed while the thread is still trying.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> attempt = promise->future();
    promise->start();
    std::thread([lock, promise] {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        bool acquired = lock->acquire(false);
        while (!acquired) {
            std::this_thread::sleep_for(25ms);
            // Tested after the sleep and before the next try, so no try starts once the deadline
            // has passed. With 25 ms steps that makes about 80 tries at most.
            if (std::chrono::steady_clock::now() >= deadline) break;
            acquired = lock->acquire(false);
        }
        promise->addResult(acquired);
        promise->finish();
    }).detach();
    const bool acquired = co_await attempt;
    if (!guard.isAlive()) {
        // The client is gone, so the lock is released through the local pointer; m_ownershipLock
        // may no longer be read.
        if (acquired) lock->release();
        co_return false;
    }
    if (m_ownershipGeneration != generation || m_isReleasingToBackground) {
        // The lock was won after a handoff or release had begun. Keeping it would block the
        // process that is meant to have it next.
        if (acquired) m_ownershipLock->release();
        if (m_isReleasingToBackground) {
            m_isForegroundClaimPending = false;
            co_return false;
        }
        if (m_remoteClaimed || madeRemoteClaim) co_await releaseRemoteClaimForRollback();
        if (guard.isAlive()) m_isForegroundClaimPending = false;
        co_return false;
    }
    if (acquired) {
        Log::event(QStringLiteral("foreground_audio_ownership_acquired"));
        m_isForegroundClaimPending = false;
        co_return true;
    }
    // Who holds the lock, for the log and for the user's message.
    const std::optional<pid_t> holder = m_ownershipLock->holderProcessID();
    m_lastOwnershipHolder = holder ? describeOwnershipHolder(*holder) : std::nullopt;
    Log::error(QStringLiteral("foreground_audio_ownership_failed"),
               {{QStringLiteral("holder_pid"), holder ? qint64(*holder) : qint64(0)},
                {QStringLiteral("holder"), m_lastOwnershipHolder.value_or(QStringLiteral("unknown"))}});
    // Without the local lock the remote claim has no use, and keeping it would leave the helper
    // claimed by a foreground that does not own audio.
    if (m_remoteClaimed) {
        co_await releaseRemoteClaimForRollback();
        if (!guard.isAlive()) co_return false;
        Log::event(QStringLiteral("foreground_audio_ownership_rolled_back"), {}, Log::Priority::notice);
    }
    m_isForegroundClaimPending = false;
    co_return false;
}

// Gives back a claim taken by an attempt that then failed. Unlike the handoff it passes no
// devices, and false as the last flag where the handoff passes true.
QCoro::Task<> BackgroundAudioHelperClient::releaseRemoteClaimForRollback() {
    const OwnerGuard guard = m_lifetime.guard();
    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody rollback_releaseBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.releaseAudioOwnership(std::nullopt, std::nullopt, false, false, std::move(reply));
    };
    // The answer is not used: a refused or timed out release ends the same way, through the
    // dropped connection below.
    co_await callHelper(QStringLiteral("rollback_release"), 3s, rollback_releaseBody);
    if (!guard.isAlive()) co_return;
    m_remoteClaimed = false;
    // Should the release not have arrived, the end of the connection ends the claim.
    invalidateConnection();
}

// Hands audio to the helper in a fixed order: registration, remote claim,
// prepareForegroundForRelease, local release, then the remote release with the devices and mute
// state. helperUnavailable means this call did not give up the local lock;
// awaitingHelperConfirmation means the lock is gone but the helper has not confirmed.
QCoro::Task<BackgroundAudioHandoffResult> BackgroundAudioHelperClient::releaseToBackgroundHelper(std::optional<QString> physicalInputDeviceUID,
                                                                                                 std::optional<QString> physicalOutputDeviceUID,
                                                                                                 bool outgoingMuted,
                                                                                                 std::function<void()> prepareForegroundForRelease) {
    using Handoff = BackgroundAudioHandoffResult;
    const OwnerGuard guard = m_lifetime.guard();
    if (!m_ownershipLock || m_isReleasingToBackground) co_return Handoff::helperUnavailable;
    // Increasing the number makes a foreground claim that is still waiting see itself as
    // overtaken. The flag below turns away new claims and a second handoff.
    const std::uint64_t mine = ++m_ownershipGeneration;
    m_isReleasingToBackground = true;
    // While the flag is set, another increase comes from releaseForegroundOwnershipWithoutHelper,
    // which clears the flag itself. That is why the overtaken exits leave the flag alone.
    const auto overtaken = [&] { return m_ownershipGeneration != mine; };
    const auto overtakenResult = [&] { return m_ownershipLock->holdsOwnership() ? Handoff::helperUnavailable : Handoff::awaitingHelperConfirmation; };
    // For failures before the local release: the flag must be cleared here, or later claims and
    // handoffs would be turned away at their start.
    const auto giveUp = [&] {
        invalidateConnection();
        m_isReleasingToBackground = false;
        return Handoff::helperUnavailable;
    };

    std::optional<Result> registration;
    if (m_registrationTask) {
        Log::event(QStringLiteral("foreground_handoff_waiting_for_registration"));
        QFuture<Result> running = *m_registrationTask;
        registration = co_await running;
    } else if (m_registeredServiceKind == ServiceKind::none && isEnabledForCurrentBuild()) {
        Log::event(QStringLiteral("foreground_handoff_starting_registration"));
        registration = co_await registerIfNeeded();
    }
    if (!guard.isAlive()) co_return Handoff::helperUnavailable;
    // Stays empty when the helper was already registered or the build has it disabled; the check
    // after this block sorts out those two cases.
    if (registration) {
        if (overtaken()) co_return overtakenResult();
        if (*registration != Result::ready) {
            Log::line(QStringLiteral("event=foreground_handoff_registration_unavailable result=") + toWire(*registration),
                      *registration == Result::notInstalled ? Log::Priority::notice : Log::Priority::error);
            co_return giveUp();
        }
    }
    if (!(isEnabledForCurrentBuild() && m_registeredServiceKind != ServiceKind::none)) co_return giveUp();

    if (!m_remoteClaimed) {
        // This connection takes a claim of its own, which the release below then ends.
        // Named first: a closure inside an await expression is destroyed twice by GCC 12.
        const CallBody handoff_claimBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
            proxy.claimAudioOwnership(std::move(reply));
        };
        const bool claimed = co_await callHelper(QStringLiteral("handoff_claim"), 1s, handoff_claimBody);
        if (!guard.isAlive()) co_return Handoff::helperUnavailable;
        m_remoteClaimed = claimed;
        if (overtaken()) co_return overtakenResult();
        if (!claimed) co_return giveUp();
    } else if (overtaken()) {
        co_return overtakenResult();
    }

    // Reached once a remote claim exists, and run while the local lock is still held. It is the
    // caller's last step before another process can take the lock.
    if (prepareForegroundForRelease) prepareForegroundForRelease();
    // Released before the helper is told, so the lock is already free when the message arrives.
    // From here on no exit reports helperUnavailable.
    m_ownershipLock->release();
    Log::event(QStringLiteral("foreground_audio_ownership_released"));

    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody handoff_releaseBody = [physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted](BackgroundAudioHelperProtocol& proxy,
                                                                                                         HelperBoolReply reply) {
        proxy.releaseAudioOwnership(physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted, true, std::move(reply));
    };
    const bool ok = co_await callHelper(QStringLiteral("handoff_release"), 5s, handoff_releaseBody);
    if (!guard.isAlive()) co_return Handoff::awaitingHelperConfirmation;
    if (overtaken()) co_return Handoff::awaitingHelperConfirmation;
    m_remoteClaimed = false;
    invalidateConnection();
    m_isReleasingToBackground = false;
    // A false answer cannot be turned into a failure with the foreground still owning audio,
    // because the lock was given up before the call.
    co_return ok ? Handoff::helperManagesOriginalAudio : Handoff::awaitingHelperConfirmation;
}

// Works without waiting. The increased number makes a running claim or handoff back out when it
// resumes, and clearing the flag lets new claims start at once.
void BackgroundAudioHelperClient::releaseForegroundOwnershipWithoutHelper() {
    ++m_ownershipGeneration;
    m_remoteClaimed = false;
    if (m_ownershipLock) m_ownershipLock->release();
    invalidateConnection();
    m_isReleasingToBackground = false;
    Log::event(QStringLiteral("foreground_audio_ownership_released_without_helper"), {}, Log::Priority::notice);
}

// ---------------------------------------------------------------------------------------------
// The idle configuration.

QCoro::Task<bool> BackgroundAudioHelperClient::applyBackgroundIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                                                     std::optional<QString> physicalOutputDeviceUID,
                                                                                     bool outgoingMuted) {
    // Only the newest waiting configuration is kept. If A is being sent while B and then C arrive,
    // C replaces B, the helper gets A and C, and the three callers receive the result for C.
    m_pendingIdleAudioConfiguration = IdleAudioConfiguration{std::move(physicalInputDeviceUID), std::move(physicalOutputDeviceUID), outgoingMuted};
    if (m_idleConfigurationDrainTask) {
        QFuture<bool> running = *m_idleConfigurationDrainTask;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    m_idleConfigurationDrainTask = future;
    const OwnerGuard guard = m_lifetime.guard();
    post([this, guard, promise] {
        // The coroutine lambda captures nothing and takes its values as parameters, which are
        // copied into its frame. Captures would live in the posted closure, which may be gone once
        // the coroutine suspends.
        [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::shared_ptr<QPromise<bool>> promise) -> QCoro::Task<> {
            bool result = false;
            if (guard.isAlive()) result = co_await client->drainIdleAudioConfigurations();
            // Finished even when the client is gone, so that waiting callers get false instead of
            // waiting forever.
            promise->addResult(result);
            promise->finish();
        }(this, guard, promise);
    });
    co_return co_await future;
}

QCoro::Task<bool> BackgroundAudioHelperClient::drainIdleAudioConfigurations() {
    const OwnerGuard guard = m_lifetime.guard();
    bool result = false;
    while (m_pendingIdleAudioConfiguration) {
        // Taken out before the send, so a newer configuration stored during the wait is not erased
        // and gets its own pass.
        IdleAudioConfiguration configuration = *std::exchange(m_pendingIdleAudioConfiguration, std::nullopt);
        result = co_await performBackgroundIdleAudioConfiguration(configuration);
        if (!guard.isAlive()) co_return result;
    }
    // Nothing suspends between the last test of the loop and this reset. A later caller therefore
    // finds no task and starts a new one, rather than joining one that has stopped looking.
    m_idleConfigurationDrainTask.reset();
    co_return result;
}

QCoro::Task<bool> BackgroundAudioHelperClient::performBackgroundIdleAudioConfiguration(IdleAudioConfiguration configuration) {
    const OwnerGuard guard = m_lifetime.guard();
    if (!isEnabledForCurrentBuild()) co_return false;
    if (m_ownershipLock && m_ownershipLock->holdsOwnership()) co_return false;
    if (m_isReleasingToBackground) co_return false;
    const Result registration = co_await registerIfNeeded();
    if (!guard.isAlive() || registration != Result::ready) co_return false;
    // Tested again because a claim or handoff may have begun while the registration was awaited.
    if ((m_ownershipLock && m_ownershipLock->holdsOwnership()) || m_isForegroundClaimPending || m_isReleasingToBackground) co_return false;
    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody idle_configurationBody = [configuration](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.applyIdleAudioConfiguration(configuration.physicalInputDeviceUID, configuration.physicalOutputDeviceUID,
                                          configuration.outgoingMuted, std::move(reply));
    };
    const bool ok = co_await callHelper(QStringLiteral("idle_configuration"), 5s, idle_configurationBody);
    if (!guard.isAlive()) co_return ok;
    if (ok)
        Log::event(QStringLiteral("background_idle_configuration_applied"), {{QStringLiteral("success"), true}, {QStringLiteral("muted"), configuration.outgoingMuted}});
    else
        Log::error(QStringLiteral("background_idle_configuration_applied"), {{QStringLiteral("success"), false}, {QStringLiteral("muted"), configuration.outgoingMuted}});
    // The connection is kept while a foreground claim is pending or held, because closing it would
    // end the claim that was made over it.
    if (!m_isForegroundClaimPending && !(m_ownershipLock && m_ownershipLock->holdsOwnership())) invalidateConnection();
    co_return ok;
}

} // namespace ombrelo
