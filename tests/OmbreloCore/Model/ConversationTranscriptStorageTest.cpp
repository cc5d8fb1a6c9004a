/*
 * Exercises the file behind a transcript history: a log with one JSON entry per line, where a
 * later line with the same id replaces the earlier one on loading. Appends add lines, a save
 * rewrites the file, and loading skips damaged lines but refuses a damaged file in the older array
 * form. The tests write raw bytes to set up a state, run the storage on it, and then check the
 * entries, the exact bytes or the permission bits. Each test has its own temporary roots, which
 * also redirect the default and profile locations, so no real history is touched.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "TranscriptFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrelo;

namespace {

// The mask leaves the nine permission bits. A missing file gives 0, which matches none of the
// expected modes, so a file that was not created fails the check.
unsigned transcriptFileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// The mode is set by an explicit chmod, because the mode of a new file depends on the umask and
// truncating an existing file keeps its old mode. It returns void, as the ASSERT inside requires;
// a failed ASSERT leaves this helper but not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes, unsigned mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A missing file reads as empty bytes, just like an empty file, so tests for removal ask
// QFileInfo::exists instead.
QByteArray readBytes(const QString& path) { return AtomicFile::readIfExists(path).value_or(QByteArray()); }

QStringList entryTexts(const std::vector<ConversationTranscriptEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.originalText();
    return out;
}

class TranscriptStorageTest : public ::testing::Test {
protected:
    test::TemporaryRoots roots;
    // Two folder levels that do not exist yet, so a first write has to create both.
    QString path = roots.path() + QStringLiteral("/history/deep/transcript.jsonl");
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    // Without a line feed at the end; the tests add their own to build whole, cut or run-together
    // lines. The fixture times are fixed, so the same id and text give the same bytes and file
    // contents can be compared directly.
    QByteArray line(const QUuid& id, const char* text) { return test::transcriptEntry(id, QString::fromUtf8(text)).toJsonLine(); }
};

} // namespace

TEST_F(TranscriptStorageTest, NothingToReadLoadsEmpty) {
    ConversationTranscriptStorage storage(path);
    EXPECT_TRUE(storage.load().empty()) << "missing file";
    for (const char* content : {"", "  \n\n \t\r\n"}) {
        writeBytes(path, content);
        EXPECT_TRUE(storage.load().empty()) << '"' << content << '"';
    }
}

TEST_F(TranscriptStorageTest, LatestRevisionWinsAndDamagedLinesAreSkipped) {
    const QByteArray unknownStatus = QByteArray(line(b, "bad status")).replace("\"completed\"", "\"finished\"");
    // One file with the kinds of line a reader may meet: an empty one, one that is not JSON, an
    // entry with an unknown status, a carriage return before the line feed, valid JSON that is no
    // object, and a last line without a line feed, which still counts.
    writeBytes(path, line(a, "A1") + "\n" + "\n" + "{garbage\n" + unknownStatus + "\n" + line(b, "B1") + "\r\n" +
                         "[1,2]\n" + line(a, "A2") + "\n" + line(b, "B2"));
    ConversationTranscriptStorage storage(path);
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{"A2", "B2"})) << "order of first occurrence, newest revision";

    // A last line cut short is ignored; the rest loads.
    writeBytes(path, line(a, "A1") + "\n" + line(b, "B1").left(40));
    EXPECT_EQ(entryTexts(storage.load()), QStringList{"A1"});
}

// An entry holding half a character (a lone surrogate) is stored with U+FFFD in its place, by an append
// and by a rewrite, so the reader keeps every entry the program wrote.
TEST_F(TranscriptStorageTest, AHalfCharacterIsStoredAsTheReplacementAndNoEntryIsLost) {
    // U+D800 is the first half of a surrogate pair and has no valid UTF-8 form by itself.
    const QString half = QStringLiteral("x") + QChar(0xD800);
    const QString stored = QStringLiteral("x") + QChar(QChar::ReplacementCharacter);
    ConversationTranscriptStorage storage(path);
    storage.append({test::transcriptEntry(a, half), test::transcriptEntry(b, QStringLiteral("after"))});
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{stored, QStringLiteral("after")}));
    // The order is turned round so that a save which did nothing would show.
    storage.save({test::transcriptEntry(b, QStringLiteral("after")), test::transcriptEntry(a, half)});
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{QStringLiteral("after"), stored}));
}

TEST_F(TranscriptStorageTest, ReadsAcrossChunkBoundaries) {
    ConversationTranscriptStorage storage(path);
    std::vector<ConversationTranscriptEntry> entries;
    QStringList expected;
    // Long texts make lines straddle the 64 KiB reads.
    for (int i = 0; i < 400; ++i) {
        // Each text is one é longer than the last, so line ends drift against the read size
        // instead of falling at a steady distance. An é takes two bytes, which means a read can
        // also end in the middle of a character.
        const QString text = QStringLiteral("utterance %1 ").arg(i) + QString(397 + i, u'é');
        entries.push_back(test::transcriptEntry(QUuid::createUuid(), text));
        expected << text;
    }
    storage.append(entries);
    // Makes sure the file really needs several reads. The original texts alone hold 238600 é, or
    // 477200 bytes, more than seven reads of 65536.
    ASSERT_GT(QFileInfo(path).size(), 3 * 65536);
    EXPECT_EQ(entryTexts(storage.load()), expected);
    EXPECT_EQ(storage.load(), entries);
}

TEST_F(TranscriptStorageTest, LegacyArrayLoadsAndDamagedArrayFails) {
    // The bracket as the first non-blank character marks the array form; inside a line file,
    // "[1,2]" was just a damaged line. Revisions with one id are folded here too, so A2 takes the
    // place of A1.
    const QByteArray array = "  \n[" + line(a, "A1") + "," + line(b, "B1") + "," + line(a, "A2") + "]";
    writeBytes(path, array);
    ConversationTranscriptStorage storage(path);
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{"A2", "B1"}));

    // One bad element, or a missing closing bracket below, fails the whole load, although A1
    // itself is readable. An exception here keeps a damaged history from passing for a shorter
    // one.
    writeBytes(path, "[" + line(a, "A1") + ",{\"id\":1}]");
    EXPECT_THROW(storage.load(), DecodingError);
    writeBytes(path, "[" + line(a, "A1"));
    EXPECT_THROW(storage.load(), DecodingError);
}

// A failed append can leave a cut line at the end; the next append must start a fresh line
// rather than glue onto it, or the new revision would be lost with the fragment.
TEST_F(TranscriptStorageTest, AppendAfterACutLineStartsAFreshLine) {
    writeBytes(path, line(a, "A1") + "\n" + line(b, "B1").left(55), 0600);
    ConversationTranscriptStorage storage(path);
    storage.append(test::transcriptEntry(a, QStringLiteral("A2")));
    storage.append(test::transcriptEntry(b, QStringLiteral("B2")));
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{"A2", "B2"}));
    EXPECT_TRUE(readBytes(path).endsWith("\n"));
    // The lines are A1, the fragment, A2 and B2. The first append adds the missing line feed in
    // front of its entry; the second finds the file properly ended and adds none.
    EXPECT_EQ(readBytes(path).count('\n'), 4) << "one line feed ends the fragment, none doubles a whole line";
}

TEST_F(TranscriptStorageTest, WritesCreatePrivateFilesAndSaveRewritesWhole) {
    ConversationTranscriptStorage storage(path);
    // append also takes a single entry, so the vector type is spelled out to pick the other
    // overload.
    storage.append(std::vector<ConversationTranscriptEntry>{});
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath())) << "an empty append creates nothing";

    storage.append(test::transcriptEntry(a, QStringLiteral("A1")));
    EXPECT_EQ(transcriptFileMode(QFileInfo(path).absolutePath()), 0700u);
    // The outer folder is checked as well, since a private inner folder alone would leave the
    // names in the outer one open to others.
    EXPECT_EQ(transcriptFileMode(roots.path() + QStringLiteral("/history")), 0700u);
    EXPECT_EQ(transcriptFileMode(path), 0600u);
    storage.append({test::transcriptEntry(b, QStringLiteral("B1")), test::transcriptEntry(a, QStringLiteral("A2"))});
    // An append does not touch earlier lines: A1 stays in the file although A2 replaces it on
    // loading. The superseded lines go away with a save, as the next step shows.
    EXPECT_EQ(readBytes(path), line(a, "A1") + "\n" + line(b, "B1") + "\n" + line(a, "A2") + "\n");

    storage.save({test::transcriptEntry(b, QStringLiteral("B3"))});
    EXPECT_EQ(readBytes(path), line(b, "B3") + "\n");
    EXPECT_EQ(transcriptFileMode(path), 0600u);
    storage.save({});
    // An empty save removes the file, and clear and synchronize must then both accept that it is
    // missing.
    EXPECT_FALSE(QFileInfo::exists(path));
    storage.clear(); // nothing left to remove is fine
    storage.synchronize();
}

TEST_F(TranscriptStorageTest, NewStoreTightensAnOpenFile) {
    for (bool bySave : {false, true}) {
        // Sets the loose modes again for the second round, because the first one has already
        // tightened the file. Each round also makes a new storage, so it is that storage's first
        // write that has to do the tightening, by either route.
        writeBytes(path, line(a, "A1") + "\n", 0644);
        ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755);
        ConversationTranscriptStorage storage(path);
        if (bySave)
            storage.save({test::transcriptEntry(b, QStringLiteral("B1"))});
        else
            storage.append(test::transcriptEntry(b, QStringLiteral("B1")));
        EXPECT_EQ(transcriptFileMode(path), 0600u) << bySave;
        EXPECT_EQ(transcriptFileMode(QFileInfo(path).absolutePath()), 0700u) << bySave;
    }
}

TEST_F(TranscriptStorageTest, FailedWritesThrowAndAreRetriedLater) {
    // A plain file where the folder should be: every write fails until it is gone.
    const QString blocker = roots.path() + QStringLiteral("/blocked");
    writeBytes(blocker, "x");
    // The same object is used before and after the blocker goes, so a failed try at making the
    // folder must not be remembered as done.
    ConversationTranscriptStorage storage(blocker + QStringLiteral("/transcript.jsonl"));
    EXPECT_THROW(storage.append(test::transcriptEntry(a, QStringLiteral("A1"))), FileError);
    EXPECT_THROW(storage.save({test::transcriptEntry(a, QStringLiteral("A1"))}), FileError);
    ASSERT_TRUE(QFile::remove(blocker));
    storage.append(test::transcriptEntry(a, QStringLiteral("A1")));
    EXPECT_EQ(entryTexts(storage.load()), QStringList{"A1"});
}

TEST_F(TranscriptStorageTest, LocationsFollowTheDataRoot) {
    EXPECT_EQ(ConversationTranscriptStorage::applicationSupportDirectory(), Paths::dataRoot());
    EXPECT_EQ(ConversationTranscriptStorage::applicationSupportDirectory(), roots.path() + QStringLiteral("/data/Ombrelo"))
        << "TemporaryRoots keeps the data root under its folder";
    EXPECT_EQ(ConversationTranscriptStorage::defaultFileURL(), Paths::dataRoot() + QStringLiteral("/conversation-transcript.jsonl"));
    const QUuid profile = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The file name has the id in lower case, while the JSON lines have it in upper case. On a
    // case-sensitive file system a change of case here would make existing histories impossible to
    // find.
    EXPECT_EQ(ConversationTranscriptStorage::profileFileURL(profile),
              Paths::dataRoot() + QStringLiteral("/conversation-history/6f9619ff-8b86-d011-b42d-00c04fc964ff.jsonl"));

    // With no application support root the location falls back to the temporary folder. The roots
    // are state of the whole process, so they are put back at the end; the check in between is an
    // EXPECT, which does not leave the test before that happens.
    PathRoots none = roots.roots();
    none.applicationSupport.clear();
    Paths::setRoots(none);
    EXPECT_EQ(ConversationTranscriptStorage::applicationSupportDirectory(), QDir::tempPath() + QStringLiteral("/Ombrelo"));
    Paths::setRoots(roots.roots());
}

TEST_F(TranscriptStorageTest, LegacyHistoryMovesIntoTheProfileOnce) {
    using Result = ConversationTranscriptStorage::LegacyHistoryMigrationResult;
    const QUuid profile = QUuid::createUuid();
    const QString legacy = ConversationTranscriptStorage::defaultFileURL();
    const QString target = ConversationTranscriptStorage::profileFileURL(profile);
    EXPECT_EQ(ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(profile), Result::noLegacyHistory);

    const QByteArray bytes = line(a, "old") + "\n";
    writeBytes(legacy, bytes, 0644);
    // With both files present the profile's own history wins and neither file is changed, so the
    // older one is not lost.
    writeBytes(target, "kept\n", 0600);
    EXPECT_EQ(ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(profile), Result::profileHistoryAlreadyExists);
    EXPECT_EQ(readBytes(legacy), bytes);
    EXPECT_EQ(readBytes(target), "kept\n");

    QFile::remove(target);
    // Removes the folder too, since writeBytes made it with ordinary permissions and the migration
    // should have to create it as private.
    QDir(QFileInfo(target).absolutePath()).removeRecursively();
    EXPECT_EQ(ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(profile), Result::migrated);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // The bytes move over unchanged, but the mode does not: the 0644 of the old file becomes 0600.
    EXPECT_EQ(readBytes(target), bytes);
    EXPECT_EQ(transcriptFileMode(target), 0600u);
    EXPECT_EQ(transcriptFileMode(QFileInfo(target).absolutePath()), 0700u);

    ConversationTranscriptStorage::removeProfileHistory(profile);
    EXPECT_FALSE(QFileInfo::exists(target));
    ConversationTranscriptStorage::removeProfileHistory(profile); // already gone is fine
}

// Only each entry's newest line is decoded; where that one is damaged the one before it counts,
// and lines only the decoder can read (an id written with an escape) still count.
// Skipped, never silently: a line with an unpaired surrogate escape is logged like any damaged line.
TEST_F(TranscriptStorageTest, SkippedLinesAreLoggedWithTheirPlace) {
    QByteArray lone = line(b, "B1");
    // Puts the six characters of a JSON escape into the file, not a raw character, so the bytes
    // are valid UTF-8 and the fault shows only on decoding. The next line makes sure the
    // replacement found its target.
    lone.replace("\"B1\"", "\"B\\ud800\"");
    ASSERT_TRUE(lone.contains("\\ud800"));
    const QByteArray good = line(a, "A1") + "\n";
    writeBytes(path, good + lone + "\n" + "{garbage\n");
    // Has to exist before the load, or the messages would be missed.
    test::LogCapture log;
    ConversationTranscriptStorage storage(path);
    EXPECT_EQ(entryTexts(storage.load()), QStringList{"A1"});
    const QStringList skipped = log.lines().filter(QStringLiteral("transcript_line_skipped"));
    ASSERT_EQ(skipped.size(), 2) << log.lines().join(u'\n').toStdString();
    // Each offset is the byte where the skipped line starts. good already counts its line feed,
    // and the + 1 is the line feed written after lone.
    for (const qsizetype offset : {good.size(), good.size() + lone.size() + 1}) {
        // The blank after the number stops offset 12 from also matching 120.
        const QStringList at = skipped.filter(QStringLiteral("offset=%1 ").arg(offset));
        ASSERT_EQ(at.size(), 1) << offset;
        // The message names the last folder and the file.
        EXPECT_TRUE(at[0].contains(QStringLiteral("folder=deep file=transcript.jsonl"))) << at[0].toStdString();
    }
}

TEST_F(TranscriptStorageTest, ADamagedNewestRevisionGivesWayToTheOneBeforeIt) {
    const QByteArray damaged = QByteArray(line(a, "A3")).replace("\"completed\"", "\"finished\"");
    // Sixty bytes stop three characters before the end of the id, which takes up bytes 28 to 63 of
    // the line, so this line cannot be matched to b by a complete id.
    const QByteArray cut = line(b, "B2").left(60);
    QByteArray escapedID = line(b, "B3");
    escapedID.replace("\"id\"", "\"i\\u0064\"");
    // Closed brackets and a complete id for a, but 300 nested arrays and none of the other
    // required keys. As the newest line for a it has to be given up, and then A3 as well, before
    // A2 is reached.
    const QByteArray tooDeep = "{\"id\":\"" + Json::uuidString(a).toUtf8() + "\",\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}";
    writeBytes(path, line(a, "A1") + "\n" + line(b, "B1") + "\n" + line(a, "A2") + "\n" + damaged + "\n" + cut + "\n" + tooDeep + "\n");
    ConversationTranscriptStorage storage(path);
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{"A2", "B1"}));

    writeBytes(path, line(a, "A1") + "\n" + line(b, "B1") + "\n" + escapedID + "\n");
    // B3 must win over B1 even though its id can be read only by decoding; if such a line were
    // passed over, the older revision would come back.
    EXPECT_EQ(entryTexts(storage.load()), (QStringList{"A1", "B3"}));

    // Nothing readable for an id at all: it is left out.
    writeBytes(path, damaged + "\n" + line(b, "B1") + "\n");
    EXPECT_EQ(entryTexts(storage.load()), QStringList{"B1"});
}
