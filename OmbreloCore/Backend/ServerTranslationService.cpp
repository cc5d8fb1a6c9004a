/*
 * Sends translation and reply-suggestion calls to the backend and turns the answers into result
 * values. Each public call encodes its body, wraps it with makeRequest(), awaits responseData()
 * and decodes the bytes that come back; failures leave as exceptions through the awaited task.
 * responseData() is the shared path for sending, cancellation and error mapping, and it repeats
 * rate-limited requests for translate() alone. The service object is used only before the first
 * suspension, so new code after a co_await must not read its members.
 */
#include "OmbreloCore/Backend/ServerTranslationService.h"

#include "OmbreloCore/Backend/BackendExchange.h"
#include "OmbreloCore/Backend/TranslationWirePayloads.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// Waits on the clock, or less when the token is cancelled first.
QCoro::Task<> cancellableSleep(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration, CancellationToken cancellation) {
    auto done = std::make_shared<QPromise<void>>();
    // Both the timer and the cancellation call finish, possibly at nearly the same time. The
    // atomic exchange lets only the first one through, so the promise is finished once.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto finish = [done, finished] {
        if (!finished->exchange(true)) done->finish();
    };
    // The promise is started and its future taken before the cancellation callback is registered,
    // so finish has a running promise to act on whenever it is called.
    done->start();
    QFuture<void> future = done->future();
    const CancellationRegistration registration = cancellation.onCancelled(finish);
    // The values are passed as parameters, not captured: a coroutine frame keeps copies of its
    // parameters, while captures would die with the temporary lambda. After a cancellation this
    // coroutine still sleeps to its deadline, which is why it shares ownership of the clock and
    // the promise; its late call to finish then does nothing.
    [](std::shared_ptr<Clock> c, std::chrono::milliseconds d, std::function<void()> then) -> QCoro::Task<> {
        // A timer may fire a little early: sleep again until the monotonic deadline has passed.
        const auto deadline = c->monotonicNow() + d;
        for (auto now = c->monotonicNow(); now < deadline; now = c->monotonicNow())
            co_await c->sleep(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        then();
    }(clock, duration, finish);
    co_await future;
    // The future finishes the same way for both wake-ups, so the token has to be asked whether
    // this one was a cancellation.
    cancellation.throwIfCancelled();
}

// Path components that ServerConfiguration::url() appends to the base URL, here giving
// /api/v1/translations below any base path.
const QStringList kTranslations{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("translations")};
const QStringList kReplySuggestions{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("reply-suggestions")};
const QStringList kRoute{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("reply-suggestions"), QStringLiteral("route")};
const QStringList kMatch{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("reply-suggestions"), QStringLiteral("match")};

} // namespace

ServerTranslationService::ServerTranslationService(ServerConfiguration configuration, QString accessToken,
                                                   std::shared_ptr<HttpTransport> transport,
                                                   RateLimitCallback rateLimitDidRespond, std::shared_ptr<Clock> clock,
                                                   std::chrono::milliseconds timeout)
    : m_configuration(std::move(configuration)), m_accessToken(std::move(accessToken)), m_transport(std::move(transport)),
      m_rateLimitDidRespond(std::move(rateLimitDidRespond)), m_clock(std::move(clock)), m_timeout(timeout) {}

QByteArray ServerTranslationService::encodedTranslationRequestBody(
    const QString& text, const AppLanguage& source, const AppLanguage& target, const ConversationContext& context,
    bool continuesPrevious, bool forVoicePlayback, bool correctTranscriptWithContext, bool suggestReply,
    bool classifyReplySuggestion, ReplySuggestionIntent intent, ReplySuggestionTone tone,
    const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    return TranslationWire::encodeTranslationRequest(text, source, target, context, continuesPrevious, forVoicePlayback,
                                                     correctTranscriptWithContext, suggestReply, classifyReplySuggestion,
                                                     intent, tone, glossary, requestID);
}

QByteArray ServerTranslationService::encodedReplySuggestionRequestBody(
    const PendingReplySuggestion& pending, const QString& sourceText, const QString& translatedText, const AppLanguage& source,
    const AppLanguage& target, const ConversationContext& context, bool continuesPrevious, ReplySuggestionIntent intent,
    ReplySuggestionTone tone, const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    return TranslationWire::encodeReplySuggestionRequest(pending, sourceText, translatedText, source, target, context,
                                                         continuesPrevious, intent, tone, glossary, requestID);
}

QByteArray ServerTranslationService::encodedReplySuggestionRouteRequestBody(
    const QString& sourceText, const AppLanguage& language, const ConversationContext& context, bool continuesPrevious,
    bool classifyOnly, ReplySuggestionIntent intent, ReplySuggestionTone tone,
    const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    return TranslationWire::encodeReplySuggestionRouteRequest(sourceText, language, context, continuesPrevious, classifyOnly,
                                                              intent, tone, glossary, requestID);
}

QByteArray ServerTranslationService::encodedReplySuggestionMatchRequestBody(const QString& sourceText,
                                                                            const QString& suggestedReply,
                                                                            const AppLanguage& language, const QUuid& requestID) {
    return TranslationWire::encodeReplySuggestionMatchRequest(sourceText, suggestedReply, language, requestID);
}

// A value means the answer is a rate limit that names a wait, in seconds as responseData() uses
// it; null sends the answer down the ordinary success or failure path.
std::optional<int> ServerTranslationService::translationRateLimitRetryDelay(const HttpResponse& response, const QByteArray& data) {
    return TranslationWire::translationRateLimitRetryDelay(response, data);
}

HttpRequest ServerTranslationService::makeRequest(const QStringList& components, QByteArray body) const {
    // Exactly two headers: the bearer token and the content type.
    return BackendExchange::makeRequest("POST", m_configuration.url(components), m_accessToken, std::move(body), m_timeout, false);
}

// Returns the body of a successful answer and throws for everything else. The parameters are taken
// by value because the coroutine outlives the call expression that supplied them.
QCoro::Task<QByteArray> ServerTranslationService::responseData(HttpRequest request, QUuid requestID, bool allowsRateLimitRetry,
                                                               CancellationToken cancellation) const {
    // Nothing of the service is touched after the first suspension: a stopping conversation may
    // drop it while a call is still winding down.
    const std::shared_ptr<HttpTransport> transport = m_transport;
    const RateLimitCallback rateLimitDidRespond = m_rateLimitDidRespond;
    const std::shared_ptr<Clock> clock = m_clock;
    const QString accessToken = m_accessToken;
    // Counts repeats already made, not sends, so it is still 0 while the first answer is examined.
    int repeats = 0;
    while (true) {
        // Each round sends the same request object, so a repeat carries the identical body.
        const HttpResponse response = co_await transport->send(request, cancellation);
        // Checked before the answer is looked at: a cancelled call throws even if a successful
        // answer arrived, and does not report a rate limit.
        cancellation.throwIfCancelled();
        if (!response.isHttp) throw TranslationError(TranslationError::Case::invalidResponse);
        // With repeats disallowed, a rate-limit answer is treated like any other unsuccessful one
        // and the callback stays silent.
        if (allowsRateLimitRetry) {
            if (const auto delay = translationRateLimitRetryDelay(response, response.body)) {
                // With a limit of 2, for instance, there would be at most three sends: the
                // callback would hear attempts 1 and 2 with true, then attempt 3 with false,
                // followed by the throw.
                if (repeats < kMaximumRateLimitRepeats) {
                    // Called before the wait starts, so the listener learns of the delay while it
                    // is still ahead. The last argument says whether another send is planned.
                    if (rateLimitDidRespond) rateLimitDidRespond(requestID, repeats + 1, *delay, true);
                    // A cancellation during the wait throws from here, so no further request goes
                    // out.
                    co_await cancellableSleep(clock, std::chrono::seconds(*delay), cancellation);
                    ++repeats;
                    continue;
                }
                if (rateLimitDidRespond) rateLimitDidRespond(requestID, repeats + 1, *delay, false);
                throw BackendExchange::unsuccessful(response, requestID, accessToken);
            }
        }
        if (response.isSuccess()) co_return response.body;
        throw BackendExchange::unsuccessful(response, requestID, accessToken);
    }
}

// Rejects blank text before anything is sent. The body is encoded and the request built before the
// first suspension; after it, only locals and static helpers are used.
QCoro::Task<TranslationResult> ServerTranslationService::translate(
    QString text, AppLanguage from, AppLanguage to, ConversationContext context, bool continuesPrevious,
    bool forVoicePlayback, bool correctTranscriptWithContext, bool suggestReply, bool classifyReplySuggestion,
    ReplySuggestionIntent replySuggestionIntent, ReplySuggestionTone replySuggestionTone,
    std::vector<TranslationGlossaryEntry> glossary, QUuid requestID, CancellationToken cancellation) {
    // The trimmed text is both what is sent and what the result reports as its source, so
    // surrounding spaces in the caller's text do not come back.
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) throw TranslationError(TranslationError::Case::emptyInput);
    QByteArray body = encodedTranslationRequestBody(trimmed, from, to, context, continuesPrevious, forVoicePlayback,
                                                    correctTranscriptWithContext, suggestReply, classifyReplySuggestion,
                                                    replySuggestionIntent, replySuggestionTone, glossary, requestID);
    // The only call that passes true and so waits out rate limits. Such a call can last much
    // longer than one request timeout, because the waits come on top.
    const QByteArray answer = co_await responseData(makeRequest(kTranslations, std::move(body)), requestID, true, cancellation);
    const auto response = BackendExchange::decodeAnswer(answer, TranslationWire::decodeTranslationResponse);
    const QString translation = Text::trimmed(response.translation);
    // An answer that decodes properly but holds only whitespace is an error, not an empty
    // translation.
    if (translation.isEmpty()) throw TranslationError(TranslationError::Case::noTranslatedText);
    TranslationResult result{translation, trimmed, std::nullopt, std::nullopt, std::nullopt};
    result.requestedWordCount = response.requestedWordCount;
    result.translatedWordCount = response.translatedWordCount;
    // The suggestion is an extra: without one its fields keep their initial values. Unlike the two
    // suggestion calls below, a status that cannot be parsed does not throw here, so a good
    // translation is not lost over it.
    if (response.suggestion) {
        result.replySuggestion = response.suggestion->replySuggestion();
        result.replySuggestionStatus = response.suggestion->parsedStatus();
        result.pendingReplySuggestion = response.suggestion->pendingReplySuggestion();
    }
    co_return result;
}

// Settles a suggestion that an earlier answer left pending. Both texts go to the encoder as given,
// with no trimming or blank check here.
QCoro::Task<ReplySuggestionResolution> ServerTranslationService::resolveReplySuggestion(
    PendingReplySuggestion pending, QString sourceText, QString translatedText, AppLanguage from, AppLanguage to,
    ConversationContext context, bool continuesPrevious, ReplySuggestionIntent replySuggestionIntent,
    ReplySuggestionTone replySuggestionTone, std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
    CancellationToken cancellation) {
    QByteArray body = encodedReplySuggestionRequestBody(pending, sourceText, translatedText, from, to, context,
                                                                    continuesPrevious, replySuggestionIntent,
                                                                    replySuggestionTone, glossary, requestID);
    const QByteArray answer = co_await responseData(makeRequest(kReplySuggestions, std::move(body)), requestID, false, cancellation);
    const auto suggestion = BackendExchange::decodeAnswer(answer, TranslationWire::decodeResolutionResponse);
    // The decoder is shared with requestReplySuggestion(), which accepts pending, so that state
    // has to be ruled out here and not while decoding.
    const auto status = suggestion.parsedStatus();
    // A resolution is final: it can never still be pending.
    if (!status || *status == ReplySuggestionStatus::pending) throw TranslationError(TranslationError::Case::invalidResponse);
    co_return ReplySuggestionResolution{suggestion.replySuggestion(), *status};
}

// Asks for a suggestion without a translation. A pending status is a valid outcome here, and the
// returned value then includes the pending suggestion, in the type resolveReplySuggestion() takes.
QCoro::Task<ReplySuggestionInitiation> ServerTranslationService::requestReplySuggestion(
    QString text, AppLanguage language, ConversationContext context, bool continuesPrevious, bool classifyOnly,
    ReplySuggestionIntent replySuggestionIntent, ReplySuggestionTone replySuggestionTone,
    std::vector<TranslationGlossaryEntry> glossary, QUuid requestID, CancellationToken cancellation) {
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) throw TranslationError(TranslationError::Case::emptyInput);
    QByteArray body = encodedReplySuggestionRouteRequestBody(trimmed, language, context, continuesPrevious,
                                                                         classifyOnly, replySuggestionIntent,
                                                                         replySuggestionTone, glossary, requestID);
    const QByteArray answer = co_await responseData(makeRequest(kRoute, std::move(body)), requestID, false, cancellation);
    const auto suggestion = BackendExchange::decodeAnswer(answer, TranslationWire::decodeResolutionResponse);
    const auto status = suggestion.parsedStatus();
    // An unknown status leaves the caller unable to tell a finished suggestion from a pending one,
    // so it counts as an invalid answer.
    if (!status) throw TranslationError(TranslationError::Case::invalidResponse);
    co_return ReplySuggestionInitiation{suggestion.replySuggestion(), *status, suggestion.pendingReplySuggestion()};
}

// Asks the server whether the spoken or typed text matches the suggested reply; the comparison is
// not made locally.
QCoro::Task<bool> ServerTranslationService::matchesReplySuggestion(QString text, QString suggestedReply, AppLanguage language,
                                                                   QUuid requestID, CancellationToken cancellation) {
    const QString phrase = Text::trimmed(text);
    const QString reply = Text::trimmed(suggestedReply);
    // Either side being blank after trimming throws emptyInput without a request, so false always
    // comes from a decoded answer.
    if (phrase.isEmpty() || reply.isEmpty()) throw TranslationError(TranslationError::Case::emptyInput);
    QByteArray body = encodedReplySuggestionMatchRequestBody(phrase, reply, language, requestID);
    const QByteArray answer = co_await responseData(makeRequest(kMatch, std::move(body)), requestID, false, cancellation);
    co_return BackendExchange::decodeAnswer(answer, TranslationWire::decodeMatchResponse);
}

} // namespace ombrelo
