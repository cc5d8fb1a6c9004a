/*
 * Checks a reader that takes only the usual form of the session index against the general JSON
 * reader, which serves as the reference. Input comes from two sources: entries built in code and
 * serialised, or JSON text assembled byte by byte so that malformed forms can be expressed. Both
 * readers get the same bytes, and their optional results are compared, where an empty optional
 * means the input was refused. The helpers hold no state, so the tests can run in any order.
 */
#include "OmbreloCore/Store/SessionIndexReader.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The general reader, as the store used it for every index before: a JSON tree, then a row from each object.
std::optional<SessionIndexReader::Document> readGenerally(const QByteArray& bytes) {
    // An exception of a standard type, whether from parsing or from a single row, becomes an empty
    // optional. A refusal here therefore has the same shape as one from the fast reader, and one
    // bad row refuses the whole document.
    try {
        const JsonReader r(Json::parseObject(bytes));
        SessionIndexReader::Document document;
        document.schemaVersion = r.integer(QStringLiteral("schema_version"));
        document.sessions = r.list(QStringLiteral("sessions"),
                                   [](const QJsonValue& v, const QString& p) { return ConversationSessionIndexEntry::fromJson(v, p); });
        return document;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Pads the number to twelve decimal digits, which are also valid hex digits, so id(7) ends in
// 000000000007. Equal numbers give equal identifiers, which lets a test rebuild one instead of
// storing it.
QUuid id(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// Derives every field but the title from the number, using different remainders so that a short
// run of rows mixes present and absent optionals. Row 6, for example, is active, has no end
// because 6 % 3 is 0, names "Partner 6" because 6 % 4 is 2, and has no artifacts.
ConversationSessionIndexEntry row(int n, const QString& title) {
    ConversationSessionIndexEntry e;
    e.sessionID = id(n);
    // The offset of 1000 keeps profile identifiers apart from session identifiers while row
    // numbers stay below 1000, so swapping the two fields would show up in a comparison.
    e.profileID = id(1000 + n);
    e.profileNameSnapshot = QStringLiteral("Vietnamese to English");
    e.title = title;
    e.status = n % 2 ? ConversationWorkSessionStatus::completed : ConversationWorkSessionStatus::active;
    // The 123 milliseconds make the comparison sensitive to a lost fraction of a second. Rows
    // start one minute apart.
    e.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123 + n * 60'000, Qt::UTC);
    if (n % 3) e.endedAt = e.startedAt.addSecs(600);
    e.purpose = n % 2 ? ConversationWorkSessionPurpose::sales : ConversationWorkSessionPurpose::other;
    if (n % 4) e.participantLabel = QStringLiteral("Partner %1").arg(n);
    e.hasArtifacts = n % 5 == 0;
    e.openActionItemCount = n % 7 == 0 ? -2 : n;
    e.transcriptCoverage = n % 2 ? ConversationTranscriptCoverage::partial : ConversationTranscriptCoverage::full;
    return e;
}

QByteArray written(const std::vector<ConversationSessionIndexEntry>& rows) {
    QJsonArray sessions;
    for (const auto& r : rows) sessions.append(r.toJson());
    return Json::pretty(QJsonObject{{QStringLiteral("schema_version"), 3}, {QStringLiteral("sessions"), sessions}});
}

// One row as text: the usual fields, each replaced by one of `fields` that has its key, then `fields`.
QByteArray document(const QByteArray& fields, const QByteArray& around = "{\"schema_version\": 3, \"sessions\": [%1]}") {
    // The title and the open action item count are left out on purpose: each case has to supply
    // them, and the case with a missing required field works by omitting the title.
    const std::vector<std::pair<QByteArray, QByteArray>> usual = {
        {"session_id", "\"00000000-0000-4000-8000-000000000001\""},
        {"profile_id", "\"00000000-0000-4000-8000-000000000002\""},
        {"profile_name_snapshot", "\"P\""},
        {"status", "\"completed\""},
        {"started_at", "\"2024-01-01T10:00:00.000Z\""},
        {"purpose", "\"sales\""},
        {"has_artifacts", "false"},
        {"transcript_coverage", "\"full\""},
    };
    QByteArray row = "{";
    // A usual field is skipped when its quoted key occurs in `fields`, since otherwise an override
    // would put the key in the row twice and be refused for that instead. A key repeated inside
    // `fields` itself stays repeated, which the duplicate-key case relies on.
    for (const auto& [key, value] : usual)
        if (!fields.contains("\"" + key + "\"")) row += "\"" + key + "\": " + value + ", ";
    // Each usual field ends with a comma, so `fields` must not be empty: the row would then close
    // right after a comma, which is not valid JSON.
    row += fields + "}";
    QByteArray text = around;
    // The substitution works on bytes rather than on decoded text, so deliberately invalid UTF-8
    // reaches the readers unchanged.
    return text.replace("%1", row);
}

} // namespace

TEST(SessionIndexReader, ReadsWhatTheStoreWritesAsTheGeneralReaderDoes) {
    // The titles cover characters JSON must escape (quote, backslash, control characters), text of
    // several bytes per character, and one beyond the 16-bit range. The last is a null string;
    // QString compares null and empty as equal, so either one read back matches.
    const QStringList titles = {
        QStringLiteral("Plain"),
        QStringLiteral("Họp với khách hàng về hợp đồng"),
        QStringLiteral("Quote \" backslash \\ slash / tab \t newline \n"),
        QStringLiteral("Control \x01 and \x1f"),
        QStringLiteral("Emoji \U0001F600 and CJK 会议"),
        QString(),
    };
    std::vector<ConversationSessionIndexEntry> rows;
    // Numbers 1 to 6 are enough to include rows without an end (3 and 6), one without a partner
    // (4) and one with artifacts (5).
    for (int i = 0; i < titles.size(); ++i) rows.push_back(row(i + 1, titles[i]));
    const QByteArray bytes = written(rows);

    const auto fast = SessionIndexReader::read(bytes);
    const auto general = readGenerally(bytes);
    ASSERT_TRUE(fast);
    ASSERT_TRUE(general);
    EXPECT_EQ(fast->schemaVersion, 3);
    EXPECT_EQ(fast->sessions, general->sessions);
    // Agreement between the readers alone would also hold if both made the same mistake, so the
    // result is compared with the source rows as well.
    EXPECT_EQ(fast->sessions, rows);
    // QDateTime equality compares instants, so a start read as local time could still compare
    // equal; the time specification needs its own check.
    for (const auto& r : fast->sessions) EXPECT_EQ(r.startedAt.timeSpec(), Qt::UTC);

    // An index without sessions is a valid document: the optional must hold a value with an empty
    // list, unlike a refusal, which holds nothing.
    const auto empty = SessionIndexReader::read(written({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sessions.empty());
}

// A library of thousands of rows names a few profiles and partners, interleaved: each text is held once.
TEST(SessionIndexReader, RowsNamingTheSameProfileOrPartnerShareOneText) {
    std::vector<ConversationSessionIndexEntry> rows;
    for (int n = 1; n <= 6; ++n) {
        ConversationSessionIndexEntry r = row(n, QStringLiteral("Title %1").arg(n));
        // Odd rows name one profile and even rows the other, so equal names are never adjacent and
        // a reader that remembered only the preceding row's text would fail. The partner is absent
        // from rows 3 and 6.
        r.profileNameSnapshot = n % 2 ? QStringLiteral("Sales calls") : QStringLiteral("Support");
        r.participantLabel = n % 3 ? std::optional<QString>(QStringLiteral("Anna")) : std::nullopt;
        rows.push_back(r);
    }
    const auto read = SessionIndexReader::read(written(rows));
    ASSERT_TRUE(read);
    // Stops here on a mismatch, because the lines below index up to the sixth row and dereference
    // optional partners.
    ASSERT_EQ(read->sessions, rows);
    const auto& got = read->sessions;
    // isSharedWith is true only when both strings use the same memory, so equal content is not
    // enough. Indexes are one below the row numbers: 0 and 2 are rows 1 and 3, both "Sales calls".
    EXPECT_TRUE(got[0].profileNameSnapshot.isSharedWith(got[2].profileNameSnapshot));
    EXPECT_TRUE(got[1].profileNameSnapshot.isSharedWith(got[5].profileNameSnapshot));
    EXPECT_TRUE(got[0].participantLabel->isSharedWith(*got[4].participantLabel));
    // The counter-check: differing titles must not share memory.
    EXPECT_FALSE(got[0].title.isSharedWith(got[1].title));
}

// Whatever the reader takes it reads as the general reader does; what the general reader refuses
// it never takes. Some of these the general reader reads: those are left to it.
TEST(SessionIndexReader, LeavesEveryOtherFormToTheGeneralReader) {
    struct Case {
        const char* what;
        QByteArray bytes;
        // False means only that the fast reader must refuse the bytes; it says nothing about the
        // general reader, which may still accept them.
        bool fastReads;
    };
    // Each case departs from an accepted row in one respect, so a refusal points at that respect.
    // The large count, 90071992547409930, is about ten times 2^53 (9007199254740992), beyond which
    // a double no longer holds every whole number. The cut document loses its last two bytes, the
    // closing bracket and brace. In the offset case, 12:00 at +02:00 must come out as the same
    // instant as the general reader's, 10:00 UTC.
    const std::vector<Case> cases = {
        {"the usual row", document("\"title\": \"t\", \"open_action_item_count\": 0"), true},
        {"nulls for the optional fields", document("\"title\": \"t\", \"open_action_item_count\": 0, \"ended_at\": null, \"participant_label\": null"), true},
        {"an offset and more fraction digits", document("\"title\": \"t\", \"open_action_item_count\": 0, \"ended_at\": \"2024-01-01T12:00:00.123456+02:00\""), true},
        {"an escaped non-surrogate", document("\"title\": \"caf\\u00e9 \\u0001\", \"open_action_item_count\": 0"), true},
        {"a key a later version added", document("\"title\": \"t\", \"open_action_item_count\": 0, \"colour\": \"red\""), false},
        {"a key of the document a later version added", document("\"title\": \"t\", \"open_action_item_count\": 0", "{\"schema_version\": 3, \"sessions\": [%1], \"x\": 1}"), false},
        {"a key twice", document("\"title\": \"a\", \"title\": \"b\", \"open_action_item_count\": 0"), false},
        {"the sessions twice", document("\"title\": \"t\", \"open_action_item_count\": 0", "{\"schema_version\": 3, \"sessions\": [%1], \"sessions\": []}"), false},
        {"an escaped surrogate pair", document("\"title\": \"\\ud83d\\ude00\", \"open_action_item_count\": 0"), false},
        {"an escaped lone surrogate", document("\"title\": \"\\ud83d\", \"open_action_item_count\": 0"), false},
        // The general reader drops a byte-order mark that begins a string, but not one that follows an escape.
        {"a text that begins with a byte-order mark", document("\"title\": \"\xef\xbb\xbfx\", \"open_action_item_count\": 0"), false},
        {"a byte-order mark within a text", document("\"title\": \"x\xef\xbb\xbfy\", \"open_action_item_count\": 0"), true},
        {"an escaped byte-order mark", document("\"title\": \"\\ufeffx\", \"open_action_item_count\": 0"), true},
        {"an unknown escape", document("\"title\": \"\\x\", \"open_action_item_count\": 0"), false},
        {"a raw control character", document("\"title\": \"a\x01z\", \"open_action_item_count\": 0"), false},
        {"an overlong encoding", document("\"title\": \"\xc0\xaf\", \"open_action_item_count\": 0"), false},
        {"an encoded surrogate", document("\"title\": \"\xed\xa0\x80\", \"open_action_item_count\": 0"), false},
        {"a cut sequence", document("\"title\": \"\xe1\xbb\", \"open_action_item_count\": 0"), false},
        {"a stray continuation byte", document("\"title\": \"a\x80z\", \"open_action_item_count\": 0"), false},
        {"a fraction in a count", document("\"title\": \"t\", \"open_action_item_count\": 1.0"), false},
        {"an exponent in a count", document("\"title\": \"t\", \"open_action_item_count\": 1e2"), false},
        {"a leading zero", document("\"title\": \"t\", \"open_action_item_count\": 01"), false},
        {"a count beyond a double's whole numbers", document("\"title\": \"t\", \"open_action_item_count\": 90071992547409930"), false},
        {"null for a required field", document("\"title\": null, \"open_action_item_count\": 0"), false},
        {"a required field missing", document("\"open_action_item_count\": 0"), false},
        {"a string for a flag", document("\"title\": \"t\", \"open_action_item_count\": 0, \"has_artifacts\": \"no\""), false},
        {"an identifier that is not one", document("\"title\": \"t\", \"open_action_item_count\": 0, \"session_id\": \"nope\""), false},
        {"a date that is not one", document("\"title\": \"t\", \"open_action_item_count\": 0, \"ended_at\": \"2024-13-01T00:00:00Z\""), false},
        {"a case the enumeration lacks", document("\"title\": \"t\", \"open_action_item_count\": 0, \"status\": \"paused\""), false},
        {"text after the document", document("\"title\": \"t\", \"open_action_item_count\": 0") + "x", false},
        {"a byte-order mark before the document", "\xef\xbb\xbf" + document("\"title\": \"t\", \"open_action_item_count\": 0"), false},
        {"a cut document", document("\"title\": \"t\", \"open_action_item_count\": 0").chopped(2), false},
        {"a literal run on", document("\"title\": \"t\", \"open_action_item_count\": 0, \"ended_at\": nullx"), false},
        {"an empty document", "", false},
        {"an identifier in lower case", document("\"title\": \"t\", \"open_action_item_count\": 0, \"session_id\": \"0000000a-0000-4000-8000-00000000000b\""), true},
        {"an identifier with an escape", document("\"title\": \"t\", \"open_action_item_count\": 0, \"session_id\": \"\\u00300000000-0000-4000-8000-000000000001\""), true},
        {"an identifier with a letter beyond hex", document("\"title\": \"t\", \"open_action_item_count\": 0, \"session_id\": \"0000000g-0000-4000-8000-000000000001\""), false},
        {"a case longer than any", document("\"title\": \"t\", \"open_action_item_count\": 0, \"status\": \"" + QByteArray(70, 'a') + "\""), false},
        {"runs of spaces and tabs between the tokens", document("\"title\"  :\t\t\"t\" ,                 \"open_action_item_count\":         0", "{\n                \"schema_version\" :        3,\t \"sessions\": [        %1 \n        ]\n}\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fast = SessionIndexReader::read(c.bytes);
        const auto general = readGenerally(c.bytes);
        // A mismatch is recorded without ending the loop, so one run reports every case whose
        // acceptance differs.
        EXPECT_EQ(fast.has_value(), c.fastReads);
        // The comparison runs in one direction: acceptance by the fast reader obliges the general
        // reader to accept and agree, while a refusal asks nothing of it.
        if (fast) {
            ASSERT_TRUE(general);
            EXPECT_EQ(fast->schemaVersion, general->schemaVersion);
            EXPECT_EQ(fast->sessions, general->sessions);
        }
    }
}
