/*
 * Decides from the source and partner languages whether a conversation needs translation, into
 * which language, and in which session mode it can run. The translation and mode rules branch on
 * isMonolingual: a pair of different languages translates between the two, while a same-language
 * pair translates its transcript when another language is set for it. withinCatalogue settles the
 * two languages first and then applies those rules to the settled pair. The functions hold no
 * state.
 */
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

#include <algorithm>

namespace ombrelo::ConversationLanguagePolicy {

bool isMonolingual(const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage) { return sourceLanguage == partnerLanguage; }

bool requiresTranslation(const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage,
                         const std::optional<AppLanguage>& transcriptTranslationLanguage) {
    if (!isMonolingual(sourceLanguage, partnerLanguage)) return true;
    return transcriptTranslationLanguage && *transcriptTranslationLanguage != sourceLanguage;
}

std::optional<AppLanguage> normalizedTranscriptTranslationLanguage(const std::optional<AppLanguage>& language,
                                                                   const AppLanguage& sourceLanguage,
                                                                   const AppLanguage& partnerLanguage) {
    if (isMonolingual(sourceLanguage, partnerLanguage) && language && *language != sourceLanguage) return language;
    return std::nullopt;
}

std::optional<AppLanguage> translationTargetLanguage(ConversationParticipant participant, const AppLanguage& sourceLanguage,
                                                     const AppLanguage& partnerLanguage,
                                                     const std::optional<AppLanguage>& transcriptTranslationLanguage) {
    // The target is the listener's language: with Vietnamese as source and English as partner,
    // local speech goes to English and partner speech to Vietnamese. A same-language pair has one
    // target for both sides, or none.
    if (!isMonolingual(sourceLanguage, partnerLanguage))
        return participant == ConversationParticipant::local ? partnerLanguage : sourceLanguage;
    return normalizedTranscriptTranslationLanguage(transcriptTranslationLanguage, sourceLanguage, partnerLanguage);
}

bool supportsSessionMode(ConversationSessionMode mode, const AppLanguage& sourceLanguage, const AppLanguage& partnerLanguage) {
    // Original audio with transcript is accepted for every pair, which makes it a valid fallback
    // for effectiveSessionMode.
    return mode == ConversationSessionMode::originalAudioWithTranscript || !isMonolingual(sourceLanguage, partnerLanguage);
}

ConversationSessionMode effectiveSessionMode(ConversationSessionMode mode, const AppLanguage& sourceLanguage,
                                             const AppLanguage& partnerLanguage) {
    return supportsSessionMode(mode, sourceLanguage, partnerLanguage) ? mode : ConversationSessionMode::originalAudioWithTranscript;
}

std::optional<AppLanguage> preferredBilingualPartnerLanguage(const AppLanguage& sourceLanguage,
                                                             const std::optional<AppLanguage>& rememberedPartnerLanguage,
                                                             const std::vector<AppLanguage>& availableLanguages) {
    // An empty list makes nothing usable, unlike has in withinCatalogue, so no language is
    // returned then.
    const auto usable = [&](const AppLanguage& language) {
        return language != sourceLanguage &&
               std::find(availableLanguages.begin(), availableLanguages.end(), language) != availableLanguages.end();
    };
    if (rememberedPartnerLanguage && usable(*rememberedPartnerLanguage)) return rememberedPartnerLanguage;
    if (usable(AppLanguage::english())) return AppLanguage::english();
    if (usable(AppLanguage::vietnamese())) return AppLanguage::vietnamese();
    // List order decides here: with English as source and a list of English and French, both usual
    // choices fail and French is taken.
    for (const AppLanguage& language : availableLanguages)
        if (language != sourceLanguage) return language;
    return std::nullopt;
}

ConversationLanguages withinCatalogue(ConversationLanguages wanted, const std::vector<AppLanguage>& catalogue) {
    const auto has = [&](const AppLanguage& language) {
        return catalogue.empty() || std::find(catalogue.begin(), catalogue.end(), language) != catalogue.end();
    };
    const auto choose = [&](const AppLanguage& current, const AppLanguage& usual) {
        if (has(current)) return current;
        if (has(usual)) return usual;
        // Reached only when has failed, and has accepts everything for an empty catalogue, so
        // front() has an element to return.
        return catalogue.front();
    };
    ConversationLanguages prepared{choose(wanted.source, AppLanguage::vietnamese()), choose(wanted.partner, AppLanguage::english()),
                                   std::nullopt, wanted.mode};
    // The prepared pair is used because replacing a language can turn a same-language pair into
    // two languages, or the reverse, which decides whether a transcript translation may stay.
    if (wanted.transcriptTranslation && has(*wanted.transcriptTranslation))
        prepared.transcriptTranslation =
            normalizedTranscriptTranslationLanguage(wanted.transcriptTranslation, prepared.source, prepared.partner);
    // Replacement can make the pair monolingual: Vietnamese and French with a catalogue of just
    // Vietnamese become Vietnamese twice, so a translated mode has to fall back.
    prepared.mode = effectiveSessionMode(wanted.mode, prepared.source, prepared.partner);
    return prepared;
}

} // namespace ombrelo::ConversationLanguagePolicy
