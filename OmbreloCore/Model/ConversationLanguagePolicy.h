#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <optional>
#include <vector>

namespace ombrelo {

// The language rules of a conversation. The source language is the user's, the partner language
// the other side's; the setup is monolingual when the two are the same.
namespace ConversationLanguagePolicy {

bool isMonolingual(const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage);
bool requiresTranslation(const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage,
                         const std::optional<AppLanguage>& transcriptTranslationLanguage);
// A transcript translation language exists only in a monolingual setup, and differs from the source.
std::optional<AppLanguage> normalizedTranscriptTranslationLanguage(const std::optional<AppLanguage>& language,
                                                                   const AppLanguage& sourceLanguage,
                                                                   const AppLanguage& partnerLanguage);
std::optional<AppLanguage> translationTargetLanguage(ConversationParticipant participant, const AppLanguage& sourceLanguage,
                                                     const AppLanguage& partnerLanguage,
                                                     const std::optional<AppLanguage>& transcriptTranslationLanguage);
bool supportsSessionMode(ConversationSessionMode mode, const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage);
ConversationSessionMode effectiveSessionMode(ConversationSessionMode mode, const AppLanguage& sourceLanguage,
                                             const AppLanguage& partnerLanguage);
std::optional<AppLanguage> preferredBilingualPartnerLanguage(const AppLanguage& sourceLanguage,
                                                             const std::optional<AppLanguage>& rememberedPartnerLanguage,
                                                             const std::vector<AppLanguage>& availableLanguages);

} // namespace ConversationLanguagePolicy

} // namespace ombrelo
