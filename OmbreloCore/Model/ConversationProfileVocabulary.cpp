// The recognition hints and the translation glossary that a profile's vocabulary yields.
#include "OmbreloCore/Model/ConversationProfile.h"

#include <QSet>

namespace ombrelo {

namespace {

// Letters outside ASCII give false here, so the whole-word tests built on this function never
// treat them as part of a word.
bool isASCIIAlphaNumericUnit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Would the code point at index i join the character before it?
bool extendsPrevious(const QString& text, qsizetype i) {
    // The end of the text joins nothing, which lets a letter in last place count as standing
    // alone.
    if (i >= text.size()) return false;
    const QChar c = text.at(i);
    const auto category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
           c.unicode() == 0x200D || (c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F);
}

// An ASCII letter or digit that stands alone as a character (no combining mark after it).
bool isASCIIWordCharacterAt(const QString& text, qsizetype i) {
    return i >= 0 && i < text.size() && isASCIIAlphaNumericUnit(text.at(i)) && !extendsPrevious(text, i + 1);
}

} // namespace

// Looks for the term as a whole word, trying one hit after another. "art" in "party" is hit at 1,
// but the "p" before it is a word character, so the hit is refused; in "art." the hit at 0 is
// followed by a full stop and counts.
bool ConversationProfile::containsSearchTerm(const QString& termKey, const QString& textKey) {
    // An empty term would be found at every position, so it is refused before the search begins.
    if (termKey.isEmpty() || textKey.isEmpty()) return false;
    // A boundary is demanded only at an end of the term that is itself an ASCII letter or digit. A
    // term in another script may therefore match in the middle of running text.
    const bool needsLeading = isASCIIWordCharacterAt(termKey, 0);
    const bool needsTrailing = isASCIIAlphaNumericUnit(termKey.back());
    // Both keys are decomposed and stripped of marks, so canonically equivalent texts are equal here.
    qsizetype from = 0;
    while (true) {
        const qsizetype hit = textKey.indexOf(termKey, from);
        if (hit < 0) return false;
        const qsizetype end = hit + termKey.size();
        const bool leadingOK = !needsLeading || hit == 0 || !isASCIIWordCharacterAt(textKey, hit - 1);
        const bool trailingOK = !needsTrailing || end == textKey.size() || !isASCIIWordCharacterAt(textKey, end);
        if (leadingOK && trailingOK) return true;
        if (end >= textKey.size()) return false;
        from = end;
    }
}

// A language that is neither side of the profile leaves the candidates empty, and so the result.
QStringList ConversationProfile::recognitionTerms(const AppLanguage& language) const {
    QStringList candidates;
    // With one language on both sides, either column may be spoken, so both are offered. This test
    // has to come first, since the next branch would match too and drop the partner terms.
    if (isSameLanguage() && language == sourceLanguage) {
        for (const auto& entry : vocabulary) candidates << entry.localTerm << entry.partnerTerm;
    } else if (language == sourceLanguage) {
        for (const auto& entry : vocabulary) candidates << entry.localTerm;
    } else if (language == targetLanguage) {
        for (const auto& entry : vocabulary) candidates << entry.partnerTerm;
    }
    QStringList out;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        const QString bounded = ConversationVocabularyEntry::boundedTerm(candidate);
        const QString key = comparisonKey(bounded);
        // Duplicates are judged by key but returned as spelled. Marks are stripped from keys, so
        // "Café" followed by "Cafe" yields "Café" alone.
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        out << bounded;
    }
    return out;
}

// Picks the entries whose source-side term occurs in the text, in vocabulary order; once the limit
// is reached, later matches are left out.
std::vector<TranslationGlossaryEntry> ConversationProfile::translationGlossary(const QString& text, const AppLanguage& from,
                                                                               const AppLanguage& to, int limit) const {
    if (limit < 1) return {};
    // The direction decides which column is searched and which is given as the translation. A pair
    // that is not this profile's two languages has no glossary.
    bool forward;
    if (from == sourceLanguage && to == targetLanguage) forward = true;
    else if (from == targetLanguage && to == sourceLanguage) forward = false;
    else return {};

    const QString textKey = comparisonKey(text);
    if (textKey.isEmpty()) return {};

    std::vector<TranslationGlossaryEntry> out;
    for (const auto& entry : vocabulary) {
        // Entries without a storable form are skipped and do not count towards the limit.
        const auto normalized = entry.normalizedForStorage();
        if (!normalized) continue;
        const QString& sourceTerm = forward ? normalized->localTerm : normalized->partnerTerm;
        const QString& targetTerm = forward ? normalized->partnerTerm : normalized->localTerm;
        if (!containsSearchTerm(comparisonKey(sourceTerm), textKey)) continue;
        out.push_back({sourceTerm, targetTerm});
        if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
    return out;
}

} // namespace ombrelo
