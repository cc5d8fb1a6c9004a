/*
 * Covers the rules a ConversationProfile applies to itself: limits on name, note and vocabulary,
 * the link between languages and session mode, fallbacks for unset choices, and strict JSON
 * decoding. The fields are public and can be set to values that break the rules, which the tests
 * do on purpose; normalizedForStorage() then returns a corrected copy. Its argument is the new
 * update time, or nothing to keep the old one. The resolved getters fill gaps only when read and
 * leave the stored fields as they are.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Model/StoredAppOptions.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const AppLanguage profileEn(QStringLiteral("en"));
const AppLanguage profileDe(QStringLiteral("de-DE"));
const QDateTime profileT0 = QDateTime::fromString(QStringLiteral("2024-03-05T14:07:09.123Z"), Qt::ISODateWithMs);
// An hour apart, so a timestamp that moved is easy to tell from one that was kept.
const QDateTime profileT1 = profileT0.addSecs(3600);

ConversationVocabularyEntry entry(const QString& local, const QString& partner, QUuid id = QUuid::createUuid()) {
    return {id, local, partner};
}

// Two different languages by default, so the rules for equal languages do not interfere unless a
// test asks for them.
ConversationProfile profile(const AppLanguage& source = profileEn, const AppLanguage& target = profileDe) {
    return ConversationProfile(QUuid::createUuid(), QStringLiteral("Work"), source, target, std::nullopt,
                               ConversationSessionMode::translatedVoice, QString(), false, true, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, {}, profileT0, profileT0, profileT0);
}

} // namespace

TEST(ConversationProfile, NamesAreTrimmedAndBounded) {
    auto p = profile();
    p.name = QStringLiteral("   ");
    EXPECT_EQ(p.normalizedForStorage(std::nullopt).name, QStringLiteral("Untitled profile"));
    // Trimming comes before the cut, so the leading blanks do not use up any of the 40 characters.
    p.name = QStringLiteral("  ") + QString(45, u'x') + QStringLiteral(" ");
    EXPECT_EQ(p.boundedName(), QString(40, u'x'));
    // 39 letters, a blank and two more letters make 42 characters, with the blank in fortieth
    // place.
    p.name = QString(39, u'x') + QStringLiteral(" yz");
    EXPECT_EQ(p.boundedName(), QString(39, u'x') + u' '); // the cut may leave an inner blank at the end
}

TEST(ConversationProfile, LanguagePairRule) {
    // The constructor already applies the rule: a transcript language equal to the spoken one is
    // dropped, and translated voice becomes original audio with a transcript.
    auto same = ConversationProfile(QUuid::createUuid(), "n", profileEn, profileEn, profileEn, ConversationSessionMode::translatedVoice, {}, false, true,
                                    {}, {}, {}, {}, {}, {}, profileT0, profileT0, profileT0);
    EXPECT_FALSE(same.transcriptTranslationLanguage);
    EXPECT_EQ(same.sessionMode, ConversationSessionMode::originalAudioWithTranscript);
    // Set on the field directly, past the constructor. It differs from the spoken language, so
    // normalising keeps it.
    same.transcriptTranslationLanguage = profileDe;
    EXPECT_EQ(same.normalizedForStorage(std::nullopt).transcriptTranslationLanguage, profileDe);

    auto two = profile();
    // With two spoken languages the transcript language is dropped, but the session mode is left
    // alone.
    two.transcriptTranslationLanguage = profileDe;
    const auto stored = two.normalizedForStorage(profileT1);
    EXPECT_FALSE(stored.transcriptTranslationLanguage);
    EXPECT_EQ(stored.sessionMode, ConversationSessionMode::translatedVoice);
}

TEST(ConversationProfile, VocabularyIsBoundedAndDeduplicated) {
    auto p = profile();
    const QUuid shared = QUuid::createUuid();
    // The second entry repeats the first once blanks, case and accents are ignored, so it goes.
    // The third only shares an id and is kept under a new one. "Bank" with "Ufer" stays because
    // both terms must match for a duplicate. The fifth lacks a partner term and goes, and the last
    // is cut from 90 to 80 characters, which leaves four entries.
    p.vocabulary = {entry(QStringLiteral("Café"), QStringLiteral("Zug"), shared), entry(QStringLiteral("cafe "), QStringLiteral("ZUG")),
                    entry(QStringLiteral("Bank"), QStringLiteral("bank"), shared), entry(QStringLiteral("Bank"), QStringLiteral("Ufer")),
                    entry(QStringLiteral("loose"), QStringLiteral("   ")), entry(QString(90, u'a'), QStringLiteral(" b "))};
    EXPECT_FALSE(p.vocabulary[4].isComplete());
    const auto stored = p.normalizedForStorage(std::nullopt);
    ASSERT_EQ(stored.vocabulary.size(), 4u);
    EXPECT_EQ(stored.vocabulary[0].id, shared);
    // Ids must be unique within the list; the earlier entry keeps the shared one.
    EXPECT_NE(stored.vocabulary[1].id, shared);
    EXPECT_EQ(stored.vocabulary[1].localTerm, QStringLiteral("Bank"));
    EXPECT_EQ(stored.vocabulary[2].partnerTerm, QStringLiteral("Ufer"));
    EXPECT_EQ(stored.vocabulary[3].localTerm, QString(80, u'a'));
    EXPECT_EQ(stored.vocabulary[3].partnerTerm, QStringLiteral("b"));

    p.vocabulary.clear();
    // The first 50 of the 60 entries are kept, so the last one left is l49.
    for (int i = 0; i < 60; ++i) p.vocabulary.push_back(entry(QStringLiteral("l%1").arg(i), QStringLiteral("p%1").arg(i)));
    const auto cut = p.normalizedForStorage(std::nullopt);
    ASSERT_EQ(cut.vocabulary.size(), 50u);
    EXPECT_EQ(cut.vocabulary.back().localTerm, QStringLiteral("l49"));
}

TEST(ConversationProfile, NormalisationMovesOnlyUpdatedAtAndCutsTheNote) {
    auto p = profile();
    QStringList words;
    for (int i = 0; i < 51; ++i) words << QStringLiteral("w%1").arg(i);
    p.conversationContextNote = words.join(u'\n');
    // Without a time the update stamp stays, even though the note was changed by the cut.
    const auto kept = p.normalizedForStorage(std::nullopt);
    EXPECT_EQ(kept.updatedAt, profileT0);
    EXPECT_EQ(kept.conversationContextNote, words.first(50).join(u' '));
    // A given time moves the update stamp only; creation and last use keep their values.
    const auto moved = p.normalizedForStorage(profileT1);
    EXPECT_EQ(moved.updatedAt, profileT1);
    EXPECT_EQ(moved.createdAt, profileT0);
    EXPECT_EQ(moved.lastUsedAt, profileT0);
}

TEST(ConversationProfile, FromOptionsAndMatchesSettings) {
    StoredAppOptions options;
    options.conversationContextNote = QStringLiteral("about the budget");
    const auto p = ConversationProfile::fromOptions(QStringLiteral("General"), options, profileT0);
    EXPECT_EQ(p.sourceLanguage, AppLanguage::vietnamese());
    EXPECT_EQ(p.lastUsedAt, profileT0);
    EXPECT_TRUE(p.vocabulary.empty());
    // English as transcript language still matches a profile that has none, because it means
    // nothing for a pair of different languages. The note is compared after trimming.
    EXPECT_TRUE(p.matchesSettings(options.sourceLanguage, options.targetLanguage, AppLanguage::english(), options.conversationSessionMode,
                                  QStringLiteral("  about the budget \n"), false, true));
    // Here the session mode alone differs from the profile, since the missing transcript language
    // is what it holds. The call after it differs only in the first flag.
    EXPECT_FALSE(p.matchesSettings(options.sourceLanguage, options.targetLanguage, std::nullopt,
                                   ConversationSessionMode::originalAudioWithTranscript, options.conversationContextNote, false, true));
    EXPECT_FALSE(p.matchesSettings(options.sourceLanguage, options.targetLanguage, std::nullopt, options.conversationSessionMode,
                                   options.conversationContextNote, true, true));
}

TEST(ConversationProfile, ResolvedDefaults) {
    auto p = profile();
    EXPECT_EQ(p.resolvedDefaultSessionPurpose(), ConversationWorkSessionPurpose::other);
    EXPECT_EQ(p.resolvedPreferredSessionOutputType(), ConversationSessionOutputType::conciseSummary);
    EXPECT_EQ(p.resolvedDefaultReplySuggestionIntent(), ReplySuggestionIntent::answerDirectly);
    EXPECT_EQ(p.resolvedDefaultReplySuggestionTone(), ReplySuggestionTone::professional);
    // The defaults carry the profile's own update time, so repeated calls give equal records.
    EXPECT_EQ(p.resolvedAutomationPreferences(), ProfileAutomationPreferences::defaults(profileT0));

    // Version 2 is newer than this code works with. The getter answers with the defaults, yet
    // normalising keeps the record as it was.
    ProfileAutomationPreferences newer{2, OutcomeGenerationTiming::afterStop, OutcomeResultView::actions, LocalOutcomeFormat::plainText,
                                       WorkReminderPolicy::askWhenDue, profileT1, profileT1, std::nullopt};
    p.automationPreferences = newer;
    EXPECT_EQ(p.resolvedAutomationPreferences(), ProfileAutomationPreferences::defaults(profileT0));
    EXPECT_EQ(p.normalizedForStorage(profileT1).automationPreferences, newer);
    // Only the version is changed, and the same record is now used, so the version decides and not
    // the contents. It has to be assigned again because the profile holds its own copy.
    newer.schemaVersion = 1;
    p.automationPreferences = newer;
    EXPECT_EQ(p.resolvedAutomationPreferences(), newer);
}

TEST(ConversationProfile, JsonRoundTripAndStrictDecoding) {
    auto p = profile();
    p.defaultReplySuggestionIntent = ReplySuggestionIntent::buySomeTime;
    p.defaultSessionPurpose = ConversationWorkSessionPurpose::sales;
    p.automationPreferences = ProfileAutomationPreferences::defaults(profileT1);
    p.vocabulary = {entry(QStringLiteral("a"), QStringLiteral("b"))};
    // Dates can be written in two forms, and the same form must be given for reading back.
    for (auto form : {JsonDateForm::iso8601, JsonDateForm::secondsSinceReferenceDate}) {
        const QJsonObject json = p.toJson(form);
        EXPECT_EQ(ConversationProfile::fromJson(json, {}, form), p);
        // An unset choice is left out of the JSON, and reading it back without the key gives an
        // unset field again.
        EXPECT_FALSE(json.contains(QStringLiteral("defaultReplySuggestionTone")));
        EXPECT_EQ(json.value("id").toString(), Json::uuidString(p.id));
        EXPECT_TRUE(json.value("automationPreferences").toObject().contains(QStringLiteral("schema_version")));
    }
    const QJsonObject good = p.toJson(JsonDateForm::secondsSinceReferenceDate);
    EXPECT_TRUE(good.value("createdAt").isDouble());
    QJsonObject lowerId = good;
    // Ids are accepted in this second spelling too and compare equal, although the profile writes
    // them in the form checked above.
    lowerId.insert(QStringLiteral("id"), Json::uuidPathString(p.id));
    EXPECT_EQ(ConversationProfile::fromJson(lowerId, {}, JsonDateForm::secondsSinceReferenceDate).id, p.id);

    // Each case changes one field of an object that decodes well, so the exception can only come
    // from that change.
    const auto broken = [&](auto change) {
        QJsonObject json = good;
        change(json);
        EXPECT_THROW(ConversationProfile::fromJson(json, {}, JsonDateForm::secondsSinceReferenceDate), DecodingError);
    };
    broken([](QJsonObject& j) { j.remove(QStringLiteral("sessionMode")); });
    broken([](QJsonObject& j) { j.remove(QStringLiteral("vocabulary")); });
    // A missing tone is allowed, but an unknown one is an error and does not fall back to unset.
    broken([](QJsonObject& j) { j.insert(QStringLiteral("defaultReplySuggestionTone"), QStringLiteral("Warm")); });
    broken([](QJsonObject& j) { j.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid")); });
    // A text date is refused when seconds are expected; the form is not guessed from the value.
    broken([](QJsonObject& j) { j.insert(QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09Z")); });
    // The number 1 is not taken as true.
    broken([](QJsonObject& j) { j.insert(QStringLiteral("isFastTranslationResponseEnabled"), 1); });
}
