/*
 * Keeps one connection to the background audio helper and turns each request into an awaitable yes
 * or no with a time limit. callHelper opens the connection when needed, sends the call and waits
 * for whichever comes first: the reply, a channel error or the watchdog. A generation number that
 * grows with every connect and every drop tells a late end notice of an old connection from one
 * about the current connection. The constructor opens the ownership lock, and suspending for
 * another console session releases it together with the connection.
 */
#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"

#include "OmbreloCore/Foundation/Log.h"
#include "common/InstallNames.h"

#include <QCoreApplication>
#include <QPromise>
#include <atomic>
#include <mutex>
#include <cstring>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

using Result = BackgroundAudioHelperRegistrationResult;

namespace {

std::shared_ptr<BackgroundAudioHelperClient> sharedClient;
// Counts over all clients in the process, not per client.
std::atomic<int> liveWatchdogs{0};

// Lives in the watchdog's coroutine frame, so the count falls on every way out of it, the early
// returns included.
struct WatchdogCount {
    WatchdogCount() { ++liveWatchdogs; }
    ~WatchdogCount() { --liveWatchdogs; }
};

// One per call: the first of reply, error and watchdog delivers; the others find nothing.
struct CallCompletion {
    std::mutex lock;
    std::shared_ptr<QPromise<bool>> continuation;

    // The promise is taken out under the lock but completed after it is released, so nothing that
    // runs on completion meets a held mutex. A second caller finds null and returns, which keeps
    // the promise from being finished twice.
    void resume(bool value) {
        std::shared_ptr<QPromise<bool>> taken;
        {
            std::lock_guard guard(lock);
            taken = std::exchange(continuation, nullptr);
        }
        if (!taken) return;
        taken->addResult(value);
        taken->finish();
    }
    bool isPending() {
        std::lock_guard guard(lock);
        return continuation != nullptr;
    }
};

} // namespace

QString toWire(BackgroundAudioHelperRegistrationResult result) {
    switch (result) {
    case Result::disabled: return QStringLiteral("disabled");
    case Result::ready: return QStringLiteral("ready");
    case Result::requiresApproval: return QStringLiteral("requiresApproval");
    case Result::failed: return QStringLiteral("failed");
    case Result::notInstalled: return QStringLiteral("notInstalled");
    }
    return {};
}

// Throws until setShared has been given a client, and again after it was given null.
BackgroundAudioHelperClient& BackgroundAudioHelperClient::shared() {
    if (!sharedClient) throw std::logic_error("the background audio helper client is not installed");
    return *sharedClient;
}

void BackgroundAudioHelperClient::setShared(std::shared_ptr<BackgroundAudioHelperClient> client) { sharedClient = std::move(client); }

// Fills only what the caller left empty, so a value set beforehand wins. The connector, agents and
// launch control have no default here and must come from the caller. The application object must
// exist first, as the bundle root is read from it.
BackgroundAudioHelperClient::Dependencies BackgroundAudioHelperClient::installedDefaults(Dependencies d) {
    if (d.bundleRoot.isEmpty()) d.bundleRoot = QCoreApplication::applicationDirPath();
    if (d.agentUnitPath.isEmpty()) d.agentUnitPath = QString::fromUtf8(InstallNames::helperUnitPath);
    if (d.installedLegacyUnitPath.isEmpty()) d.installedLegacyUnitPath = QString::fromUtf8(InstallNames::legacyHelperUnitPath);
    if (!d.defaults) d.defaults = DefaultsStore::standard();
    if (!d.openOwnershipLock)
        d.openOwnershipLock = []() -> std::shared_ptr<AudioBridgeOwnershipLock> { return std::make_shared<AudioBridgeOwnershipLock>(); };
    return d;
}

// Failing to open the lock does not fail construction: the client goes on without one, and
// holdsOwnership() then stays false. With no opener given, the lock is skipped and no problem is
// recorded.
BackgroundAudioHelperClient::BackgroundAudioHelperClient(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {
    if (!m_dependencies.openOwnershipLock) return;
    const QString path = AudioBridgeOwnershipLock::systemLockPath();
    int posixError = 0;
    QString description;
    try {
        m_ownershipLock = m_dependencies.openOwnershipLock();
        if (m_ownershipLock) return;
        // A null result carries no errno, so posixError stays 0 and the log gives the cause as
        // "unknown".
        description = QStringLiteral("the lock could not be opened");
    } catch (const AudioBridgeOwnershipLockError& error) {
        posixError = error.posixError();
        description = error.message();
    } catch (const std::exception& error) {
        description = describeError(error);
    }
    // Without the lock no session can take the audio: say why now, and again at each start.
    m_ownershipLockProblem = std::make_pair(path, posixError);
    Log::error(QStringLiteral("audio_ownership_lock_unavailable"),
               {{QStringLiteral("path"), path},
                {QStringLiteral("error"), description},
                {QStringLiteral("cause"), posixError != 0 ? QString::fromLocal8Bit(std::strerror(posixError)) : QStringLiteral("unknown")}});
}

BackgroundAudioHelperClient::~BackgroundAudioHelperClient() {
    m_lifetime.end();
    if (m_connection) {
        // Cleared before invalidate, so that the connection's end does not call into a client that
        // is being destroyed.
        m_connection->setEndHandler(nullptr);
        m_connection->invalidate();
    }
}

void BackgroundAudioHelperClient::post(std::function<void()> work) {
    m_lifetime.guard().post(std::move(work));
}

// ---------------------------------------------------------------------------------------------
// The connection and the call channel.

std::shared_ptr<HelperChannelConnection> BackgroundAudioHelperClient::ensureConnection() {
    if (m_connection) return m_connection;
    auto connection = m_dependencies.connector->connect();
    // The first connection gets generation 1, and its end handler remembers that number.
    const std::uint64_t generation = ++m_connectionGeneration;
    const OwnerGuard guard = m_lifetime.guard();
    // The guard is tested before the client is touched, as the connection may end after the client
    // is gone.
    connection->setEndHandler([this, guard, generation] {
        if (guard.isAlive()) post([this, generation] { handleConnectionEnded(generation); });
    });
    m_connection = connection;
    return connection;
}

// The generation advances even when there is no connection, so an end notice already posted
// becomes stale. m_remoteClaimed is left as it is; a caller that gives up the claim clears it
// itself.
void BackgroundAudioHelperClient::invalidateConnection() {
    auto connection = std::exchange(m_connection, nullptr);
    ++m_connectionGeneration;
    if (!connection) return;
    connection->setEndHandler(nullptr); // its end is not reported back
    connection->invalidate();
}

void BackgroundAudioHelperClient::handleConnectionEnded(std::uint64_t generation) {
    // Example: a connection of generation 1 ends and posts its notice, but invalidateConnection
    // runs first and makes the generation 2. The notice for 1 is then ignored and cannot tear down
    // a newer connection.
    if (generation != m_connectionGeneration) return;
    m_connectionGeneration = generation + 1;
    if (auto connection = std::exchange(m_connection, nullptr)) {
        connection->setEndHandler(nullptr);
        connection->invalidate();
    }
    // What was claimed and registered over the lost connection no longer counts and has to be
    // established again.
    m_remoteClaimed = false;
    m_registeredServiceKind = ServiceKind::none;
}

QCoro::Task<bool> BackgroundAudioHelperClient::callHelper(QString operation, std::chrono::milliseconds timeout, CallBody body) {
    auto connection = ensureConnection();
    auto completion = std::make_shared<CallCompletion>();
    completion->continuation = std::make_shared<QPromise<bool>>();
    // The future is taken and the promise started before the call is sent, so a reply that arrives
    // while body is still running is not lost.
    QFuture<bool> future = completion->continuation->future();
    completion->continuation->start();

    BackgroundAudioHelperRemoteProxy proxy(connection, [completion](const QString& description) {
        Log::error(QStringLiteral("helper_channel_failed"), {{QStringLiteral("error"), description}});
        completion->resume(false);
    });
    body(proxy, [completion](bool value) { completion->resume(value); });

    // The watchdog: after the limit a call that is still open gets false, and drops its
    // connection when that is still the current one.
    const OwnerGuard guard = m_lifetime.guard();
    // Weak, so that a waiting watchdog does not keep a dropped connection alive.
    std::weak_ptr<HelperChannelConnection> callConnection = connection;
    // Everything is passed as a parameter because those are copied into the coroutine frame.
    // Captures would be lost with the temporary lambda at the end of this statement, while the
    // watchdog runs on.
    [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::weak_ptr<HelperChannelConnection> callConnection,
       std::shared_ptr<CallCompletion> completion, std::shared_ptr<Clock> clock, QString operation,
       std::chrono::milliseconds timeout) -> QCoro::Task<> {
        const WatchdogCount counted;
        // In short steps, so that a watchdog whose call has been answered ends soon after.
        const auto deadline = clock->monotonicNow() + timeout;
        for (;;) {
            if (!completion->isPending()) co_return;
            // Measured anew each round, so sleeps that run long do not add up. A limit of 250 ms
            // gives steps of 100, 100 and 50 ms; less than a whole millisecond left counts as
            // expired.
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock->monotonicNow());
            if (remaining.count() <= 0) break;
            co_await clock->sleep(std::min(remaining, std::chrono::milliseconds(100)));
        }
        if (!completion->isPending()) co_return;
        auto used = callConnection.lock();
        // The guard comes first since client may be gone by now. The comparison spares a newer
        // connection that has replaced the one this call used.
        if (guard.isAlive() && used && used == client->m_connection) client->invalidateConnection();
        Log::error(QStringLiteral("helper_channel_timed_out"), {{QStringLiteral("operation"), operation}});
        // Last, so that a caller that tries again on false no longer finds the timed-out
        // connection.
        completion->resume(false);
    }(this, guard, callConnection, completion, m_dependencies.clock, operation, timeout);

    // No member is used after this await, so the client may be destroyed while a call is still
    // open.
    co_return co_await future;
}

int BackgroundAudioHelperClient::pendingWatchdogCount() { return liveWatchdogs.load(); }

void BackgroundAudioHelperClient::suspendForInactiveConsoleSession() {
    ++m_ownershipGeneration;
    m_isReleasingToBackground = true;
    if (m_ownershipLock) m_ownershipLock->release();
    // Cleared by hand, because invalidateConnection removes the end handler and
    // handleConnectionEnded will not run to do it.
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("foreground_audio_suspended_for_console_switch"));
}

// Only lifts the block: the lock is not taken back here, and a connection is opened again by the
// next callHelper.
void BackgroundAudioHelperClient::resumeForActiveConsoleSession() {
    ++m_ownershipGeneration;
    m_isReleasingToBackground = false;
    Log::event(QStringLiteral("foreground_audio_resumed_after_console_switch"));
}

} // namespace ombrelo
