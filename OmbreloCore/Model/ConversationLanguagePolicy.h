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

// The languages and mode a conversation is prepared with.
struct ConversationLanguages {
    AppLanguage source;
    AppLanguage partner;
    std::optional<AppLanguage> transcriptTranslation;
    ConversationSessionMode mode = ConversationSessionMode::originalAudioWithTranscript;
    bool operator==(const ConversationLanguages&) const = default;
};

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

// The languages brought within a catalogue of what can be heard and spoken, so that what is prepared
// can start: a language outside it becomes the usual one for its side (Vietnamese for the user,
// English for the partner) where the catalogue has it, else the catalogue's first; a transcript
// translation outside it is dropped; a same-language pair keeps its original audio. An empty
// catalogue says nothing about the languages, so it leaves them as they are.
ConversationLanguages withinCatalogue(ConversationLanguages wanted, const std::vector<AppLanguage>& catalogue);

} // namespace ConversationLanguagePolicy

} // namespace ombrelo
