/*
 * Turns a caught failure into a report for the backend, or drops it. submit() filters the error,
 * checks that someone is signed in, gathers transport facts and source errors, settles domain,
 * code and category, and then applies the duplicate and rate checks. Only after those is the
 * redacted report built and handed to the delivery queue. The two records of recent reports are
 * shared by all calls, so one caller's failures use up the budget of another. Token, environment,
 * bundle values and system facts come in through Dependencies, with the static functions here as
 * defaults.
 */
#include "OmbreloApp/Account/AppErrorReporter.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Reporting/AppErrorReportSuppressing.h"

#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <sys/utsname.h>

namespace ombrelo {

namespace {

// A function-local static is built on first use, so the slot does not depend on the order in which
// globals are initialised. It stays empty until replaceShared() fills it.
std::unique_ptr<AppErrorReporter>& sharedSlot() {
    static std::unique_ptr<AppErrorReporter> slot;
    return slot;
}

// Rejections that shouldSubmit() takes for ordinary outcomes of a summary request and keeps out of
// the reports.
const QStringList& expectedSummaryRejections() {
    static const QStringList codes{QStringLiteral("summary_request_in_progress"), QStringLiteral("summary_request_too_large"),
                                   QStringLiteral("summary_rate_limit_exceeded"), QStringLiteral("summary_transcript_too_large")};
    return codes;
}

// The reporter's redaction: the signed-in token wherever it appears, then the shared patterns.
QString redacted(QString text, qsizetype limit, const QString& accessToken) {
    // The check for an empty token matters: QString::replace() with an empty search text would
    // insert the marker around every character.
    if (!accessToken.isEmpty()) text.replace(accessToken, QStringLiteral("[REDACTED]"));
    return ErrorRedaction::redactAndCap(text, limit);
}

// Like redacted() but without the shared patterns, for identifiers such as domains and error
// codes. The token is replaced before the cut, because a cut through the token would leave a piece
// that the exact match no longer finds.
QString capped(QString text, qsizetype limit, const QString& accessToken) {
    if (!accessToken.isEmpty()) text.replace(accessToken, QStringLiteral("[REDACTED]"));
    return Text::graphemePrefix(text, limit);
}

// The domain and code the error stands under on its own.
std::pair<QString, qint64> bridgedIdentity(const std::exception& error) {
    // An AppError brings its own pair; another exception gets its class name and code 0.
    if (auto* app = dynamic_cast<const AppError*>(&error)) return {app->domain(), app->code()};
    return {errorClassName(error), 0};
}

} // namespace

QString toWire(AppErrorCategory category) {
    // Without a default branch, a compiler that warns about incomplete switches points here when a
    // category is added. The strings also go into the duplicate signature in submit().
    switch (category) {
    case AppErrorCategory::audio: return QStringLiteral("audio");
    case AppErrorCategory::network: return QStringLiteral("network");
    case AppErrorCategory::server: return QStringLiteral("server");
    case AppErrorCategory::speech: return QStringLiteral("speech");
    case AppErrorCategory::summary: return QStringLiteral("summary");
    case AppErrorCategory::translation: return QStringLiteral("translation");
    }
    return {};
}

QString toWire(AppErrorSeverity severity) {
    return severity == AppErrorSeverity::warning ? QStringLiteral("warning") : QStringLiteral("error");
}

AppErrorReporter::AppErrorReporter(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

AppErrorReporter& AppErrorReporter::shared() {
    if (!sharedSlot()) throw std::logic_error("AppErrorReporter::shared() before the composition root installed one");
    return *sharedSlot();
}

AppErrorReporter* AppErrorReporter::sharedIfInstalled() { return sharedSlot().get(); }

// The swap hands the former reporter back to the caller, who then owns it. Passing null uninstalls
// the current one, after which shared() throws.
std::unique_ptr<AppErrorReporter> AppErrorReporter::replaceShared(std::unique_ptr<AppErrorReporter> reporter) {
    std::swap(sharedSlot(), reporter);
    return reporter;
}

// A missing manager gives the same answer as a signed-out user, so submit() stops quietly in both
// cases.
std::optional<QString> AppErrorReporter::signedInAccessToken() {
    if (auto* manager = AuthenticationManager::sharedIfInstalled()) return manager->accessToken();
    return std::nullopt;
}

QHash<QString, QString> AppErrorReporter::processEnvironment() { return AuthenticationManager::processEnvironment(); }

QJsonObject AppErrorReporter::mainBundleInfo() { return AuthenticationManager::mainBundleInfo(); }

AppErrorReport::SystemDetails AppErrorReporter::currentSystemDetails() {
    struct utsname names {};
    QString architecture = QSysInfo::currentCpuArchitecture();
    // The machine name from uname() wins when the call succeeds; Qt's name stays as the fallback.
    if (::uname(&names) == 0) architecture = QString::fromUtf8(names.machine);
    return AppErrorReport::SystemDetails{
        QStringLiteral("%1 (kernel %2)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()), architecture};
}

// The first check that matches decides. An error that matches none is reported, so an exception
// type unknown to this function passes the filter.
bool AppErrorReporter::shouldSubmit(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error)) return false;
    if (auto* suppressing = dynamic_cast<const AppErrorReportSuppressing*>(&error); suppressing && suppressing->suppressesErrorReport())
        return false;
    if (auto* server = dynamic_cast<const ServerAPIError*>(&error)) {
        // An invalidResponse does not count as answered, so it goes on to the later checks even
        // when wasReportedByServer() is true.
        const bool answered = server->kind() != ServerAPIError::Case::invalidResponse;
        if (answered && server->wasReportedByServer()) return false;
        if (server->isMaintenanceResponse()) return false;
        if (server->kind() == ServerAPIError::Case::accessRestricted) return false;
        // Only the listed codes are held back at this point: a rejection with
        // summary_request_too_large gives false, while one with another code, or with none, goes
        // through.
        if (server->kind() == ServerAPIError::Case::rejected && server->errorCode() &&
            expectedSummaryRejections().contains(*server->errorCode()))
            return false;
    }
    return true;
}

std::optional<AppErrorReport::TransportDetails> AppErrorReporter::transportDetails(const std::exception& error,
                                                                                   bool includesDetailedDiagnostics) {
    auto* server = dynamic_cast<const ServerAPIError*>(&error);
    // Only a rejected request yields details. Their presence also makes submit() file the report
    // under the server category.
    if (!server || server->kind() != ServerAPIError::Case::rejected) return std::nullopt;
    AppErrorReport::TransportDetails details;
    details.httpStatus = server->status();
    if (server->errorCode()) details.serverErrorCode = Text::graphemePrefix(*server->errorCode(), 120);
    // The request ID needs the consent to detailed diagnostics; status and error code are set
    // either way.
    if (includesDetailedDiagnostics) details.requestID = server->requestID();
    return details;
}

// Looks in three places, in order of preference: the source held by an invalidResponse, the list
// the error offers itself, and the chain reached through source(). An empty list from the second
// place falls through to the third. The order of the result counts, since submit() takes domain
// and code from the first entry.
std::vector<AppErrorReport::SourceError> AppErrorReporter::sourceErrors(const std::exception& error) {
    if (auto* server = dynamic_cast<const ServerAPIError*>(&error);
        server && server->kind() == ServerAPIError::Case::invalidResponse && server->sourceError())
        return {*server->sourceError()};
    if (auto* providing = dynamic_cast<const AppErrorSourceProviding*>(&error)) {
        std::vector<AppErrorReport::SourceError> sources = providing->appErrorSources();
        if (!sources.empty()) {
            // The cut is made at the back, so of seven sources the first five stay.
            if (sources.size() > kMaximumSourceErrors) sources.erase(sources.begin() + kMaximumSourceErrors, sources.end());
            return sources;
        }
    }
    // The chain of underlying errors, each met once.
    std::vector<AppErrorReport::SourceError> out;
    // The error itself is entered first, so a chain that leads back to it ends there. Errors are
    // compared by address: two separate ones with the same text are both kept.
    std::vector<const void*> seen{&error};
    auto* app = dynamic_cast<const AppError*>(&error);
    std::exception_ptr next = app ? app->source() : nullptr;
    while (next && out.size() < kMaximumSourceErrors) {
        try {
            // An exception_ptr can be inspected only by rethrowing it, hence a try block for each
            // link of the chain.
            std::rethrow_exception(next);
        } catch (const std::exception& underlying) {
            if (std::find(seen.begin(), seen.end(), &underlying) != seen.end()) break;
            seen.push_back(&underlying);
            out.push_back(AppErrorReport::SourceError::capturing(underlying));
            auto* underlyingApp = dynamic_cast<const AppError*>(&underlying);
            // An underlying error that is not an AppError has no source to follow and becomes the
            // last entry.
            next = underlyingApp ? underlyingApp->source() : nullptr;
        } catch (...) {
            break; // not an error object
        }
    }
    return out;
}

// Only an error that offers a privacy-safe text gets a text of its own through. A blank one counts
// as none and ends in the fixed sentence; the ordinary description is not used as a substitute.
QString AppErrorReporter::privacySafeMessage(const std::exception& error) {
    if (auto* providing = dynamic_cast<const PrivacySafeErrorMessageProviding*>(&error)) {
        const QString message = Text::trimmed(providing->privacySafeErrorMessage());
        if (!message.isEmpty()) return ErrorRedaction::redactAndCap(message, 500);
    }
    return kDetailsDisabledMessage;
}

AppErrorReport::ErrorDetails AppErrorReporter::errorDetails(const std::exception& error, const std::vector<AppErrorReport::SourceError>& sources,
                                                            const QString& domain, qint64 code, bool includesDetailedDiagnostics,
                                                            const QString& accessToken) const {
    AppErrorReport::ErrorDetails details;
    details.domain = capped(domain, 160, accessToken);
    details.code = code;
    if (!sources.empty()) details.sourceClass = redacted(sources.front().className(), 160, accessToken);
    // Without detailed diagnostics the report stops here: domain, code, the class of the first
    // source and the privacy-safe message. Messages of the source errors are added only further
    // down.
    if (!includesDetailedDiagnostics) {
        details.message = redacted(privacySafeMessage(error), 500, accessToken);
        return details;
    }
    // Redacted copies are made first and the fields for sources below read only from them, so no
    // raw source text gets in. A source message is cut at 4000 here and again at 2000 for the
    // underlying list.
    std::vector<AppErrorReport::SourceError> sanitized;
    for (std::size_t i = 0; i < sources.size() && i < kMaximumSourceErrors; ++i) {
        const auto& source = sources[i];
        sanitized.emplace_back(redacted(source.className(), 160, accessToken), redacted(source.domain(), 160, accessToken), source.code(),
                               redacted(source.message(), 4000, accessToken));
    }
    for (const auto& source : sanitized)
        details.underlying.push_back(AppErrorReport::UnderlyingError{source.domain(), source.code(), Text::graphemePrefix(source.message(), 2000)});
    if (!sanitized.empty()) {
        const auto& first = sanitized.front();
        // The first source is described in full and the others hang beneath it: with three
        // sources, details.underlying holds all three, and the list inside sourceError holds the
        // second and third. begin() + 1 is valid because underlying has as many entries as
        // sanitized, which is not empty here.
        details.sourceError = AppErrorReport::SourceError(
            first.className(), first.domain(), first.code(), first.message(),
            std::vector<AppErrorReport::UnderlyingError>(details.underlying.begin() + 1, details.underlying.end()));
    }
    details.message = redacted(describeError(error), 4000, accessToken);
    // Errors here carry no separate failure reason or recovery suggestion.
    return details;
}

void AppErrorReporter::submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                              bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context) {
    // A null pointer means there is no error, and rethrowing it would be undefined behaviour.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The reference is valid only while the exception is being handled, so the other overload
        // does all its reading before this handler ends.
        submit(e, operation, category, severity, includesDetailedDiagnostics, context);
    } catch (...) {
        Log::error(QStringLiteral("error_report_not_sent"), {{QStringLiteral("operation"), operation}, {QStringLiteral("error"), QStringLiteral("not a standard exception")}});
    }
}

void AppErrorReporter::submit(const std::exception& error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                              bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context) {
    if (!shouldSubmit(error)) return;
    // Read once and used three ways: it decides whether to report at all, is taken out of the
    // texts, and travels with the report as its credential.
    const std::optional<QString> accessToken = m_dependencies.accessToken();
    if (!accessToken) return; // nobody signed in

    const auto transport = transportDetails(error, includesDetailedDiagnostics);
    const auto sources = sourceErrors(error);
    const auto bridged = bridgedIdentity(error);
    std::optional<std::pair<QString, qint64>> identity;
    if (auto* providing = dynamic_cast<const AppErrorIdentityProviding*>(&error)) identity = providing->appErrorIdentity();
    QString domain = bridged.first;
    qint64 code = bridged.second;
    // The first source error outranks the identity the error declares, which outranks the error's
    // own pair. A wrapper with code 1 around a source with code 7 is therefore reported with the
    // source's domain and code 7.
    if (!sources.empty()) {
        domain = sources.front().domain();
        code = sources.front().code();
    } else if (identity) {
        domain = identity->first;
        code = identity->second;
    }
    AppErrorCategory resolvedCategory = category;
    // What the error shows beats what the caller said: a failure submitted as summary goes out as
    // server when it carries a rejection.
    if (transport) resolvedCategory = AppErrorCategory::server;
    else if (dynamic_cast<const HttpTransportError*>(&error)) resolvedCategory = AppErrorCategory::network;

    // Decides what counts as the same failure. Severity and message are left out, so a failure
    // whose wording changes is still a repeat. Operation "load", category network, domain "d" and
    // code 7 without a server code give "load|network|d|7|".
    const QString signature = QStringList{operation, toWire(resolvedCategory), domain, QString::number(code),
                                          transport && transport->serverErrorCode ? *transport->serverErrorCode : QString()}
                                  .join(u'|');
    // Monotonic time keeps a change of the wall clock from stretching or shortening the window;
    // the report itself is stamped with now().
    const auto now = m_dependencies.clock->monotonicNow();
    const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(kDuplicateWindow);
    // An entry expires at exactly 60 s: accepted at second 100, its repeat is dropped at 159 and
    // let through at 160. Erasing old entries also keeps the map from growing.
    std::erase_if(m_recentSignatures, [&](const auto& entry) { return now - entry.second >= window; });
    // A dropped repeat does not renew the stored time, so a failure that keeps coming back is
    // reported again once the window has passed.
    if (m_recentSignatures.count(signature)) return;
    while (!m_recentSubmissionDates.empty() && now - m_recentSubmissionDates.front() >= window) m_recentSubmissionDates.pop_front();
    // This limit spans all signatures: the eleventh distinct report within 60 s is dropped, and a
    // place is free again when the oldest turns 60 s old. The dropped one leaves no signature, so
    // its next occurrence is not taken for a repeat.
    if (m_recentSubmissionDates.size() >= kMaximumReportsPerWindow) {
        Log::event(QStringLiteral("error_report_dropped"),
                   {{QStringLiteral("category"), "ErrorReporter"},
                    {QStringLiteral("message"), "Error report client budget reached; dropping excess report."}},
                   Log::Priority::notice);
        return;
    }
    // Recorded once both checks have passed and before the configuration is read, so a report that
    // fails on its configuration has also used a place.
    m_recentSignatures[signature] = now;
    m_recentSubmissionDates.push_back(now);

    const QJsonObject bundleInfo = m_dependencies.bundleInfo();
    // A missing value or one that is not a string becomes "unknown", so the version fields are
    // always filled.
    const auto bundleText = [&](const char* key) {
        const QJsonValue value = bundleInfo.value(QString::fromLatin1(key));
        return value.isString() ? value.toString() : QStringLiteral("unknown");
    };
    AppErrorReport report{QUuid::createUuid(),
                          m_dependencies.clock->now(),
                          toWire(severity),
                          toWire(resolvedCategory),
                          operation,
                          errorDetails(error, sources, domain, code, includesDetailedDiagnostics, *accessToken),
                          transport,
                          AppErrorReport::AppDetails(bundleText("OMRVersion"), bundleText("OMRBuild"),
                                                     QStringLiteral("linux")),
                          m_dependencies.systemDetails(),
                          context};
    // The server's code was only shortened so far; the token is taken out here, on the report's
    // own copy.
    if (report.transport && report.transport->serverErrorCode)
        report.transport->serverErrorCode = capped(*report.transport->serverErrorCode, 120, *accessToken);

    std::optional<ServerConfiguration> configuration;
    try {
        configuration = ServerConfiguration::fromRuntime(m_dependencies.environment(), bundleInfo);
    } catch (const std::exception& failure) {
        Log::error(QStringLiteral("error_report_configuration_failed"),
                   {{QStringLiteral("category"), "ErrorReporter"},
                    {QStringLiteral("message"), QStringLiteral("Error report configuration failed: ") + describeError(failure)}});
        return;
    }
    // Handed over on the event loop: the caller never waits for the queue.
    QTimer::singleShot(0, [queue = m_dependencies.deliveryQueue, report = std::move(report), configuration = *configuration,
                           token = *accessToken]() mutable {
        // The captured pointer keeps the queue alive until the timer fires, and the lambda is
        // mutable so that its captures can be moved out.
        queue->enqueue(std::move(report), std::move(configuration), std::move(token));
    });
}

} // namespace ombrelo
