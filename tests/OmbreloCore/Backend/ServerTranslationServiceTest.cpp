/*
 * Runs ServerTranslationService against a recording transport and a manual clock, so that requests
 * can be inspected and waits end when a test says so. A typical test queues an answer, runs a
 * call, and then reads the result or error, the last request body and the pacing steps noted by
 * the fixture. Tests with a wait start the call as a coroutine, let it reach its sleep, and then
 * move the clock. Other tests call the wire decoding and the suggestion policies directly, without
 * any transport.
 */
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Http/RecordingHttpTransport.h"
#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Backend/ServerTranslationService.h"
#include "OmbreloCore/Backend/TranslationWirePayloads.h"
#include "OmbreloCore/Foundation/Json.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Passed to most calls, so that the pacing callback and the request bodies can be checked against
// a known id. On the wire it appears in upper case without braces.
const QUuid kID = QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
// Distinctive enough that finding it in an error text can't be a coincidence, which the bearer
// token test relies on.
const QString kToken = QStringLiteral("secret-bearer-token-XYZ");
const AppLanguage kEnglish(QStringLiteral("en-US"));
const AppLanguage kFrench(QStringLiteral("fr"));

// One report from the pacing callback: the number of the attempt that was refused, the wait in
// seconds, and whether another attempt follows. The defaulted comparison lets tests compare whole
// sequences.
struct Pace {
    int attempt;
    int delay;
    bool willRetry;
    friend bool operator==(const Pace&, const Pace&) = default;
};

// Member order matters: the transport, clock and list are built before the service that uses them
// and are destroyed after it. The callback holds this, so a fixture must stay where it was created
// and not be copied or moved.
struct Fixture {
    std::shared_ptr<RecordingHttpTransport> transport = std::make_shared<RecordingHttpTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<Pace> paces;
    ServerTranslationService service{ServerConfiguration(QUrl(QStringLiteral("https://h.example/root"))), kToken, transport,
                                     [this](const QUuid& id, int attempt, int delay, bool retry) {
                                         // Checked inside the callback, so a paced call made with
                                         // any other id fails the test.
                                         EXPECT_EQ(id, kID);
                                         paces.push_back({attempt, delay, retry});
                                     },
                                     clock};

    // A plain translation with the optional features off and a known id, for tests in which just
    // the text or the cancellation matters.
    QCoro::Task<TranslationResult> translate(const QString& text, CancellationToken token = CancellationToken::none()) {
        return service.translate(text, kEnglish, kFrench, ConversationContext::empty(), false, false, false, false, false,
                                 ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::professional, {}, kID, token);
    }
    // Needs at least one recorded request that has a body, since neither is checked before use.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(*transport->requests().back().body).object(); }
};

// The delay is written as a bare number: rateLimited(2) ends in "retry_after_seconds":2. Quoted,
// it would no longer be accepted as a delay.
QByteArray rateLimited(double seconds) {
    return QStringLiteral(R"({"error":{"code":"translation_rate_limited"},"retry_after_seconds":%1})").arg(seconds).toUtf8();
}

} // namespace

TEST(ServerTranslationService, TranslationRequestAndResult) {
    Fixture f;
    // The padding around the translation must be trimmed and the unknown member ignored.
    f.transport->enqueue(200, R"({"translation":"  Bonjour \n","extra":1})");
    const std::vector<ConversationTurn> turns{
        {ConversationParticipant::local, kEnglish, kFrench, QStringLiteral("one"), QStringLiteral("un")},
        {ConversationParticipant::partner, kFrench, kEnglish, QStringLiteral("deux"), QString()},
        {ConversationParticipant::local, kEnglish, kFrench, QStringLiteral(" three "), QStringLiteral("trois")}};
    const TranslationResult result = test::run(f.service.translate(
        QStringLiteral("  Hello \n"), kEnglish, kFrench, ConversationContext(turns, QStringLiteral("Sales call")), true, true, true,
        true, true, ReplySuggestionIntent::buySomeTime, ReplySuggestionTone::warm,
        {TranslationGlossaryEntry{QStringLiteral("deal"), QStringLiteral("affaire")}}, kID));
    // The source text in the result is the trimmed one. The answer has no suggestion, so the three
    // optional fields stay empty.
    EXPECT_EQ(result, (TranslationResult{QStringLiteral("Bonjour"), QStringLiteral("Hello"), std::nullopt, std::nullopt, std::nullopt}));

    const HttpRequest request = f.transport->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.toString(), QStringLiteral("https://h.example/root/api/v1/translations"));
    EXPECT_EQ(request.timeout, 60s);
    // The header list is compared as a whole, so an additional header would fail here too.
    EXPECT_EQ(request.headers, (HttpHeaders{{"Authorization", "Bearer " + kToken.toUtf8()}, {"Content-Type", "application/json"}}));
    const QJsonObject body = f.lastBody();
    EXPECT_EQ(body.value(QStringLiteral("text")).toString(), QStringLiteral("Hello"));
    EXPECT_EQ(body.value(QStringLiteral("request_id")).toString(), QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
    EXPECT_EQ(body.value(QStringLiteral("source_language")).toString(), kEnglish.openAIName());
    EXPECT_EQ(body.value(QStringLiteral("target_language")).toString(), QStringLiteral("French (fr)"));
    for (const char* flag : {"continues_previous", "for_voice_playback", "correct_transcript_with_context", "suggest_reply",
                             "classify_suggestion"})
        EXPECT_EQ(body.value(QString::fromLatin1(flag)), QJsonValue(true)) << flag;
    EXPECT_EQ(body.value(QStringLiteral("reply_intent")).toString(), QStringLiteral("buy_some_time"));
    EXPECT_EQ(body.value(QStringLiteral("reply_tone")).toString(), QStringLiteral("warm"));
    EXPECT_EQ(body.value(QStringLiteral("conversation_context")).toString(), QStringLiteral("Sales call"));
    const QJsonArray context = body.value(QStringLiteral("context")).toArray();
    ASSERT_EQ(context.size(), 3);
    EXPECT_EQ(context.at(1).toObject(), (QJsonObject{{QStringLiteral("participant"), QStringLiteral("partner")},
                                                     {QStringLiteral("source_language"), QStringLiteral("French (fr)")},
                                                     {QStringLiteral("target_language"), kEnglish.openAIName()},
                                                     {QStringLiteral("source_text"), QStringLiteral("deux")},
                                                     {QStringLiteral("translated_text"), QString()}}));
    // Texts of earlier turns go out untouched, padding included, although the text to translate is
    // trimmed.
    EXPECT_EQ(context.at(2).toObject().value(QStringLiteral("source_text")).toString(), QStringLiteral(" three "));
    EXPECT_EQ(body.value(QStringLiteral("glossary")).toArray().at(0).toObject(),
              (QJsonObject{{QStringLiteral("source_term"), QStringLiteral("deal")}, {QStringLiteral("target_term"), QStringLiteral("affaire")}}));
    // Catches members nobody expected: four for text, id and languages, five flags, two reply
    // settings, the conversation description, the context and the glossary make 14.
    EXPECT_EQ(body.size(), 14);
}

TEST(ServerTranslationService, ShortestFormSendsDefaults) {
    Fixture f;
    f.transport->enqueue(200, R"({"translation":"x"})");
    // With the optional arguments left out, lists are sent as empty arrays, while the conversation
    // description is missing from the body altogether.
    test::run(f.service.translate(QStringLiteral("hi"), kEnglish, kFrench));
    const QJsonObject body = f.lastBody();
    EXPECT_EQ(body.value(QStringLiteral("context")).toArray().size(), 0);
    EXPECT_EQ(body.value(QStringLiteral("glossary")).toArray().size(), 0);
    EXPECT_FALSE(body.contains(QStringLiteral("conversation_context")));
    EXPECT_EQ(body.value(QStringLiteral("suggest_reply")), QJsonValue(false));
    EXPECT_EQ(body.value(QStringLiteral("reply_intent")).toString(), QStringLiteral("answer_directly"));
    EXPECT_EQ(body.value(QStringLiteral("reply_tone")).toString(), QStringLiteral("professional"));
    // No id was passed, so its value can't be predicted; the test can just rule out the fixed one.
    EXPECT_NE(body.value(QStringLiteral("request_id")).toString(), QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
}

TEST(ServerTranslationService, BlankTextSendsNothing) {
    Fixture f;
    // Blank text is refused before anything is sent, so no answer needs to be queued.
    const auto error = test::caught<TranslationError>([&] { test::run(f.translate(QStringLiteral(" \n\t "))); });
    EXPECT_EQ(error->kind(), TranslationError::Case::emptyInput);
    EXPECT_EQ(error->message(), QStringLiteral("There is no text to translate."));
    EXPECT_TRUE(f.transport->requests().empty());
}

TEST(ServerTranslationService, PacesRateLimitedTranslations) {
    Fixture f;
    f.transport->enqueue(429, rateLimited(2));
    f.transport->enqueue(200, R"({"translation":"ok"})");
    std::optional<TranslationResult> result;
    // The lambda needs a name: the coroutine reaches its captures through the lambda object, which
    // must therefore live until the task has finished.
    auto body = [&]() -> QCoro::Task<> { result = co_await f.translate(QStringLiteral("hi")); };
    auto task = body();
    // The clock may move only once the call is asleep. Advanced earlier, the time would pass
    // before the wait began and the call would stay asleep.
    ASSERT_TRUE(test::waitUntil([&] { return f.clock->sleeperCount() == 1; }));
    EXPECT_EQ(f.paces, (std::vector<Pace>{{1, 2, true}}));
    // One millisecond short of the two seconds asked for, so a wait that ends early would show up
    // as a second request.
    f.clock->advance(1999ms);
    test::processPendingEvents();
    EXPECT_EQ(f.transport->requests().size(), 1u); // not before the whole delay
    f.clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->translatedText, QStringLiteral("ok"));
    const auto requests = f.transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The repeat is byte for byte the same request, which includes its request_id, so it is the
    // same request sent again and not a new one.
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(requests[0].headers, requests[1].headers);
}

TEST(ServerTranslationService, GivesUpAfterEightRepeats) {
    Fixture f;
    // A handler gives the same answer however often the call repeats. The 1000 s it asks for are
    // cut to the limit of 300 s.
    f.transport->setHandler([](const HttpRequest&) { return HttpResponse{true, 429, {}, rateLimited(1000)}; });
    std::optional<ServerAPIError> error;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await f.translate(QStringLiteral("hi"));
        } catch (const ServerAPIError& e) {
            error = e;
        }
    };
    auto task = body();
    // One round for each permitted repeat. Waiting for the sleeper again makes sure that the next
    // refusal has arrived before time moves on.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return f.clock->sleeperCount() == 1; })) << i;
        f.clock->advance(300s);
    }
    ASSERT_TRUE(test::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->status(), 429);
    // The first request plus eight repeats.
    EXPECT_EQ(f.transport->requests().size(), 9u);
    std::vector<Pace> expected;
    for (int i = 1; i <= 8; ++i) expected.push_back({i, 300, true});
    // The ninth refusal is still reported, but with willRetry false. No sleep follows it, and the
    // error goes to the caller.
    expected.push_back({9, 300, false});
    EXPECT_EQ(f.paces, expected);
}

TEST(ServerTranslationService, UnpacedFailuresFailAtOnce) {
    struct Case {
        int status;
        QByteArray body;
        HttpHeaders headers;
        bool maintenance;
    };
    // Three ways to miss pacing: a 429 that names another code despite its Retry-After, a 429
    // without any delay, and a 503, whose Retry-After isn't followed.
    const std::vector<Case> cases{
        {429, R"({"error":{"code":"other_limit"}})", {{"Retry-After", "5"}}, false},
        {429, "{}", {}, false},
        {503, "", {{"Retry-After", "10"}}, true},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps the request and pacing counts from adding up.
        Fixture f;
        f.transport->enqueue(HttpResponse{true, c.status, c.headers, c.body});
        const auto error = test::caught<ServerAPIError>([&] { test::run(f.translate(QStringLiteral("hi"))); });
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->isMaintenanceResponse(), c.maintenance);
        // An answer that isn't paced doesn't reach the callback either, not even with willRetry
        // false.
        EXPECT_TRUE(f.paces.empty());
        EXPECT_EQ(f.transport->requests().size(), 1u);
    }
}

TEST(ServerTranslationService, CancellingDuringThePacingWaitStopsEverything) {
    Fixture f;
    f.transport->setHandler([](const HttpRequest&) { return HttpResponse{true, 429, {}, rateLimited(30)}; });
    CancellationToken token;
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            // The token is passed by value, yet cancelling the local one below must still reach
            // the running call.
            co_await f.translate(QStringLiteral("hi"), token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto task = body();
    ASSERT_TRUE(test::waitUntil([&] { return f.clock->sleeperCount() == 1; }));
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    // Goes well past the 30 s wait, to show that the abandoned sleep doesn't wake up and send a
    // second request.
    f.clock->advance(60s);
    test::processPendingEvents();
    EXPECT_EQ(f.transport->requests().size(), 1u);
    // The single entry was noted before the cancellation, when the wait began.
    EXPECT_EQ(f.paces.size(), 1u);
}

TEST(TranslationWire, RetryDelayRule) {
    struct Case {
        const char* name;
        int status;
        // A readable body with another code rules pacing out even if the header has a delay. An
        // empty body, HTML or a body whose "error" has the wrong type leaves the decision to the
        // header.
        QByteArray body;
        // Consulted when the body gives no delay of its own: with 3 in the body and 7 in the
        // header the result is 3.
        std::optional<QByteArray> header;
        // Whole seconds, rounded up and held between 1 and 300: 2.2 gives 3, 0 and -50 give 1, and
        // 1000 gives 300. Empty means the answer isn't paced.
        std::optional<int> expected;
    };
    // The header must be a number apart from surrounding whitespace, so an HTTP date, "5 seconds"
    // and "nan" give nothing. Infinite or overflowing values count as very long and end at 300.
    const std::vector<Case> cases{
        {"body wins over header", 429, rateLimited(2.2), "30", 3},
        {"named, nothing else", 429, R"({"error":{"code":"translation_rate_limited"}})", std::nullopt, 1},
        {"named, header", 429, R"({"error":{"code":"translation_rate_limited"}})", " 4.5\n", 5},
        {"zero", 429, rateLimited(0), std::nullopt, 1},
        {"too long", 429, rateLimited(1000), std::nullopt, 300},
        {"negative", 429, rateLimited(-50), std::nullopt, 1},
        {"huge", 429, R"({"error":{"code":"translation_rate_limited"},"retry_after_seconds":1e308})", std::nullopt, 300},
        {"other code", 429, R"({"error":{"code":"x"}})", "5", std::nullopt},
        {"empty object", 429, "{}", std::nullopt, std::nullopt},
        {"empty object, header", 429, "{}", "7", 7},
        {"unrelated members", 429, R"({"a":1})", "7", 7},
        {"anonymous with own delay", 429, R"({"retry_after_seconds":3})", "7", 3},
        {"empty body", 429, "", "12", 12},
        {"html body", 429, "<html>", "12", 12},
        {"http date", 429, "", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"error is a string", 429, R"({"error":"translation_rate_limited"})", "6", 6},
        {"delay of wrong type", 429, R"({"error":{"code":"translation_rate_limited"},"retry_after_seconds":"2"})", std::nullopt, std::nullopt},
        {"infinite header", 429, "", "inf", 300},
        {"nan header", 429, "", "nan", std::nullopt},
        {"negative header", 429, "", "-3", 1},
        {"enormous header", 429, "", "1e999", 300},
        {"header with junk", 429, "", "5 seconds", std::nullopt},
        {"not 429", 503, "", "10", std::nullopt},
    };
    for (const auto& c : cases) {
        HttpResponse response{true, c.status, {}, c.body};
        // Written in lower case here and as Retry-After in other tests, because header names are
        // matched without regard to case.
        if (c.header) response.headers.append({"retry-after", *c.header});
        EXPECT_EQ(TranslationWire::translationRateLimitRetryDelay(response, c.body), c.expected) << c.name;
    }
}

TEST(TranslationWire, SuggestionObjectRules) {
    const auto read = [](const char* json) {
        return TranslationWire::ReplySuggestionResponse::fromJson(QJsonDocument::fromJson(json).object(), {});
    };
    // A finished suggestion needs should_suggest to be true and both texts to be non-blank. The
    // next two answers each break one of these conditions and yield no suggestion.
    const auto generated = read(R"({"status":"generated","should_suggest":true,"local_text":" Yes \n","partner_text":" Oui "})");
    EXPECT_EQ(generated.replySuggestion(), (ReplySuggestion{QStringLiteral("Yes"), QStringLiteral("Oui"), {}, {}, {}}));
    EXPECT_FALSE(generated.pendingReplySuggestion());
    EXPECT_FALSE(read(R"({"status":"generated","should_suggest":false,"local_text":"a","partner_text":"b"})").replySuggestion());
    EXPECT_FALSE(read(R"({"status":"generated","should_suggest":true,"local_text":"a","partner_text":"  "})").replySuggestion());

    // An available answer holds no texts yet, just a token and a route with which the suggestion
    // can be fetched later. The token is trimmed.
    const auto available = read(R"({"status":"available","should_suggest":true,"pending_token":"  t1 ","route":"expert"})");
    EXPECT_EQ(available.pendingReplySuggestion(), (PendingReplySuggestion{QStringLiteral("t1"), ReplySuggestionRoute::expert}));
    // One obstacle each: a route that leads nowhere, a route in the wrong case, a missing token,
    // and a status that says the suggestion is already finished.
    for (const char* json : {R"({"status":"available","should_suggest":true,"pending_token":"t","route":"none"})",
                             R"({"status":"available","should_suggest":true,"pending_token":"t","route":"Expert"})",
                             R"({"status":"pending","should_suggest":true,"route":"standard"})",
                             R"({"status":"generated","should_suggest":true,"pending_token":"t","route":"standard"})"})
        EXPECT_FALSE(read(json).pendingReplySuggestion()) << json;

    // The line break inside the raw string is plain whitespace to the JSON parser.
    const auto sources = read(R"({"status":"generated","should_suggest":true,"local_text":"a","partner_text":"b",
        "sources":[{"title":"T","url":"HTTPS://example.com/x"},{"title":"U","url":"http://example.com"}]})");
    // Both sources are kept, even though the second has no link that may be opened.
    ASSERT_EQ(sources.replySuggestion()->sources.size(), 2u);
    // A link needs the https scheme, in any letter case, and a host. The http address and the one
    // with an empty host therefore give no destination.
    EXPECT_TRUE(sources.replySuggestion()->sources[0].destinationURL());
    EXPECT_FALSE(sources.replySuggestion()->sources[1].destinationURL());
    EXPECT_FALSE((ReplySuggestionSource{QStringLiteral("t"), QStringLiteral("https:///nohost")}.destinationURL()));
    // Wrong structure is an error, unlike a mere lack of content: a source without a url, or an
    // answer without should_suggest, fails the whole decoding.
    EXPECT_THROW(read(R"({"status":"generated","should_suggest":true,"sources":[{"title":"T"}]})"), DecodingError);
    EXPECT_THROW(read(R"({"status":"generated"})"), DecodingError);

    EXPECT_EQ(replySuggestionStatusFromWire(QStringLiteral("not_needed")), ReplySuggestionStatus::notNeeded);
    EXPECT_FALSE(replySuggestionStatusFromWire(QStringLiteral("Not_Needed")));
    EXPECT_FALSE(replySuggestionStatusFromWire(QString()));
    // A valid route value that offers nothing to fetch, which is why an answer with this route
    // gives no pending suggestion.
    EXPECT_FALSE(isActionable(ReplySuggestionRoute::none));
    EXPECT_TRUE(isActionable(ReplySuggestionRoute::research));
}

TEST(TranslationWire, SuggestionInTranslationAnswer) {
    Fixture f;
    // An unknown status must not cost the user the translation: the call succeeds and the status
    // simply stays empty.
    f.transport->enqueue(200, R"({"translation":"t","suggestion":{"status":"mystery","should_suggest":true}})");
    const auto unknownStatus = test::run(f.translate(QStringLiteral("hi")));
    EXPECT_FALSE(unknownStatus.replySuggestionStatus);
    f.transport->enqueue(200, R"({"translation":"t","suggestion":{"status":"generated","should_suggest":false,"local_text":"a","partner_text":"b"}})");
    const auto notSuggested = test::run(f.translate(QStringLiteral("hi")));
    // The status is passed on even when should_suggest is false; just the texts are held back.
    EXPECT_EQ(notSuggested.replySuggestionStatus, ReplySuggestionStatus::generated);
    EXPECT_FALSE(notSuggested.replySuggestion);
    // A suggestion without should_suggest is malformed, and that fails the whole call although the
    // translation itself is readable.
    f.transport->enqueue(200, R"({"translation":"t","suggestion":{"status":"generated"}})");
    EXPECT_TRUE(test::caught<ServerAPIError>([&] { test::run(f.translate(QStringLiteral("hi"))); }));
}

TEST(ReplySuggestionPolicies, RequestAndMatch) {
    using P = ConversationParticipant;
    // The accepted case. The three refusals below each change one argument of it: the participant,
    // the second one or the last one.
    EXPECT_TRUE(ReplySuggestionRequestPolicy::shouldRequest(P::partner, true, true, false));
    EXPECT_FALSE(ReplySuggestionRequestPolicy::shouldRequest(P::local, true, true, false));
    EXPECT_FALSE(ReplySuggestionRequestPolicy::shouldRequest(P::partner, false, true, false));
    EXPECT_FALSE(ReplySuggestionRequestPolicy::shouldRequest(P::partner, true, true, true));
    // Matching looks at the other side of the conversation: it applies to turns of the local
    // participant, while requesting applies to those of the partner.
    EXPECT_TRUE(ReplySuggestionMatchPolicy::shouldMatch(P::local, true, true, true, false, false));
    EXPECT_FALSE(ReplySuggestionMatchPolicy::shouldMatch(P::local, true, true, true, true, false));
    EXPECT_FALSE(ReplySuggestionMatchPolicy::shouldMatch(P::partner, true, true, true, false, false));
}

TEST(ServerTranslationService, ReplySuggestionCalls) {
    Fixture f;
    const PendingReplySuggestion pending{QStringLiteral("tok"), ReplySuggestionRoute::research};
    const auto resolve = [&] {
        return test::run(f.service.resolveReplySuggestion(pending, QStringLiteral("  "), QStringLiteral(""), kFrench, kEnglish,
                                                          ConversationContext::empty(), false, ReplySuggestionIntent::answerDirectly,
                                                          ReplySuggestionTone::concise, {}, kID));
    };
    f.transport->enqueue(200, R"({"suggestion":{"status":"generated","should_suggest":true,"local_text":"a","partner_text":"b"}})");
    EXPECT_EQ(resolve().suggestion->localText, QStringLiteral("a"));
    const QJsonObject resolveBody = f.lastBody();
    // This call passes its text on as it is, even when blank. The route and match calls below trim
    // theirs and refuse blank input.
    EXPECT_EQ(resolveBody.value(QStringLiteral("text")).toString(), QStringLiteral("  "));
    EXPECT_EQ(resolveBody.value(QStringLiteral("pending_token")).toString(), QStringLiteral("tok"));
    // The token alone identifies the pending suggestion, so its route stays on the client.
    EXPECT_FALSE(resolveBody.contains(QStringLiteral("route")));
    EXPECT_TRUE(f.transport->requests().back().url.path().endsWith(QStringLiteral("/api/v1/reply-suggestions")));

    // "Not needed" is a proper ending: the call returns it as a status without a suggestion and
    // doesn't throw.
    f.transport->enqueue(200, R"({"suggestion":{"status":"not_needed","should_suggest":false}})");
    EXPECT_EQ(resolve(), (ReplySuggestionResolution{std::nullopt, ReplySuggestionStatus::notNeeded}));
    // Resolving has to settle the matter, so an answer that is still pending is as invalid as an
    // unknown status.
    for (const char* status : {"pending", "later"}) {
        f.transport->enqueue(200, QStringLiteral(R"({"suggestion":{"status":"%1","should_suggest":true}})").arg(QString::fromLatin1(status)).toUtf8());
        EXPECT_EQ(test::caught<TranslationError>(resolve)->kind(), TranslationError::Case::invalidResponse) << status;
    }

    const auto route = [&](const QString& text) {
        return test::run(f.service.requestReplySuggestion(text, kFrench, ConversationContext::empty(), true, true,
                                                          ReplySuggestionIntent::askForClarification, ReplySuggestionTone::natural,
                                                          {}, kID));
    };
    // Here, unlike in resolve, a pending answer is a normal result and carries the token for the
    // later call.
    f.transport->enqueue(200, R"({"suggestion":{"status":"pending","should_suggest":true,"pending_token":"p","route":"standard"}})");
    EXPECT_EQ(route(QStringLiteral(" Bonjour ")),
              (ReplySuggestionInitiation{std::nullopt, ReplySuggestionStatus::pending,
                                         PendingReplySuggestion{QStringLiteral("p"), ReplySuggestionRoute::standard}}));
    const QJsonObject routeBody = f.lastBody();
    EXPECT_EQ(routeBody.value(QStringLiteral("text")).toString(), QStringLiteral("Bonjour"));
    EXPECT_EQ(routeBody.value(QStringLiteral("classify_only")), QJsonValue(true));
    EXPECT_EQ(routeBody.value(QStringLiteral("language")).toString(), QStringLiteral("French (fr)"));
    EXPECT_TRUE(f.transport->requests().back().url.path().endsWith(QStringLiteral("/api/v1/reply-suggestions/route")));
    // The token is fine, but route "none" can't be followed, so no pending suggestion is handed
    // out.
    f.transport->enqueue(200, R"({"suggestion":{"status":"pending","should_suggest":true,"pending_token":"p","route":"none"}})");
    EXPECT_FALSE(route(QStringLiteral("x")).pending);
    // Counted beforehand, so that the check after the blank text proves that no request went out.
    const auto sent = f.transport->requests().size();
    EXPECT_EQ(test::caught<TranslationError>([&] { route(QStringLiteral("  ")); })->kind(), TranslationError::Case::emptyInput);
    EXPECT_EQ(f.transport->requests().size(), sent);

    f.transport->enqueue(200, R"({"suggestion_used":true})");
    EXPECT_TRUE(test::run(f.service.matchesReplySuggestion(QStringLiteral(" yes "), QStringLiteral(" Yes. "), kEnglish, kID)));
    // The whole body is compared, which also rules out additional members. Both texts arrive
    // trimmed.
    EXPECT_EQ(f.lastBody(), (QJsonObject{{QStringLiteral("request_id"), QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678")},
                                         {QStringLiteral("text"), QStringLiteral("yes")},
                                         {QStringLiteral("suggested_reply"), QStringLiteral("Yes.")},
                                         {QStringLiteral("language"), kEnglish.openAIName()}}));
    // The string "true" isn't accepted in place of the boolean; the answer counts as invalid and
    // doesn't fall back to false.
    f.transport->enqueue(200, R"({"suggestion_used":"true"})");
    EXPECT_EQ(test::caught<ServerAPIError>([&] { test::run(f.service.matchesReplySuggestion(QStringLiteral("a"), QStringLiteral("b"), kEnglish, kID)); })
                  ->kind(),
              ServerAPIError::Case::invalidResponse);
    EXPECT_TRUE(test::caught<TranslationError>([&] { test::run(f.service.matchesReplySuggestion(QStringLiteral("a"), QStringLiteral(" "), kEnglish, kID)); }));

    // Suggestion calls are never paced.
    f.transport->enqueue(429, rateLimited(2));
    // The same answer would make a translation wait two seconds and try again; here it comes back
    // as an error straight away.
    EXPECT_EQ(test::caught<ServerAPIError>([&] { route(QStringLiteral("x")); })->status(), 429);
    EXPECT_TRUE(f.paces.empty());
    // With no usable HTTP answer the failure is a TranslationError, whereas answers that did
    // arrive but can't be read end in a ServerAPIError.
    f.transport->enqueue(HttpResponse{false, 0, {}, {}});
    EXPECT_EQ(test::caught<TranslationError>([&] { route(QStringLiteral("x")); })->kind(), TranslationError::Case::invalidResponse);
}

// No answer from outside may crash or hang a call: each ends in the documented error, for every call.
TEST(ServerTranslationService, HostileAnswersEndInTheirErrors) {
    // Spaces after a JSON value are legal and the object in front would satisfy a translation, so
    // it is the sheer size that has to make the call fail.
    QByteArray manyMegabytes(20 * 1024 * 1024, ' ');
    manyMegabytes.prepend("{\"translation\":\"x\",\"suggestion_used\":true,\"summary\":\"s\"}");
    QByteArray deep;
    // Five thousand objects are opened and none is closed, which makes the body both very deep and
    // incomplete.
    for (int i = 0; i < 5000; ++i) deep += "{\"a\":";
    struct Case {
        const char* name;
        int status;
        QByteArray body;
    };
    // The same bodies are given to each of the calls, so some rows mix members that belong to
    // different answers. All have status 200, so the failure must come from reading the body.
    const std::vector<Case> successCases{
        {"empty", 200, ""},
        {"not json", 200, "<html>gateway</html>"},
        {"array", 200, "[1,2,3]"},
        {"scalar", 200, "42"},
        {"members of wrong types", 200, R"({"translation":12,"suggestion":"yes","suggestion_used":"true","summary":1,"request_id":7})"},
        {"nulls", 200, R"({"translation":null,"suggestion":null,"suggestion_used":null,"summary":null})"},
        {"huge number", 200, R"({"translation":1e999999,"suggestion_used":1e999999})"},
        {"should_suggest string", 200, R"({"translation":"x","suggestion":{"status":"generated","should_suggest":"true"}})"},
        {"many megabytes", 200, manyMegabytes},
        {"deep nesting", 200, deep},
        {"invalid utf8", 200, "{\"translation\":\"\xff\xfe\"}"},
    };
    using Call = std::function<QCoro::Task<>(Fixture&)>;
    // These lambdas capture nothing, so their coroutines don't depend on the lambda object. They
    // do use the fixture by reference, and it must outlive the task.
    const std::vector<std::pair<const char*, Call>> calls{
        {"translate", [](Fixture& f) -> QCoro::Task<> { co_await f.translate(QStringLiteral("hi")); }},
        {"resolve", [](Fixture& f) -> QCoro::Task<> {
             co_await f.service.resolveReplySuggestion({QStringLiteral("t"), ReplySuggestionRoute::standard}, QStringLiteral("a"),
                                                       QStringLiteral("b"), kEnglish, kFrench, ConversationContext::empty(), false,
                                                       ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::warm, {}, kID);
         }},
        {"route", [](Fixture& f) -> QCoro::Task<> {
             co_await f.service.requestReplySuggestion(QStringLiteral("a"), kEnglish, ConversationContext::empty(), false, false,
                                                       ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::warm, {}, kID);
         }},
        {"match", [](Fixture& f) -> QCoro::Task<> {
             co_await f.service.matchesReplySuggestion(QStringLiteral("a"), QStringLiteral("b"), kEnglish, kID);
         }},
        {"summarize", [](Fixture& f) -> QCoro::Task<> {
             // The client is a local of the coroutine and therefore lives until the awaited call
             // is done. It uses the fixture's transport, so the queued answer reaches it as well.
             ServerAPIClient client(ServerConfiguration(QUrl(QStringLiteral("https://h.example"))), kToken, f.transport);
             co_await client.summarize({}, {}, {}, {}, kID);
         }},
    };
    for (const auto& [callName, call] : calls) {
        for (const auto& c : successCases) {
            SCOPED_TRACE(std::string(callName) + ": " + c.name);
            Fixture f;
            f.transport->enqueue(c.status, c.body);
            const auto error = test::caught<ServerAPIError>([&] { test::run(call(f)); });
            // Stops here if no error was caught, because the checks below dereference it.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ServerAPIError::Case::invalidResponse);
            // The cause of the failed reading must be kept, so that a report can say more than
            // "invalid response".
            EXPECT_TRUE(error->sourceError());
        }
    }
    // With a failure status the call is a rejection even if the body is huge or malformed; an
    // unreadable body doesn't turn it into an invalid response.
    const std::vector<Case> failureCases{
        {"many megabytes error", 500, QByteArray(12 * 1024 * 1024, 'x')},
        {"error wrong types", 400, R"({"error":{"code":5},"message":["a"]})"},
        {"ai_access wrong type", 423, R"({"ai_access":"locked"})"},
        {"empty 429", 429, ""},
        {"429 with odd delays", 429, R"({"error":{"code":"other"},"retry_after_seconds":-1e308})"},
    };
    for (const auto& c : failureCases) {
        Fixture f;
        f.transport->enqueue(c.status, c.body);
        const auto error = test::caught<ServerAPIError>([&] { test::run(f.translate(QStringLiteral("hi"))); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), ServerAPIError::Case::rejected) << c.name;
        // Allows either no code or "other", the one readable code in this table. The numeric code
        // 5 must not be turned into text.
        EXPECT_FALSE(error->errorCode() && *error->errorCode() != u"other") << c.name;
    }
}

TEST(ServerTranslationService, BearerTokenNeverReachesAnErrorMessage) {
    Fixture f;
    // The answer repeats the token in both the message and the code, so both have to be stripped
    // of it, and what() as well.
    f.transport->enqueue(401, QStringLiteral(R"({"message":"token %1 expired","error":{"code":"bad %1"}})").arg(kToken).toUtf8());
    const auto error = test::caught<ServerAPIError>([&] { test::run(f.translate(QStringLiteral("hi"))); });
    EXPECT_FALSE(error->message().contains(kToken));
    EXPECT_FALSE(QString::fromUtf8(error->what()).contains(kToken));
    // The code must still be present, since it is dereferenced without a check; just the token in
    // it has to be gone.
    EXPECT_FALSE(error->errorCode()->contains(kToken));
    // The second way in: the translation has the wrong type, so the call fails while decoding, and
    // the source error must not quote the token from the body.
    f.transport->enqueue(200, QStringLiteral(R"({"translation":5,"echo":"Bearer %1"})").arg(kToken).toUtf8());
    const auto invalid = test::caught<ServerAPIError>([&] { test::run(f.translate(QStringLiteral("hi"))); });
    EXPECT_FALSE(invalid->sourceError()->message().contains(kToken));
}

TEST(ServerTranslationService, ACallOutlivesTheServiceThatStartedIt) {
    auto transport = std::make_shared<RecordingHttpTransport>();
    // Holds the queued answer back until release(), which leaves room to destroy the service while
    // its call is under way.
    transport->setHolding(true);
    transport->enqueue(503, "");
    std::optional<ServerAPIError> error;
    auto service = std::make_unique<ServerTranslationService>(ServerConfiguration(QUrl(QStringLiteral("https://h.example"))),
                                                              kToken, transport);
    auto body = [&]() -> QCoro::Task<> {
        try {
            // The service pointer is used just to start the call. By the time the coroutine
            // resumes, the pointer is empty.
            co_await service->translate(QStringLiteral("hi"), kEnglish, kFrench);
        } catch (const ServerAPIError& e) {
            error = e;
        }
    };
    auto task = body();
    // Makes sure that the request has reached the transport, so the service goes away in the
    // middle of the call and not before it.
    ASSERT_TRUE(test::waitUntil([&] { return transport->pendingCount() == 1; }));
    // From here on the call has to own whatever it needs to finish, as the object that started it
    // no longer exists.
    service.reset();
    transport->release();
    ASSERT_TRUE(test::waitUntil([&] { return error.has_value(); }));
    // An empty 503 reads as maintenance, so the late answer was fully processed and not just
    // dropped.
    EXPECT_TRUE(error->isMaintenanceResponse());
}
