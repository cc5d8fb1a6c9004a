/*
 * Checks publication receipts at two levels: the value with its normalising constructor,
 * validation and JSON form, and the storage that keeps them in one file. The constructor repairs
 * its input, whereas validation and reading refuse bad values, so many tests build a good receipt
 * and then damage a field or its JSON. The storage tests go through append() and load() on a
 * temporary directory and compare file stamps to prove that a repeat or a refusal wrote nothing.
 * Documents that append() would not produce are written directly.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/ProcessFileLock.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OutcomeFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using Receipt = OutcomePublicationReceipt;
using Destination = OutcomePublicationDestination;
using Status = OutcomePublicationStatus;
using ValidationError = OutcomePublicationReceiptValidationError;
using StorageError = OutcomePublicationReceiptStorageError;

namespace {

// A valid schema 2 receipt in which n chooses the id and seconds the creation time. Without a key
// the constructor derives one from the id, so receipts with different n do not collide.
Receipt receipt(int n, double seconds, std::optional<QString> key = std::nullopt, QSet<QUuid> items = {}) {
    return Receipt(2, uuid(n), uuid(3), uuid(1), Destination::markdown, Status::completed, std::move(key), items, at(seconds));
}

// Consecutive ids, so the set holds exactly count members.
QSet<QUuid> manyItems(int first, int count) {
    QSet<QUuid> out;
    for (int i = 0; i < count; ++i) out.insert(uuid(first + i));
    return out;
}

// Identity and content of the file together. The inode exposes a file that was replaced by another
// with the same bytes, which comparing content alone would miss.
struct FileStamp {
    ino_t inode = 0;
    QByteArray bytes;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

} // namespace

TEST(OutcomePublicationReceipt, InitialiserFillsTrimsCutsSortsAndKeepsWholeSeconds) {
    // 0xABC is 2748, the digits that end the key below. The time 1.75 becomes 1, so the fraction
    // is dropped and not rounded, which would give 2.
    const Receipt plain = receipt(0xABC, 1.75);
    EXPECT_EQ(plain.idempotencyKey, QStringLiteral("00000000-0000-4000-8000-000000002748"));
    EXPECT_EQ(plain.createdAt, at(1));
    EXPECT_NE(receipt(0xABD, 1).idempotencyKey, plain.idempotencyKey);

    // Three emoji joined by two zero-width joiners: 8 UTF-16 units that a reader sees as one
    // character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Trimming comes before cutting. The other way round, the two leading spaces would use up part
    // of the 100 and leave only 98 letters.
    EXPECT_EQ(receipt(1, 0, QStringLiteral("  ") + QString(150, u'k') + QStringLiteral(" \n")).idempotencyKey, QString(100, u'k'));
    // The limit counts visible characters, so 800 UTF-16 units remain and no family is split in
    // the middle.
    EXPECT_EQ(receipt(1, 0, family.repeated(101)).idempotencyKey, family.repeated(100));
    // A blank key is trimmed to nothing and not replaced by the one derived from the id. That
    // default applies only when no key is given.
    EXPECT_EQ(receipt(1, 0, QStringLiteral(" \t ")).idempotencyKey, QString());

    const QUuid digit(QStringLiteral("9FFFFFFF-0000-4000-8000-000000000000"));
    const QUuid letter(QStringLiteral("A0000000-0000-4000-8000-000000000000"));
    const QUuid low(QStringLiteral("a0000000-0000-4000-8000-000000000001"));
    // The set has no order of its own, so the constructor sorts. Parsing ignores the case of the
    // hex digits, which is why low comes after letter by its last digit alone.
    EXPECT_EQ(receipt(1, 0, std::nullopt, {low, letter, digit}).includedWorkItemIDs, (std::vector<QUuid>{digit, letter, low}));

    EXPECT_EQ(toWire(Destination::emailDraft), QStringLiteral("email_draft"));
    EXPECT_EQ(toWire(Status::draftPrepared), QStringLiteral("draft_prepared"));
}

TEST(OutcomePublicationReceipt, ValidationRulesInOrder) {
    using Case = ValidationError::Case;
    struct Row {
        const char* name;
        std::function<void(Receipt&)> change;
        std::optional<ValidationError> expected;
    };
    // Fields are overwritten after construction because the constructor would trim or cut them
    // into validity. The first failing row also has an empty key, which shows that the schema is
    // checked before the key. The limits are inclusive, with 1000 items accepted and 1001 refused,
    // and validation does not trim, so a key of spaces counts as filled.
    const std::vector<Row> rows = {
        {"valid", [](Receipt&) {}, std::nullopt},
        {"schema 3 first", [](Receipt& r) { r.schemaVersion = 3; r.idempotencyKey.clear(); }, ValidationError::unsupportedSchema(3)},
        {"schema 0", [](Receipt& r) { r.schemaVersion = 0; }, ValidationError::unsupportedSchema(0)},
        {"empty key", [](Receipt& r) { r.idempotencyKey.clear(); }, ValidationError::of(Case::invalidIdempotencyKey)},
        {"key of spaces is not empty", [](Receipt& r) { r.idempotencyKey = QStringLiteral("   "); }, std::nullopt},
        {"key of 101", [](Receipt& r) { r.idempotencyKey = QString(101, u'k'); }, ValidationError::of(Case::invalidIdempotencyKey)},
        {"1001 items", [](Receipt& r) { r.includedWorkItemIDs = std::vector<QUuid>(1001, uuid(1)); }, ValidationError::of(Case::invalidIncludedWorkItems)},
        {"1000 items", [](Receipt& r) { const auto s = manyItems(10, 1000); r.includedWorkItemIDs.assign(s.begin(), s.end()); }, std::nullopt},
        {"repeated item", [](Receipt& r) { r.includedWorkItemIDs = {uuid(1), uuid(1)}; }, ValidationError::of(Case::invalidIncludedWorkItems)},
        {"schema 1 with items", [](Receipt& r) { r.schemaVersion = 1; r.includedWorkItemIDs = {uuid(1)}; }, ValidationError::of(Case::invalidIncludedWorkItems)},
        {"draft with items", [](Receipt& r) { r.status = Status::draftPrepared; r.includedWorkItemIDs = {uuid(1)}; },
         ValidationError::of(Case::invalidIncludedWorkItems)},
        {"draft without items", [](Receipt& r) { r.status = Status::draftPrepared; }, std::nullopt},
    };
    for (const auto& row : rows) {
        Receipt r = receipt(1, 0);
        row.change(r);
        // thrown() gives nothing when validate() returns, so one comparison covers the rows that
        // pass and those that fail.
        EXPECT_EQ(thrown<ValidationError>([&] { r.validate(); }), row.expected) << row.name;
    }
    EXPECT_EQ(ValidationError::unsupportedSchema(3).message(), QStringLiteral("The publication receipt uses unsupported schema version 3."));
    EXPECT_EQ(ValidationError::of(Case::invalidIdempotencyKey).message(), QStringLiteral("The publication receipt has an invalid idempotency key."));
    EXPECT_EQ(ValidationError::of(Case::invalidIncludedWorkItems).message(),
              QStringLiteral("The publication receipt has invalid included Work Item identifiers."));
}

TEST(OutcomePublicationReceipt, JsonFormAndItsSchemas) {
    // The items are given as 7, 6 and must come out as 6, 7. The accented letter is a single code
    // point here, to be compared with its two-part form further down.
    const Receipt r = receipt(1, 5, QStringLiteral("caf\u00E9"), {uuid(7), uuid(6)});
    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value(QStringLiteral("created_at")).toString(), QStringLiteral("2023-11-14T22:13:25Z"));
    EXPECT_EQ(json.value(QStringLiteral("included_work_item_ids")).toArray(), (QJsonArray{Json::uuidString(uuid(6)), Json::uuidString(uuid(7))}));
    EXPECT_EQ(Receipt::fromJson(json), r);

    // Canonically equivalent keys are the same key.
    Receipt decomposed = r;
    decomposed.idempotencyKey = QStringLiteral("cafe\u0301");
    EXPECT_EQ(decomposed, r);

    // A receipt without schema_version is read as schema 1, which has no item list. The presence
    // of the key is what counts, so even an empty array or null is refused.
    QJsonObject v1 = json;
    v1.remove(QStringLiteral("schema_version"));
    for (const QJsonValue& ids : {QJsonValue(QJsonArray()), QJsonValue(QJsonValue::Null)}) {
        v1.insert(QStringLiteral("included_work_item_ids"), ids);
        // The second argument is the position within an enclosing document, and the reader appends
        // the name of the offending key to it.
        const auto e = thrown<DecodingError>([&] { Receipt::fromJson(v1, QStringLiteral("receipts[4]")); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->codingPath(), QStringLiteral("receipts[4].included_work_item_ids"));
        EXPECT_EQ(e->description(), QStringLiteral("Publication receipt schema 1 cannot contain included_work_item_ids."));
    }
    v1.remove(QStringLiteral("included_work_item_ids"));
    const Receipt old = Receipt::fromJson(v1);
    EXPECT_EQ(old.schemaVersion, 1);
    EXPECT_TRUE(old.includedWorkItemIDs.empty());
    // Schema 1 is written without the list, because the reader would refuse its own output
    // otherwise.
    EXPECT_FALSE(old.toJson().contains(QStringLiteral("included_work_item_ids")));

    // Replaces one member of a valid receipt, or removes it when the value is undefined, and tells
    // whether decoding failed. Only a DecodingError counts; any other exception escapes and fails
    // the test.
    const auto refused = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = json;
        if (value.isUndefined()) o.remove(QString::fromLatin1(key));
        else o.insert(QString::fromLatin1(key), value);
        return thrown<DecodingError>([&] { Receipt::fromJson(o); }).has_value();
    };
    // Schema 2 must carry the list, the reverse of the rule for schema 1.
    EXPECT_TRUE(refused("included_work_item_ids", QJsonValue::Undefined));
    EXPECT_TRUE(refused("included_work_item_ids", QJsonArray{"nope"}));
    // The same instant as the original, refused because only the form without a fraction is
    // accepted.
    EXPECT_TRUE(refused("created_at", QStringLiteral("2023-11-14T22:13:25.000Z")));
    EXPECT_TRUE(refused("destination", QStringLiteral("email")));
    EXPECT_TRUE(refused("status", QStringLiteral("done")));
    EXPECT_TRUE(refused("idempotency_key", QJsonValue::Undefined));
    EXPECT_FALSE(refused("idempotency_key", QStringLiteral(" spaced ")));

    // Reading validates: a stored 101-character key is refused, and so is encoding one.
    QJsonObject longKey = json;
    longKey.insert(QStringLiteral("idempotency_key"), QString(101, u'k'));
    // The JSON is well formed and the value breaks a rule, so the error is a ValidationError and
    // not a DecodingError.
    EXPECT_TRUE(thrown<ValidationError>([&] { Receipt::fromJson(longKey); }));
    Receipt bad = r;
    bad.schemaVersion = 9;
    EXPECT_EQ(thrown<ValidationError>([&] { bad.toJson(); }), ValidationError::unsupportedSchema(9));
}

class OutcomePublicationReceiptStorageTest : public ::testing::Test {
protected:
    // Must be declared before storage, whose initialiser calls path() and so needs the directory
    // to exist already.
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/data/Ombrelo/outcome-publication-receipts.json"); }
    OutcomePublicationReceiptStorage storage{path()};

    // A missing file gives empty bytes, so stamps can be taken at any point without checking
    // first.
    FileStamp stamp() const {
        struct stat st {};
        ::stat(QFile::encodeName(path()).constData(), &st);
        return {st.st_ino, AtomicFile::readIfExists(path()).value_or(QByteArray())};
    }
    // Goes around append(), so limits, duplicates and order are not checked and a test can lay
    // down a document the storage would refuse. Each receipt is still validated by its own
    // toJson(). The version applies to the document, not to the receipts.
    void writeDocument(const std::vector<Receipt>& receipts, qint64 version = 2) const {
        QJsonArray array;
        for (const auto& r : receipts) array.append(r.toJson());
        AtomicFile::write(path(), Json::pretty(QJsonObject{{"schema_version", version}, {"receipts", array}}));
    }
    static std::vector<QUuid> ids(const std::vector<Receipt>& receipts) {
        std::vector<QUuid> out;
        for (const auto& r : receipts) out.push_back(r.id);
        return out;
    }
};

TEST_F(OutcomePublicationReceiptStorageTest, FirstAppendCreatesAPrivateFile) {
    // Loading where no file exists yields an empty list and must not create the file as a side
    // effect.
    EXPECT_TRUE(storage.load().empty());
    EXPECT_FALSE(QFileInfo::exists(path()));
    const auto stored = storage.append(receipt(1, 0));
    EXPECT_EQ(ids(stored), std::vector<QUuid>{uuid(1)});
    struct stat st {};
    ::stat(QFile::encodeName(path()).constData(), &st);
    // The mask removes the file type and keeps permission and special bits, so the comparison is
    // exact: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::stat(QFile::encodeName(QFileInfo(path()).path()).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const QByteArray bytes = stamp().bytes;
    // Keys are sorted, which puts receipts ahead of schema_version, and the indent is four spaces.
    EXPECT_TRUE(bytes.startsWith("{\n    \"receipts\": ["));
    EXPECT_TRUE(bytes.contains("\"schema_version\": 2\n}"));
    EXPECT_EQ(storage.load(), stored);
}

TEST_F(OutcomePublicationReceiptStorageTest, RepeatsConflictsAndOrder) {
    storage.append(receipt(0xB, 10));
    storage.append(receipt(0x1, 10)); // same time: "…0001" before "…000B"
    const QUuid letterFirst(QStringLiteral("B0000000-0000-4000-8000-000000000000"));
    const QUuid digitFirst(QStringLiteral("90000000-0000-4000-8000-000000000000"));
    // Appended later but dated earlier, at(5) against at(10), so it has to move ahead of the two
    // receipts already stored.
    storage.append(Receipt(2, letterFirst, uuid(3), uuid(1), Destination::copy, Status::completed, std::nullopt, {}, at(5)));
    auto stored = storage.append(Receipt(2, digitFirst, uuid(3), uuid(1), Destination::copy, Status::completed, std::nullopt, {}, at(5)));
    // Ordered by time and then by id: the pair at 5 seconds comes first, with 9 before B, followed
    // by the pair at 10 seconds.
    EXPECT_EQ(ids(stored), (std::vector<QUuid>{digitFirst, letterFirst, uuid(1), uuid(0xB)}));
    QJsonArray written;
    for (const auto& r : stored) written.append(r.toJson());
    EXPECT_EQ(stamp().bytes, Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", written}})); // pretty, sorted keys

    const FileStamp before = stamp();
    EXPECT_EQ(storage.append(receipt(1, 10)), stored); // a repeat: nothing written
    EXPECT_EQ(stamp(), before);

    // A different id with the key that receipt(1) got by default. The key alone is enough for a
    // conflict.
    Receipt sameKey = receipt(0x20, 10, Json::uuidPathString(uuid(1)));
    EXPECT_EQ(thrown<StorageError>([&] { storage.append(sameKey); }), StorageError::of(StorageError::Case::duplicateIdempotencyKey));
    // Id and key are both taken, and the key conflict is the one reported. Only with a different
    // key, as in the case after this one, does the repeated id show.
    Receipt changed = receipt(1, 10);
    changed.destination = Destination::calendar;
    EXPECT_EQ(thrown<StorageError>([&] { storage.append(changed); }), StorageError::of(StorageError::Case::duplicateIdempotencyKey));
    EXPECT_EQ(thrown<StorageError>([&] { storage.append(receipt(1, 10, QStringLiteral("other"))); }),
              StorageError::of(StorageError::Case::duplicateIdentifier));
    Receipt invalid = receipt(0x21, 10);
    invalid.idempotencyKey.clear();
    EXPECT_TRUE(thrown<ValidationError>([&] { storage.append(invalid); }));
    // None of the four refusals above touched the file, not even to write back the same content.
    EXPECT_EQ(stamp(), before);
}

// A publication commit that crashed between the append and the removal of its journal replays
// the receipt it made in memory, fraction of a second included; that must be a repeat.
TEST_F(OutcomePublicationReceiptStorageTest, ReplayedReceiptWithAFractionIsARepeat) {
    const Receipt made = receipt(1, 42.687, std::nullopt, {uuid(50)});
    storage.append(made);
    const FileStamp before = stamp();
    // A new object on the same path has to take its receipts from the file, as a restarted process
    // would. Since the constructor cut 42.687 down to 42, the receipt in memory equals the stored
    // one.
    const OutcomePublicationReceiptStorage afterRestart(path());
    EXPECT_EQ(afterRestart.append(made).size(), 1u);
    EXPECT_EQ(stamp(), before);
    EXPECT_EQ(afterRestart.load().front(), made);
}

TEST_F(OutcomePublicationReceiptStorageTest, CountCapDropsOnlyOtherReceipts) {
    std::vector<Receipt> full;
    // Exactly at the limit, with ids 10'000 to 14'999 and times rising with them, so the lowest id
    // is also the oldest.
    for (int i = 0; i < 5000; ++i) full.push_back(receipt(10'000 + i, 1000 + i));
    writeDocument(full);

    auto stored = storage.append(receipt(1, 99'999));
    EXPECT_EQ(stored.size(), 5000u);
    // The newcomer made 5001, so the oldest, 10'000, was dropped.
    EXPECT_EQ(stored.front().id, uuid(10'001));
    EXPECT_EQ(stored.back().id, uuid(1));

    // Older than everything stored: it stays, the oldest other goes, and the append says so.
    stored = storage.append(receipt(2, 0));
    EXPECT_EQ(stored.size(), 5000u);
    EXPECT_EQ(stored.front().id, uuid(2));
    // 10'001 was dropped this time although the new receipt is older. Dropping the new one would
    // report success for a receipt that was never kept.
    EXPECT_EQ(stored[1].id, uuid(10'002));
    EXPECT_EQ(storage.load(), stored);
}

TEST_F(OutcomePublicationReceiptStorageTest, ByteCapIsKeptOnWriting) {
    // Large receipts of one encoded size each (100-character keys of stacked accents), as many as fit.
    const auto shaped = [](int n) {
        // Six digits and 94 stacked letters make 100 visible characters, the most a key may have.
        // Each stack takes 1 + 400 * 2 = 801 bytes in UTF-8, so a key weighs about 75 KB. Starting
        // at 100'000 keeps the number at six digits, and thus the size equal, for n up to 899'999.
        const QString key = QString::number(100'000 + n) + (QStringLiteral("x") + QString(400, QChar(0x0301))).repeated(94);
        return receipt(100 + n, n, key, manyItems(1'000'000 + n * 10, 10));
    };
    const qint64 base = Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", QJsonArray()}}).size();
    // The size one receipt adds, plus 1 for the comma that separates it from its neighbour.
    const qint64 each = Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", QJsonArray{shaped(0).toJson()}}}).size() - base + 1;
    // A document of k receipts has k - 1 commas and takes base + k * each - 1 bytes. Solving for
    // the cap gives the + 1 here, and the division rounds down to the last k that fits.
    const int fitting = static_cast<int>((OutcomePublicationReceiptStorage::maximumFileByteCount - base + 1) / each);
    std::vector<Receipt> stored;
    for (int i = 0; i < fitting; ++i) stored.push_back(shaped(i));
    writeDocument(stored);
    // The two assertions prove the setup: the file is within the cap, and one more receipt of this
    // size would exceed it.
    ASSERT_GT(stamp().bytes.size() + each, OutcomePublicationReceiptStorage::maximumFileByteCount);
    ASSERT_LE(stamp().bytes.size(), OutcomePublicationReceiptStorage::maximumFileByteCount);

    // Uses the largest n that shaped() allows, so the key is new but as long as the others and
    // removing a single old receipt is enough.
    const auto after = storage.append(receipt(1, 1e6, shaped(899'999).idempotencyKey, manyItems(5'000'000, 10)));
    EXPECT_LE(stamp().bytes.size(), OutcomePublicationReceiptStorage::maximumFileByteCount);
    EXPECT_EQ(after.back().id, uuid(1));
    EXPECT_EQ(after.size(), stored.size()); // one old receipt made room
    EXPECT_EQ(after.front().id, uuid(101));
    EXPECT_EQ(storage.load(), after);

    // A receipt that cannot fit even alone is refused and nothing is written.
    const FileStamp before = stamp();
    // The key passes the limit of 100 characters, as that counts characters and not bytes: 100 *
    // (1 + 45'000 * 2) is 9,000,100 bytes.
    const QString heavy = (QStringLiteral("a") + QString(45'000, QChar(0x0301))).repeated(100); // 100 characters, ~9 MB
    const auto e = thrown<StorageError>([&] { storage.append(receipt(2, 2e6, heavy)); });
    EXPECT_EQ(e, StorageError::of(StorageError::Case::fileTooLarge));
    EXPECT_EQ(stamp(), before);
}

TEST_F(OutcomePublicationReceiptStorageTest, FilesTheReaderRefuses) {
    // write lays down the bad file and expected runs the calls that must refuse it. Both are
    // stored as functions because they may only run when their row's turn comes.
    struct Row {
        const char* name;
        std::function<void()> write;
        std::function<bool()> expected;
    };
    // Loading and appending must fail with the same error. The appended receipt is valid in
    // itself, so the refusal comes from the file. The expected error is captured by value because
    // the returned function outlives this parameter.
    const auto storageError = [this](StorageError expected) {
        return [this, expected] {
            return thrown<StorageError>([&] { storage.load(); }) == expected &&
                   thrown<StorageError>([&] { storage.append(receipt(99, 0)); }) == expected;
        };
    };
    const auto decodingError = [this] { return thrown<DecodingError>([&] { storage.load(); }).has_value(); };
    std::vector<Receipt> tooMany;
    for (int i = 0; i < 5001; ++i) tooMany.push_back(receipt(10'000 + i, i));
    const std::vector<Row> rows = {
        {"5001 receipts", [&] { writeDocument(tooMany); }, storageError(StorageError::tooManyReceipts(5001))},
        {"one byte over the cap", [&] { AtomicFile::write(path(), QByteArray(OutcomePublicationReceiptStorage::maximumFileByteCount + 1, ' ')); },
         storageError(StorageError::of(StorageError::Case::fileTooLarge))},
        {"newer document", [&] { writeDocument({receipt(1, 0)}, 3); }, storageError(StorageError::unsupportedSchema(3))},
        {"repeated id", [&] { writeDocument({receipt(1, 0, QStringLiteral("a")), receipt(1, 1, QStringLiteral("b"))}); },
         storageError(StorageError::of(StorageError::Case::duplicateIdentifier))},
        {"equivalent keys", [&] { writeDocument({receipt(1, 0, QStringLiteral("caf\u00E9")), receipt(2, 1, QStringLiteral("cafe\u0301"))}); },
         storageError(StorageError::of(StorageError::Case::duplicateIdempotencyKey))},
        {"newer receipt",
         [&] {
             // The version is changed in the JSON, since toJson() validates and would not encode a
             // schema 3 receipt. The document itself stays at 2, so the error comes from the
             // receipt.
             QJsonObject r = receipt(1, 0).toJson();
             r.insert("schema_version", 3);
             AtomicFile::write(path(), Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", QJsonArray{r}}}));
         },
         [&] { return thrown<ValidationError>([&] { storage.load(); }) == ValidationError::unsupportedSchema(3); }},
        {"empty file", [&] { AtomicFile::write(path(), {}); }, decodingError},
        {"not JSON", [&] { AtomicFile::write(path(), "receipts"); }, decodingError},
        {"deep nesting", [&] { AtomicFile::write(path(), QByteArray(100'000, '[') + QByteArray(100'000, ']')); }, decodingError},
        {"fractional date",
         [&] {
             QJsonObject r = receipt(1, 0).toJson();
             r.insert("created_at", "2023-11-14T22:13:20.5Z");
             AtomicFile::write(path(), Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", QJsonArray{r}}}));
         },
         decodingError},
    };
    for (const auto& row : rows) {
        row.write();
        // Taken after the bad file is in place: a refused file must stay as it was and not be
        // repaired, emptied or overwritten.
        const FileStamp before = stamp();
        EXPECT_TRUE(row.expected()) << row.name;
        EXPECT_EQ(stamp(), before) << row.name;
    }
    EXPECT_EQ(StorageError::tooManyReceipts(5001).message(), QStringLiteral("Publication receipt storage contains 5001 entries, above the supported limit."));
    EXPECT_EQ(StorageError::unsupportedSchema(3).message(), QStringLiteral("Publication receipts use unsupported schema version 3."));
    EXPECT_EQ(StorageError::of(StorageError::Case::fileTooLarge).message(), QStringLiteral("Publication receipt storage exceeds the supported size."));

    // Schema 1 documents are read.
    writeDocument({receipt(1, 0)}, 1);
    EXPECT_EQ(storage.load().size(), 1u);
}

TEST_F(OutcomePublicationReceiptStorageTest, TwoStoresOnOneFileShareOneLock) {
    // The directory has to exist before a link to it can be resolved to the same place.
    QDir().mkpath(QFileInfo(path()).path());
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(QFileInfo(path()).path(), link));
    // Locks are found by the resolved location, so a path through a symbolic link and a dot
    // segment gives the same lock. The line after it shows that another file in that directory
    // gets its own.
    EXPECT_EQ(ProcessFileLock::forPath(path()), ProcessFileLock::forPath(link + QStringLiteral("/./outcome-publication-receipts.json")));
    EXPECT_NE(ProcessFileLock::forPath(path()), ProcessFileLock::forPath(path() + QStringLiteral(".other")));

    // The same file spelled differently, so the two objects exclude each other only if the lock
    // does not depend on the spelling.
    const OutcomePublicationReceiptStorage other(dir.path() + QStringLiteral("/data/../data/Ombrelo/./outcome-publication-receipts.json"));
    constexpr int kEach = 40;
    // An append reads the file, adds to it and writes it back. The id ranges, from 1000 and from
    // 2000, do not overlap, so no append is refused; an exception leaving a thread would end the
    // whole process.
    std::thread a([&] { for (int i = 0; i < kEach; ++i) storage.append(receipt(1000 + i, i)); });
    std::thread b([&] { for (int i = 0; i < kEach; ++i) other.append(receipt(2000 + i, i)); });
    a.join();
    b.join();
    // All 80 receipts must be there. Had two appends overlapped, the later write would have erased
    // the other's receipt and the count would be lower.
    EXPECT_EQ(storage.load().size(), 2u * kEach);
}
