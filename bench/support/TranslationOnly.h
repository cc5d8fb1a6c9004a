/*
 * Answers the three suggested-reply calls with fixed empty results, so no suggestion work mixes
 * with the translation being timed. It overrides no translation call; those stay with the base
 * class or a subclass.
 */
#pragma once

#include "OmbreloCore/Backend/TranslationService.h"

namespace ombrelo::bench {

// A translation service whose suggested-reply calls answer "nothing to suggest" at once; the
// benchmarks time translations only.
class TranslationOnly : public TranslationService {
public:
    QCoro::Task<ReplySuggestionResolution> resolveReplySuggestion(PendingReplySuggestion, QString, QString, AppLanguage, AppLanguage,
                                                                  ConversationContext, bool, ReplySuggestionIntent, ReplySuggestionTone,
                                                                  std::vector<TranslationGlossaryEntry>, QUuid, CancellationToken) override {
        // The co_return makes this a coroutine, so the caller still gets a task to await. Nothing
        // is awaited inside, so the task finishes without suspending.
        co_return ReplySuggestionResolution{};
    }
    QCoro::Task<ReplySuggestionInitiation> requestReplySuggestion(QString, AppLanguage, ConversationContext, bool, bool, ReplySuggestionIntent,
                                                                  ReplySuggestionTone, std::vector<TranslationGlossaryEntry>, QUuid,
                                                                  CancellationToken) override {
        co_return ReplySuggestionInitiation{};
    }
    // False means no match, whatever the two texts are.
    QCoro::Task<bool> matchesReplySuggestion(QString, QString, AppLanguage, QUuid, CancellationToken) override { co_return false; }
};

} // namespace ombrelo::bench
