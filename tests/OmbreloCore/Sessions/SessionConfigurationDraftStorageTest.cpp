/*
 * Runs the draft storage against real files in a temporary folder, with a clock that stands still.
 * The fixture gives each test its own folder, clock and storage, while put and contents reach the
 * file directly to plant or inspect bytes behind the storage's back. Together the tests fix one
 * contract: load and deleteIfExpired throw on an unreadable draft and leave it alone, and save
 * moves such a draft aside before writing.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraftStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SessionFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

unsigned modeOf(const QString& path) {
    // Starts zeroed, so a path that cannot be examined reads as mode 0 and fails the comparison
    // with the expected mode.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A file that cannot be opened gives the same empty array as an empty file, so compare with
// non-empty bytes.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held and creates the folder if needed. It returns void because
// ASSERT_TRUE leaves the function with a plain return. The QFile destructor flushes and closes, so
// the bytes are on disk when the caller goes on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The schema version is free so that tests can produce drafts the storage refuses. Times are
// seconds relative to at(0); creation lies two hours before it.
SessionConfigurationDraft draft(int schemaVersion = 1, double updated = 0) {
    SessionConfigurationOverrides overrides;
    overrides.targetLocale = SessionConfigurationOverride<QString>::value(QStringLiteral("de-DE"));
    return SessionConfigurationDraft(uuid(1), schemaVersion, uuid(2), SessionBrief(QStringLiteral("Sync"), {}, {}, {}), overrides,
                                     at(-7200), at(updated));
}

class DraftStorageTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: folder needs roots, path needs folder, and storage
    // needs both path and clock. Keep this order.
    test::TemporaryRoots roots;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at(0));
    QString folder = QDir(roots.path()).filePath(QStringLiteral("data/Ombrelo"));
    QString path = QDir(folder).filePath(QStringLiteral("work-session-draft.json"));
    SessionConfigurationDraftStorage storage{path, clock};

    // The pattern needs a dot, a reason, a hyphen and a stamp, so the live work-session-draft.json
    // is not listed.
    QStringList asideFiles() const {
        return QDir(folder).entryList({QStringLiteral("work-session-draft.*-*.json")}, QDir::Files, QDir::Name);
    }
};

} // namespace

TEST(SessionConfigurationDraftStorage, DefaultFileSitsInTheDataFolder) {
    test::TemporaryRoots roots;
    EXPECT_EQ(SessionConfigurationDraftStorage::defaultFileURL(),
              QDir(ConversationTranscriptStorage::applicationSupportDirectory()).filePath(QStringLiteral("work-session-draft.json")));
}

// A missing file is an ordinary state: nothing to load, nothing to remove, nothing expired, and no
// exception.
TEST_F(DraftStorageTest, FreshMachineHasNoDraft) {
    EXPECT_FALSE(storage.load());
    EXPECT_NO_THROW(storage.remove());
    EXPECT_FALSE(storage.deleteIfExpired(at(0), 10));
}

TEST_F(DraftStorageTest, SaveThenLoadRoundTripsPrivately) {
    // The folder exists beforehand with wider permissions, which shows that save tightens an
    // existing folder and not just one it creates.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    storage.save(draft());
    EXPECT_EQ(storage.load(), draft());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    const QByteArray bytes = contents(path);
    EXPECT_EQ(bytes, Json::pretty(draft().toJson())); // pretty, keys sorted
    EXPECT_TRUE(bytes.contains("\"created_at\": \"2023-11-14T20:13:20.000Z\""));
    storage.remove();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DraftStorageTest, UnreadableFilesAreRefusedAndLeftInPlace) {
    struct Case {
        QByteArray bytes;
        bool isSchemaError;
    };
    // Versions above and below 1 raise the storage error carrying that version; an object without
    // its keys and truncated JSON raise DecodingError.
    for (const Case& c : std::vector<Case>{{Json::pretty(draft(2).toJson()), true},
                                           {Json::pretty(draft(0).toJson()), true},
                                           {"{}", false},
                                           {"{\"id\": ", false}}) {
        put(path, c.bytes);
        try {
            storage.load();
            ADD_FAILURE() << "loaded " << c.bytes.constData();
        } catch (const SessionConfigurationDraftStorageError& error) {
            EXPECT_TRUE(c.isSchemaError);
            EXPECT_EQ(error.message(), QStringLiteral("The Session draft uses unsupported schema version %1.").arg(error.version()));
        } catch (const DecodingError&) {
            EXPECT_FALSE(c.isSchemaError);
        }
        // With an age of a billion seconds and a lifetime of 0 a readable draft would go, but the
        // age cannot be known without decoding, so the call throws and the bytes stay.
        EXPECT_ANY_THROW(storage.deleteIfExpired(at(1e9), 0));
        EXPECT_EQ(contents(path), c.bytes);
    }
}

TEST_F(DraftStorageTest, SavingOverAnUnreadableDraftMovesItAsideFirst) {
    test::LogCapture log;
    const QByteArray newer = Json::pretty(draft(2).toJson());
    put(path, newer);
    storage.save(draft());
    EXPECT_EQ(storage.load(), draft());
    // The name joins the reason and the clock's time. The clock never advances here, which forces
    // the name collision tested next.
    ASSERT_EQ(asideFiles(), QStringList{QStringLiteral("work-session-draft.newer-schema-20231114T221320.000Z.json")});
    EXPECT_EQ(contents(QDir(folder).filePath(asideFiles().first())), newer);
    EXPECT_TRUE(log.contains(QStringLiteral("event=work_session_draft_moved_aside reason=newer-schema")));

    // A damaged file in the same millisecond gets its own name; nothing earlier is replaced.
    put(path, "{\"id\": ");
    storage.save(draft());
    put(path, "not json");
    storage.save(draft());
    // The second damaged file gets the suffix -2. It sorts first because a hyphen comes before a
    // dot, so index 1 below is the earlier file with its original bytes.
    EXPECT_EQ(asideFiles(), (QStringList{QStringLiteral("work-session-draft.damaged-20231114T221320.000Z-2.json"),
                                         QStringLiteral("work-session-draft.damaged-20231114T221320.000Z.json"),
                                         QStringLiteral("work-session-draft.newer-schema-20231114T221320.000Z.json")}));
    EXPECT_EQ(contents(QDir(folder).filePath(asideFiles()[1])), QByteArray("{\"id\": "));

    // A readable draft is simply replaced.
    storage.save(draft(1, 60));
    EXPECT_EQ(asideFiles().size(), 3);
    EXPECT_EQ(storage.load()->updatedAt, at(60));
}

TEST_F(DraftStorageTest, ExpiryComparesAgeWithTheTimeToLive) {
    struct Case {
        double age;
        double timeToLive;
        bool expires;
    };
    // Expiry needs an age strictly above the lifetime: 3600 against 3600 stays, against 3599 goes.
    // A negative lifetime counts as 0, so with -5 an age of 1 expires but an age of 0 does not. An
    // update time in the future, age -10, does not expire.
    for (const Case& c : std::vector<Case>{{3600, 3600, false}, {3600, 3599, true}, {1, -5, true}, {0, -5, false}, {-10, 0, false}}) {
        // Saved afresh because an earlier row may have deleted the file; its update time is at(0),
        // so at(c.age) gives exactly that age.
        storage.save(draft());
        EXPECT_EQ(storage.deleteIfExpired(at(c.age), c.timeToLive), c.expires) << c.age << " " << c.timeToLive;
        EXPECT_EQ(QFile::exists(path), !c.expires);
    }
}
