/*
 * Checks the records that carry settings, templates, profiles, transcript entries and sessions
 * between the app's own types and the JSON of an export. Most cases start from a valid fixture,
 * write it with toJson(), change one part and read it back with fromJson(). Reading and converting
 * are separate steps: fromJson() checks keys and values and throws, while the conversion to the
 * app's type may correct what was read, such as a session mode or a speaker label. The last test
 * fixes the error texts and how errors compare.
 */
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::archive;

namespace {

QJsonObject object(const char* json) { return Json::parseObject(QByteArray(json)); }

// Turns a DecodingError into false and drops the decoded value. An exception that is not a
// DecodingError passes through and fails the test, so false does not hide a different failure.
bool decodes(const std::function<void()>& decode) {
    try {
        decode();
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

QJsonObject profileJson() { return PortableConversationProfile(profile(0)).toJson(); }

// Runs both steps of an import, reading and conversion, so its result shows the corrections of
// either one.
ConversationProfile imported(const QJsonObject& json) { return PortableConversationProfile::fromJson(json, {}).conversationProfile(); }

} // namespace

TEST(PortableAppSettings, EveryKeyIsRequiredAndTheOverlaySideIsExact) {
    const QJsonObject written = settings().toJson();
    EXPECT_EQ(PortableAppSettings::fromJson(written, {}), settings());
    // The language is kept as a plain string, so a name the app does not know is read and comes
    // back unchanged. The overlay side below is matched exactly, and a capital letter is enough to
    // refuse it.
    QJsonObject unknownLanguage = written;
    unknownLanguage.insert(QStringLiteral("interface_language"), QStringLiteral("klingon"));
    EXPECT_EQ(PortableAppSettings::fromJson(unknownLanguage, {}).interfaceLanguage, QStringLiteral("klingon"));
    QJsonObject upper = written;
    upper.insert(QStringLiteral("conversation_overlay_position"), QStringLiteral("Left"));
    EXPECT_FALSE(decodes([&] { PortableAppSettings::fromJson(upper, {}); }));
    QJsonObject missing = written;
    // A missing setting is refused rather than filled with a default.
    missing.remove(QStringLiteral("reply_suggestions_enabled"));
    EXPECT_FALSE(decodes([&] { PortableAppSettings::fromJson(missing, {}); }));
}

TEST(PortableOutcomeTemplate, CopiesFieldForFieldBothWays) {
    const OutcomeTemplateLibrary library = templates(2);
    const PortableOutcomeTemplateLibrary portable(library);
    // Tests the conversion without JSON first, so a failure here points to the field copying and
    // one on the next check to reading or writing.
    EXPECT_EQ(portable.outcomeTemplateLibrary(), library);
    EXPECT_EQ(PortableOutcomeTemplateLibrary::fromJson(portable.toJson(), {}), portable);
    QJsonObject json = portable.customTemplates[0].toJson();
    // A list with an entry that cannot be read refuses the template as a whole; the entry is not
    // skipped.
    json.insert(QStringLiteral("destinations"), QJsonArray{QStringLiteral("copy"), QStringLiteral("fax")});
    EXPECT_FALSE(decodes([&] { PortableOutcomeTemplate::fromJson(json, {}); }));
}

TEST(PortableConversationProfile, ImportAppliesTheLanguagePairRuleToNormalisedIdentifiers) {
    struct Row {
        const char* name;
        QString source, target;
        std::optional<QString> transcriptLanguage;
        // The mode after import, which may differ from the one in the JSON.
        ConversationSessionMode expectedMode;
        std::optional<QString> expectedTranscriptLanguage;
    };
    // The rule compares source and target. When they differ, the mode is translated voice and a
    // transcript language is dropped, as de-DE is for en-US to vi-VN. When they are equal, the
    // mode is original audio with transcript, and a transcript language stays only if it differs
    // from the pair: en-US stays beside vi-VN, while vi-VN is dropped. The last row shows that
    // identifiers are normalised before they are compared, since "en_US\n" counts as en-US.
    const std::vector<Row> rows{
        {"same pair", "en-US", "en-US", std::nullopt, ConversationSessionMode::originalAudioWithTranscript, std::nullopt},
        {"different pair drops the transcript language", "en-US", "vi-VN", QStringLiteral("de-DE"),
         ConversationSessionMode::translatedVoice, std::nullopt},
        {"transcript language equal to the pair", "vi-VN", "vi-VN", QStringLiteral("vi-VN"),
         ConversationSessionMode::originalAudioWithTranscript, std::nullopt},
        {"transcript language other than the pair", "vi-VN", "vi-VN", QStringLiteral("en-US"),
         ConversationSessionMode::originalAudioWithTranscript, QStringLiteral("en-US")},
        {"underscore and newline read as the same language", "en_US\n", "en-US", std::nullopt,
         ConversationSessionMode::originalAudioWithTranscript, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject json = profileJson();
        json.insert(QStringLiteral("source_locale"), row.source);
        json.insert(QStringLiteral("target_locale"), row.target);
        // All rows ask for translated voice, so the original audio mode in a result can only come
        // from the language rule.
        json.insert(QStringLiteral("session_mode"), QStringLiteral("translated_voice"));
        // Without a value the key is not added, and the profile fixture brings none of its own.
        if (row.transcriptLanguage) json.insert(QStringLiteral("transcript_translation_locale"), *row.transcriptLanguage);
        const ConversationProfile p = imported(json);
        EXPECT_EQ(p.sessionMode, row.expectedMode);
        // Compares identifiers as text, which also shows that the kept language is in its
        // normalised form.
        EXPECT_EQ(p.transcriptTranslationLanguage ? std::optional(p.transcriptTranslationLanguage->localeIdentifier()) : std::nullopt,
                  row.expectedTranscriptLanguage);
    }
}

TEST(PortableConversationProfile, OptionalKeysAreLeftOutOrNullAndRequiredOnesHaveNoDefault) {
    // Clears five of the six optional fields. The sixth, the transcript language, is already
    // absent in this fixture, and the check on its key below relies on that.
    ConversationProfile bare = profile(0);
    bare.defaultSessionPurpose.reset();
    bare.preferredSessionOutputType.reset();
    bare.defaultReplySuggestionIntent.reset();
    bare.defaultReplySuggestionTone.reset();
    bare.automationPreferences.reset();
    const QJsonObject written = PortableConversationProfile(bare).toJson();
    const QStringList optionalKeys{"transcript_translation_locale", "default_session_purpose", "preferred_session_output_type",
                                   "default_reply_suggestion_intent", "default_reply_suggestion_tone", "automation_preferences"};
    // Builds a second form of the same profile, with an explicit null for each optional key. Both
    // forms must read as equal, so an importer cannot tell a null from an absent key.
    QJsonObject nulls = written;
    for (const QString& key : optionalKeys) {
        EXPECT_FALSE(written.contains(key)) << key.toStdString();
        nulls.insert(key, QJsonValue::Null);
    }
    EXPECT_EQ(PortableConversationProfile::fromJson(nulls, {}), PortableConversationProfile::fromJson(written, {}));

    // Each entry spoils one thing in a profile that was read without error just above, so the
    // refusal comes from that change alone.
    const std::vector<std::pair<const char*, std::function<void(QJsonObject&)>>> broken{
        {"mode in other capitals", [](QJsonObject& j) { j.insert(QStringLiteral("session_mode"), QStringLiteral("Translated_Voice")); }},
        {"no last use", [](QJsonObject& j) { j.remove(QStringLiteral("last_used_at")); }},
        {"no vocabulary", [](QJsonObject& j) { j.remove(QStringLiteral("vocabulary")); }},
        {"term without a partner term",
         [](QJsonObject& j) {
             // The identifier and the local term are there, so the missing partner term is the one
             // thing left to refuse.
             j.insert(QStringLiteral("vocabulary"), QJsonArray{object(R"({"id":"00000000-0000-4000-8000-000000000001","local_term":"a"})")});
         }},
        {"id that is no UUID", [](QJsonObject& j) { j.insert(QStringLiteral("id"), QStringLiteral("../../profiles")); }},
        {"tone in other capitals", [](QJsonObject& j) { j.insert(QStringLiteral("default_reply_suggestion_tone"), QStringLiteral("Warm")); }},
    };
    for (const auto& [name, change] : broken) {
        SCOPED_TRACE(name);
        // A fresh copy for each row keeps the changes from adding up.
        QJsonObject json = written;
        change(json);
        EXPECT_FALSE(decodes([&] { PortableConversationProfile::fromJson(json, {}); }));
    }
    QJsonObject emptyVocabulary = written;
    // An empty list is a valid value even though a missing list is refused. An unknown key is
    // ignored here, unlike in the strict envelope reader, which throws on one.
    emptyVocabulary.insert(QStringLiteral("vocabulary"), QJsonArray());
    emptyVocabulary.insert(QStringLiteral("extra"), QStringLiteral("ignored"));
    EXPECT_TRUE(PortableConversationProfile::fromJson(emptyVocabulary, {}).vocabulary.empty());
}

TEST(PortableConversationProfile, AStoredProfileComesBackAsItWentAndImportedTermsAreStoredBounded) {
    const ConversationProfile stored = profile(3);
    // Equality after the whole round trip also means that the import corrections leave an already
    // valid profile as it was.
    const ConversationProfile back = imported(PortableConversationProfile(stored).toJson());
    EXPECT_EQ(back, stored);

    // One term breaks both storage rules: its local term has outer spaces and its partner term is
    // 100 characters long. Reading accepts it as it stands.
    QJsonObject json = profileJson();
    json.insert(QStringLiteral("vocabulary"), QJsonArray{QJsonObject{{QStringLiteral("id"), Json::uuidString(id(0, 1))},
                                                                     {QStringLiteral("local_term"), QStringLiteral("  spaced  ")},
                                                                     {QStringLiteral("partner_term"), QString(100, u'p')}}});
    const ConversationProfile converted = imported(json);
    EXPECT_EQ(converted.vocabulary[0].localTerm, QStringLiteral("  spaced  ")); // the conversion copies
    // Trimming and shortening happen in this separate step, so imported terms have to go through
    // it before they are stored. Here the spaces go and 100 characters become 80.
    const ConversationProfile normalised = converted.normalizedForStorage(std::nullopt);
    EXPECT_EQ(normalised.vocabulary[0].localTerm, QStringLiteral("spaced"));
    EXPECT_EQ(normalised.vocabulary[0].partnerTerm, QString(80, u'p'));
}

TEST(PortableConversationTranscriptEntry, ImportNormalisesLabelsLanguagesAndEnds) {
    const ConversationTranscriptEntry original = transcriptEntry(1, 1, ConversationParticipant::partner, QStringLiteral("Hello"));
    const PortableConversationTranscriptEntry portable(original);
    EXPECT_EQ(portable.conversationTranscriptEntry(), original);
    EXPECT_EQ(PortableConversationTranscriptEntry::fromJson(portable.toJson(), {}), portable);

    // Changes a copy of the valid entry, so the cases do not affect one another, and returns what
    // the conversion makes of it.
    const auto converted = [&](const std::function<void(PortableConversationTranscriptEntry&)>& change) {
        PortableConversationTranscriptEntry entry = portable;
        change(entry);
        return entry.conversationTranscriptEntry();
    };
    // The label goes with the speaker: a local participant ends up with none, whatever the record
    // held.
    EXPECT_FALSE(converted([](auto& e) { e.speaker = ConversationParticipant::local; }).speakerLabel());
    // A label of spaces becomes an absent one, not an empty string.
    EXPECT_FALSE(converted([](auto& e) { e.speakerLabel = QStringLiteral("   "); }).speakerLabel());
    // Long labels are cut, not refused: 150 characters become 100.
    EXPECT_EQ(converted([](auto& e) { e.speakerLabel = QString(150, u'l'); }).speakerLabel(), QString(100, u'l'));
    // An end before the start is raised to the start, so the converted entry never has a negative
    // duration.
    const auto early = converted([](auto& e) { e.endedAt = e.startedAt.addSecs(-3); });
    EXPECT_EQ(early.endedAt(), early.startedAt());
    EXPECT_EQ(converted([](auto& e) { e.originalLocale = QStringLiteral(" en_US "); }).originalLanguage().localeIdentifier(),
              QStringLiteral("en-US"));
}

TEST(PortableConversationTranscriptEntry, AbsentOptionalsAreLeftOutAndReadBackEqual) {
    // The three std::nullopt arguments belong to the three keys checked below. Qt treats a null
    // QString and an empty one as equal, so the comparison at the end holds even if the text comes
    // back as an empty string.
    ConversationTranscriptEntry plain(id(1, 1), ConversationParticipant::local, std::nullopt, at(1), at(2), AppLanguage::english(),
                                      QStringLiteral("Hi"), std::nullopt, std::nullopt, AppLanguage::vietnamese(), QString(),
                                      ConversationTranscriptTranslationStatus::pending, false);
    const QJsonObject json = PortableConversationTranscriptEntry(plain).toJson();
    for (const char* key : {"speaker_label", "recognition_original_text", "original_text_edited_at"}) EXPECT_FALSE(json.contains(key));
    EXPECT_EQ(PortableConversationTranscriptEntry::fromJson(json, {}).conversationTranscriptEntry(), plain);
}

TEST(PortableConversationSession, ExportWritesEmptyListsAndImportReadsMissingOnesAsAbsent) {
    ConversationWorkSessionSnapshot snapshot = session(1);
    snapshot.workItems.clear();
    snapshot.outcomeReviews.clear();
    QJsonObject json = PortableConversationSession(snapshot).toJson();
    // A key that is absent would give an undefined value, which does not equal an empty array, so
    // this also shows that the key was written.
    EXPECT_EQ(json.value(QStringLiteral("work_items")), QJsonArray());
    EXPECT_EQ(json.value(QStringLiteral("outcome_reviews")), QJsonArray());
    json.remove(QStringLiteral("work_items"));
    json.remove(QStringLiteral("outcome_reviews"));
    // The record keeps a missing list apart from an empty one by leaving the optional unset. The
    // snapshot has no such difference: its work items come out as an empty list.
    const PortableConversationSession read = PortableConversationSession::fromJson(json, {});
    EXPECT_FALSE(read.workItems);
    EXPECT_FALSE(read.outcomeReviews);
    EXPECT_TRUE(read.conversationWorkSessionSnapshot().workItems.empty());
}

TEST(PortableConversationSession, AWorkItemThatBreaksItsRulesIsInvalidSessionData) {
    QJsonObject json = PortableConversationSession(session(1)).toJson();
    QJsonArray items = json.value(QStringLiteral("work_items")).toArray();
    // Qt's JSON getters return copies. The changed item therefore has to be put back into the
    // array, and the array into the object, or the session would stay valid.
    QJsonObject item = items.at(0).toObject();
    // The value is a string, as the key needs, but names no time zone, so it breaks a rule of the
    // work item and not the shape of the JSON.
    item.insert(QStringLiteral("due_timezone"), QStringLiteral("../../etc/localtime"));
    items.replace(0, item);
    json.insert(QStringLiteral("work_items"), items);
    try {
        PortableConversationSession::fromJson(json, {});
        ADD_FAILURE() << "read";
    } catch (const AppConfigurationArchiveError& error) {
        // The broken rule is reported as bad session data for the archive as a whole, with no hint
        // of the item or key.
        EXPECT_EQ(error.kind(), AppConfigurationArchiveError::Case::invalidSessionData);
    }
}

TEST(AppConfigurationArchiveError, MessagesAreTheFixedEnglishTexts) {
    using E = AppConfigurationArchiveError;
    using C = E::Case;
    // Numbers are put in as plain digits without grouping, as 1234567 shows. Kinds that carry a
    // number have their own factory, and the others go through of().
    const std::vector<std::pair<E, QString>> rows{
        {E::unsupportedSchemaVersion(7), "The export file uses schema 7. Update OmbriAI before importing it."},
        {E::tooManyProfiles(31), "The export file contains 31 profiles, but OmbriAI supports at most 30."},
        {E::tooManySessions(10001), "The export file contains 10001 sessions, but OmbriAI supports at most 10000 sessions per import."},
        {E::unsupportedOutcomeTemplateSchemaVersion(2),
         "The export file contains Outcome templates using unsupported schema 2. Update OmbriAI before importing it."},
        {E::tooManyOutcomeTemplates(1234567),
         "The export file contains 1234567 custom Outcome templates, but OmbriAI supports at most 30."},
        {E::of(C::archiveTooLarge), "The selected file is too large to be a valid OmbriAI export."},
        {E::of(C::invalidFormat), "This is not a OmbriAI data export."},
        {E::of(C::noProfiles), "The export file does not contain any conversation profiles."},
        {E::of(C::duplicateProfileIdentifiers), "The export file contains duplicate profile identifiers."},
        {E::of(C::invalidActiveProfileIdentifier), "The export file's active profile does not exist in its profile library."},
        {E::of(C::duplicateSessionIdentifiers), "The export file contains duplicate session identifiers."},
        {E::of(C::invalidSessionData), "The export file contains invalid or mismatched session data."},
        {E::of(C::invalidOutcomeTemplateData), "Outcome templates require the schema 4 portable archive format."},
    };
    for (const auto& [error, message] : rows) EXPECT_EQ(error.errorDescription(), message);
    // Equality takes in both the kind and the number: 31 and 32 profiles differ, and so do 31
    // profiles and 31 sessions.
    EXPECT_EQ(E::tooManyProfiles(31), E::tooManyProfiles(31));
    EXPECT_FALSE(E::tooManyProfiles(31) == E::tooManyProfiles(32));
    EXPECT_FALSE(E::tooManyProfiles(31) == E::tooManySessions(31));
}
