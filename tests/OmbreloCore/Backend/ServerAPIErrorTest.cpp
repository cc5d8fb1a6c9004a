/*
 * Feeds made-up HTTP answers to ServerAPIError and checks how they are classified, described and
 * turned into yes-or-no decisions about outcome requests. The fromAnswer helper packs a status,
 * headers and a body into a response, and the tests then read the resulting error through its
 * accessors. Two of the tests are tables in which a row is one answer plus its expected reading.
 * The last test leaves errors aside and covers how AIServiceAccess is decoded and how long a
 * caller waits before it refreshes a lock.
 */
#include "OmbreloCore/Backend/ServerAPIError.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Handed to each error built by fromAnswer, so the table test can check that requestID() returns
// the caller's id unchanged.
const QUuid kRequest = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"));

// The body goes in twice, once inside the response and once as its own argument, so both views of
// the answer agree.
ServerAPIError fromAnswer(int status, const QByteArray& body, HttpHeaders headers = {}) {
    HttpResponse response{true, status, std::move(headers), body};
    return ServerAPIError::response(response, body, kRequest);
}

// The message is a sibling of "error", not a member of it: errorBody("a", "b") gives
// {"error":{"code":"a"},"message":"b"}. Nothing is escaped, so a quote or backslash in either
// argument would break the JSON.
QByteArray errorBody(const char* code, const char* message = nullptr) {
    QByteArray out = "{\"error\":{\"code\":\"" + QByteArray(code) + "\"}";
    if (message) out += ",\"message\":\"" + QByteArray(message) + "\"";
    return out + "}";
}

} // namespace

TEST(ServerAPIError, BuildsFromAnswersAndDescribesThem) {
    struct Case {
        int status;
        QByteArray body;
        // A temporary or permanent lock in ai_access makes the answer accessRestricted, whatever
        // else the body says. With the status "available" the answer stays an ordinary rejection
        // and keeps its code.
        ServerAPIError::Case kind;
        // Empty when the body names no code or can't be decoded, and also when a lock decides the
        // kind: the 423 row carries code "x" and still expects none.
        std::optional<QString> code;
        // The server's message is used when the payload decodes, but the maintenance code and a
        // lock replace it with fixed texts. Without a usable message the sentence just quotes the
        // status.
        QString description;
        bool maintenance;
    };
    const QString m = ServerAPIError::maintenanceMessage;
    // The 503 rows mark out maintenance: an empty body counts, and so does the service_maintenance
    // code, but a plain message or another code doesn't.
    const std::vector<Case> cases{
        {503, "", ServerAPIError::Case::rejected, std::nullopt, m, true},
        {503, R"({"message":"Back at noon"})", ServerAPIError::Case::rejected, std::nullopt, QStringLiteral("Back at noon"), false},
        {503, errorBody("service_maintenance", "ignored"), ServerAPIError::Case::rejected, QStringLiteral("service_maintenance"), m, true},
        {503, errorBody("outcome_api_unavailable"), ServerAPIError::Case::rejected, QStringLiteral("outcome_api_unavailable"),
         QStringLiteral("The server rejected the request with status 503."), false},
        {500, "<html>proxy</html>", ServerAPIError::Case::rejected, std::nullopt,
         QStringLiteral("The server rejected the request with status 500."), false},
        {423, R"({"error":{"code":"x"},"message":"no","ai_access":{"status":"temporarily_locked","locked_until":"2026-03-01T10:00:00Z"}})",
         ServerAPIError::Case::accessRestricted, std::nullopt, QStringLiteral("AI access is temporarily paused. Try again later."), false},
        {403, R"({"ai_access":{"status":"permanently_locked"}})", ServerAPIError::Case::accessRestricted, std::nullopt,
         QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake."), false},
        {400, R"({"error":{"code":"bad"},"ai_access":{"status":"available"}})", ServerAPIError::Case::rejected,
         QStringLiteral("bad"), QStringLiteral("The server rejected the request with status 400."), false},
        // An undecodable part hides the whole payload.
        {400, R"({"error":{"code":"bad"},"message":"text","ai_access":{"status":"weird"}})", ServerAPIError::Case::rejected,
         std::nullopt, QStringLiteral("The server rejected the request with status 400."), false},
        {400, R"({"error":"bad","message":"text"})", ServerAPIError::Case::rejected, std::nullopt,
         QStringLiteral("The server rejected the request with status 400."), false},
        {400, R"({"message":7})", ServerAPIError::Case::rejected, std::nullopt,
         QStringLiteral("The server rejected the request with status 400."), false},
        {404, "[1,2]", ServerAPIError::Case::rejected, std::nullopt, QStringLiteral("The server rejected the request with status 404."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const ServerAPIError error = fromAnswer(c.status, c.body);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.errorCode(), c.code);
        EXPECT_EQ(error.errorDescription(), c.description);
        EXPECT_EQ(error.isMaintenanceResponse(), c.maintenance);
        EXPECT_EQ(error.requestID(), kRequest);
        // The numeric code repeats the HTTP status, so a 404 answer is reported as 404 within the
        // domain checked below.
        EXPECT_EQ(error.code(), c.status);
        EXPECT_EQ(error.appErrorIdentity()->first, QStringLiteral("dev.ombrelo.server-api"));
    }
    // There is no status to report here, so the identity uses -1, a number that no HTTP status can
    // have.
    EXPECT_EQ(ServerAPIError::invalidResponse().appErrorIdentity()->second, -1);
    EXPECT_EQ(ServerAPIError::invalidResponse().errorDescription(), QStringLiteral("The server returned an invalid response."));
}

TEST(ServerAPIError, ReportOwnerHeader) {
    // Header name and value both match without regard to case, but the value isn't trimmed: "
    // server" with its leading space is refused.
    EXPECT_TRUE(fromAnswer(500, "", {{"x-omr-error-report-owner", "SERVER"}}).wasReportedByServer());
    EXPECT_FALSE(fromAnswer(500, "", {{"X-OMR-Error-Report-Owner", " server"}}).wasReportedByServer());
    EXPECT_FALSE(fromAnswer(500, "", {{"X-OMR-Error-Report-Owner", "client"}}).wasReportedByServer());
    EXPECT_FALSE(fromAnswer(500, "").wasReportedByServer());
}

TEST(ServerAPIError, OutcomePredicates) {
    // The order must follow the actual array further down, because the enumerators serve as its
    // indices. The last one, count, gives the array its size, so a new predicate goes before it.
    enum P { ambiguous, existingID, blocks, freshAfterRecovery, terminal, resubmit, freshAfterProvider, freshAfterConflict, count };
    struct Case {
        int status;
        QByteArray body;
        // Names just the predicates that must hold. Those left out are checked to be false, so an
        // empty list means that the answer permits and proves nothing.
        std::vector<P> truePredicates;
    };
    // Status and code count together: outcome_provider_refusal allows a fresh request with 502 but
    // not with 500. Codes are case-sensitive, as the row with a capital O shows. A lock allows
    // resubmission with 423 and not with 403, while 404 and 410 are terminal here without a known
    // code.
    const std::vector<Case> cases{
        {409, errorBody("outcome_request_failed"), {freshAfterRecovery}},
        {409, errorBody("idempotency_key_reused"), {freshAfterConflict}},
        {409, errorBody("outcome_idempotency_key_reused"), {}},
        {410, "", {terminal}},
        {404, errorBody("anything"), {terminal}},
        {502, errorBody("outcome_provider_refusal"), {freshAfterProvider}},
        {500, errorBody("outcome_provider_refusal"), {}},
        {502, errorBody("outcome_provider_ambiguous"), {ambiguous, existingID, blocks, terminal}},
        {502, errorBody("Outcome_provider_ambiguous"), {}},
        {409, errorBody("outcome_request_in_progress"), {existingID}},
        {200, errorBody("outcome_result_acknowledged"), {blocks, terminal}},
        {503, errorBody("outcome_api_unavailable"), {resubmit}},
        {429, errorBody("outcome_account_busy"), {resubmit}},
        {429, errorBody("summary_rate_limit_exceeded"), {resubmit}},
        {423, R"({"ai_access":{"status":"temporarily_locked"}})", {resubmit}},
        {423, R"({"ai_access":{"status":"permanently_locked"}})", {resubmit}},
        {403, R"({"ai_access":{"status":"temporarily_locked"}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.toStdString());
        const ServerAPIError e = fromAnswer(c.status, c.body);
        const bool actual[count] = {e.isOutcomeProviderAmbiguous(), e.outcomeRetryMustUseExistingRequestID(),
                                    e.blocksOutcomeRegeneration(), e.allowsFreshOutcomeRequestAfterRecovery(),
                                    e.provesTerminalOutcomeRecoveryState(), e.allowsOutcomePOSTResubmissionWithSameRequestID(),
                                    e.allowsFreshOutcomeRequestAfterProviderFailure(),
                                    e.allowsFreshOutcomeRequestAfterDeterministicConflict()};
        for (int p = 0; p < count; ++p) {
            // The unscoped enum converts to int, so the list can be searched for the plain loop
            // index.
            const bool expected = std::find(c.truePredicates.begin(), c.truePredicates.end(), p) != c.truePredicates.end();
            EXPECT_EQ(actual[p], expected) << "predicate " << p;
        }
    }
    const auto invalid = ServerAPIError::invalidResponse();
    // An error built without an answer says nothing about the outcome on the server, so it must
    // neither end recovery nor permit another POST.
    EXPECT_FALSE(invalid.provesTerminalOutcomeRecoveryState() || invalid.allowsOutcomePOSTResubmissionWithSameRequestID());
}

TEST(ServerAPIError, StableCodesAndAccessors) {
    const auto temporary = fromAnswer(423, R"({"error":{"code":"x"},"ai_access":{"status":"temporarily_locked"}})");
    // The lock outranks the body's own code: "x" is passed over and a code made from the lock
    // status is returned, although errorCode() is empty for such answers.
    EXPECT_EQ(temporary.stableOutcomeErrorCode(), QStringLiteral("ai_access_temporarily_locked"));
    EXPECT_EQ(temporary.aiAccessRestriction()->status, AIServiceAccess::Status::temporarilyLocked);
    EXPECT_EQ(fromAnswer(403, R"({"ai_access":{"status":"permanently_locked"}})").stableOutcomeErrorCode(),
              QStringLiteral("ai_access_permanently_locked"));
    EXPECT_EQ(fromAnswer(400, errorBody("c1")).stableOutcomeErrorCode(), QStringLiteral("c1"));
    const AppErrorReport::SourceError source(QStringLiteral("C"), QStringLiteral("d"), 1, QStringLiteral("m"));
    EXPECT_EQ(ServerAPIError::invalidResponse(source).sourceError(), source);
    // A source error is kept for reporting, but it doesn't supply a stable code.
    EXPECT_FALSE(ServerAPIError::invalidResponse(source).stableOutcomeErrorCode());
    // Equality goes by content, so two errors built separately from the same answer are equal, and
    // a different code alone sets them apart.
    EXPECT_EQ(fromAnswer(400, errorBody("c1")), fromAnswer(400, errorBody("c1")));
    EXPECT_FALSE(fromAnswer(400, errorBody("c1")) == fromAnswer(400, errorBody("c2")));
}

TEST(AIServiceAccess, DecodesAndSchedulesRefresh) {
    const auto decode = [](const char* json) { return AIServiceAccess::fromJson(QJsonDocument::fromJson(json).object()); };
    const auto onlyStatus = decode(R"({"status":"temporarily_locked"})");
    EXPECT_FALSE(onlyStatus.lockedUntil);
    // An absent lock time is left out of the JSON, not written as null.
    EXPECT_EQ(onlyStatus.toJson(), (QJsonObject{{QStringLiteral("status"), QStringLiteral("temporarily_locked")}}));
    // Unlike the lock time, the status is required and must be a known word, so both an unknown
    // and a missing status throw.
    EXPECT_THROW(decode(R"({"status":"locked"})"), DecodingError);
    EXPECT_THROW(decode(R"({"locked_until":"2026-03-01T10:00:00Z"})"), DecodingError);

    // The lock time is held as text and parsed on request. Fractions of a second are accepted, and
    // an offset is converted: 10:00+01:00 becomes 09:00 UTC.
    AIServiceAccess access{AIServiceAccess::Status::temporarilyLocked, QStringLiteral("2026-03-01T10:00:00.250Z")};
    EXPECT_TRUE(access.lockedUntilDate());
    access.lockedUntil = QStringLiteral("2026-03-01T10:00:00+01:00");
    EXPECT_EQ(access.lockedUntilDate(), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    access.lockedUntil = QStringLiteral("2026-03-01 10:00");
    EXPECT_FALSE(access.lockedUntilDate());
    // Text that doesn't parse as a date gives no delay at all, even for a temporary lock.
    EXPECT_FALSE(access.refreshDelay(QDateTime::currentDateTimeUtc()));

    using namespace std::chrono;
    // A fixed time is passed in as "now", which makes the delays below exact.
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const auto delayFor = [&](qint64 secondsFromNow, AIServiceAccess::Status status = AIServiceAccess::Status::temporarilyLocked) {
        return AIServiceAccess{status, OmbriISO8601::formatPlain(now.addSecs(secondsFromNow))}.refreshDelay(now);
    };
    // The delay is the time left plus one second, held between one second and one day: 10 s ago
    // gives 1 s, 90 s ahead gives 91 s, and three days ahead gives 86,400 s.
    EXPECT_EQ(delayFor(-10), nanoseconds(seconds(1)));
    EXPECT_EQ(delayFor(90), nanoseconds(seconds(91)));
    EXPECT_EQ(delayFor(3 * 86'400), nanoseconds(seconds(86'400)));
    // The date is the same 90 s ahead, but a refresh is scheduled for a temporary lock and not for
    // these two statuses.
    EXPECT_FALSE(delayFor(90, AIServiceAccess::Status::permanentlyLocked));
    EXPECT_FALSE(delayFor(90, AIServiceAccess::Status::available));
}
