#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"

#include "OmbreloCore/Foundation/Log.h"
#include "common/InstallNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace ombrelo {

using namespace std::chrono_literals;
using Result = BackgroundAudioHelperRegistrationResult;
using State = BackgroundAudioHelperRegistrationState;

namespace {

std::shared_ptr<BackgroundAudioHelperClient> sharedClient;
std::atomic<int> liveWatchdogs{0};

struct WatchdogCount {
    WatchdogCount() { ++liveWatchdogs; }
    ~WatchdogCount() { --liveWatchdogs; }
};

// One per call: the first of reply, error and watchdog delivers; the others find nothing.
struct CallCompletion {
    std::mutex lock;
    std::shared_ptr<QPromise<bool>> continuation;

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

QCoro::Task<> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// The program a systemd unit starts: the first word of its ExecStart (quotes removed, prefixes
// such as "-" or "@" dropped).
std::optional<QString> unitProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(file.read(256 * 1024));
    bool inService = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inService = line == QLatin1String("[Service]");
            continue;
        }
        if (!inService || !line.startsWith(QLatin1String("ExecStart="))) continue;
        QString value = line.mid(10).trimmed();
        while (!value.isEmpty() && QStringLiteral("-@:+!").contains(value.front())) value.remove(0, 1);
        if (value.startsWith(QLatin1Char('"'))) {
            const qsizetype close = value.indexOf(QLatin1Char('"'), 1);
            if (close < 0) return std::nullopt;
            return value.mid(1, close - 1);
        }
        return value.section(QLatin1Char(' '), 0, 0);
    }
    return std::nullopt;
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

const QString kLegacyUnitName = QString::fromUtf8(InstallNames::legacyHelperUnitName);
const QString kObsoleteUnitName = QString::fromUtf8(BackgroundAudioHelperIPC::obsoleteLegacyServiceLabel) + QStringLiteral(".service");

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

BackgroundAudioHelperClient& BackgroundAudioHelperClient::shared() {
    if (!sharedClient) throw std::logic_error("the background audio helper client is not installed");
    return *sharedClient;
}

void BackgroundAudioHelperClient::setShared(std::shared_ptr<BackgroundAudioHelperClient> client) { sharedClient = std::move(client); }

BackgroundAudioHelperClient::Dependencies BackgroundAudioHelperClient::installedDefaults(Dependencies d) {
    if (d.bundleRoot.isEmpty()) d.bundleRoot = QCoreApplication::applicationDirPath();
    if (d.agentUnitPath.isEmpty()) d.agentUnitPath = QString::fromUtf8(InstallNames::helperUnitPath);
    if (d.installedLegacyUnitPath.isEmpty()) d.installedLegacyUnitPath = QString::fromUtf8(InstallNames::legacyHelperUnitPath);
    if (!d.defaults) d.defaults = DefaultsStore::standard();
    if (!d.openOwnershipLock)
        d.openOwnershipLock = []() -> std::shared_ptr<AudioBridgeOwnershipLock> { return std::make_shared<AudioBridgeOwnershipLock>(); };
    return d;
}

BackgroundAudioHelperClient::BackgroundAudioHelperClient(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {
    if (!m_dependencies.openOwnershipLock) return;
    const QString path = AudioBridgeOwnershipLock::systemLockPath();
    int posixError = 0;
    QString description;
    try {
        m_ownershipLock = m_dependencies.openOwnershipLock();
        if (m_ownershipLock) return;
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

namespace {

// "ombriai (process 42 of user alice)": what a user can recognise and quit.
std::optional<QString> describeOwnershipHolder(pid_t pid) {
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    QFile comm(folder + QStringLiteral("/comm"));
    QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    if (name.isEmpty()) name = QStringLiteral("a program");
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt; // gone meanwhile
    QString user = QString::number(info.st_uid);
    if (const passwd* entry = ::getpwuid(info.st_uid); entry && entry->pw_name) user = QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("%1 (process %2 of user %3)").arg(name).arg(pid).arg(user);
}

} // namespace

TranslationRoutingError BackgroundAudioHelperClient::audioOwnershipFailure() const {
    if (!m_ownershipLock && m_ownershipLockProblem)
        return TranslationRoutingError::audioOwnershipLockUnavailable(m_ownershipLockProblem->first, m_ownershipLockProblem->second);
    return TranslationRoutingError::audioOwnershipHeldElsewhere(m_lastOwnershipHolder);
}

BackgroundAudioHelperClient::~BackgroundAudioHelperClient() {
    m_lifetime.end();
    if (m_connection) {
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
    const std::uint64_t generation = ++m_connectionGeneration;
    const OwnerGuard guard = m_lifetime.guard();
    connection->setEndHandler([this, guard, generation] {
        if (guard.isAlive()) post([this, generation] { handleConnectionEnded(generation); });
    });
    m_connection = connection;
    return connection;
}

void BackgroundAudioHelperClient::invalidateConnection() {
    auto connection = std::exchange(m_connection, nullptr);
    ++m_connectionGeneration;
    if (!connection) return;
    connection->setEndHandler(nullptr); // its end is not reported back
    connection->invalidate();
}

void BackgroundAudioHelperClient::handleConnectionEnded(std::uint64_t generation) {
    if (generation != m_connectionGeneration) return;
    m_connectionGeneration = generation + 1;
    if (auto connection = std::exchange(m_connection, nullptr)) {
        connection->setEndHandler(nullptr);
        connection->invalidate();
    }
    m_remoteClaimed = false;
    m_registeredServiceKind = ServiceKind::none;
}

QCoro::Task<bool> BackgroundAudioHelperClient::callHelper(QString operation, std::chrono::milliseconds timeout, CallBody body) {
    auto connection = ensureConnection();
    auto completion = std::make_shared<CallCompletion>();
    completion->continuation = std::make_shared<QPromise<bool>>();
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
    std::weak_ptr<HelperChannelConnection> callConnection = connection;
    [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::weak_ptr<HelperChannelConnection> callConnection,
       std::shared_ptr<CallCompletion> completion, std::shared_ptr<Clock> clock, QString operation,
       std::chrono::milliseconds timeout) -> QCoro::Task<> {
        const WatchdogCount counted;
        // In short steps, so that a watchdog whose call has been answered ends soon after.
        const auto deadline = clock->monotonicNow() + timeout;
        for (;;) {
            if (!completion->isPending()) co_return;
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock->monotonicNow());
            if (remaining.count() <= 0) break;
            co_await clock->sleep(std::min(remaining, std::chrono::milliseconds(100)));
        }
        if (!completion->isPending()) co_return;
        auto used = callConnection.lock();
        if (guard.isAlive() && used && used == client->m_connection) client->invalidateConnection();
        Log::error(QStringLiteral("helper_channel_timed_out"), {{QStringLiteral("operation"), operation}});
        completion->resume(false);
    }(this, guard, callConnection, completion, m_dependencies.clock, operation, timeout);

    co_return co_await future;
}

int BackgroundAudioHelperClient::pendingWatchdogCount() { return liveWatchdogs.load(); }

void BackgroundAudioHelperClient::suspendForInactiveConsoleSession() {
    ++m_ownershipGeneration;
    m_isReleasingToBackground = true;
    if (m_ownershipLock) m_ownershipLock->release();
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("foreground_audio_suspended_for_console_switch"));
}

void BackgroundAudioHelperClient::resumeForActiveConsoleSession() {
    ++m_ownershipGeneration;
    m_isReleasingToBackground = false;
    Log::event(QStringLiteral("foreground_audio_resumed_after_console_switch"));
}

// ---------------------------------------------------------------------------------------------
// Registration of the helper's agent.

bool BackgroundAudioHelperClient::isEnabledForCurrentBuild() const {
    const auto backend = m_dependencies.bundleInfo.string(QStringLiteral("OMRVirtualAudioBackend"));
    if (!backend || *backend != QLatin1String("installed-devices")) return false;
    return m_dependencies.bundleInfo.boolean(QStringLiteral("OMRBackgroundAudioHelperEnabled")).value_or(false);
}

bool BackgroundAudioHelperClient::usesLegacyLaunchAgent() const {
    return m_dependencies.bundleInfo.boolean(QString::fromUtf8(legacyLaunchAgentEnabledKey)).value_or(false);
}

std::shared_ptr<AgentService> BackgroundAudioHelperClient::agentService() {
    return m_dependencies.agents->agent(QString::fromUtf8(InstallNames::helperUnitName));
}

QString BackgroundAudioHelperClient::statusName(const State& state) {
    switch (state.kind()) {
    case State::Kind::notRegistered: return QStringLiteral("not_registered");
    case State::Kind::enabled: return QStringLiteral("enabled");
    case State::Kind::requiresApproval: return QStringLiteral("requires_approval");
    case State::Kind::notFound: return QStringLiteral("not_found");
    case State::Kind::unknown: return QStringLiteral("unknown_") + QString::number(state.unknownValue());
    }
    return {};
}


QCoro::Task<> BackgroundAudioHelperClient::unregisterIfUnsupportedBuild() {
    const OwnerGuard guard = m_lifetime.guard();
    if (isEnabledForCurrentBuild()) co_return;
    QStringList legacy;
    legacy << QStringLiteral("stop") << legacyLaunchAgentTarget();
    co_await runLaunchctl(legacy);
    QStringList obsolete;
    obsolete << QStringLiteral("stop") << kObsoleteUnitName;
    co_await runLaunchctl(obsolete);
    if (!guard.isAlive()) co_return;
    m_registeredServiceKind = ServiceKind::none;
    auto service = agentService();
    const int status = co_await service->status();
    if (!guard.isAlive()) co_return;
    if (status == 0 || status == 3) {
        m_dependencies.defaults->remove(QString::fromUtf8(registrationTokenKey));
        m_remoteClaimed = false;
        invalidateConnection();
        co_return;
    }
    std::optional<AgentRegistryError> failure;
    try {
        co_await service->unregisterAgent();
    } catch (const AgentRegistryError& error) {
        failure = error;
    }
    if (!guard.isAlive()) co_return;
    if (failure) {
        Log::error(QStringLiteral("unsupported_helper_unregister_failed"), {{QStringLiteral("status"), status},
                                                                           {QStringLiteral("domain"), failure->domain()},
                                                                           {QStringLiteral("code"), failure->code()},
                                                                           {QStringLiteral("error"), failure->message()}});
        co_return;
    }
    m_dependencies.defaults->remove(QString::fromUtf8(registrationTokenKey));
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("unsupported_helper_unregistered"));
}

QCoro::Task<Result> BackgroundAudioHelperClient::registerIfNeeded() {
    if (!isEnabledForCurrentBuild()) {
        m_registeredServiceKind = ServiceKind::none;
        co_return Result::disabled;
    }
    if (m_registeredServiceKind != ServiceKind::none) co_return Result::ready;
    if (m_registrationTask) {
        QFuture<Result> running = *m_registrationTask;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    m_registrationTask = future;
    const OwnerGuard guard = m_lifetime.guard();
    post([this, guard, promise] {
        [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::shared_ptr<QPromise<Result>> promise) -> QCoro::Task<> {
            Result result = Result::failed;
            if (guard.isAlive()) result = co_await client->performRegistrationIfNeeded();
            promise->addResult(result);
            promise->finish();
        }(this, guard, promise);
    });
    const Result result = co_await future;
    if (guard.isAlive()) m_registrationTask.reset();
    co_return result;
}

QString BackgroundAudioHelperClient::turnOnCommand() {
    const QString unit = QString::fromUtf8(InstallNames::helperUnitName);
    return QStringLiteral("systemctl --user unmask %1 && systemctl --user enable --now %1").arg(unit);
}

QCoro::Task<Result> BackgroundAudioHelperClient::turnOnBackgroundAudioService() {
    const OwnerGuard guard = m_lifetime.guard();
    QStringList unmask;
    unmask << QStringLiteral("unmask") << QString::fromUtf8(InstallNames::helperUnitName);
    const int unmasked = co_await runLaunchctl(unmask);
    if (!guard.isAlive()) co_return Result::failed;
    if (unmasked != 0) {
        Log::error(QStringLiteral("helper_unmask_failed"), {{QStringLiteral("status"), unmasked}});
        co_return Result::failed;
    }
    Log::event(QStringLiteral("helper_unmasked"));
    m_registeredServiceKind = ServiceKind::none;
    co_return co_await registerIfNeeded();
}

std::optional<BackgroundAudioHelperClient::Artifacts> BackgroundAudioHelperClient::inspectBundledHelperArtifacts(std::uint64_t attempt) {
    Artifacts artifacts;
    const QString helperPath = m_dependencies.bundleRoot + QLatin1Char('/') + QLatin1String(InstallNames::helperExecutableName);
    const QString canonicalHelper = QFileInfo(helperPath).absoluteFilePath();
    artifacts.helperExists = isFile(helperPath);
    artifacts.helperExecutable = artifacts.helperExists && QFileInfo(helperPath).isExecutable();
    artifacts.agentExists = isFile(m_dependencies.agentUnitPath);
    // The unit must start this application's helper, as the property list named its program.
    if (artifacts.agentExists) {
        const auto program = unitProgram(m_dependencies.agentUnitPath);
        artifacts.agentValid = program && QFileInfo(*program).absoluteFilePath() == canonicalHelper;
    }
    bool legacyValid = true;
    const bool legacy = usesLegacyLaunchAgent();
    if (legacy) {
        const QString bundled = m_dependencies.bundleRoot + QLatin1Char('/') + kLegacyUnitName;
        artifacts.legacyAgentPath = isFile(m_dependencies.installedLegacyUnitPath) ? m_dependencies.installedLegacyUnitPath : bundled;
        const auto program = unitProgram(*artifacts.legacyAgentPath);
        legacyValid = program && QFileInfo(*program).absoluteFilePath() == canonicalHelper &&
                      QFileInfo(*artifacts.legacyAgentPath).fileName() == kLegacyUnitName;
    }
    const auto token = m_dependencies.bundleInfo.value(QString::fromUtf8(bundledRegistrationTokenKey));
    artifacts.registrationToken = token && token->isString() ? token->toString() : QString();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const bool tokenValid = hex.match(artifacts.registrationToken).hasMatch();
    if (artifacts.helperExecutable && (legacy ? legacyValid : artifacts.agentValid) && tokenValid) return artifacts;
    Log::error(QStringLiteral("helper_artifact_preflight_failed"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                   {QStringLiteral("helper_exists"), artifacts.helperExists},
                                                                   {QStringLiteral("helper_executable"), artifacts.helperExecutable},
                                                                   {QStringLiteral("unit_exists"), artifacts.agentExists},
                                                                   {QStringLiteral("unit_serves_this_copy"), artifacts.agentValid},
                                                                   {QStringLiteral("legacy_enabled"), legacy},
                                                                   {QStringLiteral("legacy_unit_valid"), legacyValid},
                                                                   {QStringLiteral("token_valid"), tokenValid}});
    return std::nullopt;
}

bool BackgroundAudioHelperClient::agentUnitServesThisCopy() const {
    if (!isFile(m_dependencies.agentUnitPath)) return false;
    const auto program = unitProgram(m_dependencies.agentUnitPath);
    const QString helperPath = m_dependencies.bundleRoot + QLatin1Char('/') + QLatin1String(InstallNames::helperExecutableName);
    return program && QFileInfo(*program).absoluteFilePath() == QFileInfo(helperPath).absoluteFilePath();
}

QCoro::Task<Result> BackgroundAudioHelperClient::performRegistrationIfNeeded() {
    const OwnerGuard guard = m_lifetime.guard();
    const std::uint64_t attempt = ++m_registrationAttempt;
    // A copy run from its build folder (scripts/run) has no unit of its own: it runs without a
    // helper, which is no failure, and the user unit of another copy is left alone.
    if (!usesLegacyLaunchAgent() && !agentUnitServesThisCopy()) {
        m_registeredServiceKind = ServiceKind::none;
        Log::event(QStringLiteral("helper_not_installed_for_this_copy"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                          {QStringLiteral("unit"), m_dependencies.agentUnitPath},
                                                                          {QStringLiteral("unit_exists"), isFile(m_dependencies.agentUnitPath)}},
                   Log::Priority::notice);
        co_return Result::notInstalled;
    }
    const auto artifacts = inspectBundledHelperArtifacts(attempt);
    if (!artifacts) co_return Result::failed;
    const std::optional<QString> storedToken = m_dependencies.defaults->string(QString::fromUtf8(registrationTokenKey));
    if (usesLegacyLaunchAgent()) co_return co_await registerLegacyLaunchAgentIfNeeded(*artifacts, storedToken, attempt);

    auto service = agentService();
    const int raw = co_await service->status();
    if (!guard.isAlive()) co_return Result::failed;
    const State state = State::fromStatus(raw);
    const bool tokenMatches = storedToken && *storedToken == artifacts->registrationToken;
    Log::event(QStringLiteral("helper_registration_check"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                            {QStringLiteral("status"), statusName(state)},
                                                            {QStringLiteral("status_raw"), raw},
                                                            {QStringLiteral("token_present"), storedToken.has_value()},
                                                            {QStringLiteral("token_matches"), tokenMatches}});
    switch (BackgroundAudioHelperRegistrationPolicy::action(state, tokenMatches)) {
    case BackgroundAudioHelperRegistrationAction::ready:
        m_registeredServiceKind = ServiceKind::serviceManagement;
        Log::event(QStringLiteral("helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), "existing"}});
        co_return Result::ready;
    case BackgroundAudioHelperRegistrationAction::requiresApproval:
        m_registeredServiceKind = ServiceKind::none;
        Log::event(QStringLiteral("helper_requires_user_approval"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), "existing"}},
                   Log::Priority::notice);
        co_return Result::requiresApproval;
    case BackgroundAudioHelperRegistrationAction::fail:
        m_registeredServiceKind = ServiceKind::none;
        Log::error(QStringLiteral("helper_registration_configuration_failed"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                               {QStringLiteral("status"), statusName(state)},
                                                                               {QStringLiteral("status_raw"), raw},
                                                                               {QStringLiteral("helper_exists"), artifacts->helperExists},
                                                                               {QStringLiteral("helper_executable"), artifacts->helperExecutable},
                                                                               {QStringLiteral("unit_exists"), artifacts->agentExists},
                                                                               {QStringLiteral("unit_serves_this_copy"), artifacts->agentValid}});
        co_return Result::failed;
    case BackgroundAudioHelperRegistrationAction::registerAgent:
        co_return co_await registerAgent(service, artifacts->registrationToken, attempt,
                                         raw == 3 ? QStringLiteral("not_found") : QStringLiteral("not_registered"));
    case BackgroundAudioHelperRegistrationAction::reregister: break;
    }

    // Re-registration after an update: another build's agent, or one whose token is unknown.
    std::optional<AgentRegistryError> failure;
    try {
        co_await service->unregisterAgent();
    } catch (const AgentRegistryError& error) {
        failure = error;
    }
    if (!guard.isAlive()) co_return Result::failed;
    if (failure) {
        co_await logRegistrationError(QStringLiteral("helper_unregister_for_update_failed"), QStringLiteral("unregister"), attempt, *failure, false);
        if (guard.isAlive()) m_registeredServiceKind = ServiceKind::none;
        co_return Result::failed;
    }
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("helper_unregistered_for_update"), {{QStringLiteral("attempt"), qint64(attempt)}});
    co_await yieldOnce();
    if (!guard.isAlive()) co_return Result::failed;
    auto fresh = agentService();
    const int after = co_await fresh->status();
    if (!guard.isAlive()) co_return Result::failed;
    if (after == 0 || after == 3) co_return co_await registerAgent(fresh, artifacts->registrationToken, attempt, QStringLiteral("update"));
    const State afterState = State::fromStatus(after);
    Log::error(QStringLiteral("helper_unregister_for_update_incomplete"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                          {QStringLiteral("status"), statusName(afterState)},
                                                                          {QStringLiteral("status_raw"), after}});
    m_registeredServiceKind = ServiceKind::none;
    co_return Result::failed;
}

QCoro::Task<Result> BackgroundAudioHelperClient::registerAgent(std::shared_ptr<AgentService> service, QString token, std::uint64_t attempt,
                                                               QString source) {
    const OwnerGuard guard = m_lifetime.guard();
    m_registeredServiceKind = ServiceKind::none;
    std::optional<AgentRegistryError> failure;
    try {
        co_await service->registerAgent();
    } catch (const AgentRegistryError& error) {
        failure = error;
    }
    if (!guard.isAlive()) co_return Result::failed;
    if (!failure) {
        Log::event(QStringLiteral("helper_register_submitted"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), source}});
        co_await yieldOnce();
        if (!guard.isAlive()) co_return Result::failed;
        const int raw = co_await agentService()->status();
        if (!guard.isAlive()) co_return Result::failed;
        co_return finalizeRegistration(State::fromStatus(raw), token, attempt, source);
    }
    const int raw = co_await agentService()->status();
    if (!guard.isAlive()) co_return Result::failed;
    if (raw == 1 || raw == 2) {
        co_await logRegistrationError(QStringLiteral("helper_register_returned_actionable_status"), QStringLiteral("register"), attempt, *failure, true);
        if (!guard.isAlive()) co_return Result::failed;
        co_return finalizeRegistration(State::fromStatus(raw), token, attempt, QStringLiteral("post_error"));
    }
    co_await logRegistrationError(QStringLiteral("helper_registration_failed"), QStringLiteral("register"), attempt, *failure, false);
    co_return Result::failed;
}

Result BackgroundAudioHelperClient::finalizeRegistration(const State& state, const QString& token, std::uint64_t attempt, const QString& source) {
    if (state.kind() == State::Kind::enabled) {
        m_dependencies.defaults->setString(QString::fromUtf8(registrationTokenKey), token);
        m_registeredServiceKind = ServiceKind::serviceManagement;
        Log::event(QStringLiteral("helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), source}});
        return Result::ready;
    }
    if (state.kind() == State::Kind::requiresApproval) {
        m_dependencies.defaults->setString(QString::fromUtf8(registrationTokenKey), token);
        m_registeredServiceKind = ServiceKind::none;
        Log::event(QStringLiteral("helper_requires_user_approval"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), source}},
                   Log::Priority::notice);
        return Result::requiresApproval;
    }
    m_registeredServiceKind = ServiceKind::none;
    Log::error(QStringLiteral("helper_registration_unexpected_final_state"),
               {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), source}, {QStringLiteral("status"), statusName(state)}});
    return Result::failed;
}

QCoro::Task<> BackgroundAudioHelperClient::logRegistrationError(QString event, QString phase, std::uint64_t attempt, const AppError& error,
                                                               bool notice) {
    const QString domain = error.domain();
    const int code = error.code();
    const QString message = error.message();
    const OwnerGuard guard = m_lifetime.guard();
    const int raw = co_await agentService()->status();
    if (!guard.isAlive()) co_return;
    const QString line = QStringLiteral("event=%1 phase=%2 attempt=%3 status=%4 status_raw=%5 domain=%6 code=%7 error=%8")
                             .arg(event, phase, QString::number(attempt), statusName(State::fromStatus(raw)), QString::number(raw), domain,
                                  QString::number(code), message);
    Log::line(line, notice ? Log::Priority::notice : Log::Priority::error);
}

// ---------------------------------------------------------------------------------------------
// The legacy agent, loaded with the launch-control tool.

QString BackgroundAudioHelperClient::legacyLaunchAgentTarget() const { return kLegacyUnitName; }

QCoro::Task<int> BackgroundAudioHelperClient::runLaunchctl(QStringList arguments) {
    const QString command = arguments.isEmpty() ? QStringLiteral("unknown") : arguments.first();
    const int result = co_await m_dependencies.launchControl->run(arguments);
    if (result == LaunchControl::kTimedOut) Log::error(QStringLiteral("legacy_launchctl_timed_out"), {{QStringLiteral("command"), command}});
    co_return result;
}

QCoro::Task<int> BackgroundAudioHelperClient::bootstrapLegacyLaunchAgent(QString path) {
    // A unit outside the unit folders is linked in first; then it is started.
    if (path != m_dependencies.installedLegacyUnitPath) {
        QStringList link;
        link << QStringLiteral("link") << path;
        const int linked = co_await runLaunchctl(link);
        if (linked != 0) co_return linked;
    }
    QStringList start;
    start << QStringLiteral("start") << legacyLaunchAgentTarget();
    int result = co_await runLaunchctl(start);
    for (auto delay : {50ms, 150ms, 300ms}) {
        if (result != 5) continue;
        co_await m_dependencies.clock->sleep(delay);
        result = co_await runLaunchctl(start);
    }
    co_return result;
}

QCoro::Task<bool> BackgroundAudioHelperClient::legacyHelperIsResponsive() {
    const OwnerGuard guard = m_lifetime.guard();
    invalidateConnection();
    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody pingBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.ping(std::move(reply));
    };
    const bool answer = co_await callHelper(QStringLiteral("ping"), 2s, pingBody);
    if (guard.isAlive()) invalidateConnection();
    co_return answer;
}

QCoro::Task<Result> BackgroundAudioHelperClient::registerLegacyLaunchAgentIfNeeded(Artifacts artifacts, std::optional<QString> registeredToken,
                                                                                   std::uint64_t attempt) {
    const OwnerGuard guard = m_lifetime.guard();
    if (!artifacts.legacyAgentPath) {
        m_registeredServiceKind = ServiceKind::none;
        Log::error(QStringLiteral("legacy_helper_registration_failed"),
                   {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("phase"), "preflight"}, {QStringLiteral("reason"), "agent_missing"}});
        co_return Result::failed;
    }
    QStringList print;
    print << QStringLiteral("is-active") << QStringLiteral("--quiet") << legacyLaunchAgentTarget();
    const int loaded = co_await runLaunchctl(print);
    if (!guard.isAlive()) co_return Result::failed;
    if (registeredToken && *registeredToken == artifacts.registrationToken && loaded == 0) {
        const bool answers = co_await legacyHelperIsResponsive();
        if (!guard.isAlive()) co_return Result::failed;
        if (answers) {
            m_registeredServiceKind = ServiceKind::legacyLaunchAgent;
            Log::event(QStringLiteral("legacy_helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), "existing"}});
            co_return Result::ready;
        }
        Log::error(QStringLiteral("legacy_helper_registration_failed"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                        {QStringLiteral("phase"), "existing_ping"},
                                                                        {QStringLiteral("reason"), "helper_unresponsive"}});
    }
    m_remoteClaimed = false;
    invalidateConnection();
    m_registeredServiceKind = ServiceKind::none;
    QStringList bootoutLegacy;
    bootoutLegacy << QStringLiteral("stop") << legacyLaunchAgentTarget();
    QStringList bootoutObsolete;
    bootoutObsolete << QStringLiteral("stop") << kObsoleteUnitName;
    co_await runLaunchctl(bootoutLegacy);
    co_await runLaunchctl(bootoutObsolete);
    if (!guard.isAlive()) co_return Result::failed;
    const int bootstrapped = co_await bootstrapLegacyLaunchAgent(*artifacts.legacyAgentPath);
    if (!guard.isAlive()) co_return Result::failed;
    if (bootstrapped != 0) {
        Log::error(QStringLiteral("legacy_helper_registration_failed"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                        {QStringLiteral("phase"), "bootstrap"},
                                                                        {QStringLiteral("status"), bootstrapped},
                                                                        {QStringLiteral("agent_path"), *artifacts.legacyAgentPath}});
        co_return Result::failed;
    }
    const int verified = co_await runLaunchctl(print);
    if (!guard.isAlive()) co_return Result::failed;
    if (verified != 0) {
        Log::error(QStringLiteral("legacy_helper_registration_failed"),
                   {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("phase"), "verify"}, {QStringLiteral("reason"), "job_not_loaded"}});
        co_await runLaunchctl(bootoutLegacy);
        co_return Result::failed;
    }
    const bool answers = co_await legacyHelperIsResponsive();
    if (!guard.isAlive()) co_return Result::failed;
    if (!answers) {
        Log::error(QStringLiteral("legacy_helper_registration_failed"),
                   {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("phase"), "ping"}, {QStringLiteral("reason"), "helper_unresponsive"}});
        co_await runLaunchctl(bootoutLegacy);
        if (guard.isAlive()) invalidateConnection();
        co_return Result::failed;
    }
    m_dependencies.defaults->setString(QString::fromUtf8(registrationTokenKey), artifacts.registrationToken);
    m_registeredServiceKind = ServiceKind::legacyLaunchAgent;
    Log::event(QStringLiteral("legacy_helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                   {QStringLiteral("source"), "bootstrap"},
                                                                   {QStringLiteral("agent_path"), *artifacts.legacyAgentPath}});
    co_return Result::ready;
}

// ---------------------------------------------------------------------------------------------
// Ownership: claim, hand-off, release without the helper.

QCoro::Task<bool> BackgroundAudioHelperClient::claimAudioOwnership() {
    const OwnerGuard guard = m_lifetime.guard();
    if (!m_ownershipLock) {
        Log::error(QStringLiteral("foreground_audio_ownership_failed"), {{QStringLiteral("reason"), QStringLiteral("lock_unavailable")}});
        co_return false;
    }
    if (m_isReleasingToBackground) co_return false;
    m_lastOwnershipHolder.reset();
    m_isForegroundClaimPending = true;
    m_pendingIdleAudioConfiguration.reset();
    if (m_registrationTask) {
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
            if (accepted && !m_isReleasingToBackground) co_await releaseRemoteClaimForRollback();
            if (guard.isAlive()) m_isForegroundClaimPending = false;
            co_return false;
        }
        m_remoteClaimed = accepted;
        madeRemoteClaim = accepted;
    }
    // Never a blocking wait: non-blocking tries 25 ms apart for at most 2 s, off the main thread.
    auto lock = m_ownershipLock;
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> attempt = promise->future();
    promise->start();
    std::thread([lock, promise] {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        bool acquired = lock->acquire(false);
        while (!acquired) {
            std::this_thread::sleep_for(25ms);
            if (std::chrono::steady_clock::now() >= deadline) break;
            acquired = lock->acquire(false);
        }
        promise->addResult(acquired);
        promise->finish();
    }).detach();
    const bool acquired = co_await attempt;
    if (!guard.isAlive()) {
        if (acquired) lock->release();
        co_return false;
    }
    if (m_ownershipGeneration != generation || m_isReleasingToBackground) {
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
    if (m_remoteClaimed) {
        co_await releaseRemoteClaimForRollback();
        if (!guard.isAlive()) co_return false;
        Log::event(QStringLiteral("foreground_audio_ownership_rolled_back"), {}, Log::Priority::notice);
    }
    m_isForegroundClaimPending = false;
    co_return false;
}

QCoro::Task<> BackgroundAudioHelperClient::releaseRemoteClaimForRollback() {
    const OwnerGuard guard = m_lifetime.guard();
    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody rollback_releaseBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.releaseAudioOwnership(std::nullopt, std::nullopt, false, false, std::move(reply));
    };
    co_await callHelper(QStringLiteral("rollback_release"), 3s, rollback_releaseBody);
    if (!guard.isAlive()) co_return;
    m_remoteClaimed = false;
    // Should the release not have arrived, the end of the connection ends the claim.
    invalidateConnection();
}

QCoro::Task<BackgroundAudioHandoffResult> BackgroundAudioHelperClient::releaseToBackgroundHelper(std::optional<QString> physicalInputDeviceUID,
                                                                                                 std::optional<QString> physicalOutputDeviceUID,
                                                                                                 bool outgoingMuted,
                                                                                                 std::function<void()> prepareForegroundForRelease) {
    using Handoff = BackgroundAudioHandoffResult;
    const OwnerGuard guard = m_lifetime.guard();
    if (!m_ownershipLock || m_isReleasingToBackground) co_return Handoff::helperUnavailable;
    const std::uint64_t mine = ++m_ownershipGeneration;
    m_isReleasingToBackground = true;
    const auto overtaken = [&] { return m_ownershipGeneration != mine; };
    const auto overtakenResult = [&] { return m_ownershipLock->holdsOwnership() ? Handoff::helperUnavailable : Handoff::awaitingHelperConfirmation; };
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

    if (prepareForegroundForRelease) prepareForegroundForRelease();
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
    co_return ok ? Handoff::helperManagesOriginalAudio : Handoff::awaitingHelperConfirmation;
}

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
        [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::shared_ptr<QPromise<bool>> promise) -> QCoro::Task<> {
            bool result = false;
            if (guard.isAlive()) result = co_await client->drainIdleAudioConfigurations();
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
        IdleAudioConfiguration configuration = *std::exchange(m_pendingIdleAudioConfiguration, std::nullopt);
        result = co_await performBackgroundIdleAudioConfiguration(configuration);
        if (!guard.isAlive()) co_return result;
    }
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
    if (!m_isForegroundClaimPending && !(m_ownershipLock && m_ownershipLock->holdsOwnership())) invalidateConnection();
    co_return ok;
}

} // namespace ombrelo
