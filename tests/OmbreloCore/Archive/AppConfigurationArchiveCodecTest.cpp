/*
 * Checks the text form of a configuration archive: what encode writes, what decode accepts, and
 * which error each refusal gives. Most tests take an archive from the fixtures, encode it, change
 * the resulting JSON and decode it again, so they exercise the real format and not a hand-written
 * copy. Round trips must keep dates to the millisecond, size limits depend on whether sessions are
 * present, and template data is checked before it is normalised. The last test feeds malformed and
 * oversized documents and asks only for acceptance or an orderly refusal.
 */
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::archive;
using Case = AppConfigurationArchiveError::Case;
namespace ConfigCodec = AppConfigurationArchiveCodec;

namespace {

// The result is empty when the body throws nothing, so comparing it with an expected error also
// fails if the call unexpectedly succeeds.
template <typename F>
std::optional<AppConfigurationArchiveError> archiveError(F&& body) {
    return test::caught<AppConfigurationArchiveError>(std::forward<F>(body));
}

QJsonObject encodedObject(const AppConfigurationArchive& archive) { return Json::parseObject(ConfigCodec::encode(archive)); }

// Indented output puts one space after each colon. The byte replacements in the last test depend
// on it: a pattern such as "schema_version": 4 would otherwise match nothing and leave the
// document valid.
QByteArray bytesOf(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

// Rewrites every date text of the document to whole seconds, except inside saved outputs' structured
// data, which is free JSON and keeps what it holds.
QJsonValue wholeSecondsOutsideStructuredData(const QJsonValue& value) {
    // The pattern is anchored at both ends, so only a text that is entirely a date changes:
    // "2025-03-01T10:20:30.123Z" becomes "2025-03-01T10:20:30Z", and a date inside a longer
    // sentence stays.
    static const QRegularExpression date(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\.\\d+Z$"));
    if (value.isString()) {
        const auto match = date.match(value.toString());
        return match.hasMatch() ? QJsonValue(match.captured(1) + u'Z') : value;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(wholeSecondsOutsideStructuredData(item));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out = value.toObject();
        // Only values are assigned, no key is added or removed, so the iterator stays valid
        // through the loop.
        for (auto it = out.begin(); it != out.end(); ++it)
            if (it.key() != u"structured_data") it.value() = wholeSecondsOutsideStructuredData(it.value());
        return out;
    }
    return value;
}

} // namespace

TEST(AppConfigurationArchiveCodec, ALibraryWithOutcomesReviewsAndWorkItemsComesBackAsItWent) {
    const std::vector<ConversationProfile> profileList = profiles(3);
    const std::vector<ConversationWorkSessionSnapshot> sessionList = sessions(4);
    const OutcomeTemplateLibrary templateLibrary = templates(2);
    // The .875 is a whole number of milliseconds, so it can survive the text form exactly; a finer
    // fraction could not come back equal.
    const AppConfigurationArchive built(at(400.875), settings(), profileID(1), profileList, sessionList, templateLibrary);

    const AppConfigurationArchive decoded = ConfigCodec::decode(ConfigCodec::encode(built));
    decoded.validateForTransfer();

    EXPECT_EQ(decoded, built);
    const ConversationProfileLibrary library = decoded.conversationProfileLibrary();
    EXPECT_EQ(library, (ConversationProfileLibrary{1, profileID(1), profileList}));
    const auto snapshots = decoded.conversationSessionSnapshots();
    ASSERT_TRUE(snapshots);
    EXPECT_EQ(*snapshots, sessionList);
    // Templates come back normalised, so the comparison is with the normalised library rather than
    // the one put in.
    EXPECT_EQ(decoded.outcomeTemplateLibrary(), templateLibrary.normalized());
    EXPECT_EQ(decoded.exportedAt, at(400.875));
}

TEST(AppConfigurationArchiveCodec, WholeSecondDatesBesideMillisecondOutcomesWouldBeRefusedByTheirOwnImport) {
    // The reason every date is written with milliseconds: an outcome inside a saved output keeps its
    // own times, and the checks compare them with the records' to 0.01 s.
    const QJsonObject written = encodedObject(library(1, 0, 1));
    // Guards the test itself: without fractional dates in the fixture the rewrite below would
    // change nothing.
    EXPECT_TRUE(QString::fromUtf8(bytesOf(written)).contains(QStringLiteral(".123Z")));
    const QByteArray truncated = bytesOf(wholeSecondsOutsideStructuredData(written).toObject());
    // Cutting .123 from a record's time moves it by 0.123 s, about twelve times the tolerance,
    // while the structured data keeps its milliseconds.
    EXPECT_EQ(archiveError([&] { ConfigCodec::decode(truncated); }), AppConfigurationArchiveError::of(Case::invalidSessionData));
}

TEST(AppConfigurationArchiveCodec, WritesSortedKeysPlainSlashesAndReadsWholeSecondDatesToo) {
    AppConfigurationArchive archive = library(1, 1, 0);
    // The note puts a slash into the text, without which the check for escaped slashes would prove
    // nothing.
    archive.profiles[0].conversationContextNote = QStringLiteral("a/b");
    const QByteArray bytes = ConfigCodec::encode(archive);
    EXPECT_FALSE(bytes.contains("\\/"));
    EXPECT_TRUE(bytes.startsWith("{\n  \"active_profile_id\": ")); // two spaces a level
    EXPECT_TRUE(bytes.contains("\n    {\n      \"automation_preferences\": {\n        \""));
    EXPECT_TRUE(bytes.contains("a/b"));
    const QStringList keys = Json::parseObject(bytes).keys();
    // QJsonObject sorts its keys by itself, so this only shows which keys are present. Their order
    // in the text is checked by position below.
    EXPECT_EQ(keys, (QStringList{"active_profile_id", "exported_at", "format", "outcome_templates", "profiles", "schema_version",
                                 "sessions", "settings"}));
    // The keys stand in that order in the text, at every level.
    EXPECT_LT(bytes.indexOf("\"format\""), bytes.indexOf("\"profiles\""));
    // The searches start at the profiles section because names such as "id" and "created_at" also
    // occur elsewhere in the document.
    const qsizetype profile = bytes.indexOf("\"profiles\"");
    EXPECT_LT(bytes.indexOf("\"conversation_context_note\"", profile), bytes.indexOf("\"created_at\"", profile));
    EXPECT_LT(bytes.indexOf("\"created_at\"", profile), bytes.indexOf("\"id\"", profile));

    QJsonObject object = Json::parseObject(bytes);
    object.insert(QStringLiteral("exported_at"), QStringLiteral("2025-03-01T10:20:30Z"));
    EXPECT_EQ(ConfigCodec::decode(bytesOf(object)).exportedAt, QDateTime(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC));
}

TEST(AppConfigurationArchiveCodec, ByteLimitsCountTheWholeTextAndDependOnSessions) {
    const QByteArray settingsOnly = ConfigCodec::encode(library(1, std::nullopt, std::nullopt));
    // Trailing spaces are legal JSON whitespace, so padding changes the size and nothing else. The
    // requested size must not be below the current one.
    const auto padded = [](QByteArray bytes, qsizetype size) {
        bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    EXPECT_NO_THROW(ConfigCodec::decode(padded(settingsOnly, ConfigCodec::maximumConfigurationArchiveByteCount)));
    EXPECT_EQ(archiveError([&] { ConfigCodec::decode(padded(settingsOnly, ConfigCodec::maximumConfigurationArchiveByteCount + 1)); }),
              AppConfigurationArchiveError::of(Case::archiveTooLarge));

    QJsonObject withEmptySessions = Json::parseObject(settingsOnly);
    withEmptySessions.insert(QStringLiteral("sessions"), QJsonArray());
    // The version has to move together with the sessions section; a document carrying sessions is
    // written as version 4.
    withEmptySessions.insert(QStringLiteral("schema_version"), 4);
    EXPECT_NO_THROW(ConfigCodec::decode(padded(bytesOf(withEmptySessions), 3 * 1024 * 1024)));

    // Past 64 MiB nothing is parsed: not even a text that is no JSON at all.
    EXPECT_EQ(archiveError([&] { ConfigCodec::decode(QByteArray(ConfigCodec::maximumSessionArchiveByteCount + 1, 'x')); }),
              AppConfigurationArchiveError::of(Case::archiveTooLarge));
}

TEST(AppConfigurationArchiveCodec, EncodingPastItsLimitGivesNoOutput) {
    AppConfigurationArchive archive = library(1, std::nullopt, std::nullopt);
    // The note alone is as long as the limit, so the JSON around it is what takes the document
    // over.
    archive.profiles[0].conversationContextNote = QString(ConfigCodec::maximumConfigurationArchiveByteCount, u'x');
    EXPECT_EQ(archiveError([&] { ConfigCodec::encode(archive); }), AppConfigurationArchiveError::of(Case::archiveTooLarge));
    // This adds an empty list, not a session: the presence of the section is enough to select the
    // larger limit.
    archive.sessions.emplace();
    archive.schemaVersion = 4;
    EXPECT_NO_THROW(ConfigCodec::encode(archive)); // the same text is within the limit of a document with sessions
}

TEST(AppConfigurationArchiveCodec, TemplateLibraryIsValidatedBeforeItIsNormalisedAndComesBackNormalised) {
    AppConfigurationArchive archive = library(1, 2, std::nullopt);
    QJsonObject object = encodedObject(archive);
    QJsonObject templatesObject = object.value(QStringLiteral("outcome_templates")).toObject();
    QJsonArray custom = templatesObject.value(QStringLiteral("custom_templates")).toArray();
    QJsonObject first = custom.at(0).toObject();
    // Faults that normalisation can mend must pass the checks: a blank name gets a default, a
    // repeated section is dropped after its first use, and a 70-character name is cut to 60.
    first.insert(QStringLiteral("name"), QStringLiteral("   "));
    first.insert(QStringLiteral("sections"), QJsonArray{QStringLiteral("summary"), QStringLiteral("summary"), QStringLiteral("risks")});
    // Qt's JSON containers hand out copies, so each edited level has to be put back into its
    // parent: template into array, array into library, library into document.
    custom.replace(0, first);
    QJsonObject second = custom.at(1).toObject();
    second.insert(QStringLiteral("name"), QString(70, u'n'));
    custom.replace(1, second);
    templatesObject.insert(QStringLiteral("custom_templates"), custom);
    object.insert(QStringLiteral("outcome_templates"), templatesObject);

    const AppConfigurationArchive decoded = ConfigCodec::decode(bytesOf(object));
    const auto& kept = decoded.outcomeTemplates->customTemplates;
    EXPECT_EQ(kept[0].name, QStringLiteral("Untitled template"));
    EXPECT_EQ(kept[0].sections, (std::vector{OutcomeTemplateSection::summary, OutcomeTemplateSection::risks}));
    EXPECT_EQ(kept[1].name, QString(60, u'n'));

    custom.replace(1, first); // the same id twice
    templatesObject.insert(QStringLiteral("custom_templates"), custom);
    object.insert(QStringLiteral("outcome_templates"), templatesObject);
    // A repeated id is refused, not merged, unlike the repeated section above.
    EXPECT_EQ(archiveError([&] { ConfigCodec::decode(bytesOf(object)); }), AppConfigurationArchiveError::of(Case::invalidOutcomeTemplateData));
}

TEST(AppConfigurationArchiveCodec, EncodingRunsTheTemplateChecksBeforeTheFormatCheck) {
    AppConfigurationArchive archive = library(1, 1, std::nullopt);
    // The archive now has two faults, templates under version 2 and a wrong format name. Which
    // error comes out tells which check ran first.
    archive.schemaVersion = 2;
    archive.format = QStringLiteral("other");
    EXPECT_EQ(archiveError([&] { ConfigCodec::encode(archive); }), AppConfigurationArchiveError::of(Case::invalidOutcomeTemplateData));
}

namespace {

// Any failure of the archive's own kinds is a refusal; anything else (a crash, another exception) is not.
enum class Outcome { accepted, refused };

// Both exception types count alike, so a row shows that a document is refused but not at which
// stage. Any other exception leaves this function and fails the test.
Outcome decodeOutcome(const QByteArray& bytes) {
    try {
        ConfigCodec::decode(bytes);
        return Outcome::accepted;
    } catch (const AppConfigurationArchiveError&) {
        return Outcome::refused;
    } catch (const DecodingError&) {
        return Outcome::refused;
    }
}

// The document with the value at a path of keys and array indexes ("0") set.
QJsonObject setAt(const QJsonObject& document, const QStringList& path, const QJsonValue& value) {
    // Descends one path part per call and rebuilds each container on the way back, since changing
    // a copy would not touch the document. For sessions, 0, record, id the value is returned at
    // depth 4, then the record, the session, the array and the document are put together again.
    std::function<QJsonValue(const QJsonValue&, qsizetype)> set = [&](const QJsonValue& node, qsizetype depth) -> QJsonValue {
        if (depth == path.size()) return value;
        if (node.isArray()) {
            QJsonArray array = node.toArray();
            // The array must already have this index. Text that is no number turns into 0 and
            // would silently address the first element.
            const int index = path[depth].toInt();
            array.replace(index, set(array.at(index), depth + 1));
            return array;
        }
        QJsonObject object = node.toObject();
        // A key that does not exist yet is added, which is how the unknown keys in the last test
        // get in.
        object.insert(path[depth], set(object.value(path[depth]), depth + 1));
        return object;
    };
    return set(document, 0).toObject();
}

QByteArray withValueAt(const QJsonObject& document, const QStringList& path, const QJsonValue& value) {
    return bytesOf(setAt(document, path, value));
}

} // namespace

TEST(AppConfigurationArchiveCodec, HostileDocumentsAreRefusedOrReadWithoutHarm) {
    // One profile, one template and one session are needed so that every path used in the rows
    // leads to something.
    const QJsonObject valid = encodedObject(library(1, 1, 1));
    const QString pathLike = QStringLiteral("../../../../etc/passwd");
    // The brackets balance, so depth and not a missing bracket is what sets this text apart.
    const QByteArray deep = QByteArray("{\"format\":") + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
    QByteArray duplicated = bytesOf(valid);
    // A lenient parser would keep just one of the two entries and never report the other.
    duplicated.replace("\"format\":", "\"format\": \"x\", \"format\":");

    // Repeated keys, lone surrogates and broken UTF-8 are made by editing bytes, because a
    // QJsonObject cannot hold them; the other edits go through a path. The 8 MiB name is accepted
    // since the document has sessions and so falls under the 64 MiB limit, whereas a 4 MiB speaker
    // label is refused although the document as a whole is within it.
    const std::vector<std::tuple<const char*, QByteArray, Outcome>> rows{
        {"empty", QByteArray(), Outcome::refused},
        {"top-level array", "[]", Outcome::refused},
        {"top-level null", "null", Outcome::refused},
        {"deep nesting", deep, Outcome::refused},
        {"a repeated key", duplicated, Outcome::refused},
        {"an unpaired surrogate", bytesOf(valid).replace("Profile 0", "\\ud800"), Outcome::refused},
        {"invalid UTF-8", bytesOf(valid).replace("Profile 0", "Profile \xC3\x28"), Outcome::refused},
        {"schema version beyond any integer", bytesOf(valid).replace("\"schema_version\": 4", "\"schema_version\": 1e400"), Outcome::refused},
        {"session id that would form a path", withValueAt(valid, {"sessions", "0", "record", "id"}, pathLike), Outcome::refused},
        {"profile id that would form a path", withValueAt(valid, {"profiles", "0", "id"}, pathLike), Outcome::refused},
        {"template id that would form a path", withValueAt(valid, {"outcome_templates", "custom_templates", "0", "id"}, pathLike),
         Outcome::refused},
        {"work item id that would form a path", withValueAt(valid, {"sessions", "0", "work_items", "0", "id"}, pathLike),
         Outcome::refused},
        {"marker session id that would form a path", withValueAt(valid, {"sessions", "0", "markers", "0", "session_id"}, pathLike),
         Outcome::refused},
        {"structured data nested past the cap",
         withValueAt(valid, {"sessions", "0", "artifacts", "0", "structured_data"}, Json::parse(QByteArray(250, '[') + QByteArray(250, ']')).array()),
         Outcome::refused},
        {"unknown keys at every level",
         bytesOf(setAt(setAt(setAt(valid, {"extra"}, 1), {"profiles", "0", "extra"}, QJsonObject{{"x", 1}}),
                       {"sessions", "0", "transcript", "0", "extra"}, QStringLiteral("ignored"))),
         Outcome::accepted},
        {"a long name", withValueAt(valid, {"profiles", "0", "name"}, QString(8 * 1024 * 1024, u'n')), Outcome::accepted},
        {"a long locale", withValueAt(valid, {"profiles", "0", "source_locale"}, QString(4 * 1024 * 1024, u'a')), Outcome::accepted},
        {"a long speaker label", withValueAt(valid, {"sessions", "0", "transcript", "1", "speaker_label"}, QString(4 * 1024 * 1024, u'l')),
         Outcome::refused},
    };
    for (const auto& [name, bytes, expected] : rows) {
        // Names the row in a failure message, which would otherwise show only the two outcomes.
        SCOPED_TRACE(name);
        EXPECT_EQ(decodeOutcome(bytes), expected);
    }
}
