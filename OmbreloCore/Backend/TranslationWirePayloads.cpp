/*
 * Builds the JSON request bodies, reads the answers of the translation and reply-suggestion calls,
 * and works out how long to wait after a 429. The encoders fill in their own members first and,
 * except for the match request, pass the object through addSharedMembers before writing it
 * compactly. The answer decoders go through readObject, which bounds the size, and let a
 * DecodingError reach the caller; the pacing path turns such an error into an absent payload
 * instead. The only state kept between calls is the mutex-guarded label cache.
 */
#include "OmbreloCore/Backend/TranslationWirePayloads.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QHash>
#include <charconv>
#include <cmath>
#include <mutex>

namespace ombrelo::TranslationWire {

namespace {

// The label depends only on the identifier and costs an ICU lookup; every request carries
// two per context turn, so labels are kept once made.
QString languageLabel(const AppLanguage& language) {
    static std::mutex mutex;
    static QHash<QString, QString> labels;
    {
        // The lock covers only the lookup, so a slow label computation does not block other
        // threads. Two threads may then compute the same label; the second insert just overwrites
        // it with the same text.
        std::lock_guard lock(mutex);
        if (auto it = labels.constFind(language.localeIdentifier()); it != labels.constEnd()) return it.value();
    }
    QString label = language.openAIName();
    std::lock_guard lock(mutex);
    // Bounds the cache by dropping everything: with 512 labels held, the next insert leaves
    // exactly one. Labels are returned by value, so clearing does not affect strings already
    // handed out.
    if (labels.size() >= 512) labels.clear();
    labels.insert(language.localeIdentifier(), label);
    return label;
}

QJsonObject readObject(const QByteArray& body) {
    // Checked before parsing, so an oversized body costs no parse. Exactly 8388608 bytes still
    // passes.
    if (body.size() > kMaximumAnswerBytes) throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is too large."));
    return Json::parseObject(body, kMaximumAnswerBytes);
}

// Adds the members common to the translate, resolve and route requests. QJsonObject::insert
// replaces an existing key, so a caller's own members must not reuse these names.
void addSharedMembers(QJsonObject& body, const ConversationContext& context, ReplySuggestionIntent intent,
                      ReplySuggestionTone tone, const std::vector<TranslationGlossaryEntry>& glossary, bool continuesPrevious,
                      const QUuid& requestID) {
    body.insert(QStringLiteral("request_id"), Json::uuidString(requestID));
    body.insert(QStringLiteral("continues_previous"), continuesPrevious);
    body.insert(QStringLiteral("reply_intent"), toWire(intent));
    body.insert(QStringLiteral("reply_tone"), toWire(tone));
    // An absent note leaves the key out altogether rather than writing null.
    if (context.userContext()) body.insert(QStringLiteral("conversation_context"), *context.userContext());
    body.insert(QStringLiteral("context"), contextTurns(context));
    body.insert(QStringLiteral("glossary"), glossaryArray(glossary));
}

// Clamped as a double first: an infinite or enormous value never reaches the integer conversion.
int clampedSeconds(double seconds) {
    // Rounds up so that the wait is never shorter than asked, within the upper bound: 2.1 becomes
    // 3, 0.2 becomes 1, -5 ends at 1 and 301 at 300.
    const double whole = std::ceil(seconds);
    // Written as a negated comparison because every ordered comparison with NaN is false; a plain
    // less-than test would let NaN through to the cast.
    if (!(whole >= kMinimumRetryDelaySeconds)) return kMinimumRetryDelaySeconds; // also NaN
    if (whole >= kMaximumRetryDelaySeconds) return kMaximumRetryDelaySeconds;
    return static_cast<int>(whole);
}

struct RateLimitPayload {
    std::optional<double> retryAfterSeconds;
    std::optional<QString> code;
};

// Separates two outcomes that the delay logic treats differently: nullopt means that the body
// could not be read as a payload, while a payload with empty members means a readable object that
// lacks them.
std::optional<RateLimitPayload> decodeRateLimitPayload(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaximumAnswerBytes) return std::nullopt;
    try {
        const JsonReader reader = JsonReader::fromObject(Json::parseObject(data));
        RateLimitPayload payload;
        payload.retryAfterSeconds = reader.optionalNumber(QStringLiteral("retry_after_seconds"));
        if (auto error = reader.optionalChild(QStringLiteral("error"))) {
            payload.code = error->optionalString(QStringLiteral("code"));
        }
        return payload;
    } catch (const DecodingError&) {
        // A body that is not valid JSON must not hide a usable Retry-After header, so the error
        // ends here and the caller falls back to the header.
        return std::nullopt;
    }
}

// Accepts only a plain number. A date such as "Wed, 21 Oct" stops the parse at its first character
// and gives nullopt, as do "12s" and "+5".
std::optional<double> retryAfterHeader(const HttpResponse& response) {
    const auto header = response.header("Retry-After");
    if (!header) return std::nullopt;
    const QByteArray text = header->trimmed();
    if (text.isEmpty()) return std::nullopt;
    // C locale, and the whole text must be the number.
    double value = 0;
    const char* end = text.constData() + text.size();
    const auto [ptr, error] = std::from_chars(text.constData(), end, value);
    // Tested before the range error, because from_chars also consumes the whole pattern of an
    // out-of-range number; text with anything left over is refused either way.
    if (ptr != end) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: huge counts as infinite, tiny as zero; both are clamped later.
        const qsizetype exponent = text.indexOf('e') >= 0 ? text.indexOf('e') : text.indexOf('E');
        // Looks for a minus only from the exponent on, so a leading sign is not mistaken for a
        // negative exponent: "1e-999" counts as 0 and "-1e999" as negative infinity, and both end
        // as 1 second, while "1e999" ends as 300.
        const bool tiny = exponent >= 0 && text.indexOf('-', exponent) > exponent;
        value = tiny ? 0.0 : (text.startsWith('-') ? -HUGE_VAL : HUGE_VAL);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    // from_chars accepts the word "nan" as a number, so it has to be turned away here.
    if (std::isnan(value)) return std::nullopt;
    return value;
}

} // namespace

// Only status and should_suggest are required. Status and route stay raw strings, so a value this
// program doesn't know does not fail decoding; the accessors below judge it later.
ReplySuggestionResponse ReplySuggestionResponse::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    ReplySuggestionResponse out;
    out.status = reader.string(QStringLiteral("status"));
    out.shouldSuggest = reader.boolean(QStringLiteral("should_suggest"));
    out.localText = reader.optionalString(QStringLiteral("local_text"));
    out.partnerText = reader.optionalString(QStringLiteral("partner_text"));
    out.localLanguage = reader.optionalString(QStringLiteral("local_language"));
    out.partnerLanguage = reader.optionalString(QStringLiteral("partner_language"));
    out.route = reader.optionalString(QStringLiteral("route"));
    out.pendingToken = reader.optionalString(QStringLiteral("pending_token"));
    if (reader.has(QStringLiteral("sources"))) out.sources = reader.list(QStringLiteral("sources"), ReplySuggestionSource::fromJson);
    return out;
}

// Returns the trimmed texts, not the received ones. Missing languages become empty strings and
// missing sources an empty list, so neither prevents a suggestion. It can't yield a value together
// with pendingReplySuggestion, since the two require different statuses.
std::optional<ReplySuggestion> ReplySuggestionResponse::replySuggestion() const {
    if (status != u"generated" || !shouldSuggest || !localText || !partnerText) return std::nullopt;
    const QString local = Text::trimmed(*localText);
    const QString partner = Text::trimmed(*partnerText);
    if (local.isEmpty() || partner.isEmpty()) return std::nullopt;
    return ReplySuggestion{local, partner, localLanguage.value_or(QString()), partnerLanguage.value_or(QString()),
                           sources.value_or(std::vector<ReplySuggestionSource>{})};
}

std::optional<PendingReplySuggestion> ReplySuggestionResponse::pendingReplySuggestion() const {
    if ((status != u"pending" && status != u"available") || !shouldSuggest || !pendingToken || !route) return std::nullopt;
    const QString token = Text::trimmed(*pendingToken);
    // An unknown route gives nullopt here, and a known one must still pass isActionable, so no
    // pending suggestion is offered for a route that can't be followed up.
    const auto parsedRoute = replySuggestionRouteFromWire(*route);
    if (token.isEmpty() || !parsedRoute || !isActionable(*parsedRoute)) return std::nullopt;
    return PendingReplySuggestion{token, *parsedRoute};
}

TranslationResponse decodeTranslationResponse(const QByteArray& body) {
    const JsonReader reader = JsonReader::fromObject(readObject(body));
    TranslationResponse out;
    out.translation = reader.string(QStringLiteral("translation"));
    // The suggestion may be absent, but one that is present and malformed throws and so fails the
    // whole answer, translation included.
    if (reader.has(QStringLiteral("suggestion")))
        out.suggestion = ReplySuggestionResponse::fromJson(reader.value(QStringLiteral("suggestion")), QStringLiteral("suggestion"));
    const auto count = [&reader](const QString& key) -> qint64 {
        if (!reader.has(key)) return 0;
        const QJsonValue value = reader.value(key);
        if (!value.isDouble()) return 0;
        const double number = value.toDouble();
        // Accepts whole numbers from 0 to 1e12, which keeps the cast well inside qint64. For
        // example 42 stays 42, while 12.5, -1 and 2e12 all become 0, as does the string "42"
        // through the type test above.
        return number >= 0 && number <= 1e12 && number == std::floor(number) ? static_cast<qint64>(number) : 0;
    };
    out.requestedWordCount = count(QStringLiteral("requested_word_count"));
    out.translatedWordCount = count(QStringLiteral("translated_word_count"));
    return out;
}

// Reads the suggestion without a presence test, unlike decodeTranslationResponse, because here it
// is the entire answer.
ReplySuggestionResponse decodeResolutionResponse(const QByteArray& body) {
    const JsonReader reader = JsonReader::fromObject(readObject(body));
    return ReplySuggestionResponse::fromJson(reader.value(QStringLiteral("suggestion")), QStringLiteral("suggestion"));
}

bool decodeMatchResponse(const QByteArray& body) {
    return JsonReader::fromObject(readObject(body)).boolean(QStringLiteral("suggestion_used"));
}

QJsonArray contextTurns(const ConversationContext& context) {
    QJsonArray out;
    // Takes two labels per turn, so ten turns mean twenty lookups; this is where the label cache
    // pays off.
    for (const ConversationTurn& turn : context.recentTurns()) {
        out.append(QJsonObject{{QStringLiteral("participant"), toWire(turn.participant)},
                               {QStringLiteral("source_language"), languageLabel(turn.sourceLanguage)},
                               {QStringLiteral("target_language"), languageLabel(turn.targetLanguage)},
                               {QStringLiteral("source_text"), turn.sourceText},
                               {QStringLiteral("translated_text"), turn.translatedText}});
    }
    return out;
}

QJsonArray glossaryArray(const std::vector<TranslationGlossaryEntry>& glossary) {
    QJsonArray out;
    for (const auto& entry : glossary) out.append(entry.toJson());
    return out;
}

// Sends language labels, not locale identifiers, and passes the text on untrimmed. An empty text
// is not refused here, so that check is up to the caller.
QByteArray encodeTranslationRequest(const QString& text, const AppLanguage& source, const AppLanguage& target,
                                    const ConversationContext& context, bool continuesPrevious, bool forVoicePlayback,
                                    bool correctTranscriptWithContext, bool suggestReply, bool classifyReplySuggestion,
                                    ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                    const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    QJsonObject body{{QStringLiteral("text"), text},
                     {QStringLiteral("source_language"), languageLabel(source)},
                     {QStringLiteral("target_language"), languageLabel(target)},
                     {QStringLiteral("for_voice_playback"), forVoicePlayback},
                     {QStringLiteral("correct_transcript_with_context"), correctTranscriptWithContext},
                     {QStringLiteral("suggest_reply"), suggestReply},
                     {QStringLiteral("classify_suggestion"), classifyReplySuggestion}};
    addSharedMembers(body, context, intent, tone, glossary, continuesPrevious, requestID);
    return Json::compact(body);
}

QByteArray encodeReplySuggestionRequest(const PendingReplySuggestion& pending, const QString& sourceText,
                                        const QString& translatedText, const AppLanguage& source, const AppLanguage& target,
                                        const ConversationContext& context, bool continuesPrevious,
                                        ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                        const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    // The token ties the request to the earlier pending suggestion, but its route is not sent.
    QJsonObject body{{QStringLiteral("pending_token"), pending.token},
                     {QStringLiteral("text"), sourceText},
                     {QStringLiteral("translated_text"), translatedText},
                     {QStringLiteral("source_language"), languageLabel(source)},
                     {QStringLiteral("target_language"), languageLabel(target)}};
    addSharedMembers(body, context, intent, tone, glossary, continuesPrevious, requestID);
    return Json::compact(body);
}

QByteArray encodeReplySuggestionRouteRequest(const QString& sourceText, const AppLanguage& language,
                                             const ConversationContext& context, bool continuesPrevious, bool classifyOnly,
                                             ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                             const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID) {
    // Carries one language instead of a source and target pair, as there is no translation in this
    // call.
    QJsonObject body{{QStringLiteral("text"), sourceText},
                     {QStringLiteral("language"), languageLabel(language)},
                     {QStringLiteral("classify_only"), classifyOnly}};
    addSharedMembers(body, context, intent, tone, glossary, continuesPrevious, requestID);
    return Json::compact(body);
}

QByteArray encodeReplySuggestionMatchRequest(const QString& sourceText, const QString& suggestedReply,
                                             const AppLanguage& language, const QUuid& requestID) {
    // Written without addSharedMembers, since a match needs no context, style or glossary; the
    // request id must therefore be added here by hand.
    return Json::compact(QJsonObject{{QStringLiteral("request_id"), Json::uuidString(requestID)},
                                     {QStringLiteral("text"), sourceText},
                                     {QStringLiteral("suggested_reply"), suggestedReply},
                                     {QStringLiteral("language"), languageLabel(language)}});
}

// Weighs the body against the header in three cases: no readable payload, a payload with an error
// code, and one without. Only a 429 over HTTP is considered, and any value found is clamped to 1
// to 300 seconds at the end.
std::optional<int> translationRateLimitRetryDelay(const HttpResponse& response, const QByteArray& data) {
    if (!response.isHttp || response.status != 429) return std::nullopt;
    const auto payload = decodeRateLimitPayload(data);
    const auto header = retryAfterHeader(response);
    std::optional<double> seconds;
    if (!payload) {
        // Without a readable body the header decides alone: an empty body with "Retry-After: 12"
        // gives 12, and without the header there is no retry.
        seconds = header;
    } else if (payload->code && *payload->code != u"translation_rate_limited") {
        // A different code means that the 429 is not about pacing, so even a valid Retry-After
        // header is ignored.
        return std::nullopt;
    } else if (payload->code) {
        // The code alone is enough to retry. The body's delay goes first, then the header's, then
        // 1 second.
        seconds = payload->retryAfterSeconds ? payload->retryAfterSeconds : header ? header : std::optional<double>(1.0);
    } else {
        // With no code, the header is what marks the answer as a pacing one, so
        // {"retry_after_seconds": 5} on its own gives no retry. Once the header is present, the
        // body's number still wins: 2.4 with a header of 10 gives 3.
        if (!header) return std::nullopt;
        seconds = payload->retryAfterSeconds ? payload->retryAfterSeconds : header;
    }
    if (!seconds) return std::nullopt;
    return clampedSeconds(*seconds);
}

} // namespace ombrelo::TranslationWire
