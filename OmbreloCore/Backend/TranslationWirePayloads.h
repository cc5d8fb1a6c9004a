#pragma once

#include "OmbreloCore/Backend/HttpMessage.h"
#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/TranslationGlossaryEntry.h"

#include <QByteArray>
#include <QJsonArray>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// The JSON bodies of the translation and reply-suggestion calls. Requests are compact objects
// with every member written except an absent context note; answers ignore unknown members and
// refuse (DecodingError) a missing required member or a member of the wrong type.
namespace TranslationWire {

// Success bodies larger than this are not read.
constexpr qsizetype kMaximumAnswerBytes = 8 * 1024 * 1024;
// Pacing of a rate-limited translation: whole seconds within these bounds.
constexpr int kMinimumRetryDelaySeconds = 1;
constexpr int kMaximumRetryDelaySeconds = 300;

// The suggestion object the backend embeds in its answers.
struct ReplySuggestionResponse {
    QString status;
    bool shouldSuggest = false;
    std::optional<QString> localText;
    std::optional<QString> partnerText;
    std::optional<QString> localLanguage;
    std::optional<QString> partnerLanguage;
    std::optional<QString> route;
    std::optional<QString> pendingToken;
    std::optional<std::vector<ReplySuggestionSource>> sources;

    static ReplySuggestionResponse fromJson(const QJsonValue& value, const QString& codingPath);
    // Only for "generated" with should_suggest and both texts non-blank.
    std::optional<ReplySuggestion> replySuggestion() const;
    // Only for "pending" or "available" with should_suggest, a non-blank token and an actionable route.
    std::optional<PendingReplySuggestion> pendingReplySuggestion() const;
    std::optional<ReplySuggestionStatus> parsedStatus() const { return replySuggestionStatusFromWire(status); }
};

struct TranslationResponse {
    QString translation;
    std::optional<ReplySuggestionResponse> suggestion;
    // Optional counts; a missing or unusable one is 0 and never fails the answer.
    qint64 requestedWordCount = 0;
    qint64 translatedWordCount = 0;
};

TranslationResponse decodeTranslationResponse(const QByteArray& body);
// The answer of the route and resolve calls: {"suggestion": {...}}, the object required.
ReplySuggestionResponse decodeResolutionResponse(const QByteArray& body);
// The answer of the match call: "suggestion_used", a required Boolean.
bool decodeMatchResponse(const QByteArray& body);

// One element per recent turn, same order, languages as labels.
QJsonArray contextTurns(const ConversationContext& context);
QJsonArray glossaryArray(const std::vector<TranslationGlossaryEntry>& glossary);

QByteArray encodeTranslationRequest(const QString& text, const AppLanguage& source, const AppLanguage& target,
                                    const ConversationContext& context, bool continuesPrevious, bool forVoicePlayback,
                                    bool correctTranscriptWithContext, bool suggestReply, bool classifyReplySuggestion,
                                    ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                    const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID);
QByteArray encodeReplySuggestionRequest(const PendingReplySuggestion& pending, const QString& sourceText,
                                        const QString& translatedText, const AppLanguage& source, const AppLanguage& target,
                                        const ConversationContext& context, bool continuesPrevious,
                                        ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                        const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID);
QByteArray encodeReplySuggestionRouteRequest(const QString& sourceText, const AppLanguage& language,
                                             const ConversationContext& context, bool continuesPrevious, bool classifyOnly,
                                             ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                             const std::vector<TranslationGlossaryEntry>& glossary, const QUuid& requestID);
QByteArray encodeReplySuggestionMatchRequest(const QString& sourceText, const QString& suggestedReply,
                                             const AppLanguage& language, const QUuid& requestID);

// Seconds to wait before repeating a translation answered with 429, or none when the answer is not
// a rate limit that can be paced. Never fails: odd numbers are clamped before conversion.
std::optional<int> translationRateLimitRetryDelay(const HttpResponse& response, const QByteArray& data);

} // namespace TranslationWire

} // namespace ombrelo
