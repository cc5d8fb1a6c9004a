/*
 * Defines the abstract interface for translating and for suggesting replies, together with the
 * result that a translation yields. Implementations supply the four pure virtual coroutines. The
 * shorter translate overloads are plain functions that each fill in one or more defaults and hand
 * over to the next longer form, ending at the full virtual one. They therefore behave alike for
 * every implementation, and a new default belongs at the one step of the chain that introduces it.
 */
#pragma once

#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/TranslationGlossaryEntry.h"

#include <QUuid>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// An aggregate, so positional initializers depend on the member order. The three optionals are
// independent in the type: a translation can come with a finished suggestion, with a pending one
// to resolve later, with just a status, or with none of them.
struct TranslationResult {
    QString translatedText;
    QString translatedSourceText;
    std::optional<ReplySuggestion> replySuggestion;
    std::optional<ReplySuggestionStatus> replySuggestionStatus;
    std::optional<PendingReplySuggestion> pendingReplySuggestion;
    // The words the backend counted in the request and in the translation; 0 when it sent none.
    qint64 requestedWordCount = 0;
    qint64 translatedWordCount = 0;
    // Compares the word counts too, so two results with equal texts but different counts are
    // unequal.
    friend bool operator==(const TranslationResult&, const TranslationResult&) = default;
};

// How the conversation engine translates and asks for suggested replies. Arguments are taken by
// value: a call may outlive the caller's temporaries.
class TranslationService {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this interface.
    virtual ~TranslationService() = default;

    // The full form, on which the shorter overloads end. An override in a derived class hides
    // those overloads there unless the class adds a using declaration for translate.
    virtual QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                                     bool continuesPrevious, bool forVoicePlayback,
                                                     bool correctTranscriptWithContext, bool suggestReply,
                                                     bool classifyReplySuggestion, ReplySuggestionIntent replySuggestionIntent,
                                                     ReplySuggestionTone replySuggestionTone,
                                                     std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
                                                     CancellationToken cancellation = CancellationToken::none()) = 0;

    // Takes the kind of pending suggestion that a TranslationResult can carry. The texts,
    // languages and context are passed again beside it, so the caller has to keep them until it
    // resolves.
    virtual QCoro::Task<ReplySuggestionResolution> resolveReplySuggestion(
        PendingReplySuggestion pending, QString sourceText, QString translatedText, AppLanguage from, AppLanguage to,
        ConversationContext context, bool continuesPrevious, ReplySuggestionIntent replySuggestionIntent,
        ReplySuggestionTone replySuggestionTone, std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
        CancellationToken cancellation = CancellationToken::none()) = 0;

    // Works from a text in a single language and needs no prior translation, in contrast to
    // resolveReplySuggestion.
    virtual QCoro::Task<ReplySuggestionInitiation> requestReplySuggestion(
        QString text, AppLanguage language, ConversationContext context, bool continuesPrevious, bool classifyOnly,
        ReplySuggestionIntent replySuggestionIntent, ReplySuggestionTone replySuggestionTone,
        std::vector<TranslationGlossaryEntry> glossary, QUuid requestID,
        CancellationToken cancellation = CancellationToken::none()) = 0;

    virtual QCoro::Task<bool> matchesReplySuggestion(QString text, QString suggestedReply, AppLanguage language, QUuid requestID,
                                                     CancellationToken cancellation = CancellationToken::none()) = 0;

    // Shorter forms: unnamed flags false, intent answerDirectly, tone professional, no glossary.
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                             bool continuesPrevious, bool forVoicePlayback, bool correctTranscriptWithContext,
                                             QUuid requestID) {
        // Returns the callee's task directly instead of awaiting it, so the arguments are moved on
        // and no extra coroutine frame is made. No cancellation token is passed, so it falls back
        // to none(); a caller that must be able to cancel has to use the full form.
        return translate(std::move(text), std::move(from), std::move(to), std::move(context), continuesPrevious,
                         forVoicePlayback, correctTranscriptWithContext, false, false, ReplySuggestionIntent::answerDirectly,
                         ReplySuggestionTone::professional, {}, requestID);
    }
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                             bool continuesPrevious, bool forVoicePlayback, QUuid requestID) {
        return translate(std::move(text), std::move(from), std::move(to), std::move(context), continuesPrevious,
                         forVoicePlayback, false, requestID);
    }
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                             bool continuesPrevious, QUuid requestID) {
        // The added false is forVoicePlayback; the next form then adds false for
        // correctTranscriptWithContext.
        return translate(std::move(text), std::move(from), std::move(to), std::move(context), continuesPrevious, false, requestID);
    }
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context,
                                             QUuid requestID) {
        return translate(std::move(text), std::move(from), std::move(to), std::move(context), false, requestID);
    }
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context) {
        // Makes a fresh id for each call, which the caller never sees. Code that has to match a
        // call with something reported by request id should create the id itself and use a longer
        // form.
        return translate(std::move(text), std::move(from), std::move(to), std::move(context), QUuid::createUuid());
    }
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to) {
        // Starts from an empty context, then gets its request id from the overload above.
        return translate(std::move(text), std::move(from), std::move(to), ConversationContext::empty());
    }
};

} // namespace ombrelo
