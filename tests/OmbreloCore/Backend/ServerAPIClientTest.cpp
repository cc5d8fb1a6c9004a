/*
 * Exercises ServerAPIClient through a recording transport, without a network, and then the
 * building of AppUserReport. A test queues an answer, runs the client's coroutine to its end with
 * test::run, and looks at the result or the thrown error as well as at the last recorded request.
 * Answers have to be queued before the call that uses them, and last is meaningful only after a
 * call.
 */
#include "Platform/Http/RecordingHttpTransport.h"
#include "OmbreloCore/Backend/ServerAPIClient.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The id contains letters so that its case can be checked: URL paths carry it in lower case, JSON
// bodies in upper case.
const QUuid kClientID = QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
const QString kClientToken = QStringLiteral("tok-1234567890");

// The client and the tests share one transport, which is how sent requests become visible.
// transport has to be declared before client, because members are initialised in that order and
// client is given the pointer.
struct ApiClientFixture {
    std::shared_ptr<RecordingHttpTransport> transport = std::make_shared<RecordingHttpTransport>();
    // The base address ends in a slash, and the expected URL below has a single slash before
    // "api", so joining must not double it.
    ServerAPIClient client{ServerConfiguration(QUrl(QStringLiteral("https://h.example/base/"))), kClientToken, transport};
    // Needs at least one request to have been sent, since back on an empty list is undefined.
    HttpRequest last() const { return transport->requests().back(); }
};

// Returns the body unchanged so that tests can compare bytes. Text that does not begin with a
// brace raises a decoding error with an empty path, which the client has to wrap.
QByteArray decodeRaw(const QByteArray& body) {
    if (!body.startsWith('{')) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
    return body;
}

// The time has 400 ms on purpose: the report test expects "2025-03-01T09:15:00Z", with the
// fraction dropped.
AppUserReport sampleUserReport() {
    return AppUserReport::fromFeedback(QStringLiteral("general"), 0, QStringLiteral("Subject"), QStringLiteral("Something long enough"),
                                       false, {}, {QStringLiteral("1.0"), QStringLiteral("3")},
                                       {QStringLiteral("Debian 12"), QStringLiteral("x86_64")}, {}, kClientID,
                                       QDateTime(QDate(2025, 3, 1), QTime(9, 15, 0, 400), Qt::UTC));
}

// Returns the caught error so that several properties can be checked on it. Other exception types
// pass through and fail the test.
template <typename F>
ServerAPIError expectServerError(F&& body) {
    try {
        body();
    } catch (const ServerAPIError& e) {
        return e;
    }
    // ADD_FAILURE does not end the function, so an error still has to be returned. A caller
    // expecting invalidResponse would match it, but the test has already failed by then.
    ADD_FAILURE() << "no ServerAPIError";
    return ServerAPIError::invalidResponse();
}

} // namespace

TEST(ServerAPIClient, OutcomeRequestsUseLowerCasePathsAndExactHeaders) {
    ApiClientFixture f;
    // A handler answers all three calls below, so nothing needs to be queued.
    f.transport->setHandler([](const HttpRequest&) { return HttpResponse{true, 200, {}, "{\"ok\":true}"}; });

    EXPECT_EQ(test::run(f.client.getOutcome<QByteArray>(kClientID, decodeRaw)), QByteArray("{\"ok\":true}"));
    HttpRequest get = f.last();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.url.toString(), QStringLiteral("https://h.example/base/api/v2/outcomes/abcdef01-2345-4678-9abc-def012345678"));
    // Tests that there is no body at all, which is different from an empty one.
    EXPECT_FALSE(get.body);
    EXPECT_FALSE(get.header("Content-Type"));
    // The headers address caches along the way, and the policy on the request addresses the local
    // one. Both are expected, so that the outcome is fetched anew.
    EXPECT_EQ(get.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(get.header("Pragma"), QByteArray("no-cache"));
    EXPECT_EQ(get.cachePolicy, HttpRequest::CachePolicy::reloadIgnoringLocalCache);
    EXPECT_EQ(get.header("Authorization"), "Bearer " + kClientToken.toUtf8());
    EXPECT_EQ(get.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(get.timeout, std::chrono::seconds(60));

    // Acknowledging is a POST without a body, and so without a Content-Type either.
    test::run(f.client.acknowledgeOutcome<QByteArray>(kClientID, decodeRaw));
    HttpRequest ack = f.last();
    EXPECT_EQ(ack.method, "POST");
    EXPECT_TRUE(ack.url.path().endsWith(QStringLiteral("/api/v2/outcomes/abcdef01-2345-4678-9abc-def012345678/ack")));
    EXPECT_FALSE(ack.body);
    EXPECT_FALSE(ack.header("Content-Type"));

    // The uneven spacing would be lost if the body were parsed and written again. Comparing it
    // with the sent bytes shows that a prepared body goes out untouched.
    const QByteArray prepared = R"({"request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678", "z": [1, 2]})";
    test::run(f.client.createOutcome<QByteArray>(prepared, kClientID, decodeRaw));
    HttpRequest create = f.last();
    EXPECT_EQ(create.body, prepared);
    EXPECT_EQ(create.header("Content-Type"), QByteArray("application/json"));
    // The count also shows that the cache headers of the GET are not added here.
    EXPECT_EQ(create.headers.size(), 3); // Authorization, Accept, Content-Type
}

TEST(ServerAPIClient, OutcomeAnswersThatFail) {
    ApiClientFixture f;
    // A success status with an unreadable body becomes invalidResponse, with the decoding error
    // kept as its source. The empty path appears as "<root>" in the message.
    f.transport->enqueue(200, "not json");
    const auto invalid = expectServerError([&] { test::run(f.client.getOutcome<QByteArray>(kClientID, decodeRaw)); });
    EXPECT_EQ(invalid.kind(), ServerAPIError::Case::invalidResponse);
    ASSERT_TRUE(invalid.sourceError());
    EXPECT_EQ(invalid.sourceError()->message(), QStringLiteral("Expected an object at <root>."));

    f.transport->enqueue(409, R"({"error":{"code":"outcome_request_failed"}})");
    const auto rejected = expectServerError([&] { test::run(f.client.createOutcome<QByteArray>("{}", kClientID, decodeRaw)); });
    EXPECT_EQ(rejected.kind(), ServerAPIError::Case::rejected);
    EXPECT_EQ(rejected.status(), 409);
    // The answer contains no request id, so this one comes from the call itself.
    EXPECT_EQ(rejected.requestID(), kClientID);
    EXPECT_TRUE(rejected.allowsFreshOutcomeRequestAfterRecovery());

    // The leading false marks an answer that is not HTTP. It is refused before decoding, hence no
    // source error.
    f.transport->enqueue(HttpResponse{false, 0, {}, {}});
    const auto notHttp = expectServerError([&] { test::run(f.client.getOutcome<QByteArray>(kClientID, decodeRaw)); });
    EXPECT_EQ(notHttp.kind(), ServerAPIError::Case::invalidResponse);
    EXPECT_FALSE(notHttp.sourceError());

    // Failures of the transport reach the caller as they are, not wrapped in a ServerAPIError.
    f.transport->enqueueFailure(std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::timedOut, QStringLiteral("t"))));
    EXPECT_THROW(test::run(f.client.getOutcome<QByteArray>(kClientID, decodeRaw)), HttpTransportError);
}

TEST(ServerAPIClient, SummaryBodyAndAnswer) {
    ApiClientFixture f;
    const auto body = [](const HttpRequest& r) { return QJsonDocument::fromJson(*r.body).object(); };
    f.transport->enqueue(200, R"({"summary":"S","request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678","output_type":null})");
    // Missing optional arguments leave their keys out of the body, while an empty transcript is
    // still sent as an empty array. A null output_type in the answer reads as no type.
    const SummaryResponse plain = test::run(f.client.summarize({}, std::nullopt, std::nullopt, std::nullopt, kClientID));
    EXPECT_EQ(plain, (SummaryResponse{QStringLiteral("S"), kClientID, std::nullopt}));
    EXPECT_EQ(body(f.last()), (QJsonObject{{QStringLiteral("transcript"), QJsonArray{}},
                                            {QStringLiteral("request_id"), QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678")}}));
    EXPECT_TRUE(f.last().url.path().endsWith(QStringLiteral("/api/v1/summaries")));

    f.transport->enqueue(200, R"({"summary":"S","request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678","output_type":"meeting_notes"})");
    // Turns are sent as given: the blanks around "Hola" stay, and the turn with empty text is not
    // dropped.
    const std::vector<SummaryTurn> turns{{ConversationParticipant::partner, QStringLiteral(" Hola ")},
                                         {ConversationParticipant::local, QString()}};
    const SummaryResponse typed = test::run(f.client.summarize(turns, QStringLiteral("p"), QStringLiteral("fr-FR"),
                                                               ConversationSessionOutputType::crmNotes, kClientID));
    // The request asks for crm_notes and the answer says meeting_notes. The result reports what
    // the server answered.
    EXPECT_EQ(typed.outputType, ConversationSessionOutputType::meetingNotes);
    // QJsonObject sorts its keys, so this parsed copy cannot show the order in which they were
    // sent. That is why the raw bytes are compared further down.
    const QJsonObject sent = body(f.last());
    EXPECT_EQ(sent.value(QStringLiteral("output_type")).toString(), QStringLiteral("crm_notes"));
    EXPECT_EQ(sent.value(QStringLiteral("output_locale")).toString(), QStringLiteral("fr-FR"));
    EXPECT_EQ(sent.value(QStringLiteral("transcript")).toArray().at(0).toObject(),
              (QJsonObject{{QStringLiteral("speaker"), QStringLiteral("partner")}, {QStringLiteral("text"), QStringLiteral(" Hola ")}}));
    // The keys go out in their fixed order, not sorted.
    EXPECT_EQ(*f.last().body, QByteArray(R"({"transcript":[{"speaker":"partner","text":" Hola "},{"speaker":"local","text":""}],)"
                                         R"("prompt":"p","request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678",)"
                                         R"("output_locale":"fr-FR","output_type":"crm_notes"})"));
    EXPECT_EQ(ServerAPIClient::encodedSummaryRequestBody({}, std::nullopt, std::nullopt, std::nullopt, kClientID),
              QByteArray(R"({"transcript":[],"request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678"})"));

    // An unknown output type makes the whole answer invalid, whereas null is accepted above.
    f.transport->enqueue(200, R"({"summary":"S","request_id":"ABCDEF01-2345-4678-9ABC-DEF012345678","output_type":"poem"})");
    EXPECT_EQ(expectServerError([&] { test::run(f.client.summarize({}, {}, {}, {}, kClientID)); }).kind(),
              ServerAPIError::Case::invalidResponse);
}

TEST(ServerAPIClient, ReportsNeedAReportIdInTheAnswer) {
    ApiClientFixture f;
    // 204 is a success status, but without a body there is no report_id, so the report does not
    // count as received.
    f.transport->enqueue(204, "");
    EXPECT_EQ(expectServerError([&] { test::run(f.client.submitUserReport(sampleUserReport())); }).kind(),
              ServerAPIError::Case::invalidResponse);
    f.transport->enqueue(201, R"({"report_id":"11111111-2222-4333-8444-555555555555"})");
    EXPECT_NO_THROW(test::run(f.client.submitUserReport(sampleUserReport())));
    const QJsonObject sent = QJsonDocument::fromJson(*f.last().body).object();
    EXPECT_EQ(sent.value(QStringLiteral("occurred_at")).toString(), QStringLiteral("2025-03-01T09:15:00Z"));
    EXPECT_TRUE(f.last().url.path().endsWith(QStringLiteral("/api/v1/reports")));

    f.transport->enqueue(500, R"({"message":"nope"})");
    AppErrorReport report{kClientID, QDateTime::currentDateTimeUtc(), QStringLiteral("error"), QStringLiteral("network"),
                          QStringLiteral("op"), {}, {}, AppErrorReport::AppDetails(QStringLiteral("1"), QStringLiteral("2")),
                          {}, {}};
    // The report was built with kClientID as its id, and the error carries it as the request id.
    // The description is taken from the message in the answer.
    const auto error = expectServerError([&] { test::run(f.client.submitErrorReport(report)); });
    EXPECT_EQ(error.requestID(), kClientID);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("nope"));
    EXPECT_TRUE(f.last().url.path().endsWith(QStringLiteral("/api/v1/error-reports")));
}

TEST(ServerAPIClient, EmptyTokenStillSendsTheBearerHeader) {
    auto transport = std::make_shared<RecordingHttpTransport>();
    ServerAPIClient client(ServerConfiguration(QUrl(QStringLiteral("https://h.example"))), QString(), transport);
    transport->enqueue(200, "{}");
    test::run(client.getOutcome<QByteArray>(kClientID, decodeRaw));
    // With an empty token the header keeps its scheme and the blank after it instead of being left
    // out.
    EXPECT_EQ(transport->requests().back().header("Authorization"), QByteArray("Bearer "));
}

TEST(ServerAPIClient, CancellationAbortsTheWaitingRequest) {
    ApiClientFixture f;
    // Holding keeps the request unanswered, so that only the cancellation can end it.
    f.transport->setHolding(true);
    CancellationToken token;
    bool cancelled = false;
    // The lambda is kept in a variable because its captures live in the lambda object, not in the
    // coroutine. Calling a temporary would leave the references dangling after the first
    // suspension.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await f.client.getOutcomeBody(kClientID, token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto task = body();
    // Waits for the request to reach the transport. Cancelling earlier would not test the ending
    // of a request already under way.
    ASSERT_TRUE(test::waitUntil([&] { return f.transport->pendingCount() == 1; }));
    token.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return cancelled; }));
}

TEST(AppUserReport, FillsReviewAndFeedbackFields) {
    const AppUserReport::AppDetails app{QStringLiteral("1"), QStringLiteral("2")};
    const auto make = [&](const QString& category, int rating, const QString& subject, const QString& message, bool consent,
                          const QString& name) {
        return AppUserReport::fromFeedback(category, rating, subject, message, consent, name, app, {}, {}).toJson();
    };
    // Consent and a name are passed, yet a general report omits them along with the rating, since
    // these belong to reviews. The subject loses its outer blanks.
    const QJsonObject general = make(QStringLiteral("general"), 0, QStringLiteral("  Hi there  "), QStringLiteral("Message text"), true,
                                     QStringLiteral("N"));
    for (const char* key : {"rating", "public_review_consent", "public_reviewer_name"}) EXPECT_FALSE(general.contains(QString::fromLatin1(key)));
    EXPECT_EQ(general.value(QStringLiteral("subject")).toString(), QStringLiteral("Hi there"));
    EXPECT_FALSE(general.value(QStringLiteral("context")).toObject().contains(QStringLiteral("input_device_name")));

    // A review with no subject and a blank message gets both texts made from its rating. Without
    // consent the name "Jo" is left out, but the refusal itself is sent as false.
    const QJsonObject review = make(QStringLiteral("review"), 4, {}, QStringLiteral("  "), false, QStringLiteral("Jo"));
    EXPECT_EQ(review.value(QStringLiteral("rating")).toInt(), 4);
    EXPECT_EQ(review.value(QStringLiteral("subject")).toString(), QStringLiteral("App review (4 out of 5)"));
    EXPECT_EQ(review.value(QStringLiteral("message")).toString(), QStringLiteral("Rated 4 out of 5."));
    EXPECT_EQ(review.value(QStringLiteral("public_review_consent")), QJsonValue(false));
    EXPECT_FALSE(review.contains(QStringLiteral("public_reviewer_name")));

    // "Great!" has 6 characters and gets the rating appended, while the 10 characters of
    // "0123456789" further down are enough to stay as they are. A blank name is omitted despite
    // the consent.
    EXPECT_EQ(make(QStringLiteral("review"), 5, {}, QStringLiteral("Great!"), true, QStringLiteral("   ")).value(QStringLiteral("message")).toString(),
              QStringLiteral("Great!\n\nRated 5 out of 5."));
    EXPECT_FALSE(make(QStringLiteral("review"), 5, {}, QStringLiteral("Great!"), true, QStringLiteral("   ")).contains(QStringLiteral("public_reviewer_name")));
    EXPECT_EQ(make(QStringLiteral("review"), 5, {}, QStringLiteral("0123456789"), true, {}).value(QStringLiteral("message")).toString(),
              QStringLiteral("0123456789"));

    // A thumb with a skin tone is one visible character made of two code points and four UTF-16
    // units. Limits count visible characters: 200 are cut to 180 in the subject and 12,000 to
    // 10,000 in the message, without splitting an emoji.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    const QJsonObject cut = make(QStringLiteral("bug"), 0, emoji.repeated(200), emoji.repeated(12'000), false, {});
    EXPECT_EQ(cut.value(QStringLiteral("subject")).toString(), emoji.repeated(180));
    EXPECT_EQ(cut.value(QStringLiteral("message")).toString(), emoji.repeated(10'000));

    // A review is complete with just a rating from the scale, so 3 passes without texts and 6 does
    // not.
    EXPECT_TRUE(AppUserReport::isComplete(QStringLiteral("review"), 3, {}, {}));
    EXPECT_FALSE(AppUserReport::isComplete(QStringLiteral("review"), 6, {}, {}));
    EXPECT_FALSE(AppUserReport::isComplete(QStringLiteral("bug"), 0, QStringLiteral(" ab "), QStringLiteral("0123456789")));
    // Only the build is given, so the version falls back to "unknown" rather than an empty text.
    EXPECT_EQ(AppUserReport::appDetails(QJsonObject{{QStringLiteral("OMRBuild"), QStringLiteral("9")}}).version, QStringLiteral("unknown"));
}
