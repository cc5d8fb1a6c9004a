// The real outcome generation through the real client and HTTP transport against dev-backend:
// lost answers, time-outs, reused keys, provider failures and a restart between request and answer.
#include "OutcomeGenerationFixture.h"

#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Http/QtHttpTransport.h"

#include <QJsonArray>

namespace ombrelo {
namespace {

// The real transport, whose requests may be given a shorter time-out for a while, so that an
// answer the backend holds back times out within a test. Only the test that is about a time-out
// shortens it: every other request keeps the client's own limit, which a large answer on a busy
// machine needs.
class TimeLimitedTransport final : public HttpTransport {
public:
    explicit TimeLimitedTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    void limitTo(std::optional<std::chrono::milliseconds> limit) { m_limit = limit; }
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation) override {
        if (m_limit) request.timeout = std::min(request.timeout, *m_limit);
        const std::shared_ptr<HttpTransport> inner = m_inner;
        QCoro::Task<HttpResponse> sending = inner->send(std::move(request), std::move(cancellation));
        co_return co_await std::move(sending);
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    std::optional<std::chrono::milliseconds> m_limit;
};

class OutcomeDevBackend : public test::OutcomeGenerationTest {
public:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        h.platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), backend.configuration().baseURL().toString());
        transport = std::make_shared<TimeLimitedTransport>(std::make_shared<QtHttpTransport>());
        h.platform.httpTransport = transport;
        session = h.saveSession(3, 3);
        h.launchOutcomes();
        h.open(session.id);
    }

    // The outcome calls dev-backend saw, as "METHOD path" with the request ids of creates.
    QStringList seen() {
        QStringList out;
        for (const QJsonValue& value : backend.requests()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value(QStringLiteral("path")).toString();
            if (!path.startsWith(QStringLiteral("/api/v2/outcomes"))) continue;
            QString line = request.value(QStringLiteral("method")).toString() + u' ' + path;
            if (path == u"/api/v2/outcomes")
                line += u' ' + test::jsonObject(request.value(QStringLiteral("body")).toString().toUtf8()).value(QStringLiteral("request_id")).toString().toLower();
            out << line;
        }
        return out;
    }
    std::optional<bool> acknowledged(const QString& requestID) {
        for (const QJsonValue& value : backend.outcomes())
            if (value.toObject().value(QStringLiteral("request_id")).toString() == requestID.toLower())
                return value.toObject().value(QStringLiteral("acknowledged")).toBool();
        return std::nullopt;
    }
    // Runs one generation against the real backend: its answers come over the loop.
    void summarize(bool explicitlyStartNew = false) {
        const auto running = startTask([this, explicitlyStartNew](CancellationToken) {
            return h.viewModel->outcome().summarizeConversation(explicitlyStartNew, std::nullopt);
        });
        ASSERT_TRUE(test::waitUntil([&] { return running->isFinished(); }, std::chrono::seconds(30)));
        h.settleCache();
    }
    QString onlyRequestID() {
        const std::vector<ConversationSessionArtifact> artifacts = stored();
        EXPECT_EQ(artifacts.size(), 1u);
        return artifacts.empty() ? QString() : test::lower(*artifacts.front().requestID);
    }

    test::DevBackendProcess backend;
    std::shared_ptr<TimeLimitedTransport> transport;
};

TEST_F(OutcomeDevBackend, ALostAnswerIsRecoveredByTheCheck) {
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes")}, {QStringLiteral("lose_answer"), true}});

    summarize();

    const QString requestID = onlyRequestID();
    EXPECT_EQ(acknowledged(requestID), false); // made, never received
    EXPECT_EQ(h.color(), StatusColor::red);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));

    summarize();

    EXPECT_EQ(seen(), (QStringList{QStringLiteral("POST /api/v2/outcomes ") + requestID, QStringLiteral("GET /api/v2/outcomes/") + requestID,
                                   QStringLiteral("POST /api/v2/outcomes/") + requestID + QStringLiteral("/ack")}));
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(acknowledged(requestID), true);
    EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
}

TEST_F(OutcomeDevBackend, ATimeOutIsCheckedOnceTheBackendIsDone) {
    // The backend holds the answer back twice as long as the client waits.
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes")}, {QStringLiteral("delay_ms"), 3000}});
    transport->limitTo(std::chrono::milliseconds(1500));

    summarize();
    transport->limitTo(std::nullopt);

    const QString requestID = onlyRequestID();
    EXPECT_EQ(h.color(), StatusColor::red);
    EXPECT_EQ(receiptOf(stored().front()).recoveryDisposition, OutcomeGenerationRecoveryDisposition::checkAgain);
    ASSERT_TRUE(test::waitUntil([&] { return acknowledged(requestID).has_value(); }, std::chrono::seconds(10)));

    summarize();

    EXPECT_EQ(seen().mid(1), (QStringList{QStringLiteral("GET /api/v2/outcomes/") + requestID,
                                          QStringLiteral("POST /api/v2/outcomes/") + requestID + QStringLiteral("/ack")}));
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
}

// The account was busy, so the same request waits to be sent again; meanwhile another request
// was made under its id. The backend refuses the reused key, and the next run uses a new id.
TEST_F(OutcomeDevBackend, AReusedKeyIsRefusedAndTheNextRunUsesANewID) {
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes")},
                               {QStringLiteral("status"), 429},
                               {QStringLiteral("code"), ServerAPIError::outcomeAccountBusyCode}});
    summarize();
    const QString requestID = onlyRequestID();
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Try again"));
    // Another client's request under the same id.
    HttpRequest post;
    post.method = "POST";
    post.url = backend.url(QStringLiteral("api/v2/outcomes"));
    post.setHeader("Authorization", "Bearer other");
    post.setHeader("Content-Type", "application/json");
    post.body = test::jsonBytes(QJsonObject{{QStringLiteral("request_id"), requestID.toUpper()},
                                            {QStringLiteral("output_type"), QStringLiteral("crm_notes")},
                                            {QStringLiteral("source"), QJsonObject{{QStringLiteral("session_id"), test::upper(QUuid::createUuid())}}}});
    ASSERT_EQ(test::run(std::make_shared<QtHttpTransport>()->send(post, CancellationToken::none())).status, 200);

    summarize();

    EXPECT_EQ(h.color(), StatusColor::orange);
    EXPECT_EQ(h.status(), OutcomeGeneration::kFreshRequestStatus);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Create new output"));

    summarize();

    const QString newID = onlyRequestID();
    EXPECT_NE(newID, requestID);
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(acknowledged(newID), true);
    EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
}

TEST_F(OutcomeDevBackend, AProviderFailureAllowsAFreshRequest) {
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes")},
                               {QStringLiteral("status"), 502},
                               {QStringLiteral("code"), ServerAPIError::outcomeProviderRefusalCode}});
    summarize();
    const QString failedID = onlyRequestID();
    EXPECT_EQ(h.status(), OutcomeGeneration::kFreshRequestStatus);
    EXPECT_TRUE(h.errors->submissions.empty());

    summarize();

    const QString newID = onlyRequestID();
    EXPECT_NE(newID, failedID);
    EXPECT_EQ(seen(), (QStringList{QStringLiteral("POST /api/v2/outcomes ") + failedID, QStringLiteral("POST /api/v2/outcomes ") + newID,
                                   QStringLiteral("POST /api/v2/outcomes/") + newID + QStringLiteral("/ack")}));
    EXPECT_EQ(h.color(), StatusColor::green) << h.status().toStdString();
}

// The program goes away while the backend works on the request; a new one on the same data
// folder finds the receipt and brings the result back.
TEST_F(OutcomeDevBackend, ARestartBetweenTheRequestAndTheAnswerBringsTheResultBack) {
    backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes")}, {QStringLiteral("delay_ms"), 1000}});
    const auto running = startTask([this](CancellationToken) { return h.viewModel->outcome().summarizeConversation(false, std::nullopt); });
    ASSERT_TRUE(test::waitUntil([&] { return !seen().isEmpty(); }));
    const QString requestID = onlyRequestID();

    h.viewModel.reset();
    ASSERT_TRUE(test::waitUntil([&] { return running->isFinished(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::waitUntil([&] { return acknowledged(requestID).has_value(); }, std::chrono::seconds(10)));
    h.platform.httpTransport = std::make_shared<QtHttpTransport>();
    h.launchOutcomes();
    h.open(session.id);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));

    summarize();

    EXPECT_EQ(seen().mid(1), (QStringList{QStringLiteral("GET /api/v2/outcomes/") + requestID,
                                          QStringLiteral("POST /api/v2/outcomes/") + requestID + QStringLiteral("/ack")}));
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(h.state().outcome.conversationSummary(), QStringLiteral("# Summary\n\nSummary of 3 turns."));
    EXPECT_EQ(acknowledged(requestID), true);
}

// Answers too large or too deeply nested are refused before they are parsed, and the request
// stays to be checked again.
TEST_F(OutcomeDevBackend, OversizedOrDeepAnswersAreRefusedBeforeParsing) {
    const QByteArray deep = QByteArray("{\"request_id\":") + QByteArray(400, '[') + QByteArray(400, ']') + '}';
    const QByteArray large = QByteArray("{\"request_id\":\"") + QByteArray(9 * 1024 * 1024, 'x') + "\"}";
    for (const QByteArray& body : {deep, large}) {
        SCOPED_TRACE(body.size());
        backend.script(QJsonObject{{QStringLiteral("path"), QStringLiteral("api/v2/outcomes*")},
                                   {QStringLiteral("status"), 200},
                                   {QStringLiteral("body"), QString::fromLatin1(body)}});
        summarize();
        EXPECT_EQ(h.status(), QStringLiteral("The server returned an invalid response."));
        EXPECT_EQ(receiptOf(stored().front()).recoveryDisposition, OutcomeGenerationRecoveryDisposition::checkAgain);
        EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::pending);
    }
}

} // namespace
} // namespace ombrelo
