/*
 * Brings the helper's systemd user unit into a registered state for this copy of the application
 * and records the outcome in m_registeredServiceKind. registerIfNeeded folds concurrent callers
 * into one run of performRegistrationIfNeeded, which checks the files on disk, compares the stored
 * token with the bundled one, and then goes through the agent registry or the legacy unit. The
 * token is stored once a registration is accepted, so a later run can tell this build's agent from
 * another's. The steps suspend often and share the client's members, so a lifetime guard is tested
 * before that state is changed after a wait.
 */
#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"

#include "OmbreloCore/Foundation/Log.h"
#include "common/InstallNames.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace ombrelo {

using namespace std::chrono_literals;
using Result = BackgroundAudioHelperRegistrationResult;
using State = BackgroundAudioHelperRegistrationState;

namespace {

// Gives the event loop one turn before the registry is asked for its status again after a change.
QCoro::Task<> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the await, since awaiting a timer that is not running would return without
    // suspending.
    timer.start(0);
    co_await timer;
}

// The program a systemd unit starts: the first word of its ExecStart (quotes removed, prefixes
// such as "-" or "@" dropped).
std::optional<QString> unitProgram(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reads at most 256 KiB; an ExecStart beyond that is not found.
    const QString text = QString::fromUtf8(file.read(256 * 1024));
    bool inService = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header switches this anew, so an ExecStart line under another section
            // is ignored.
            inService = line == QLatin1String("[Service]");
            continue;
        }
        if (!inService || !line.startsWith(QLatin1String("ExecStart="))) continue;
        // The 10 characters of "ExecStart=" are cut off. The line ExecStart=-"/opt/my app/helper"
        // --quiet thus loses its "-" below and yields /opt/my app/helper, with the space kept
        // thanks to the quotes.
        QString value = line.mid(10).trimmed();
        while (!value.isEmpty() && QStringLiteral("-@:+!").contains(value.front())) value.remove(0, 1);
        if (value.startsWith(QLatin1Char('"'))) {
            // The search starts at 1 to pass the opening quote. A quote that is never closed gives
            // no program, which callers treat as a unit that is not ours.
            const qsizetype close = value.indexOf(QLatin1Char('"'), 1);
            if (close < 0) return std::nullopt;
            // For "/a/b" in quotes the closing quote is at index 5, so 4 characters from index 1
            // are taken.
            return value.mid(1, close - 1);
        }
        return value.section(QLatin1Char(' '), 0, 0);
    }
    return std::nullopt;
}

// Follows symbolic links, so a dangling link does not count as a file. Everything that exists and
// is not a directory does.
bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

const QString kLegacyUnitName = QString::fromUtf8(InstallNames::legacyHelperUnitName);
const QString kObsoleteUnitName = QString::fromUtf8(BackgroundAudioHelperIPC::obsoleteLegacyServiceLabel) + QStringLiteral(".service");

} // namespace

// ---------------------------------------------------------------------------------------------
// Registration of the helper's agent.

bool BackgroundAudioHelperClient::isEnabledForCurrentBuild() const {
    // Both keys must agree: the backend must match exactly and the helper must be switched on. A
    // missing key counts as disabled.
    const auto backend = m_dependencies.bundleInfo.string(QStringLiteral("OMRVirtualAudioBackend"));
    if (!backend || *backend != QLatin1String("installed-devices")) return false;
    return m_dependencies.bundleInfo.boolean(QStringLiteral("OMRBackgroundAudioHelperEnabled")).value_or(false);
}

bool BackgroundAudioHelperClient::usesLegacyLaunchAgent() const {
    return m_dependencies.bundleInfo.boolean(QString::fromUtf8(legacyLaunchAgentEnabledKey)).value_or(false);
}

std::shared_ptr<AgentService> BackgroundAudioHelperClient::agentService() {
    // Asked for by name at each use. After an unregistration the registration fetches it again
    // instead of going on with the earlier object.
    return m_dependencies.agents->agent(QString::fromUtf8(InstallNames::helperUnitName));
}

QString BackgroundAudioHelperClient::statusName(const State& state) {
    // The names go into log lines. An unrecognised status keeps its number, so 7 becomes
    // "unknown_7".
    switch (state.kind()) {
    case State::Kind::notRegistered: return QStringLiteral("not_registered");
    case State::Kind::enabled: return QStringLiteral("enabled");
    case State::Kind::requiresApproval: return QStringLiteral("requires_approval");
    case State::Kind::notFound: return QStringLiteral("not_found");
    case State::Kind::unknown: return QStringLiteral("unknown_") + QString::number(state.unknownValue());
    }
    return {};
}


// The counterpart of registration for builds with the helper disabled: it stops both older units,
// unregisters the agent and forgets the token. In an enabled build it does nothing.
QCoro::Task<> BackgroundAudioHelperClient::unregisterIfUnsupportedBuild() {
    const OwnerGuard guard = m_lifetime.guard();
    if (isEnabledForCurrentBuild()) co_return;
    QStringList legacy;
    legacy << QStringLiteral("stop") << legacyLaunchAgentTarget();
    // The results of both stops are ignored, because a unit that was never installed makes the
    // stop fail without anything being wrong.
    co_await runLaunchctl(legacy);
    QStringList obsolete;
    obsolete << QStringLiteral("stop") << kObsoleteUnitName;
    co_await runLaunchctl(obsolete);
    if (!guard.isAlive()) co_return;
    m_registeredServiceKind = ServiceKind::none;
    auto service = agentService();
    const int status = co_await service->status();
    if (!guard.isAlive()) co_return;
    // For these two statuses there is no unregister call; the stored token, the claim and the
    // connection are still cleared, as after a successful one.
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
        // The token stays stored here, since the agent could not be removed and may still be
        // registered.
        co_return;
    }
    m_dependencies.defaults->remove(QString::fromUtf8(registrationTokenKey));
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("unsupported_helper_unregistered"));
}

// Answers from m_registeredServiceKind when it is set, so a successful registration is not checked
// again until something resets it to none. Otherwise the first caller starts a run and later
// callers wait for the same result.
QCoro::Task<Result> BackgroundAudioHelperClient::registerIfNeeded() {
    if (!isEnabledForCurrentBuild()) {
        m_registeredServiceKind = ServiceKind::none;
        co_return Result::disabled;
    }
    if (m_registeredServiceKind != ServiceKind::none) co_return Result::ready;
    if (m_registrationTask) {
        // Copied before waiting, because the caller that started the run resets the member when it
        // resumes.
        QFuture<Result> running = *m_registrationTask;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // Stored before the work is posted, so that a call arriving in between joins this run instead
    // of starting a second one.
    m_registrationTask = future;
    const OwnerGuard guard = m_lifetime.guard();
    post([this, guard, promise] {
        // Values are passed as parameters because they then live in the coroutine's frame. The
        // posted closure may be destroyed while the registration is still suspended.
        [](BackgroundAudioHelperClient* client, OwnerGuard guard, std::shared_ptr<QPromise<Result>> promise) -> QCoro::Task<> {
            // Remains the answer if the client was destroyed before the posted work ran; the
            // promise is finished in that case too.
            Result result = Result::failed;
            if (guard.isAlive()) result = co_await client->performRegistrationIfNeeded();
            promise->addResult(result);
            promise->finish();
        }(this, guard, promise);
    });
    const Result result = co_await future;
    // Cleared after the result is in, so the next call after a failure tries again rather than
    // receiving the old result.
    if (guard.isAlive()) m_registrationTask.reset();
    co_return result;
}

QString BackgroundAudioHelperClient::turnOnCommand() {
    const QString unit = QString::fromUtf8(InstallNames::helperUnitName);
    // The one argument fills both places marked %1. Through the && the unit is enabled only if the
    // unmask succeeded.
    return QStringLiteral("systemctl --user unmask %1 && systemctl --user enable --now %1").arg(unit);
}

// Unmasks the unit, then registers it. The unmask has to come first, because systemd refuses to
// enable or start a masked unit.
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
    // Without this reset registerIfNeeded could return the remembered ready and never look at the
    // unit that was just unmasked.
    m_registeredServiceKind = ServiceKind::none;
    co_return co_await registerIfNeeded();
}

// Checks the helper program, the unit that starts it and the bundled token before anything is
// registered. Results are collected rather than returned at the first failure, so that one log
// line shows which checks failed.
std::optional<BackgroundAudioHelperClient::Artifacts> BackgroundAudioHelperClient::inspectBundledHelperArtifacts(std::uint64_t attempt) {
    Artifacts artifacts;
    const QString helperPath = m_dependencies.bundleRoot + QLatin1Char('/') + QLatin1String(InstallNames::helperExecutableName);
    // Made absolute but not resolved: a unit that names the helper through a symbolic link
    // compares as different.
    const QString canonicalHelper = QFileInfo(helperPath).absoluteFilePath();
    artifacts.helperExists = isFile(helperPath);
    artifacts.helperExecutable = artifacts.helperExists && QFileInfo(helperPath).isExecutable();
    artifacts.agentExists = isFile(m_dependencies.agentUnitPath);
    // The unit must start this application's helper, as the property list named its program.
    if (artifacts.agentExists) {
        const auto program = unitProgram(m_dependencies.agentUnitPath);
        artifacts.agentValid = program && QFileInfo(*program).absoluteFilePath() == canonicalHelper;
    }
    // Starts as true so that a build without the legacy agent does not report its unit as broken
    // in the log.
    bool legacyValid = true;
    const bool legacy = usesLegacyLaunchAgent();
    if (legacy) {
        const QString bundled = m_dependencies.bundleRoot + QLatin1Char('/') + kLegacyUnitName;
        // An installed unit goes before the bundled one. The bundled path is taken without a check
        // that it exists; a missing file then yields no program and fails the next test.
        artifacts.legacyAgentPath = isFile(m_dependencies.installedLegacyUnitPath) ? m_dependencies.installedLegacyUnitPath : bundled;
        const auto program = unitProgram(*artifacts.legacyAgentPath);
        // The file name must match as well, because later commands address the unit by
        // kLegacyUnitName and not by path.
        legacyValid = program && QFileInfo(*program).absoluteFilePath() == canonicalHelper &&
                      QFileInfo(*artifacts.legacyAgentPath).fileName() == kLegacyUnitName;
    }
    const auto token = m_dependencies.bundleInfo.value(QString::fromUtf8(bundledRegistrationTokenKey));
    // A missing token or one that is not a string becomes empty and then fails the pattern.
    artifacts.registrationToken = token && token->isString() ? token->toString() : QString();
    // Exactly 64 hexadecimal digits in either case; 63 or 65 digits are refused.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const bool tokenValid = hex.match(artifacts.registrationToken).hasMatch();
    // Only the unit that will be used has to be valid: the legacy one in legacy mode, otherwise
    // the agent's own.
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

// The same path comparison as in the artifact check but without an error in the log, since a copy
// without its own unit is an expected case.
bool BackgroundAudioHelperClient::agentUnitServesThisCopy() const {
    if (!isFile(m_dependencies.agentUnitPath)) return false;
    const auto program = unitProgram(m_dependencies.agentUnitPath);
    const QString helperPath = m_dependencies.bundleRoot + QLatin1Char('/') + QLatin1String(InstallNames::helperExecutableName);
    return program && QFileInfo(*program).absoluteFilePath() == QFileInfo(helperPath).absoluteFilePath();
}

// Does one registration run. It settles first whether this copy has a unit, then whether its files
// are sound, and only then asks for the agent's status, so a copy that fails early leaves existing
// registrations untouched.
QCoro::Task<Result> BackgroundAudioHelperClient::performRegistrationIfNeeded() {
    const OwnerGuard guard = m_lifetime.guard();
    // Joins the log lines of one run; no decision depends on it.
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
    // The legacy unit has a path of its own and does not use the agent registry or the policy
    // below.
    if (usesLegacyLaunchAgent()) co_return co_await registerLegacyLaunchAgentIfNeeded(*artifacts, storedToken, attempt);

    auto service = agentService();
    const int raw = co_await service->status();
    if (!guard.isAlive()) co_return Result::failed;
    const State state = State::fromStatus(raw);
    // A token that was never stored counts as a mismatch, just like one from another build.
    const bool tokenMatches = storedToken && *storedToken == artifacts->registrationToken;
    Log::event(QStringLiteral("helper_registration_check"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                            {QStringLiteral("status"), statusName(state)},
                                                            {QStringLiteral("status_raw"), raw},
                                                            {QStringLiteral("token_present"), storedToken.has_value()},
                                                            {QStringLiteral("token_matches"), tokenMatches}});
    // Every action except reregister returns from inside the switch. That one breaks out and
    // continues with the removal below.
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
        // The stored token is left as it was, so the next run sees the same mismatch and tries the
        // removal again.
        co_return Result::failed;
    }
    // The claim and the connection belonged to the agent just removed and must not be carried over
    // to its successor.
    m_remoteClaimed = false;
    invalidateConnection();
    Log::event(QStringLiteral("helper_unregistered_for_update"), {{QStringLiteral("attempt"), qint64(attempt)}});
    co_await yieldOnce();
    if (!guard.isAlive()) co_return Result::failed;
    auto fresh = agentService();
    const int after = co_await fresh->status();
    if (!guard.isAlive()) co_return Result::failed;
    // The new agent is registered only once the status shows the old one is no longer in place.
    // With another status the run fails instead of registering over it.
    if (after == 0 || after == 3) co_return co_await registerAgent(fresh, artifacts->registrationToken, attempt, QStringLiteral("update"));
    const State afterState = State::fromStatus(after);
    Log::error(QStringLiteral("helper_unregister_for_update_incomplete"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                          {QStringLiteral("status"), statusName(afterState)},
                                                                          {QStringLiteral("status_raw"), after}});
    m_registeredServiceKind = ServiceKind::none;
    co_return Result::failed;
}

// Submits the registration and then lets the status decide, because a call that returns without an
// error does not yet show that the agent is enabled.
QCoro::Task<Result> BackgroundAudioHelperClient::registerAgent(std::shared_ptr<AgentService> service, QString token, std::uint64_t attempt,
                                                               QString source) {
    const OwnerGuard guard = m_lifetime.guard();
    // Reset before the attempt, so the failure exits below need not do it; finalizeRegistration
    // sets it again on success.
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
    // An error does not settle the matter either, so the status is read before giving up.
    const int raw = co_await agentService()->status();
    if (!guard.isAlive()) co_return Result::failed;
    // These statuses go through finalizeRegistration despite the error, which is then logged as a
    // notice. The others are logged as an error and end in failed.
    if (raw == 1 || raw == 2) {
        co_await logRegistrationError(QStringLiteral("helper_register_returned_actionable_status"), QStringLiteral("register"), attempt, *failure, true);
        if (!guard.isAlive()) co_return Result::failed;
        co_return finalizeRegistration(State::fromStatus(raw), token, attempt, QStringLiteral("post_error"));
    }
    co_await logRegistrationError(QStringLiteral("helper_registration_failed"), QStringLiteral("register"), attempt, *failure, false);
    co_return Result::failed;
}

// Turns the last status into a result, and is where the registry path stores the token. It does
// not suspend, so the token and the service kind change together.
Result BackgroundAudioHelperClient::finalizeRegistration(const State& state, const QString& token, std::uint64_t attempt, const QString& source) {
    if (state.kind() == State::Kind::enabled) {
        m_dependencies.defaults->setString(QString::fromUtf8(registrationTokenKey), token);
        m_registeredServiceKind = ServiceKind::serviceManagement;
        Log::event(QStringLiteral("helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), source}});
        return Result::ready;
    }
    if (state.kind() == State::Kind::requiresApproval) {
        // The token is stored here too, so a later run recognises the agent waiting for approval
        // as this build's own. The kind stays none, which makes the next registerIfNeeded ask for
        // the status again.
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
    // Copied before the first await, because error is a reference and the coroutine frame does not
    // keep the object behind it alive.
    const QString domain = error.domain();
    const int code = error.code();
    const QString message = error.message();
    const OwnerGuard guard = m_lifetime.guard();
    // The status is read at the time of logging and may differ from the one that led to the error.
    const int raw = co_await agentService()->status();
    if (!guard.isAlive()) co_return;
    // The eight texts are inserted in a single call, so a percent sign in the error message is not
    // taken for a placeholder.
    const QString line = QStringLiteral("event=%1 phase=%2 attempt=%3 status=%4 status_raw=%5 domain=%6 code=%7 error=%8")
                             .arg(event, phase, QString::number(attempt), statusName(State::fromStatus(raw)), QString::number(raw), domain,
                                  QString::number(code), message);
    Log::line(line, notice ? Log::Priority::notice : Log::Priority::error);
}

// ---------------------------------------------------------------------------------------------
// The legacy agent, loaded with the launch-control tool.

QString BackgroundAudioHelperClient::legacyLaunchAgentTarget() const { return kLegacyUnitName; }

// Runs one unit command such as stop, link, start or unmask and returns its result unchanged. A
// timeout is logged here but reaches the caller as an ordinary result, so callers must compare
// with 0 themselves.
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
        // A unit that could not be linked is not started; the caller gets the result of the link
        // command.
        if (linked != 0) co_return linked;
    }
    QStringList start;
    start << QStringLiteral("start") << legacyLaunchAgentTarget();
    int result = co_await runLaunchctl(start);
    // Only result 5 is retried. With the results 5, 5, 0 the start runs at once, after 50 ms and
    // after a further 150 ms, and the last round is skipped. At worst there are four starts and
    // 500 ms of sleep.
    for (auto delay : {50ms, 150ms, 300ms}) {
        if (result != 5) continue;
        co_await m_dependencies.clock->sleep(delay);
        result = co_await runLaunchctl(start);
    }
    co_return result;
}

// Tells whether a helper really answers, which a loaded unit alone does not show.
QCoro::Task<bool> BackgroundAudioHelperClient::legacyHelperIsResponsive() {
    const OwnerGuard guard = m_lifetime.guard();
    // Dropped first so that the ping goes over a new connection and cannot run into one left from
    // an earlier helper process.
    invalidateConnection();
    // Named first: a closure inside an await expression is destroyed twice by GCC 12.
    const CallBody pingBody = [](BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply) {
        proxy.ping(std::move(reply));
    };
    const bool answer = co_await callHelper(QStringLiteral("ping"), 2s, pingBody);
    // The connection made for the test is not kept; later calls open their own.
    if (guard.isAlive()) invalidateConnection();
    co_return answer;
}

// Keeps a running legacy unit if it belongs to this build and answers. Otherwise it stops the old
// units, starts this one, and accepts it only after both a state check and a ping.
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
    // With --quiet the answer is only in the exit status, where 0 means active. The same arguments
    // serve again for the check after the start.
    print << QStringLiteral("is-active") << QStringLiteral("--quiet") << legacyLaunchAgentTarget();
    const int loaded = co_await runLaunchctl(print);
    if (!guard.isAlive()) co_return Result::failed;
    // The ping is worth sending only when the token matches and the unit is active; a unit from
    // another build is replaced even if it would answer.
    if (registeredToken && *registeredToken == artifacts.registrationToken && loaded == 0) {
        const bool answers = co_await legacyHelperIsResponsive();
        if (!guard.isAlive()) co_return Result::failed;
        if (answers) {
            m_registeredServiceKind = ServiceKind::legacyLaunchAgent;
            Log::event(QStringLiteral("legacy_helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("source"), "existing"}});
            co_return Result::ready;
        }
        // Not the end of the run: a silent helper is logged and then restarted by the steps below.
        Log::error(QStringLiteral("legacy_helper_registration_failed"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                        {QStringLiteral("phase"), "existing_ping"},
                                                                        {QStringLiteral("reason"), "helper_unresponsive"}});
    }
    // Cleared before the units are stopped, because the helper that held this claim and connection
    // is about to end.
    m_remoteClaimed = false;
    invalidateConnection();
    m_registeredServiceKind = ServiceKind::none;
    QStringList bootoutLegacy;
    bootoutLegacy << QStringLiteral("stop") << legacyLaunchAgentTarget();
    QStringList bootoutObsolete;
    bootoutObsolete << QStringLiteral("stop") << kObsoleteUnitName;
    // Both results are ignored, as a unit that is not running or not installed is just as good
    // here as a stopped one.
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
    // A start that reports success can still be followed by the program's exit, so the unit's
    // state is read again.
    const int verified = co_await runLaunchctl(print);
    if (!guard.isAlive()) co_return Result::failed;
    if (verified != 0) {
        Log::error(QStringLiteral("legacy_helper_registration_failed"),
                   {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("phase"), "verify"}, {QStringLiteral("reason"), "job_not_loaded"}});
        // Stopped again so that a failed run leaves no half-started helper behind. The result is
        // failed whatever the stop returns.
        co_await runLaunchctl(bootoutLegacy);
        co_return Result::failed;
    }
    const bool answers = co_await legacyHelperIsResponsive();
    if (!guard.isAlive()) co_return Result::failed;
    // An active unit whose helper stays silent is treated as a failed start and stopped as well.
    if (!answers) {
        Log::error(QStringLiteral("legacy_helper_registration_failed"),
                   {{QStringLiteral("attempt"), qint64(attempt)}, {QStringLiteral("phase"), "ping"}, {QStringLiteral("reason"), "helper_unresponsive"}});
        co_await runLaunchctl(bootoutLegacy);
        if (guard.isAlive()) invalidateConnection();
        co_return Result::failed;
    }
    // Stored only after the helper has answered. A start that failed earlier therefore does not
    // record its token as that of a working helper.
    m_dependencies.defaults->setString(QString::fromUtf8(registrationTokenKey), artifacts.registrationToken);
    m_registeredServiceKind = ServiceKind::legacyLaunchAgent;
    Log::event(QStringLiteral("legacy_helper_registration_ready"), {{QStringLiteral("attempt"), qint64(attempt)},
                                                                   {QStringLiteral("source"), "bootstrap"},
                                                                   {QStringLiteral("agent_path"), *artifacts.legacyAgentPath}});
    co_return Result::ready;
}

} // namespace ombrelo
