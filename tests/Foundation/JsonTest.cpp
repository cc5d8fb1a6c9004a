/*
 * Covers JSON reading and writing, UUID text and the atomic file writer. Readers must refuse bad
 * input and name the path where it failed; writers are checked by feeding their output back to the
 * parsers, so both sides have to agree. The AtomicFile tests work in a real temporary folder and
 * look at mode bits, leftover temporary files and locks. In the sweep test the order of steps
 * matters, because each sweep changes what the next one finds.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrelo;

TEST(Json, ReaderNamesTheKeyPathOfEveryFailure) {
    const QJsonObject doc = Json::parseObject(R"({"a":{"b":[{"c":1},{"c":"x"}]},"n":null})");
    const JsonReader root(doc);
    EXPECT_THROW(root.string(QStringLiteral("missing")), DecodingError);
    try {
        // The path grows on the way down: child adds a, list passes a.b[0] and then a.b[1] to the
        // callback, and integer adds .c. The first element reads well; the second holds a string
        // where a number is wanted.
        root.child(QStringLiteral("a")).list(QStringLiteral("b"), [](const QJsonValue& v, const QString& path) {
            return JsonReader(v, path).integer(QStringLiteral("c"));
        });
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.codingPath(), QStringLiteral("a.b[1].c"));
        EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    }
    // An optional read takes null for absent. The required read of the same key below reports
    // valueNotFound, which keeps null apart from a value of the wrong type.
    EXPECT_FALSE(root.optionalString(QStringLiteral("n")).has_value());
    try {
        root.string(QStringLiteral("n"));
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::valueNotFound);
    }
}

TEST(Json, RefusesDeepOrInvalidInput) {
    // With 300 levels refused here and 200 accepted below, the default depth limit of parse must
    // lie between them.
    QByteArray deep(300, '[');
    deep.append(QByteArray(300, ']'));
    EXPECT_THROW(Json::parse(deep), DecodingError);
    EXPECT_THROW(Json::parse("{\"a\":"), DecodingError);
    EXPECT_THROW(Json::parse("{}", 1), DecodingError);
    EXPECT_NO_THROW(Json::parse(QByteArray(200, '[') + QByteArray(200, ']')));
}

TEST(Json, RefusesHalfACharacterInBothReaders) {
    // A high surrogate (D800 to DBFF) is whole only with a low one (DC00 to DFFF) directly after
    // it. The rows break this with a lone half, a reversed pair, a letter in place of the low
    // half, a high half before a good pair, a half in a key, and a half beside an escaped
    // backslash.
    const QByteArray unpaired[] = {
        R"(["\ud800"])", R"(["\udc00"])", R"(["x\uD83Dy"])", R"(["\ude00\ud83d"])", R"(["\ud83d\u0041"])",
        R"(["\ud83d\ud83d\ude00"])", R"({"\ud800":1})", R"(["\ud83d\\"])", R"(["\\\ud800"])",
    };
    for (const QByteArray& text : unpaired) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(Json::parse(text), DecodingError);
        EXPECT_THROW(Json::parseStrict(text), DecodingError);
    }
    // A whole pair, and text that only looks like an escape, are read.
    for (const QByteArray& text : {QByteArray(R"(["\ud83d\ude00"])"), QByteArray(R"(["\\ud800"])"), QByteArray(R"(["\u00e9\n"])")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_NO_THROW(Json::parse(text));
        EXPECT_NO_THROW(Json::parseStrict(text));
    }
    EXPECT_EQ(Json::parse(R"(["\ud83d\ude00 \\ud800"])").array().at(0).toString(), QStringLiteral("😀 \\ud800"));
}

// What the program writes its readers read back: a half character (an unpaired surrogate) in a value or
// a key is written as U+FFFD by every writer (compact, pretty, the ordered form), whole characters and
// text that only looks like an escape stay as they are; UTF-8 out of the text helper does the same.
TEST(Json, WritesAHalfCharacterAsTheReplacementSoItReadsBack) {
    // Together the two halves are one character, U+1F600; apart, neither can be encoded as UTF-8.
    const QChar high(0xD83D), low(0xDE00), fffd(QChar::ReplacementCharacter);
    // Each stray half is replaced on its own: low then high gives two replacements, while high,
    // high, low gives one replacement followed by the whole pair.
    const struct {
        QString text;
        QString stored;
    } cases[] = {
        {QStringLiteral("a") + high, QStringLiteral("a") + fffd},
        {low + QStringLiteral("b"), fffd + QStringLiteral("b")},
        {QString(low) + high, QString(fffd) + fffd},
        {QString(high) + high + low, QString(fffd) + high + low},
        {QString(high) + low, QString(high) + low},
        {QStringLiteral("\\ud800 \\") + high, QStringLiteral("\\ud800 \\") + fffd},
        {QStringLiteral("plain \n\"quoted\""), QStringLiteral("plain \n\"quoted\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Text::replacingLoneSurrogates(c.text), c.stored);
        EXPECT_EQ(Text::utf8(c.text), c.stored.toUtf8());
        // The text stands once as a value and once as a key, since a half character can sit in
        // either place.
        const QJsonObject object{{QStringLiteral("value"), c.text}, {c.text, 1}};
        Json::OrderedValue ordered = Json::OrderedValue::object();
        ordered.insert(c.text, c.text);
        for (const QByteArray& written : {Json::compact(object), Json::pretty(object), Json::pretty(QJsonArray{c.text}), ordered.compact()}) {
            SCOPED_TRACE(written.toStdString());
            // The strict reader refuses unpaired halves, so a writer that let one through would
            // make this call throw.
            const QJsonDocument read = Json::parseStrict(written);
            // The shape tells the outputs apart: an array is the third one, an object with the key
            // value is one of the first two, and what remains is the ordered form, whose key and
            // value are both the stored text.
            if (read.isArray()) {
                EXPECT_EQ(read.array().at(0).toString(), c.stored);
            } else if (read.object().contains(QStringLiteral("value"))) {
                EXPECT_EQ(read.object().value(QStringLiteral("value")).toString(), c.stored);
                EXPECT_TRUE(read.object().contains(c.stored));
            } else {
                EXPECT_EQ(read.object().value(c.stored).toString(), c.stored);
            }
        }
    }
}

TEST(Json, OrderedValueKeepsTheOrderOfItsMembers) {
    Json::OrderedValue inner = Json::OrderedValue::object().insert(QStringLiteral("z"), 1).insert(QStringLiteral("a"), QJsonValue());
    Json::OrderedValue list = Json::OrderedValue::array();
    // Only OrderedValue keeps the order given. A QJsonObject sorts its keys, so the y and b put in
    // here come out as b and y.
    list.append(QStringLiteral("t\"\n\u00e9")).append(2.5).append(false).append(QJsonValue(QJsonObject{{"y", 1}, {"b", 2}}));
    // The negative number is -(2^53 - 1), the lowest integer that a reader storing numbers as
    // doubles can tell from its neighbours. It must be written digit by digit, not with an
    // exponent.
    Json::OrderedValue root = Json::OrderedValue::object()
                                  .insert(QStringLiteral("m"), inner)
                                  .insert(QStringLiteral("b"), list)
                                  .insert(QStringLiteral("k\u00e9"), qint64(-9007199254740991))
                                  .insert(QStringLiteral("e"), Json::OrderedValue::array());
    root.insert(QStringLiteral("b"), true); // a key given again keeps its place
    const QByteArray expected = "{\"m\":{\"z\":1,\"a\":null},\"b\":true,\"k\xC3\xA9\":-9007199254740991,\"e\":[]}";
    EXPECT_EQ(root.compact(), expected);
    EXPECT_EQ(list.compact(), QByteArray("[\"t\\\"\\n\xC3\xA9\",2.5,false,{\"b\":2,\"y\":1}]"));
    // QJsonObject equality pays no heed to member order, so this compares content alone; the byte
    // comparison above is what checks the order.
    EXPECT_EQ(Json::parse(root.compact()).object(), root.toJsonValue().toObject());
}

TEST(Json, WritesSortedKeysAndUuidCases) {
    EXPECT_EQ(Json::compact(QJsonObject{{"b", 1}, {"a", true}}), QByteArray(R"({"a":true,"b":1})"));
    const QUuid id = QUuid::fromString(u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69");
    EXPECT_EQ(Json::uuidString(id), QStringLiteral("6F1C2A4E-0B7D-4F3A-9C55-1E2D3C4B5A69"));
    EXPECT_EQ(Json::uuidPathString(id), QStringLiteral("6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69"));
    // Text with slashes and dots gives no value, and neither does the braced form, although QUuid
    // reads that one.
    EXPECT_FALSE(Json::parseUuid(u"../../etc/passwd").has_value());
    EXPECT_FALSE(Json::parseUuid(u"{6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69}").has_value());
}

// The plain 36-character form reads as Qt reads it, in either case; anything else is refused.
TEST(Json, ParsesTheUuidFormQtParses) {
    // The refused texts are near misses: no dashes, the letter g, a shifted dash, an underscore,
    // digits from outside ASCII, a leading space or plus, and one character too few.
    const char16_t* const texts[] = {
        u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69", u"6F1C2A4E-0B7D-4F3A-9C55-1E2D3C4B5A69", u"6f1C2a4E-0b7D-4f3A-9c55-1E2d3C4b5A69",
        u"00000000-0000-0000-0000-000000000000", u"ffffffff-ffff-ffff-ffff-ffffffffffff", u"0123456789abcdef0123456789abcdef0123",
        u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a6g", u"6f1c2a4e0-b7d-4f3a-9c55-1e2d3c4b5a69", u"6f1c2a4e-0b7d-4f3a-9c55_1e2d3c4b5a69",
        u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a6\u0660", u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a6\uff10", u" f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69",
        u"+f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a69", u"6f1c2a4e-0b7d-4f3a-9c55-1e2d3c4b5a6",
    };
    int accepted = 0;
    for (const char16_t* raw : texts) {
        const QString text = QString::fromUtf16(raw);
        SCOPED_TRACE(text.toStdString());
        const QUuid qt = QUuid::fromString(text);
        // Qt answers a failed parse with the null UUID, which is also the correct result for the
        // all-zero text, so that text is admitted by name. The length check rules out the braced
        // form.
        const bool qtAccepts = text.size() == 36 && (!qt.isNull() || text == u"00000000-0000-0000-0000-000000000000");
        const std::optional<QUuid> parsed = Json::parseUuid(text);
        ASSERT_EQ(parsed.has_value(), qtAccepts);
        if (parsed) {
            EXPECT_EQ(*parsed, qt);
            ++accepted;
        }
    }
    // The first five texts. Without this count the loop would also pass if both parsers refused
    // everything.
    EXPECT_EQ(accepted, 5);
}

TEST(AtomicFile, WritesPrivateFilesInPrivateFolders) {
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the first write has to create both folders, and b must end up
    // with mode 0700.
    const QString path = dir.path() + QStringLiteral("/a/b/file.json");
    AtomicFile::writeJson(path, QJsonObject{{"z", 1}, {"a", 2}});
    // The second write replaces the whole content: z and a are gone afterwards, not merged with k.
    AtomicFile::writeJson(path, QJsonObject{{"k", 3}});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + QStringLiteral("/a/b")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Json::parseObject(*AtomicFile::readIfExists(path)), (QJsonObject{{"k", 3}}));
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(AtomicFile::readIfExists(dir.path() + QStringLiteral("/none")).has_value());
}

namespace {

// A file left as a killed write leaves it, its time set seconds into the past.
QString leaveFile(const QString& folder, const QString& name, int ageSeconds) {
    const QString path = folder + u'/' + name;
    QFile file(path);
    // Where the test expects a file to be kept, the empty path makes its existence check fail, so
    // a failed set-up is not taken for success.
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("partial");
    file.close();
    // Set after the file is closed, because writing would move the modification time back to the
    // present. The first entry is the access time, the second the modification time.
    const timespec times[2] = {{std::time(nullptr) - ageSeconds, 0}, {std::time(nullptr) - ageSeconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    return path;
}

} // namespace

TEST(AtomicFile, RemovesStaleTemporaryFilesOfKilledWrites) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data");
    AtomicFile::ensurePrivateDirectory(folder + QStringLiteral("/session"));
    const QString uuid = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
    const int old = 3600;
    const QString stale = leaveFile(folder, QStringLiteral(".doc.json.tmp-") + uuid, old);
    const QString staleBelow = leaveFile(folder + QStringLiteral("/session"), QStringLiteral(".transcript.jsonl.tmp-") + uuid, old);
    // Kept: a write that may still be running, one that holds its lock, and every other name.
    const QString young = leaveFile(folder, QStringLiteral(".doc.json.tmp-1f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"), 0);
    const QString held = leaveFile(folder, QStringLiteral(".other.json.tmp-") + uuid, old);
    // A temporary name is a dot, the file's name, .tmp- and a lower-case UUID. These miss it by
    // lacking the first dot, the name or the UUID, by upper case, by a letter too many, or
    // altogether. They are as old as the stale file, so age does not explain why they stay.
    const QStringList unrelated = {
        leaveFile(folder, QStringLiteral("doc.json.tmp-") + uuid, old),
        leaveFile(folder, QStringLiteral(".tmp-") + uuid, old),
        leaveFile(folder, QStringLiteral(".doc.json.tmp-") + uuid.toUpper(), old),
        leaveFile(folder, QStringLiteral(".doc.json.tmp-") + uuid + u'x', old),
        leaveFile(folder, QStringLiteral(".doc.json.tmp-not-a-uuid"), old),
        leaveFile(folder, QStringLiteral("notes.txt"), old),
    };
    // A folder and a link must stay even though their names fit. The link points at nothing, so it
    // is checked with isSymLink below; QFile::exists follows links and would report it missing.
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/.folder.tmp-") + uuid));
    ASSERT_TRUE(QFile::link(stale + QStringLiteral(".target"), folder + QStringLiteral("/.link.tmp-") + uuid));
    // An flock belongs to one opening of the file, so another open finds it locked even within the
    // same process. That lets the test play the writer that is still at work.
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    // The next write into the folder sweeps it; folders below wait for their own writes.
    AtomicFile::write(folder + QStringLiteral("/doc.json"), "{}");
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(staleBelow));
    for (const QString& kept : QStringList{young, held} + unrelated) EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.folder.tmp-") + uuid).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.link.tmp-") + uuid).isSymLink());

    // At start-up the whole tree is swept; the lock once released frees its file too.
    ::close(heldFd);
    // The two are staleBelow, reached because true includes the folders below, and held, whose
    // lock has gone. The first stale file went with the earlier write, and young is still too new.
    EXPECT_EQ(AtomicFile::removeStaleTemporaryFiles(folder, true), 2);
    EXPECT_FALSE(QFile::exists(staleBelow));
    EXPECT_FALSE(QFile::exists(held));
    EXPECT_TRUE(QFile::exists(young));
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(AtomicFile::removeStaleTemporaryFiles(dir.path() + QStringLiteral("/missing"), true), 0);
}
