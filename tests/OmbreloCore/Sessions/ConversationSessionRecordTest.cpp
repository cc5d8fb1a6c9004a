/*
 * Builds session records through one helper and checks three ways of making one, which follow
 * different rules. The constructor cleans its input: it trims, cuts, clamps and fills in absent
 * times. Decoding from JSON keeps stored values as they are, even ones the constructor would have
 * changed, and refuses only what is missing or malformed. Resuming returns a changed copy that
 * takes its values from a configuration and leaves the source record alone. The last test carries
 * a record on into its index entry, where the same split between cleaning and plain decoding
 * holds.
 */
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

// Two four-byte UTF-8 sequences, so four UTF-16 code units, which the title limit must count as a
// single character. A cut made by code units would split it.
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");

// The inputs the tests vary; recordWith fixes the rest. A test sets just the fields it is about,
// and the optionals left unset exercise the constructor's own defaults.
struct Args {
    QString profileName = QStringLiteral("Client calls");
    QString title = QStringLiteral("Kickoff");
    QString objective = QStringLiteral("Scope");
    QString participant = QStringLiteral("Anna");
    QDateTime startedAt = at(0);
    std::optional<QDateTime> endedAt;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<ConversationSessionMode> lastMode;
    std::optional<QString> continuityTitle;
    std::optional<QString> continuityPreview;
    qint64 revision = 0;
};

// The record's identifier is uuid(1) and its profile uuid(2); later tests rely on both. The
// arguments are positional, and the end, creation and update times share one type, so swapping two
// of them would still compile.
ConversationSessionRecord recordWith(const Args& a = {}) {
    return ConversationSessionRecord(uuid(1), 3, uuid(2), a.profileName, a.title, ConversationWorkSessionPurpose::sales, a.objective,
                                     a.participant, ConversationWorkSessionStatus::completed, a.startedAt, a.endedAt, a.createdAt,
                                     a.updatedAt, QStringLiteral("de-DE"), QStringLiteral("en-US"), std::nullopt,
                                     ConversationSessionMode::originalAudioWithTranscript, a.lastMode, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, a.continuityTitle, a.continuityPreview, a.revision,
                                     ConversationTranscriptCoverage::partial, std::nullopt, std::nullopt);
}

// The name, source locale, purpose and title differ from those in recordWith, so a value that was
// not copied on resuming shows up. The spaces around the title reveal any trimming. The profile is
// a parameter because resuming treats the record's own profile and a foreign one differently.
ResolvedSessionConfigurationSnapshot configuration(const QUuid& profileID) {
    return ResolvedSessionConfigurationSnapshot(1, profileID, QStringLiteral("Renamed profile"), at(-5), QStringLiteral("fr-FR"),
                                                QStringLiteral("fr-FR"), QStringLiteral("en-US"),
                                                ConversationSessionMode::originalAudioWithTranscript, true, true,
                                                ConversationWorkSessionPurpose::support, ConversationSessionOutputType::crmNotes,
                                                QStringLiteral(" raw title "), QStringLiteral("Goal"), QStringLiteral("Ben"),
                                                ReplySuggestionIntent::buySomeTime, ReplySuggestionTone::warm, std::nullopt,
                                                OutcomeGenerationTiming::manual, {}, {}, at(100));
}

} // namespace

TEST(ConversationSessionRecord, InitialiserTrimsAndCutsByCharacters) {
    struct Case {
        QString title;
        QString expected;
    };
    const QString hundred = repeated(QStringLiteral("x"), 100);
    // Trimming has to come before the cut. In the first case, cutting two spaces and 120 letters
    // to 100 characters and trimming afterwards would leave 98 letters, not 100. The flag case
    // holds 404 code units and must keep 400, which is 100 whole flags.
    for (const Case& c : std::vector<Case>{{QStringLiteral("  ") + repeated(QStringLiteral("y"), 120) + u'\n', repeated(QStringLiteral("y"), 100)},
                                           {hundred + QStringLiteral("   "), hundred},
                                           {hundred + u'z', hundred},
                                           {repeated(kFlag, 101), repeated(kFlag, 100)},
                                           {QStringLiteral(" \n\t"), QString()}}) {
        Args a;
        a.title = c.title;
        EXPECT_EQ(recordWith(a).title, c.expected);
    }
    Args a;
    // A blank title is trimmed to nothing, which makes displayTitle fall back to the profile name.
    a.title = QStringLiteral("  ");
    // One space and 81 letters make 82 characters; the limit of 80 leaves the space and 79
    // letters.
    a.profileName = QStringLiteral(" ") + repeated(QStringLiteral("p"), 81);
    a.objective = repeated(QStringLiteral("o"), 601);
    a.participant = repeated(QStringLiteral("l"), 101);
    const ConversationSessionRecord r = recordWith(a);
    EXPECT_EQ(r.profileNameSnapshot, QStringLiteral(" ") + repeated(QStringLiteral("p"), 79)); // cut, not trimmed
    EXPECT_EQ(r.displayTitle(), r.profileNameSnapshot);
    EXPECT_EQ(r.objective.size(), 600);
    EXPECT_EQ(r.participantLabel.size(), 100);
    EXPECT_EQ(ConversationSessionRecord::maximumTitleCharacterCount, 100);
}

TEST(ConversationSessionRecord, InitialiserFillsTimesModesAndRevision) {
    const ConversationSessionRecord plain = recordWith();
    // With no times given, creation and update both take the start. The last mode likewise takes
    // the initial mode, while an absent end stays absent.
    EXPECT_EQ(plain.createdAt, at(0));
    EXPECT_EQ(plain.updatedAt, at(0));
    EXPECT_EQ(plain.lastMode, ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(plain.endedAt, std::nullopt);
    struct Case {
        double end;
        double stored;
    };
    // An end before the start is raised to the start: -1 is stored as 0, while 0 and 30 pass
    // unchanged.
    for (const Case& c : std::vector<Case>{{-1, 0}, {0, 0}, {30, 30}}) {
        Args a;
        a.endedAt = at(c.end);
        EXPECT_EQ(recordWith(a).endedAt, at(c.stored));
    }
    Args a;
    a.revision = -5;
    // A blank continuity title becomes an empty text rather than an absent one, so its key is
    // still written to the JSON.
    a.continuityTitle = QStringLiteral("   ");
    // Three words are below the limit, so the ends are trimmed but the double space and the line
    // break inside stay.
    a.continuityPreview = QStringLiteral("  one  two\nthree  ");
    a.lastMode = ConversationSessionMode::translatedVoice;
    const ConversationSessionRecord r = recordWith(a);
    EXPECT_EQ(r.transcriptRevision, 0);
    EXPECT_EQ(r.continuitySourceTitle, QString());
    EXPECT_EQ(r.toJson().value(QStringLiteral("continuity_source_title")), QJsonValue(QString()));
    EXPECT_EQ(r.continuityContextPreview, QStringLiteral("one  two\nthree"));
    EXPECT_EQ(r.lastMode, ConversationSessionMode::translatedVoice);

    QStringList thirty, thirtyOne;
    // Puts w0 to w29 into the first list, exactly the thirty words a preview may hold.
    for (int i = 0; i < 31; ++i) (i < 30 ? thirty : thirtyOne) << QStringLiteral("w%1").arg(i);
    a.continuityPreview = thirty.join(QStringLiteral("  ")) + u'\n';
    EXPECT_EQ(recordWith(a).continuityContextPreview, thirty.join(QStringLiteral("  ")));
    // The thirty-first word forces a cut, and the words kept are then joined by single spaces. The
    // original spacing survives only when nothing has to be dropped, as in the check just before.
    a.continuityPreview = thirty.join(QStringLiteral("  \n")) + QStringLiteral(" w30");
    EXPECT_EQ(recordWith(a).continuityContextPreview, thirty.join(u' '));
}

TEST(ConversationSessionRecord, CodingLeavesOutAbsentOptionalsAndReadsValuesAsStored) {
    const ConversationSessionRecord r = recordWith();
    const QJsonObject json = r.toJson();
    // An absent optional must leave its key out altogether, not write a null.
    for (const char* key : {"ended_at", "transcript_translation_locale", "preferred_output_type", "reply_suggestion_intent",
                            "reply_suggestion_tone", "continuity_source_session_id", "continuity_source_title",
                            "continuity_context_preview", "legacy_import_version", "resolved_configuration"})
        EXPECT_FALSE(json.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // Goes through the printed text and the parser, not just the object, so the times must survive
    // as text too.
    EXPECT_EQ(ConversationSessionRecord::fromJson(Json::parseObject(Json::pretty(json))), r);

    // Resuming fills in optionals such as the configuration and the output type. It also clears
    // the end, so the end has to be set after this call, not before.
    ConversationSessionRecord full = r.resumed(configuration(uuid(2)), at(50));
    full.legacyImportVersion = 1;
    full.continuitySourceSessionID = uuid(8);
    full.endedAt = at(60);
    EXPECT_EQ(ConversationSessionRecord::fromJson(full.toJson()), full);

    // These values break the constructor's rules: 300 characters against a limit of 100, and a
    // negative revision. They must come back unchanged, so decoding cannot go through the same
    // cleaning. A null end reads as none.
    QJsonObject stored = json;
    stored.insert(QStringLiteral("ended_at"), QJsonValue(QJsonValue::Null));
    stored.insert(QStringLiteral("title"), repeated(QStringLiteral("t"), 300));
    stored.insert(QStringLiteral("transcript_revision"), -2);
    stored.insert(QStringLiteral("schema_version"), 1);
    stored.insert(QStringLiteral("id"), json.value(QStringLiteral("id")).toString().toLower());
    const ConversationSessionRecord read = ConversationSessionRecord::fromJson(stored);
    EXPECT_EQ(read.endedAt, std::nullopt);
    EXPECT_EQ(read.title.size(), 300);
    EXPECT_EQ(read.transcriptRevision, -2);
    EXPECT_EQ(read.id, uuid(1));

    struct Case {
        const char* key;
        QJsonValue value; // undefined removes the key
        DecodingError::Kind kind;
    };
    // A missing key, a null in a required field, a text that cannot be understood and a value of
    // the wrong type are told apart. The text "3" is not converted to a number for the revision.
    for (const Case& c : std::vector<Case>{{"transcript_coverage", QJsonValue(QJsonValue::Undefined), DecodingError::Kind::keyNotFound},
                                           {"title", QJsonValue(QJsonValue::Null), DecodingError::Kind::valueNotFound},
                                           {"status", QStringLiteral("Completed"), DecodingError::Kind::dataCorrupted},
                                           {"started_at", QStringLiteral("yesterday"), DecodingError::Kind::dataCorrupted},
                                           {"profile_id", QStringLiteral("not-a-uuid"), DecodingError::Kind::dataCorrupted},
                                           {"transcript_revision", QStringLiteral("3"), DecodingError::Kind::typeMismatch}}) {
        QJsonObject broken = json;
        if (c.value.isUndefined()) broken.remove(QString::fromLatin1(c.key));
        else broken.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(decodingError([&] { ConversationSessionRecord::fromJson(broken); }).kind(), c.kind) << c.key;
    }
}

TEST(ConversationSessionRecord, ResumedTakesTheConfiguration) {
    Args a;
    // The update time lies after the first resume time, 100, and before the later one, 300, so
    // both outcomes of keeping the later time are seen: 200, then 300.
    a.updatedAt = at(200);
    a.endedAt = at(150);
    const ConversationSessionRecord r = recordWith(a);

    const ConversationSessionRecord same = r.resumed(configuration(uuid(2)), at(100));
    EXPECT_EQ(same.status, ConversationWorkSessionStatus::active);
    EXPECT_EQ(same.endedAt, std::nullopt);
    EXPECT_EQ(same.updatedAt, at(200)); // an earlier time never moves it back
    EXPECT_EQ(same.profileNameSnapshot, QStringLiteral("Renamed profile"));
    EXPECT_EQ(same.title, QStringLiteral(" raw title ")); // copied as is
    EXPECT_EQ(same.sourceLocale, QStringLiteral("fr-FR"));
    EXPECT_EQ(same.transcriptTranslationLocale, QStringLiteral("en-US"));
    EXPECT_EQ(same.preferredOutputType, ConversationSessionOutputType::crmNotes);
    EXPECT_EQ(same.replySuggestionTone, ReplySuggestionTone::warm);
    EXPECT_EQ(same.initialMode, r.initialMode);
    EXPECT_EQ(same.createdAt, r.createdAt);
    EXPECT_EQ(same.resolvedConfiguration, configuration(uuid(2)));
    EXPECT_EQ(r.resumed(configuration(uuid(2)), at(300)).updatedAt, at(300));

    // The configuration names another profile, so the record keeps its own profile and name, while
    // the purpose still comes from the configuration. The continuation getters answer with the
    // configuration's profile, and without a configuration with the record's own.
    const ConversationSessionRecord other = r.resumed(configuration(uuid(9)), at(300));
    EXPECT_EQ(other.profileID, uuid(2));
    EXPECT_EQ(other.profileNameSnapshot, QStringLiteral("Client calls"));
    EXPECT_EQ(other.purpose, ConversationWorkSessionPurpose::support);
    EXPECT_EQ(other.continuationProfileID(), uuid(9));
    EXPECT_EQ(other.continuationProfileNameSnapshot(), QStringLiteral("Renamed profile"));
    EXPECT_EQ(r.continuationProfileID(), uuid(2));
    // The source record is still completed after three resumes, since resumed works on a copy.
    EXPECT_EQ(r.status, ConversationWorkSessionStatus::completed);
}

TEST(ConversationSessionIndexEntry, BuiltFromTheRecordAndCoded) {
    Args a;
    a.participant = QStringLiteral("  ");
    // The negative count is raised to 0 here. The blank participant arrives as an empty label that
    // is present, which the JSON keeps as an empty text.
    const ConversationSessionIndexEntry entry = recordWith(a).indexEntry(false, -1);
    EXPECT_EQ(entry.openActionItemCount, 0);
    EXPECT_EQ(entry.id(), uuid(1));
    EXPECT_EQ(entry.participantLabel, QString());
    const QJsonObject json = entry.toJson();
    EXPECT_EQ(json.value(QStringLiteral("participant_label")), QJsonValue(QString()));
    EXPECT_EQ(ConversationSessionIndexEntry::fromJson(json), entry);

    QJsonObject sparse = json;
    // Without the key the label reads as none, which differs from the empty label above. The count
    // of -4 stays, as decoding does not clamp it.
    sparse.remove(QStringLiteral("participant_label"));
    sparse.insert(QStringLiteral("open_action_item_count"), -4);
    const ConversationSessionIndexEntry read = ConversationSessionIndexEntry::fromJson(sparse);
    EXPECT_EQ(read.participantLabel, std::nullopt);
    EXPECT_EQ(read.endedAt, std::nullopt);
    EXPECT_EQ(read.openActionItemCount, -4);
    // Unlike the label, this flag is required: leaving it out is an error, not false.
    sparse.remove(QStringLiteral("has_artifacts"));
    EXPECT_EQ(decodingError([&] { ConversationSessionIndexEntry::fromJson(sparse); }).kind(), DecodingError::Kind::keyNotFound);
}
