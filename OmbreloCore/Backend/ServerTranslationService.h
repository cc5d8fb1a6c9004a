/*
 * Declares the translation service that talks to the backend over an injected HttpTransport. The
 * four public coroutines take their arguments by value, while the static encoders take references
 * and return finished request bodies, so a body can be built without an instance. Two private
 * members split the remaining work: makeRequest turns path components and a body into a request,
 * and responseData yields the answer bytes, with a flag that says whether a rate limit may be
 * repeated. The data members are const and set once by the constructor, so concurrent calls share
 * them without changing them.
 */
#pragma once

#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Backend/TranslationError.h"
#include "OmbreloCore/Backend/TranslationService.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <functional>
#include <memory>

namespace ombrelo {

// The translation service over the backend. Immutable after construction; serves concurrent calls.
// Translations answered with a pacing 429 are repeated (at most 8 times) after the answer's delay.
class ServerTranslationService final : public TranslationService {
public:
    // Request id, attempt (1...9), delay in whole seconds, whether it will retry. Runs on the
    // calling task before each wait; must return quickly.
    using RateLimitCallback = std::function<void(const QUuid&, int, int, bool)>;

    // Counts repeats, not attempts: the first request plus 8 repeats gives the 9 attempts that
    // RateLimitCallback can report. Changing it also changes that documented range.
    static constexpr int kMaximumRateLimitRepeats = 8;

    // Only the first three arguments are required. The defaults give an empty callback, the system
    // clock and a timeout of 60 seconds, stored as 60000 milliseconds; passing another clock
    // replaces the time source without touching the rest.
    ServerTranslationService(ServerConfiguration configuration, QString accessToken, std::shared_ptr<HttpTransport> transport,
                             RateLimitCallback rateLimitDidRespond = {}, std::shared_ptr<Clock> clock = Clock::system(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

    using TranslationService::translate;
    // Declaring this override hides the base class's shorter overloads, which is why the using
    // declaration above is needed for calls through this type. A coroutine member keeps only the
    // this pointer in its frame, so the service must stay alive until the returned task has
    // finished.
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                             bool continuesPrevious, bool forVoicePlayback, bool correctTranscriptWithContext,
                                             bool suggestReply, bool classifyReplySuggestion,
                                             ReplySuggestionIntent replySuggestionIntent, ReplySuggestionTone replySuggestionTone,
                                             std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
                                             CancellationToken cancellation = CancellationToken::none()) override;
    // Default arguments of virtual functions are chosen by the static type of the caller's
    // expression, so this default token must stay the same as the one in TranslationService.
    QCoro::Task<ReplySuggestionResolution> resolveReplySuggestion(
        PendingReplySuggestion pending, QString sourceText, QString translatedText, AppLanguage from, AppLanguage to,
        ConversationContext context, bool continuesPrevious, ReplySuggestionIntent replySuggestionIntent,
        ReplySuggestionTone replySuggestionTone, std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
        CancellationToken cancellation = CancellationToken::none()) override;
    QCoro::Task<ReplySuggestionInitiation> requestReplySuggestion(
        QString text, AppLanguage language, ConversationContext context, bool continuesPrevious, bool classifyOnly,
        ReplySuggestionIntent replySuggestionIntent, ReplySuggestionTone replySuggestionTone,
        std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
        CancellationToken cancellation = CancellationToken::none()) override;
    QCoro::Task<bool> matchesReplySuggestion(QString text, QString suggestedReply, AppLanguage language, QUuid requestID,
                                             CancellationToken cancellation = CancellationToken::none()) override;

    // Takes const references, unlike the coroutines, because the bytes are complete on return and
    // nothing needs to outlive the call.
    static QByteArray encodedTranslationRequestBody(const QString& text, const AppLanguage& source, const AppLanguage& target,
                                                    const ConversationContext& context, bool continuesPrevious,
                                                    bool forVoicePlayback, bool correctTranscriptWithContext,
                                                    bool suggestReply, bool classifyReplySuggestion,
                                                    ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                                    const std::vector<TranslationGlossaryEntry>& glossary,
                                                    const QUuid& requestID);
    static QByteArray encodedReplySuggestionRequestBody(const PendingReplySuggestion& pending, const QString& sourceText,
                                                        const QString& translatedText, const AppLanguage& source,
                                                        const AppLanguage& target, const ConversationContext& context,
                                                        bool continuesPrevious, ReplySuggestionIntent intent,
                                                        ReplySuggestionTone tone,
                                                        const std::vector<TranslationGlossaryEntry>& glossary,
                                                        const QUuid& requestID);
    static QByteArray encodedReplySuggestionRouteRequestBody(const QString& sourceText, const AppLanguage& language,
                                                             const ConversationContext& context, bool continuesPrevious,
                                                             bool classifyOnly, ReplySuggestionIntent intent,
                                                             ReplySuggestionTone tone,
                                                             const std::vector<TranslationGlossaryEntry>& glossary,
                                                             const QUuid& requestID);
    static QByteArray encodedReplySuggestionMatchRequestBody(const QString& sourceText, const QString& suggestedReply,
                                                             const AppLanguage& language, const QUuid& requestID);
    // An empty optional means that the answer must not be repeated; a value is the wait in whole
    // seconds.
    static std::optional<int> translationRateLimitRetryDelay(const HttpResponse& response, const QByteArray& data);

private:
    HttpRequest makeRequest(const QStringList& components, QByteArray body) const;
    // The request and its id come by value so that they can be used again across waits and
    // repeats. The caller decides through allowsRateLimitRetry whether a 429 may be repeated at
    // all.
    QCoro::Task<QByteArray> responseData(HttpRequest request, QUuid requestID, bool allowsRateLimitRetry,
                                         CancellationToken cancellation) const;

    // Const members rule out assignment to an existing service, so a changed configuration, token
    // or timeout needs a new object. Members are initialized in this declaration order, whatever
    // order an initializer list uses.
    const ServerConfiguration m_configuration;
    const QString m_accessToken;
    // Only the pointer is const. Ownership is shared, so the transport lives at least as long as
    // the service, even if the creator drops its own reference.
    const std::shared_ptr<HttpTransport> m_transport;
    // May be empty, and calling an empty std::function throws, so it has to be tested before use.
    // Concurrent calls share this one callable, so whatever it captures must cope with overlapping
    // invocations.
    const RateLimitCallback m_rateLimitDidRespond;
    const std::shared_ptr<Clock> m_clock;
    const std::chrono::milliseconds m_timeout;
};

} // namespace ombrelo
