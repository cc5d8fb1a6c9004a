/*
 * Checks how a conversation profile's word pairs become terms for speech recognition and glossary
 * entries for translation. The tests build a profile from literal pairs, then ask it for one
 * language's terms, or for the pairs whose source word occurs in a phrase. Languages decide which
 * side of a pair is read, so the same vocabulary serves both directions.
 */
#include "OmbreloCore/Model/ConversationProfile.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const AppLanguage glossaryEn(QStringLiteral("en-US"));
const AppLanguage glossaryDe(QStringLiteral("de-DE"));
const AppLanguage glossaryFr(QStringLiteral("fr-FR"));

ConversationProfile withVocabulary(const AppLanguage& source, const AppLanguage& target,
                                   std::initializer_list<std::pair<const char*, const char*>> terms) {
    ConversationProfile p;
    p.sourceLanguage = source;
    p.targetLanguage = target;
    // The literals hold UTF-8, so they go through fromUtf8; blanks and empty strings are passed on
    // unchanged for the profile to deal with.
    for (const auto& [local, partner] : terms)
        p.vocabulary.push_back({QUuid::createUuid(), QString::fromUtf8(local), QString::fromUtf8(partner)});
    return p;
}

QStringList sources(const std::vector<TranslationGlossaryEntry>& glossary) {
    QStringList out;
    for (const auto& e : glossary) out << e.sourceTerm;
    return out;
}

} // namespace

TEST(RecognitionTerms, ChooseTheSideOfTheLanguageAndDropRepeatedKeys) {
    // Keys ignore case, accents and outer blanks, so "  Café  " and "cafe" collide and the first
    // spelling stays, trimmed. Repeats are judged per side: "Zug" survives although its partner
    // "cafe" was dropped. The empty German side of "train" yields nothing.
    const auto p = withVocabulary(glossaryEn, glossaryDe, {{"  Café  ", "Kaffee"}, {"cafe", "Zug"}, {"train", ""}});
    EXPECT_EQ(p.recognitionTerms(glossaryEn), (QStringList{QStringLiteral("Café"), QStringLiteral("train")}));
    EXPECT_EQ(p.recognitionTerms(glossaryDe), (QStringList{QStringLiteral("Kaffee"), QStringLiteral("Zug")}));
    EXPECT_TRUE(p.recognitionTerms(glossaryFr).isEmpty());

    // With one language on both sides, both words of a pair count, pair by pair: bank, shore, then
    // "Shore" is dropped as a repeat, then river.
    const auto same = withVocabulary(glossaryEn, glossaryEn, {{"bank", "shore"}, {"Shore", "river"}});
    EXPECT_EQ(same.recognitionTerms(glossaryEn), (QStringList{QStringLiteral("bank"), QStringLiteral("shore"), QStringLiteral("river")}));
}

TEST(TranslationGlossary, MatchesWholeAsciiWords) {
    struct Case { const char* term; const char* phrase; bool found; };
    // A term edge that is an ASCII letter must not touch another one, so "art" fails inside
    // "party" and "started". Edges such as "-" or "京" carry no such condition, hence "top-"
    // matches before "10" and "東京" before "駅".
    const Case cases[] = {
        {"art", "the party started", false},
        {"art", "Art deco is here", true},
        {"top-", "top-10 list", true},
        {"Zürich", "ZURICH", true},
        {"東京", "東京駅で", true},
        {"aa", "aaa then aa", true},   // a rejected hit does not end the search
        {"ab", "abab", false},
        {"cafe\u0301", "un café noir", true}, // canonically equivalent spellings
        {"x", "   ", false},
    };
    for (const Case& c : cases) {
        const auto p = withVocabulary(glossaryEn, glossaryDe, {{c.term, "t"}});
        EXPECT_EQ(p.translationGlossary(QString::fromUtf8(c.phrase), glossaryEn, glossaryDe, 8).size(), c.found ? 1u : 0u) << c.term << " in " << c.phrase;
    }
}

TEST(TranslationGlossary, DirectionLimitAndIncompleteEntries) {
    // Read backward, the partner word becomes the source term. "river" has no partner and gives no
    // entry even when the phrase contains it.
    const auto p = withVocabulary(glossaryEn, glossaryDe, {{"bank", "Ufer"}, {"river", ""}, {"water", "Wasser"}});
    const auto backward = p.translationGlossary(QStringLiteral("Das Ufer am Wasser"), glossaryDe, glossaryEn, 8);
    ASSERT_EQ(backward.size(), 2u);
    EXPECT_EQ(backward[0], (TranslationGlossaryEntry{QStringLiteral("Ufer"), QStringLiteral("bank")}));
    EXPECT_TRUE(p.translationGlossary(QStringLiteral("river bank"), glossaryEn, glossaryFr, 8).empty());
    EXPECT_EQ(sources(p.translationGlossary(QStringLiteral("river bank"), glossaryEn, glossaryDe, 8)), QStringList{QStringLiteral("bank")});
    EXPECT_TRUE(p.translationGlossary(QStringLiteral("bank"), glossaryEn, glossaryDe, 0).empty());

    ConversationProfile many = withVocabulary(glossaryEn, glossaryDe, {});
    for (int i = 0; i < 10; ++i) many.vocabulary.push_back({QUuid::createUuid(), QStringLiteral("t%1").arg(i), QStringLiteral("p")});
    // All ten terms occur, but the limit of 8 keeps t0 to t7.
    EXPECT_EQ(sources(many.translationGlossary(QStringLiteral("t0 t1 t2 t3 t4 t5 t6 t7 t8 t9"), glossaryEn, glossaryDe, 8)).last(), QStringLiteral("t7"));

    const auto same = withVocabulary(glossaryEn, glossaryEn, {{"bank", "shore"}});
    EXPECT_EQ(same.translationGlossary(QStringLiteral("bank"), glossaryEn, glossaryEn, 8).size(), 1u);
    EXPECT_TRUE(same.translationGlossary(QStringLiteral("bank"), glossaryEn, glossaryDe, 8).empty());
}

TEST(TranslationGlossaryEntry, SnakeCaseJson) {
    const TranslationGlossaryEntry e{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(e.toJson(), (QJsonObject{{"source_term", "a"}, {"target_term", "b"}}));
    EXPECT_EQ(TranslationGlossaryEntry::fromJson(e.toJson(), {}), e);
    // A missing target_term throws instead of reading as empty.
    EXPECT_THROW(TranslationGlossaryEntry::fromJson(QJsonObject{{"source_term", "a"}}, {}), std::exception);
}
