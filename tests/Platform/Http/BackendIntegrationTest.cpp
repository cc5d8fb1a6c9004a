/*
 * Runs the API client and the translation service over real connections against a development
 * backend process, then calls that backend's own endpoints. In most tests a fixture joins the
 * backend, a transport and the services built on them. A test scripts an answer, runs the call to
 * its end, and then examines the result or error together with the requests that the backend
 * recorded. A script has to be in place before the call it is meant for, and the request counts
 * cover everything sent since the backend started. The later tests send plain requests through the
 * transport to check sessions and maintenance.
 */
#include "DevBackendProcess.h"
#include "TestBrowser.h"

#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Backend/ServerTranslationService.h"
#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The text is distinctive because tests search error messages and captured log lines for it, to
// prove that the bearer does not leak.
const QString kToken = QStringLiteral("integration-bearer-7f3a9c");
const AppLanguage kEnglish(QStringLiteral("en"));
const AppLanguage kFrench(QStringLiteral("fr"));
// The letter case matters to the checks: the JSON body is expected to carry this ID in capitals,
// while the path of an outcome has it in small letters.
const QUuid kID = QUuid::fromString(QStringLiteral("C0FFEE00-1234-4ABC-8DEF-0123456789AB"));

QJsonObject header(const QJsonObject& request) { return request.value(QStringLiteral("headers")).toObject(); }
// The backend records a request body as text inside its own JSON, so it has to be parsed a second
// time. Text that is not a JSON object gives an empty object, and the checks on its values then
// fail.
QJsonObject body(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// The translator's pacing callback holds a pointer to the fixture, so the fixture must outlive the
// translators it hands out and must not be moved. The backend is declared first and therefore
// destroyed after the fixture's own hold on the transport.
struct Fixture {
    test::DevBackendProcess backend;
    std::shared_ptr<QtHttpTransport> transport = std::make_shared<QtHttpTransport>();
    // One entry for each pacing notice: the attempt, the delay in seconds and whether a retry
    // follows.
    std::vector<std::tuple<int, int, bool>> paces;

    ServerTranslationService translator(std::chrono::milliseconds timeout = 60s) {
        return ServerTranslationService(backend.configuration(), kToken, transport,
                                        [this](const QUuid&, int attempt, int delay, bool retry) { paces.emplace_back(attempt, delay, retry); },
                                        Clock::system(), timeout);
    }
    ServerAPIClient client(std::chrono::milliseconds timeout = 60s) {
        return ServerAPIClient(backend.configuration(), kToken, transport, timeout);
    }
};

// A loopback port held by a bound TCP socket that never listens: a connection to it is refused,
// and no other process can take the port while the test runs.
class RefusingPort {
public:
    // The port in the zeroed address is 0, which asks the kernel to choose a free one. getsockname
    // then reads back which port it was.
    RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Each step runs only when the one before it succeeded. After any failure the port stays
        // 0, which the test checks before it uses the number.
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (m_socket >= 0) ::close(m_socket);
    }
    // A copy would close the same descriptor a second time, possibly after it had been given to
    // something else.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

} // namespace

TEST(BackendIntegration, TranslationCarriesBearerAndJsonBody) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    auto translator = f.translator();
    const ConversationContext context({{ConversationParticipant::partner, kFrench, kEnglish, QStringLiteral("Salut"), QStringLiteral("Hi")}},
                                      QStringLiteral("Team sync"));
    // The text has spaces around it on purpose: the source comes back as "Good morning", and the
    // translation is the backend's language prefix followed by the same trimmed text.
    const TranslationResult result = test::run(translator.translate(
        QStringLiteral("  Good morning "), kEnglish, kFrench, context, false, true, false, true, false,
        ReplySuggestionIntent::confirmUnderstanding, ReplySuggestionTone::concise, {}, kID));
    EXPECT_EQ(result.translatedText, QStringLiteral("[French (fr)] Good morning"));
    EXPECT_EQ(result.translatedSourceText, QStringLiteral("Good morning"));
    EXPECT_EQ(result.replySuggestionStatus, ReplySuggestionStatus::generated);
    ASSERT_TRUE(result.replySuggestion);
    EXPECT_EQ(result.replySuggestion->sources.size(), 1u);

    const QJsonArray requests = f.backend.requests();
    // A single request means that the reply suggestion came back with the translation and not
    // through a second call.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.at(0).toObject();
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/translations"));
    EXPECT_EQ(header(request).value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer ") + kToken);
    EXPECT_EQ(header(request).value(QStringLiteral("Content-Type")).toString(), QStringLiteral("application/json"));
    // Only the two headers of the call, beside what the HTTP layer itself sends.
    EXPECT_EQ(header(request).keys(), (QStringList{QStringLiteral("Accept-Encoding"), QStringLiteral("Accept-Language"),
                                                   QStringLiteral("Authorization"), QStringLiteral("Connection"),
                                                   QStringLiteral("Content-Length"), QStringLiteral("Content-Type"),
                                                   QStringLiteral("Host"), QStringLiteral("User-Agent")}));
    // The body is checked field by field, because the order of keys in the text is of no
    // importance.
    const QJsonObject sent = body(request);
    EXPECT_EQ(sent.value(QStringLiteral("request_id")).toString(), QStringLiteral("C0FFEE00-1234-4ABC-8DEF-0123456789AB"));
    EXPECT_EQ(sent.value(QStringLiteral("conversation_context")).toString(), QStringLiteral("Team sync"));
    EXPECT_EQ(sent.value(QStringLiteral("context")).toArray().at(0).toObject().value(QStringLiteral("participant")).toString(),
              QStringLiteral("partner"));
    EXPECT_EQ(sent.value(QStringLiteral("reply_tone")).toString(), QStringLiteral("concise"));
    // Comparing with a JSON true also rejects a missing field and the string "true".
    EXPECT_EQ(sent.value(QStringLiteral("for_voice_playback")), QJsonValue(true));
}

TEST(BackendIntegration, ReplySuggestionCallsRoundTrip) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    auto translator = f.translator();
    // The three calls form a chain: the first returns a pending suggestion with a token, the
    // second trades that token for the finished suggestion, and the third compares a spoken text
    // with a suggested one.
    const auto initiation = test::run(translator.requestReplySuggestion(
        QStringLiteral(" Question? "), kFrench, ConversationContext::empty(), false, true, ReplySuggestionIntent::answerDirectly,
        ReplySuggestionTone::professional, {}, kID));
    EXPECT_EQ(initiation.status, ReplySuggestionStatus::available);
    // The next call dereferences the pending suggestion, so the test has to stop here when there
    // is none.
    ASSERT_TRUE(initiation.pending);
    const auto resolution = test::run(translator.resolveReplySuggestion(
        *initiation.pending, QStringLiteral("Question?"), QStringLiteral("Question ?"), kFrench, kEnglish,
        ConversationContext::empty(), false, ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::professional, {}, kID));
    EXPECT_EQ(resolution.status, ReplySuggestionStatus::generated);
    // The two texts differ in capitals and in the spaces around them and still have to match.
    EXPECT_TRUE(test::run(translator.matchesReplySuggestion(QStringLiteral("sure thing"), QStringLiteral(" Sure thing "), kEnglish, kID)));
    const QJsonArray requests = f.backend.requests();
    ASSERT_EQ(requests.size(), 3);
    // The token has to go back exactly as the first answer gave it, or the backend could not tell
    // which suggestion is meant.
    EXPECT_EQ(body(requests.at(1).toObject()).value(QStringLiteral("pending_token")).toString(), initiation.pending->token);
    EXPECT_EQ(requests.at(2).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/reply-suggestions/match"));
}

TEST(BackendIntegration, RateLimitedTranslationIsPacedAndRepeated) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // The body and the header name different delays, 0.4 s and 30 s, to show which one is
    // followed. The rule answers one request, so the repeated one gets the ordinary translation.
    f.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/translations")},
                      {QStringLiteral("status"), 429},
                      {QStringLiteral("code"), QStringLiteral("translation_rate_limited")},
                      {QStringLiteral("retry_after_seconds"), 0.4},
                      {QStringLiteral("retry_after_header"), QStringLiteral("30")}});
    auto translator = f.translator();
    QElapsedTimer timer;
    timer.start();
    const auto result = test::run(translator.translate(QStringLiteral("Hello"), kEnglish, kFrench, ConversationContext::empty(), kID));
    EXPECT_GE(timer.elapsed(), 1000); // the body's 0.4 s rounds up to one whole second
    EXPECT_EQ(result.translatedText, QStringLiteral("[French (fr)] Hello"));
    // One notice is expected: first attempt, a delay of one second, retry to follow. Had the
    // header been used, the delay would be 30.
    EXPECT_EQ(f.paces, (std::vector<std::tuple<int, int, bool>>{{1, 1, true}}));
    const QJsonArray requests = f.backend.requests();
    ASSERT_EQ(requests.size(), 2);
    // The repeat has to carry the very same body, including the request ID, so that both attempts
    // count as one request.
    EXPECT_EQ(requests.at(0).toObject().value(QStringLiteral("body")), requests.at(1).toObject().value(QStringLiteral("body")));
}

TEST(BackendIntegration, ErrorAnswersMapToServerAPIErrors) {
    // The two flags default to false, so only the rows that expect one of them have to name it.
    struct Case {
        const char* name;
        QJsonObject rule;
        ServerAPIError::Case kind;
        int status;
        QString description;
        bool maintenance = false;
        bool reportedByServer = false;
    };
    // The row that uses this object sets no status of its own and still expects 423, which the
    // backend supplies for a temporary lock.
    const QJsonObject tempLock{{QStringLiteral("status"), QStringLiteral("temporarily_locked")},
                               {QStringLiteral("locked_until"), QStringLiteral("2030-01-01T00:00:00Z")}};
    // A 503 counts as maintenance when it is bare or carries the maintenance code, and then the
    // fixed text replaces even a message such as "x". A 503 with its own message and no code is an
    // ordinary rejection. A body that is not JSON falls back to the general sentence with the
    // status number.
    const std::vector<Case> cases{
        {"bare 503", {{QStringLiteral("status"), 503}}, ServerAPIError::Case::rejected, 503, ServerAPIError::maintenanceMessage, true},
        {"maintenance code", {{QStringLiteral("status"), 503}, {QStringLiteral("code"), QStringLiteral("service_maintenance")}, {QStringLiteral("message"), QStringLiteral("x")}},
         ServerAPIError::Case::rejected, 503, ServerAPIError::maintenanceMessage, true},
        {"503 with message", {{QStringLiteral("status"), 503}, {QStringLiteral("message"), QStringLiteral("Back soon")}},
         ServerAPIError::Case::rejected, 503, QStringLiteral("Back soon")},
        {"AI temporarily locked", {{QStringLiteral("ai_access"), tempLock}, {QStringLiteral("code"), QStringLiteral("c")}},
         ServerAPIError::Case::accessRestricted, 423, QStringLiteral("AI access is temporarily paused. Try again later.")},
        {"AI suspended", {{QStringLiteral("status"), 403}, {QStringLiteral("ai_access"), QJsonObject{{QStringLiteral("status"), QStringLiteral("permanently_locked")}}}},
         ServerAPIError::Case::accessRestricted, 403,
         QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake.")},
        {"proxy page", {{QStringLiteral("status"), 502}, {QStringLiteral("body"), QStringLiteral("<html>bad gateway</html>")}},
         ServerAPIError::Case::rejected, 502, QStringLiteral("The server rejected the request with status 502.")},
        {"server filed report", {{QStringLiteral("status"), 500}, {QStringLiteral("headers"), QJsonObject{{QStringLiteral("X-OMR-Error-Report-Owner"), QStringLiteral("Server")}}}},
         ServerAPIError::Case::rejected, 500, QStringLiteral("The server rejected the request with status 500."), false, true},
        {"token echoed", {{QStringLiteral("status"), 401}, {QStringLiteral("message"), QStringLiteral("Bad token ") + kToken}},
         ServerAPIError::Case::rejected, 401, QStringLiteral("Bad token [REDACTED]")},
    };
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // The capture starts before the client is made and covers all the cases, so the search at the
    // end sees what every one of them logged.
    test::LogCapture logs;
    auto client = f.client();
    for (const auto& c : cases) {
        // The rules in the table leave out the path, since every case goes to the same endpoint.
        // It is added to a copy because the table is constant.
        QJsonObject rule = c.rule;
        rule.insert(QStringLiteral("path"), QStringLiteral("api/v1/summaries"));
        f.backend.script(rule);
        const auto error = test::caught<ServerAPIError>([&] { test::run(client.summarize({}, {}, {}, {}, kID)); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_EQ(error->status(), c.status) << c.name;
        EXPECT_EQ(error->errorDescription(), c.description) << c.name;
        EXPECT_EQ(error->isMaintenanceResponse(), c.maintenance) << c.name;
        EXPECT_EQ(error->wasReportedByServer(), c.reportedByServer) << c.name;
        EXPECT_EQ(error->requestID(), kID) << c.name;
        // The message of the exception is checked apart from the description, because either could
        // end up in a log.
        EXPECT_FALSE(QString::fromUtf8(error->what()).contains(kToken)) << c.name;
    }
    for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST(BackendIntegration, OutcomeCallsAndReports) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    auto client = f.client();
    // The neighbouring literals join into one JSON text without line breaks. The transcript has
    // two empty entries, which is where the 2 in the expected summary comes from.
    const QByteArray request = QStringLiteral(
        R"({"schema_version":1,"request_id":"C0FFEE00-1234-4ABC-8DEF-0123456789AB","output_type":"meeting_notes",)"
        R"("source":{"session_id":"11111111-2222-4333-8444-555555555555","transcript_revision":3},"transcript":[{},{}]})").toUtf8();
    // The outcome calls are templates that leave decoding to the caller. This decoder hands back a
    // reader over the raw object, so single fields can be checked without a full type.
    const auto decode = [](const QByteArray& bytes) { return JsonReader::fromObject(Json::parseObject(bytes)); };
    const JsonReader created = test::run(client.createOutcome<JsonReader>(request, kID, decode));
    EXPECT_EQ(created.child(QStringLiteral("outcome")).string(QStringLiteral("summary")), QStringLiteral("Summary of 2 turns."));
    EXPECT_EQ(test::run(client.getOutcome<JsonReader>(kID, decode)).uuid(QStringLiteral("request_id")), kID);
    EXPECT_TRUE(test::run(client.acknowledgeOutcome<JsonReader>(kID, decode)).boolean(QStringLiteral("acknowledged")));
    // Once acknowledged, the outcome can no longer be fetched. The error must say that it blocks
    // regeneration, so that a caller does not take it for an outcome that was never made.
    const auto afterAck = test::caught<ServerAPIError>([&] { test::run(client.getOutcome<JsonReader>(kID, decode)); });
    EXPECT_TRUE(afterAck->blocksOutcomeRegeneration());

    const QJsonArray requests = f.backend.requests();
    // The four are the creation, the first fetch, the acknowledgement and the fetch that failed.
    // The list is taken here, so the summary and the reports below are not in it.
    ASSERT_EQ(requests.size(), 4);
    // Comparing the bytes shows that the client passes the prepared request on unchanged instead
    // of encoding it again.
    EXPECT_EQ(requests.at(0).toObject().value(QStringLiteral("body")).toString().toUtf8(), request);
    const QJsonObject get = requests.at(1).toObject();
    EXPECT_EQ(get.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v2/outcomes/c0ffee00-1234-4abc-8def-0123456789ab"));
    EXPECT_EQ(header(get).value(QStringLiteral("Cache-Control")).toString(), QStringLiteral("no-cache"));
    // A request without a body must not announce a content type. The acknowledgement further down
    // follows the same rule although it is a POST.
    EXPECT_FALSE(header(get).contains(QStringLiteral("Content-Type")));
    const QJsonObject ack = requests.at(2).toObject();
    EXPECT_EQ(ack.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_TRUE(ack.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/ack")));
    EXPECT_FALSE(header(ack).contains(QStringLiteral("Content-Type")));
    EXPECT_EQ(ack.value(QStringLiteral("body")).toString(), QString());

    const auto summary = test::run(client.summarize({{ConversationParticipant::local, QStringLiteral("Hi")}}, QStringLiteral("Brief"),
                                                    std::nullopt, ConversationSessionOutputType::crmNotes, kID));
    EXPECT_EQ(summary, (SummaryResponse{QStringLiteral("Summary of 1 turns."), kID, ConversationSessionOutputType::crmNotes}));
    // The two report calls have no result to compare; they pass when they return without throwing.
    test::run(client.submitUserReport(AppUserReport::fromFeedback(QStringLiteral("bug"), 0, QStringLiteral("Crash"),
                                                                  QStringLiteral("It crashed on start."), false, {}, {}, {}, {})));
    AppErrorReport report{kID, QDateTime::currentDateTimeUtc(), QStringLiteral("error"), QStringLiteral("network"), QStringLiteral("op"),
                          {}, {}, AppErrorReport::AppDetails(QStringLiteral("1"), QStringLiteral("2")), {}, {}};
    test::run(client.submitErrorReport(report));
}

TEST(BackendIntegration, RequestThatOutlivesItsTimeOutFailsWithTheTransportError) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // The answer would come a minute later: far beyond the time-out, and beyond any slowness of a busy machine.
    f.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/translations")}, {QStringLiteral("delay_ms"), 60000}});
    // The short time-out applies to this translator alone; the fixture's default is 60 s.
    auto translator = f.translator(300ms);
    QElapsedTimer timer;
    timer.start();
    const auto error = test::caught<HttpTransportError>([&] { test::run(translator.translate(QStringLiteral("Hi"), kEnglish, kFrench)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpTransportError::Case::timedOut);
    // The bound is half of the scripted delay of 60 s, so a failure within it cannot have waited
    // for the answer, even on a slow machine.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(QString::fromUtf8(error->what()).contains(kToken));
}

TEST(BackendIntegration, CancellationAbortsTheRunningRequest) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    f.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/summaries")}, {QStringLiteral("delay_ms"), 60000}});
    auto client = f.client();
    CancellationToken token;
    bool cancelled = false;
    // The captures live in this lambda object and not in the coroutine's own frame, so the object
    // has to stay alive until the task has finished. Calling a temporary lambda here would leave
    // the references dangling.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client.summarize({}, {}, {}, {}, kID, token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    QElapsedTimer timer;
    timer.start();
    // A QCoro task starts running when it is made, so the request goes out before anything awaits
    // the task.
    auto task = body();
    // The token is cancelled only after the backend has recorded the request. Cancelling sooner
    // could stop the call before it was sent and would not test the abort of a running one.
    ASSERT_TRUE(test::waitUntil([&] { return f.backend.requests().size() == 1; }));
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    // The scripted answer takes 60 s, so ending within 30 s shows that the cancellation broke off
    // the wait.
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST(BackendIntegration, HostileAnswersThroughTheRealTransport) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // This is well-formed JSON whose text is 9 * 1024 * 1024 = 9437184 characters long, so its
    // size is the reason for refusing it and not its form.
    QByteArray huge = "{\"translation\":\"" + QByteArray(9 * 1024 * 1024, 'a') + "\"}";
    // The four bodies fail in different ways: nothing at all, no JSON, a list where a text
    // belongs, and a text that is far too long.
    const std::vector<QByteArray> bodies{"", "not json", R"({"translation":["x"]})", huge};
    auto translator = f.translator();
    for (const QByteArray& bytes : bodies) {
        f.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/translations")}, {QStringLiteral("status"), 200},
                          {QStringLiteral("body"), QString::fromUtf8(bytes)}});
        const auto error = test::caught<ServerAPIError>([&] { test::run(translator.translate(QStringLiteral("Hi"), kEnglish, kFrench)); });
        // Only the first 40 bytes are shown on failure, which keeps the huge body out of the test
        // output.
        ASSERT_TRUE(error) << bytes.left(40).toStdString();
        EXPECT_EQ(error->kind(), ServerAPIError::Case::invalidResponse);
    }
    auto small = std::make_shared<QtHttpTransport>();
    // The limit is set on a transport of its own, so the fixture's keeps its default. The same
    // huge body that came out above as an invalid response is now stopped by the transport, with a
    // different type of error.
    small->setMaximumResponseBytes(1024 * 1024);
    ServerTranslationService limited(f.backend.configuration(), kToken, small);
    f.backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/translations")}, {QStringLiteral("status"), 200},
                      {QStringLiteral("body"), QString::fromUtf8(huge)}});
    EXPECT_EQ(test::caught<HttpTransportError>([&] { test::run(limited.translate(QStringLiteral("Hi"), kEnglish, kFrench)); })->kind(),
              HttpTransportError::Case::responseTooLarge);
}

TEST(BackendIntegration, UnreachableBackendIsATransportError) {
    auto transport = std::make_shared<QtHttpTransport>();
    // The object has to live until the call has ended, since its destructor gives the port back
    // and another process could then listen there.
    const RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    ServerAPIClient client(ServerConfiguration(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusing.port()))), kToken, transport);
    EXPECT_EQ(test::caught<HttpTransportError>([&] { test::run(client.summarize({}, {}, {}, {}, kID)); })->kind(),
              HttpTransportError::Case::connectionFailed);
}

TEST(DevBackend, ExitsCleanlyOnSigterm) {
    test::DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    // terminate() reports whether the process ended as it should, so one that had to be forced
    // would fail here.
    EXPECT_TRUE(backend.terminate());
}

TEST(DevBackend, AccountAndVersionEndpoints) {
    test::DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    QtHttpTransport transport;
    // The lambda below captures this by reference and reads it at each call, so assigning the
    // session's token later changes what all following requests carry.
    QString bearer = kToken;
    const auto send = [&](QByteArray method, const QString& path, std::optional<QByteArray> body, bool withToken,
                          const QString& query = {}) {
        HttpRequest request;
        request.method = std::move(method);
        request.url = backend.url(path);
        // The default query is a null string, which QUrl takes as no query at all, so the address
        // gets no trailing question mark.
        request.url.setQuery(query);
        if (withToken) request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        // The content type is sent only together with a body; an empty optional means a request
        // without one.
        if (body) request.setHeader("Content-Type", "application/json");
        request.body = std::move(body);
        return test::run(transport.send(request, CancellationToken::none()));
    };
    EXPECT_EQ(send("POST", QStringLiteral("api/v1/auth/google"), R"({"id_token":"g-id","device_name":"box"})", false).status, 401);
    // The made-up ID token in the call before was refused with 401, so a real one is fetched from
    // the identity provider. That exchange accounts for two of the twelve requests counted at the
    // end.
    const QByteArray login = Json::compact(QJsonObject{{QStringLiteral("id_token"), test::issueIdToken(backend)},
                                                       {QStringLiteral("device_name"), QStringLiteral("box")}});
    const HttpResponse answer = send("POST", QStringLiteral("api/v1/auth/google"), login, false);
    EXPECT_EQ(answer.status, 200);
    const QJsonObject session = QJsonDocument::fromJson(answer.body).object();
    EXPECT_TRUE(session.value(QStringLiteral("token")).toString().startsWith(QStringLiteral("dev-session-")));
    EXPECT_EQ(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, false).status, 401);
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, true).status, 401); // not a session's token
    bearer = session.value(QStringLiteral("token")).toString();
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, true).status, 200);
    EXPECT_EQ(send("DELETE", QStringLiteral("api/v1/auth/session"), std::nullopt, true).status, 204);
    // The token is the one that answered 200 two calls earlier, so the 401 shows that deleting the
    // session ended it.
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, true).status, 401);
    const HttpResponse version = send("GET", QStringLiteral("api/v1/app-version"), std::nullopt, false,
                                        QStringLiteral("platform=linux&version=1.2&build=7"));
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(version.body).object().value(QStringLiteral("latest")).toObject().value(QStringLiteral("build")).toString(),
              QStringLiteral("7"));
    // The star covers both of the paths called below, and -1 keeps the rule in force after its
    // first use. With a rule for one answer only, the second call would fall through to the normal
    // handling.
    backend.script({{QStringLiteral("path"), QStringLiteral("api/v1/*")}, {QStringLiteral("status"), 503},
                    {QStringLiteral("code"), QStringLiteral("service_maintenance")}, {QStringLiteral("times"), -1}});
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/app-version"), std::nullopt, false).status, 503);
    // The session has already been deleted, so without the rule this would be 401. Getting 503
    // shows that scripted answers come before the check of the token.
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, true).status, 503);
    // Account calls and the identity provider's two, each recorded.
    EXPECT_EQ(backend.requests().size(), 12);
}

TEST(DevBackend, MaintenanceAnswersTheApiUntilItEndsAndKeepsSessions) {
    test::DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    QtHttpTransport transport;
    const auto send = [&](QByteArray method, const QString& path, std::optional<QByteArray> body, const QString& bearer = {}) {
        HttpRequest request;
        request.method = std::move(method);
        request.url = backend.url(path);
        // An empty bearer sends no Authorization header at all, rather than one with nothing after
        // the scheme.
        if (!bearer.isEmpty()) request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        if (body) request.setHeader("Content-Type", "application/json");
        request.body = std::move(body);
        return test::run(transport.send(request, CancellationToken::none()));
    };
    const QByteArray login = Json::compact(QJsonObject{{QStringLiteral("id_token"), test::issueIdToken(backend)},
                                                       {QStringLiteral("device_name"), QStringLiteral("box")}});
    // The token is obtained before maintenance begins, because signing in at the API would fail
    // during it and the test needs a session that existed earlier.
    const QString token = QJsonDocument::fromJson(send("POST", QStringLiteral("api/v1/auth/google"), login).body)
                              .object().value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());

    // The flag has to be a JSON boolean. A text is refused with 400 rather than read as true.
    EXPECT_EQ(send("POST", QStringLiteral("__control/maintenance"), R"({"active":"yes"})").status, 400);
    EXPECT_EQ(send("POST", QStringLiteral("__control/maintenance"), R"({"active":true})").status, 200);
    const HttpResponse during = send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, token);
    EXPECT_EQ(during.status, 503);
    const QJsonObject answer = QJsonDocument::fromJson(during.body).object();
    EXPECT_EQ(answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("service_maintenance"));
    EXPECT_FALSE(answer.contains(QStringLiteral("message"))); // the client tells maintenance by a bare 503 with the code
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/app-version"), std::nullopt).status, 503);
    // The identity provider is not the backend: signing in at it still works.
    EXPECT_FALSE(test::issueIdToken(backend).isEmpty());

    // The control path has to keep answering during maintenance, since there would otherwise be no
    // way to end it.
    EXPECT_EQ(send("POST", QStringLiteral("__control/maintenance"), R"({"active":false})").status, 200);
    // The token from before maintenance is used without a new sign-in; a 401 here would mean that
    // the session had been lost.
    EXPECT_EQ(send("GET", QStringLiteral("api/v1/auth/me"), std::nullopt, token).status, 200);
}

TEST(BackendIntegration, ATokenWithALineBreakIsNeverSent) {
    Fixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // Written into the Authorization header unchanged, the line break would end that header and
    // turn the rest into another header line of the request.
    ServerAPIClient client(f.backend.configuration(), QStringLiteral("abc\r\nX-Injected: 1"), f.transport);
    const auto error = test::caught<HttpTransportError>([&] { test::run(client.summarize({}, {}, {}, {}, kID)); });
    ASSERT_TRUE(error);
    // The error must not quote the refused value, since that value is the token.
    EXPECT_FALSE(QString::fromUtf8(error->what()).contains(QStringLiteral("abc")));
    // The count of zero shows that the call failed before anything reached the backend, not after
    // an answer from it.
    EXPECT_EQ(f.backend.requests().size(), 0);
}
