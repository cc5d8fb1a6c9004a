/*
 * Checks which failures become error reports, how repeats and bursts are limited, and what leaves
 * the machine in each report. A test submits errors through a harness that joins a real reporter
 * and delivery queue to a recording transport and a manual clock, then reads back the JSON bodies
 * that were posted. The filter is also called directly, as a static function. Token, environment
 * and bundle are plain members of the harness that the reporter reads through callbacks, so a test
 * can change them between submissions.
 */
#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Reporting/AppErrorReportSuppressing.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Http/RecordingHttpTransport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Distinctive enough that finding it in a report's body can only mean the token leaked.
const QString kToken = QStringLiteral("reporter-bearer-61f0c2");

// The flag shows that the answer of suppressesErrorReport decides, not the mere presence of the
// interface.
class ExpectedState : public AppError, public AppErrorReportSuppressing {
public:
    explicit ExpectedState(bool suppresses) : AppError(QStringLiteral("dev.ombrelo.test"), 5, QStringLiteral("expected")), m_suppresses(suppresses) {}
    bool suppressesErrorReport() const override { return m_suppresses; }

private:
    bool m_suppresses;
};

// Keeps two texts apart: the full one is the error's ordinary message, the safe one comes only
// through the interface. A test can then see which was sent.
class Described : public AppError, public PrivacySafeErrorMessageProviding {
public:
    Described(QString safe, QString full) : AppError(QStringLiteral("dev.ombrelo.test"), 9, std::move(full)), m_safe(std::move(safe)) {}
    QString privacySafeErrorMessage() const override { return m_safe; }

private:
    QString m_safe;
};

// The domain is fixed, so under the same operation and category two of these differ as failures
// only by their code, or by their source's when one is given.
AppError failure(int code, const QString& message = QStringLiteral("failed"), std::exception_ptr source = nullptr) {
    return AppError(QStringLiteral("dev.ombrelo.test"), code, message, std::move(source));
}

// The reporter is declared last because it takes the queue and clock when built and its callbacks
// read the members above it. Those callbacks capture this, so the object must not move.
struct Reporting {
    test::LogCapture log;
    std::shared_ptr<RecordingHttpTransport> http = std::make_shared<RecordingHttpTransport>();
    std::shared_ptr<AppErrorReportDeliveryQueue> queue = std::make_shared<AppErrorReportDeliveryQueue>(http);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::optional<QString> token = kToken;
    QJsonObject bundle{{QStringLiteral("OMRServerBaseURL"), QStringLiteral("https://api.test.example")},
                       {QStringLiteral("OMRVersion"), QStringLiteral("1.4")},
                       {QStringLiteral("OMRBuild"), QStringLiteral("42")}};
    QHash<QString, QString> environment;
    AppErrorReporter reporter{AppErrorReporter::Dependencies{queue, [this] { return token; }, clock, [this] { return environment; },
                                                             [this] { return bundle; }}};

    Reporting() {
        http->setHandler([](const HttpRequest& request) {
            const QJsonValue id = QJsonDocument::fromJson(*request.body).object().value(QStringLiteral("report_id"));
            return HttpResponse{true, 201, {}, Json::compact(QJsonObject{{QStringLiteral("report_id"), id}})};
        });
    }
    // With the defaults, submitting the same error twice gives the same operation and category,
    // which makes the second a repeat.
    void submit(const std::exception& error, const QString& operation = QStringLiteral("translate_phrase"),
                AppErrorCategory category = AppErrorCategory::translation, bool detailed = false) {
        reporter.submit(error, operation, category, AppErrorSeverity::error, detailed, AppErrorReport::ContextDetails{});
    }
    // Every report handed over so far, as sent.
    std::vector<QJsonObject> sent() {
        // Events run first because a queue that has not yet been handed its reports is idle too,
        // and the wait below would end at once.
        QCoreApplication::processEvents();
        test::waitUntil([&] { return !queue->isDraining(); });
        std::vector<QJsonObject> out;
        // The transport keeps all requests since construction, so results are cumulative: a test
        // that saw 10 and sends one more sees 11.
        for (const HttpRequest& request : http->requests()) out.push_back(QJsonDocument::fromJson(*request.body).object());
        return out;
    }
    // With no report it records the failure and returns an empty object, so the caller does not
    // read the front of an empty vector.
    QJsonObject only() {
        const auto reports = sent();
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? QJsonObject() : reports.front();
    }
    // Counts the log lines written when a report is refused for budget. Repeats write none, so
    // this tells the two kinds of drop apart.
    int budgetLines() const {
        return static_cast<int>(log.lines().filter(QStringLiteral("Error report client budget reached; dropping excess report.")).size());
    }
};

QJsonObject errorOf(const QJsonObject& report) { return report.value(QStringLiteral("error")).toObject(); }

} // namespace

TEST(AppErrorReporter, LeavesOutWhatIsExpectedOrAlreadyKnown) {
    // Status 409 with a varying server code. The last argument says whether the server already
    // recorded the failure, so false leaves the code as the only reason to drop it.
    const auto rejected = [](const char* code) {
        return ServerAPIError::rejected(409, QString::fromLatin1(code), std::nullopt, std::nullopt, false);
    };
    const AIServiceAccess lock{AIServiceAccess::Status::temporarilyLocked, std::nullopt};
    // Each row wraps its call in a function because the errors have different static types and
    // could not share one table as values.
    const std::vector<std::pair<const char*, std::function<bool()>>> dropped{
        {"cancellation", [] { return AppErrorReporter::shouldSubmit(CancellationError()); }},
        {"suppressing", [] { return AppErrorReporter::shouldSubmit(ExpectedState(true)); }},
        {"recorded by the server", [] { return AppErrorReporter::shouldSubmit(ServerAPIError::rejected(500, std::nullopt, std::nullopt, std::nullopt, true)); }},
        {"lock recorded by the server", [&] { return AppErrorReporter::shouldSubmit(ServerAPIError::accessRestricted(423, lock, std::nullopt, true)); }},
        {"maintenance", [] { return AppErrorReporter::shouldSubmit(ServerAPIError::rejected(503, QStringLiteral("service_maintenance"), QStringLiteral("m"), std::nullopt, false)); }},
        {"AI-access lock", [&] { return AppErrorReporter::shouldSubmit(ServerAPIError::accessRestricted(423, lock, std::nullopt, false)); }},
        {"summary in progress", [&] { return AppErrorReporter::shouldSubmit(rejected("summary_request_in_progress")); }},
        {"summary too large", [&] { return AppErrorReporter::shouldSubmit(rejected("summary_request_too_large")); }},
        {"summary rate limit", [&] { return AppErrorReporter::shouldSubmit(rejected("summary_rate_limit_exceeded")); }},
        {"summary transcript", [&] { return AppErrorReporter::shouldSubmit(rejected("summary_transcript_too_large")); }},
    };
    for (const auto& [name, check] : dropped) EXPECT_FALSE(check()) << name;
    EXPECT_TRUE(AppErrorReporter::shouldSubmit(ExpectedState(false)));
    // Routing states the user resolves are left out; the faults are reported.
    for (const TranslationRoutingErrorCase kase : kAllTranslationRoutingErrorCases) {
        // A case that is in the full list but not named here is expected to be reported, so a new
        // state the user resolves must be added.
        const bool resolvedByUser = kase == TranslationRoutingErrorCase::virtualAudioDriverRequiresReboot ||
                                    kase == TranslationRoutingErrorCase::virtualAudioDriverDownloadStarted ||
                                    kase == TranslationRoutingErrorCase::physicalMicrophoneUnavailable ||
                                    kase == TranslationRoutingErrorCase::physicalSpeakerUnavailable;
        EXPECT_EQ(AppErrorReporter::shouldSubmit(TranslationRoutingError(kase)), !resolvedByUser) << static_cast<int>(kase);
    }
    EXPECT_TRUE(AppErrorReporter::shouldSubmit(ServerAPIError::invalidResponse()));
    // The same 409 as in the summary rows, so it is the code and not the status that exempts
    // those.
    EXPECT_TRUE(AppErrorReporter::shouldSubmit(rejected("outcome_provider_unavailable")));
    EXPECT_TRUE(AppErrorReporter::shouldSubmit(HttpTransportError(HttpTransportError::Case::timedOut, QStringLiteral("t"))));

    Reporting r;
    r.submit(CancellationError());
    // No server code this time, unlike the maintenance row above: status 503 is enough by itself.
    r.submit(ServerAPIError::rejected(503, std::nullopt, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(r.sent().empty());
}

TEST(AppErrorReporter, ReportsOnlyWhileSomeoneIsSignedInAndSpendsNoBudgetOtherwise) {
    Reporting r;
    r.token = std::nullopt;
    // Twice the budget of ten, and codes 0 to 9 come again after sign-in. Had these been counted
    // or remembered, the later ones would be refused as excess or as repeats.
    for (int code = 0; code < 20; ++code) r.submit(failure(code));
    EXPECT_TRUE(r.sent().empty());
    r.token = kToken;
    for (int code = 0; code < 10; ++code) r.submit(failure(code));
    EXPECT_EQ(r.sent().size(), 10u);
    EXPECT_EQ(r.budgetLines(), 0);
}

TEST(AppErrorReporter, DropsARepeatWithinAMinuteOfItsAcceptance) {
    Reporting r;
    r.submit(failure(1));
    r.clock->advance(59s);
    r.submit(failure(1));
    EXPECT_EQ(r.sent().size(), 1u);
    // Exactly 60 s after the first acceptance. The attempt at 59 s did not restart the minute, or
    // this one would be dropped as well.
    r.clock->advance(1s);
    r.submit(failure(1));
    EXPECT_EQ(r.sent().size(), 2u);
    // Another operation, or another server code, is another failure.
    r.submit(failure(1), QStringLiteral("summarize_conversation"), AppErrorCategory::summary);
    // Same operation, status and domain as the next one, with only the server's code differing.
    // The total becomes 2 + 1 + 2 = 5.
    r.submit(ServerAPIError::rejected(500, QStringLiteral("a"), std::nullopt, std::nullopt, false));
    r.submit(ServerAPIError::rejected(500, QStringLiteral("b"), std::nullopt, std::nullopt, false));
    EXPECT_EQ(r.sent().size(), 5u);
}

TEST(AppErrorReporter, AcceptsTenReportsInAnyMinute) {
    Reporting r;
    // Acceptances fall at 0, 1, up to 9 s, and the clock ends at 10 s. They leave the sliding
    // minute one by one, not all together.
    for (int code = 0; code < 10; ++code) {
        r.submit(failure(code));
        r.clock->advance(1s);
    }
    r.submit(failure(1)); // a duplicate: dropped without spending budget or logging
    EXPECT_EQ(r.budgetLines(), 0);
    // An eleventh distinct failure while all ten acceptances are less than a minute old.
    r.submit(failure(10));
    EXPECT_EQ(r.budgetLines(), 1);
    EXPECT_EQ(r.sent().size(), 10u);
    r.clock->advance(50s); // the first acceptance is now 60 s old
    // At 60 s the acceptance from 0 s has expired and the one from 1 s is 59 s old, so exactly one
    // place is free.
    r.submit(failure(10)); // dropped for budget before, so not a duplicate now
    EXPECT_EQ(r.sent().size(), 11u);
    // Code 10 took that place, so the budget is full again and a second line is logged.
    r.submit(failure(11));
    EXPECT_EQ(r.budgetLines(), 2);
}

TEST(AppErrorReporter, ABurstOfAThousandFailuresSendsAtMostTheBudget) {
    Reporting r;
    r.http->setHolding(true); // a slow backend: the queue is never passed its bound either
    // Even i gives its own code and odd i gives code 1, so there are 500 distinct even codes plus
    // one code repeated 500 times. The clock stands still, so no place in the budget comes free.
    for (int i = 0; i < 1000; ++i) r.submit(failure(i % 2 == 0 ? i : 1));
    QCoreApplication::processEvents();
    EXPECT_LE(r.queue->pendingCount(), AppErrorReportDeliveryQueue::kMaximumPendingReports);
    r.http->release();
    const auto reports = r.sent();
    EXPECT_EQ(reports.size(), 10u);
    // Code 1 takes one of the ten places and even codes the other nine, which leaves 500 - 9 = 491
    // refused with a log line.
    EXPECT_EQ(r.budgetLines(), 500 - 10 + 1); // distinct ones past the budget; repeats of code 1 are silent
}

TEST(AppErrorReporter, ServerAndNetworkFailuresAreFiledUnderTheirOwnCategory) {
    Reporting r;
    const QUuid request = QUuid::fromString(QStringLiteral("C0FFEE00-1234-4ABC-8DEF-0123456789AB"));
    // The code is ten characters over the 120 that are kept. The request id is supplied so that
    // its absence below comes from the diagnostics setting and not from missing data.
    r.submit(ServerAPIError::rejected(502, QString(130, u'x'), QStringLiteral("upstream"), request, false), QStringLiteral("summarize_conversation"),
             AppErrorCategory::summary);
    r.submit(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("Could not connect.")), QStringLiteral("translate_phrase"),
             AppErrorCategory::translation);
    const auto reports = r.sent();
    ASSERT_EQ(reports.size(), 2u);
    // The caller passed summary, and the error's kind overrides it. The same happens to
    // translation in the second report.
    EXPECT_EQ(reports[0].value(QStringLiteral("category")).toString(), QStringLiteral("server"));
    const QJsonObject transport = reports[0].value(QStringLiteral("transport")).toObject();
    EXPECT_EQ(transport.value(QStringLiteral("http_status")).toInt(), 502);
    EXPECT_EQ(transport.value(QStringLiteral("server_error_code")).toString(), QString(120, u'x'));
    EXPECT_FALSE(transport.contains(QStringLiteral("request_id"))); // only with detailed diagnostics
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("domain")).toString(), QStringLiteral("dev.ombrelo.server-api"));
    // Without a source error, the HTTP status serves as the error's code.
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("code")).toInt(), 502);
    EXPECT_EQ(reports[1].value(QStringLiteral("category")).toString(), QStringLiteral("network"));
    // No response arrived, so there is no status or server code to describe.
    EXPECT_FALSE(reports[1].contains(QStringLiteral("transport")));
}

TEST(AppErrorReporter, TheIdentityComesFromTheSourceThenTheErrorThenItsType) {
    Reporting r;
    // Handed to the server error as its source, whose domain, code and class must then replace the
    // server error's own.
    const AppErrorReport::SourceError decoding(QStringLiteral("ombrelo::DecodingError"), QStringLiteral("dev.ombrelo.decoding"), 3,
                                               QStringLiteral("Missing value at user."));
    r.submit(ServerAPIError::invalidResponse(decoding));
    // This case carries a status from the audio system and is filed under the status domain with
    // that number. The mismatch on the next line has no such status and keeps the routing domain.
    r.submit(AudioDeviceRoutingError::failedToRouteOutput(-50), QStringLiteral("play_translated_speech_local_to_partner"), AppErrorCategory::audio);
    r.submit(AudioDeviceRoutingError::outputRouteMismatch(4, 9), QStringLiteral("play_translated_speech_partner_to_local"), AppErrorCategory::audio);
    r.submit(std::runtime_error("plain"), QStringLiteral("load_audio_devices"), AppErrorCategory::audio);
    const auto reports = r.sent();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("domain")).toString(), QStringLiteral("dev.ombrelo.decoding"));
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("code")).toInt(), 3);
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("source_class")).toString(), QStringLiteral("ombrelo::DecodingError"));
    EXPECT_EQ(errorOf(reports[1]).value(QStringLiteral("domain")).toString(), QStringLiteral("dev.ombrelo.audio-status"));
    EXPECT_EQ(errorOf(reports[1]).value(QStringLiteral("code")).toInt(), -50);
    // The routing error's message is sent although detailed diagnostics are off, unlike the plain
    // exception's below.
    EXPECT_EQ(errorOf(reports[1]).value(QStringLiteral("message")).toString(),
              AudioDeviceRoutingError::failedToRouteOutput(-50).message());
    EXPECT_EQ(errorOf(reports[2]).value(QStringLiteral("domain")).toString(), QStringLiteral("dev.ombrelo.audio-device-routing"));
    // A standard exception has no domain of its own, so its readable type name stands in.
    EXPECT_EQ(errorOf(reports[3]).value(QStringLiteral("domain")).toString(), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(errorOf(reports[3]).value(QStringLiteral("message")).toString(), AppErrorReporter::kDetailsDisabledMessage);
}

TEST(AppErrorReporter, WithoutDetailedDiagnosticsOnlyThePrivacySafeMessageLeaves) {
    Reporting r;
    // A safe message of white space alone counts as none, so the fixed text is sent, not the full
    // message.
    r.submit(Described(QStringLiteral("  \n "), QStringLiteral("secret details")), QStringLiteral("a"));
    // The safe text is trimmed and still redacted. The operation differs from the first because
    // domain and code are equal, and the report would otherwise be dropped as a repeat.
    r.submit(Described(QStringLiteral("  Safe words for a@b.example.com  "), QStringLiteral("secret details")), QStringLiteral("b"));
    r.submit(failure(1, QStringLiteral("outer"), std::make_exception_ptr(failure(2, QStringLiteral("inner detail")))), QStringLiteral("c"));
    const auto reports = r.sent();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(errorOf(reports[0]).value(QStringLiteral("message")).toString(), AppErrorReporter::kDetailsDisabledMessage);
    EXPECT_EQ(errorOf(reports[1]).value(QStringLiteral("message")).toString(), QStringLiteral("Safe words for [REDACTED]"));
    const QJsonObject third = errorOf(reports[2]);
    // The source's chain is withheld with details off, even though its code and class still
    // identify the failure.
    EXPECT_EQ(third.value(QStringLiteral("underlying")).toArray().size(), 0);
    EXPECT_FALSE(third.contains(QStringLiteral("source_error")));
    EXPECT_EQ(third.value(QStringLiteral("source_class")).toString(), QStringLiteral("ombrelo::AppError"));
    EXPECT_EQ(third.value(QStringLiteral("code")).toInt(), 2); // the source's identity
    for (const QJsonObject& report : reports) EXPECT_FALSE(Json::compact(report).contains("secret details"));
}

TEST(AppErrorReporter, DetailedDiagnosticsAreRedactedCappedAndBounded) {
    Reporting r;
    // A chain of seven underlying errors: five are kept.
    std::exception_ptr chain;
    // Built from the innermost outwards: level 7 has no source, and level 1 with code 101 ends up
    // directly beneath the submitted error.
    for (int depth = 7; depth >= 1; --depth) chain = std::make_exception_ptr(failure(100 + depth, QStringLiteral("level %1").arg(depth), chain));
    // The token runs straight into the x's, so it must be found without a word boundary after it.
    // The 6000 x's take the text past the 4000 limit.
    const QString message = QStringLiteral("Authorization: Bearer abc.DEF-123 password=hunter2 mail jane@example.com raw ") + kToken +
                            QString(6000, u'x') + QStringLiteral(" jane@example.com");
    r.submit(failure(1, message, chain), QStringLiteral("summarize_conversation"), AppErrorCategory::summary, true);
    r.submit(ServerAPIError::rejected(500, std::nullopt, std::nullopt, QUuid::fromString(QStringLiteral("C0FFEE00-1234-4ABC-8DEF-0123456789AB")), false),
             QStringLiteral("summarize_conversation"), AppErrorCategory::summary, true);
    const auto reports = r.sent();
    ASSERT_EQ(reports.size(), 2u);
    const QJsonObject error = errorOf(reports[0]);
    const QString sent = error.value(QStringLiteral("message")).toString();
    EXPECT_LE(sent.size(), 4000);
    // The credential's key name goes with its value; the token itself goes wherever it stands.
    EXPECT_TRUE(sent.startsWith(QStringLiteral("[REDACTED] [REDACTED] mail [REDACTED] raw [REDACTED]xxx"))) << sent.left(120).toStdString();
    const QJsonArray underlying = error.value(QStringLiteral("underlying")).toArray();
    ASSERT_EQ(underlying.size(), 5);
    // The nearest links are kept, codes 101 to 105, and levels 6 and 7 are cut off.
    EXPECT_EQ(underlying.at(0).toObject().value(QStringLiteral("code")).toInt(), 101);
    EXPECT_EQ(underlying.at(4).toObject().value(QStringLiteral("message")).toString(), QStringLiteral("level 5"));
    const QJsonObject source = error.value(QStringLiteral("source_error")).toObject();
    EXPECT_EQ(source.value(QStringLiteral("code")).toInt(), 101);
    // The source is itself the first of the five kept links, so 102 to 105 remain below it.
    EXPECT_EQ(source.value(QStringLiteral("underlying")).toArray().size(), 4);
    // The same kind of error as in the category test, but sent with details on, so its id is
    // included, in upper case and without braces.
    EXPECT_EQ(reports[1].value(QStringLiteral("transport")).toObject().value(QStringLiteral("request_id")).toString(),
              QStringLiteral("C0FFEE00-1234-4ABC-8DEF-0123456789AB"));
    for (const QJsonObject& report : reports) EXPECT_FALSE(Json::compact(report).contains(kToken.toUtf8()));
}

TEST(AppErrorReporter, SaysWhatIsTrueOfThisMachineAndProgram) {
    Reporting r;
    // Without a build number the report says unknown and still goes out.
    r.bundle.remove(QStringLiteral("OMRBuild"));
    r.submit(failure(1));
    const QJsonObject report = r.only();
    // Compares the whole object, so an additional key would fail as well.
    EXPECT_EQ(report.value(QStringLiteral("app")).toObject(),
              (QJsonObject{{QStringLiteral("version"), QStringLiteral("1.4")}, {QStringLiteral("build"), QStringLiteral("unknown")},
                           {QStringLiteral("platform"), QStringLiteral("linux")}}));
    QProcess uname;
    // Asks the system's own tool, so the expected architecture does not come from the code under
    // test.
    uname.start(QStringLiteral("uname"), {QStringLiteral("-m")});
    ASSERT_TRUE(uname.waitForFinished(test::scaledMs(std::chrono::seconds(5))));
    const QString machine = QString::fromUtf8(uname.readAllStandardOutput()).trimmed();
    EXPECT_EQ(report.value(QStringLiteral("system")).toObject().value(QStringLiteral("architecture")).toString(), machine);
    EXPECT_FALSE(report.value(QStringLiteral("system")).toObject().value(QStringLiteral("os_version")).toString().isEmpty());
    EXPECT_EQ(report.value(QStringLiteral("operation")).toString(), QStringLiteral("translate_phrase"));
    EXPECT_EQ(report.value(QStringLiteral("severity")).toString(), QStringLiteral("error"));
    EXPECT_EQ(r.http->requests().at(0).header("Authorization"), "Bearer " + kToken.toUtf8());
}

TEST(AppErrorReporter, AReportWithoutAServerAddressIsLostButStaysAccepted) {
    Reporting r;
    // The bundle still holds a valid address, so the failure also shows that the environment takes
    // precedence over it.
    r.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("ftp://example.com"));
    r.submit(failure(1));
    EXPECT_TRUE(r.sent().empty());
    EXPECT_TRUE(r.log.contains(QStringLiteral("Error report configuration failed: Invalid server URL: ftp://example.com.")));
    // The bundle's address applies again, so a missing server can no longer explain why nothing is
    // sent.
    r.environment.clear();
    // The clock has not moved since the first attempt, which was recorded as accepted although its
    // address failed.
    r.submit(failure(1));
    EXPECT_TRUE(r.sent().empty()); // its acceptance still blocks the repeat
}
