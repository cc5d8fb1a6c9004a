/*
 * Runs ConversationProfileStorage against a real JSON file in a temporary directory.
 * loadOrCreate() reads and decodes the file, repairs what breaks the limits and writes back only
 * if something changed, while save() writes what it is given. The tests therefore look past the
 * returned library at the bytes, permission bits and inode of the file. A file that cannot be read
 * or comes from a newer schema must make the load throw and must keep its contents.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrelo;

namespace {

// One fixed instant serves for all three timestamps of a profile, so a repair that stamped the
// current time would show.
const QDateTime t0 = QDateTime::fromString(QStringLiteral("2024-03-05T14:07:09.123Z"), Qt::ISODateWithMs);

// Tells a file that was left in place from one that was replaced by another with the same
// contents, which comparing bytes cannot do.
ino_t inodeOf(const QString& path) {
    // Zeroed first, so that a failed stat gives 0 and not an undefined value.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600.
    return st.st_mode & 07777;
}

// The default id is evaluated on each call, so profiles made without an id do not share one.
ConversationProfile makeProfile(const QString& name, QUuid id = QUuid::createUuid()) {
    ConversationProfile p(id, name, AppLanguage::vietnamese(), AppLanguage::english(), std::nullopt,
                          ConversationSessionMode::translatedVoice, QString(), false, true, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}, t0, t0, t0);
    return p;
}

// Each path is built from the member above it, so the declaration order must stay. The Ombrelo
// folder is only named here, not created.
struct ProfileStorageTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/Ombrelo");
    QString path = folder + QStringLiteral("/conversation-profiles.json");
    ConversationProfileStorage storage{path};
    ConversationProfile general = makeProfile(QStringLiteral("General"), ConversationProfile::defaultProfileID());

    QByteArray bytes() const { return AtomicFile::readIfExists(path).value_or(QByteArray()); }
    // Goes around the storage class, so a test can put a library on disk that breaks its rules.
    void writeLibrary(const ConversationProfileLibrary& library) { AtomicFile::writeJson(path, library.toJson()); }
    void writeRaw(const QByteArray& raw) { AtomicFile::write(path, raw); }
};

} // namespace

TEST_F(ProfileStorageTest, MissingFileIsCreatedWithTheDefaultProfile) {
    const auto library = storage.loadOrCreate(general);
    ASSERT_EQ(library.profiles.size(), 1u);
    EXPECT_EQ(library.activeProfileID, ConversationProfile::defaultProfileID());
    EXPECT_EQ(library.schemaVersion, 1);
    // Both the folder and the file are open to the owner alone, since the profiles hold personal
    // notes.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    const QByteArray written = bytes();
    // Pins the layout on disk: four blanks of indentation, the id in upper case without braces,
    // and keys in alphabetical order.
    EXPECT_TRUE(written.contains("\n    \"activeProfileID\": \"8E84D71D-11B7-4EF1-BD42-691EE017BA58\""));
    EXPECT_LT(written.indexOf("\"activeProfileID\""), written.indexOf("\"profiles\""));
    EXPECT_LT(written.indexOf("\"profiles\""), written.indexOf("\"schemaVersion\""));
    const QJsonObject stored = Json::parseObject(written).value("profiles").toArray().at(0).toObject();
    EXPECT_TRUE(stored.value("createdAt").isDouble());
    // The list is exact, so it also shows that unset optional fields are left out and not written
    // as null. QJsonObject returns its keys sorted, hence the order here.
    EXPECT_EQ(stored.keys(), (QStringList{"conversationContextNote", "createdAt", "id", "isContextualTranscriptCorrectionEnabled",
                                          "isFastTranslationResponseEnabled", "lastUsedAt", "name", "sessionMode", "sourceLanguage",
                                          "targetLanguage", "updatedAt", "vocabulary"}));
    EXPECT_EQ(storage.loadOrCreate(general), library);
}

TEST_F(ProfileStorageTest, NewerSchemaIsRefusedAndLeftByteForByte) {
    ConversationProfileLibrary library{2, general.id, {general}};
    QJsonObject json = library.toJson();
    // A newer layout may also change the profiles themselves.
    json.insert(QStringLiteral("profiles"), QJsonArray{QJsonObject{{"renamed", true}}});
    writeRaw(Json::pretty(json));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QByteArray before = bytes();
    try {
        storage.loadOrCreate(general);
        FAIL() << "a newer file must be refused";
    } catch (const ConversationProfileStorageError& error) {
        EXPECT_EQ(error.version(), 2);
        EXPECT_EQ(error, ConversationProfileStorageError::unsupportedSchemaVersion(2));
        EXPECT_EQ(error.message(),
                  QStringLiteral("Conversation profiles were created by a newer app version (schema 2). Update the app before editing them."));
    }
    EXPECT_EQ(bytes(), before);
    // Even the looser permissions stay, so a refused file is not touched in any way.
    EXPECT_EQ(modeOf(path), 0644u);
}

TEST_F(ProfileStorageTest, UnreadableFilesThrowAndKeepTheirBytes) {
    QJsonObject noVocabulary = ConversationProfileLibrary{1, general.id, {general}}.toJson();
    QJsonArray profiles = noVocabulary.value("profiles").toArray();
    QJsonObject first = profiles.at(0).toObject();
    first.remove(QStringLiteral("vocabulary"));
    profiles[0] = first;
    noVocabulary.insert(QStringLiteral("profiles"), profiles);

    // Three kinds of damage: text that is not JSON, a profile without its required vocabulary, and
    // a library without an active profile id.
    for (const QByteArray& raw : {QByteArray("{ not json"), Json::pretty(noVocabulary), QByteArray(R"({"profiles":[],"schemaVersion":1})")}) {
        writeRaw(raw);
        EXPECT_THROW(storage.loadOrCreate(general), DecodingError) << raw.constData();
        // Falling back to the default profile here would overwrite profiles that might still be
        // recovered by hand.
        EXPECT_EQ(bytes(), raw);
    }
}

TEST_F(ProfileStorageTest, RepairsAndWritesBackWhatIsNotNormalised) {
    std::vector<ConversationProfile> many;
    for (int i = 0; i < 35; ++i) many.push_back(makeProfile(QStringLiteral("P%1").arg(i)));
    many[1].id = many[0].id;
    many[2].name = QString(60, u'n');
    // Four things to repair at once: an old schema number, an active id that no profile has, a
    // repeated id with an overlong name beside it, and too many profiles.
    writeLibrary({0, QUuid::createUuid(), many});

    const auto library = storage.loadOrCreate(general);
    EXPECT_EQ(library.schemaVersion, 1);
    // Of the 35 profiles the second is dropped as a duplicate id, which leaves 34, and the list is
    // then held to 30. The former third profile thus moves to index 1, with its name cut from 60
    // to 40 characters.
    ASSERT_EQ(library.profiles.size(), 30u);
    EXPECT_EQ(library.profiles[0].name, QStringLiteral("P0"));
    EXPECT_EQ(library.profiles[1].name, QString(40, u'n'));
    // A repair is not an edit by the user, so the timestamp stays.
    EXPECT_EQ(library.profiles[1].updatedAt, t0);
    // The unknown active id is replaced by that of the first profile.
    EXPECT_EQ(library.activeProfileID, many[0].id);
    EXPECT_EQ(ConversationProfileLibrary::fromJson(Json::parseObject(bytes())), library);
}

TEST_F(ProfileStorageTest, EmptyListBecomesTheDefaultProfile) {
    // An empty list is valid JSON with all keys present, so it is filled with the default profile
    // instead of being refused like the files above.
    writeLibrary({1, QUuid::createUuid(), {}});
    const auto library = storage.loadOrCreate(general);
    ASSERT_EQ(library.profiles.size(), 1u);
    EXPECT_EQ(library.activeProfileID, general.id);
    EXPECT_EQ(ConversationProfileLibrary::fromJson(Json::parseObject(bytes())), library);
}

TEST_F(ProfileStorageTest, NormalisedFileIsNotRewrittenButItsModesAreRestored) {
    const ConversationProfile work = makeProfile(QStringLiteral("Work"));
    writeLibrary({1, work.id, {general, work}});
    const QByteArray before = bytes();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const ino_t inode = inodeOf(path); // an atomic rewrite would replace the file

    const auto library = storage.loadOrCreate(general);
    EXPECT_EQ(library.activeProfileID, work.id);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(inodeOf(path), inode);
    // The inode is unchanged, so the permissions were corrected on the existing file and not by
    // writing a new one.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(ProfileStorageTest, SaveWritesWhatItIsGiven) {
    ConversationProfile unbounded = makeProfile(QStringLiteral("   "));
    // Saving does not normalise: the blank name and the active id that matches no profile are
    // written as they are. Callers that want the limits applied must do so before saving.
    storage.save({1, QUuid::createUuid(), {unbounded}});
    const auto json = Json::parseObject(bytes());
    EXPECT_EQ(json.value("profiles").toArray().at(0).toObject().value("name").toString(), QStringLiteral("   "));
}

TEST(ConversationProfileStorage, DefaultFileLivesInTheDataRoot) {
    // Must come first, because the default path is derived from the data root in force when it is
    // asked for.
    test::TemporaryRoots roots;
    EXPECT_EQ(ConversationProfileStorage::defaultFileURL(), Paths::dataRoot() + QStringLiteral("/conversation-profiles.json"));
    EXPECT_EQ(ConversationProfileStorage().fileURL(), ConversationProfileStorage::defaultFileURL());
}

TEST_F(ProfileStorageTest, ANewerAutomationRecordSurvivesLoadingAndSavingAgain) {
    // The record has a higher version, a policy value of its own and an extra nested object, so a
    // decoder that kept only known fields would lose part of it.
    const QJsonObject newer{{"schema_version", 3},
                            {"outcome_generation_timing", "after_stop"},
                            {"reminder_policy", "weekly_digest"},
                            {"consented_at", 700000000.5},
                            {"updated_at", 700000000.5},
                            {"digest", QJsonObject{{"weekday", "monday"}}}};
    QJsonObject library = ConversationProfileLibrary{1, general.id, {general}}.toJson();
    QJsonArray profiles = library.value("profiles").toArray();
    QJsonObject stored = profiles.at(0).toObject();
    stored.insert(QStringLiteral("automationPreferences"), newer);
    profiles.replace(0, stored);
    library.insert(QStringLiteral("profiles"), profiles);
    writeRaw(Json::pretty(library));

    ConversationProfileLibrary loaded = storage.loadOrCreate(general);
    ASSERT_EQ(loaded.profiles.size(), 1u);
    // This version works with the defaults but does not touch the record.
    EXPECT_EQ(loaded.profiles[0].resolvedAutomationPreferences(), ProfileAutomationPreferences::defaults(loaded.profiles[0].updatedAt));
    loaded.profiles[0].name = QStringLiteral("Renamed");
    storage.save(loaded);

    const QJsonObject saved = Json::parseObject(bytes()).value("profiles").toArray().at(0).toObject();
    EXPECT_EQ(saved.value("name").toString(), QStringLiteral("Renamed"));
    // Comparing the whole object shows that renaming the profile passes the unknown policy and the
    // digest through unchanged.
    EXPECT_EQ(saved.value("automationPreferences").toObject(), newer);
    EXPECT_EQ(storage.loadOrCreate(general).profiles[0].automationPreferences, loaded.profiles[0].automationPreferences);
}
