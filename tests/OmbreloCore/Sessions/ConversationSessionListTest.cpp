#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

ConversationSessionIndexEntry entry(int n, QString title, double startedSeconds = 0) {
    ConversationSessionIndexEntry e;
    e.sessionID = uuid(n);
    e.profileID = uuid(100 + n % 2);
    e.profileNameSnapshot = n % 2 ? QStringLiteral("Sales") : QStringLiteral("Support");
    e.title = std::move(title);
    e.startedAt = at(startedSeconds);
    return e;
}

std::vector<QUuid> idsOf(const ConversationSessionList& list) {
    std::vector<QUuid> ids;
    for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.sessionID(i));
    return ids;
}

// Rows whose fields take every form the list packs apart: titles of one byte a character and of
// two, surrogates paired and alone, absent and invalid dates, partners none and blank.
std::vector<ConversationSessionIndexEntry> variedEntries() {
    std::vector<ConversationSessionIndexEntry> rows;
    rows.push_back(entry(1, QStringLiteral("Weekly planning"), 500));
    rows.push_back(entry(2, QString::fromUtf8("Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9"), 400)); // Latin-1, not ASCII
    rows.push_back(entry(3, QString::fromUtf8("\xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 300));
    QString lone = QStringLiteral("half ");
    lone.append(QChar(0xD83D));
    rows.push_back(entry(4, lone, 200));
    rows.push_back(entry(5, QString(), 100));
    rows[0].endedAt = at(560);
    rows[0].participantLabel = QStringLiteral("Anna");
    rows[1].endedAt = QDateTime();
    rows[1].participantLabel = QString();
    rows[2].participantLabel = QStringLiteral("Anna");
    rows[3].startedAt = QDateTime();
    rows[2].status = ConversationWorkSessionStatus::interrupted;
    rows[2].purpose = ConversationWorkSessionPurpose::interview;
    rows[2].transcriptCoverage = ConversationTranscriptCoverage::none;
    rows[2].hasArtifacts = true;
    rows[4].openActionItemCount = 7;
    rows[4].profileNameSnapshot = QStringLiteral("Sales renamed"); // the same profile under another name
    return rows;
}

} // namespace

TEST(ConversationSessionList, EveryFieldReadsBackAsItWasGiven) {
    const std::vector<ConversationSessionIndexEntry> rows = variedEntries();
    const ConversationSessionList list(rows);
    ASSERT_EQ(list.size(), rows.size());
    EXPECT_EQ(list.entries(), rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i], rows[i]);
        EXPECT_EQ(list[i].title, rows[i].title); // to the code unit, the lone surrogate too
        EXPECT_EQ(list[i].participantLabel.has_value(), rows[i].participantLabel.has_value());
        EXPECT_EQ(list.sessionID(i), rows[i].sessionID);
        EXPECT_EQ(list.startedAt(i), rows[i].startedAt);
        EXPECT_EQ(list.openActionItemCount(i), rows[i].openActionItemCount);
    }
    EXPECT_EQ(list[1].endedAt, std::optional<QDateTime>(QDateTime()));
    EXPECT_FALSE(list[2].endedAt);
    EXPECT_FALSE(list[3].startedAt.isValid());
}

TEST(ConversationSessionList, ListsCompareByTheirEntries) {
    const std::vector<ConversationSessionIndexEntry> rows = variedEntries();
    const ConversationSessionList list(rows);
    EXPECT_EQ(list, ConversationSessionList(rows));
    EXPECT_EQ(list, rows);

    struct Case {
        const char* name;
        std::function<void(ConversationSessionIndexEntry&)> change;
    };
    const Case cases[] = {
        {"title one character", [](auto& e) { e.title = QString::fromUtf8("Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA8"); }},
        {"title two bytes a character", [](auto& e) { e.title = QString::fromUtf8("Caf\xC3\xA9 r\xC3\xA9sum\xE2\x82\xAC"); }},
        {"partner none instead of blank", [](auto& e) { e.participantLabel.reset(); }},
        {"end none instead of invalid", [](auto& e) { e.endedAt.reset(); }},
        {"end", [](auto& e) { e.endedAt = at(1); }},
        {"start", [](auto& e) { e.startedAt = at(401); }},
        {"profile name", [](auto& e) { e.profileNameSnapshot = QStringLiteral("Other"); }},
        {"count", [](auto& e) { e.openActionItemCount = 1; }},
        {"artifacts", [](auto& e) { e.hasArtifacts = true; }},
        {"coverage", [](auto& e) { e.transcriptCoverage = ConversationTranscriptCoverage::partial; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConversationSessionIndexEntry> changed = rows;
        c.change(changed[1]);
        EXPECT_FALSE(list == ConversationSessionList(changed));
        EXPECT_FALSE(list == changed);
    }
}

// A holder's list never changes under it: every change of another holder's copy is made on rows of
// its own, while the one handed out keeps its entries.
TEST(ConversationSessionList, AChangeLeavesEveryOtherHoldersListAsItWas) {
    const std::vector<ConversationSessionIndexEntry> rows = variedEntries();
    const ConversationSessionList handedOut(rows);
    struct Case {
        const char* name;
        std::function<void(ConversationSessionList&)> change;
    };
    const Case cases[] = {
        {"count", [](auto& l) { l.setOpenActionItemCount(0, 3); }},
        {"insert", [](auto& l) { l.insert(1, entry(9, QStringLiteral("New"))); }},
        {"erase", [](auto& l) { l.erase(2); }},
        {"upsert", [](auto& l) { l.upsertInLibraryOrder(entry(1, QStringLiteral("Renamed"), 500)); }},
        {"erase a session", [](auto& l) { l.eraseSession(uuid(3)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationSessionList mine = handedOut;
        c.change(mine);
        EXPECT_FALSE(mine.isSharedWith(handedOut));
        EXPECT_FALSE(mine == handedOut);
        EXPECT_EQ(handedOut.entries(), rows);
    }
}

// Many renames and removals leave the titles' buffer with the texts of rows long gone: it is laid
// out again, and every row still reads its own title.
TEST(ConversationSessionList, TitlesStayTheirRowsThroughManyChanges) {
    std::vector<ConversationSessionIndexEntry> expected;
    for (int i = 0; i < 200; ++i) expected.push_back(entry(i + 1, QStringLiteral("Session %1").arg(i), 10'000 - i));
    ConversationSessionList list(expected);
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 200; i += 3) {
            ConversationSessionIndexEntry renamed = expected[static_cast<std::size_t>(i)];
            renamed.title = round % 2 ? QStringLiteral("Renamed %1 in round %2").arg(i).arg(round)
                                      : QString::fromUtf8("\xE4\xBC\x9A\xE8\xAD\xB0 %1").arg(round);
            expected[static_cast<std::size_t>(i)] = renamed;
            list.upsertInLibraryOrder(renamed);
        }
    }
    for (int i = 199; i >= 0; i -= 2) {
        ASSERT_TRUE(list.eraseSession(expected[static_cast<std::size_t>(i)].sessionID));
        expected.erase(expected.begin() + i);
    }
    EXPECT_FALSE(list.eraseSession(uuid(999)));
    EXPECT_EQ(list.entries(), expected);
}

// The library's order: the later start first, then the smaller identifier's text.
TEST(ConversationSessionList, UpsertKeepsTheLibrarysOrder) {
    ConversationSessionList list({entry(0x10, QStringLiteral("older"), 100), entry(0x20, QStringLiteral("newer"), 300)});
    list.upsertInLibraryOrder(entry(0x30, QStringLiteral("middle"), 200));
    EXPECT_EQ(idsOf(list), (std::vector<QUuid>{uuid(0x20), uuid(0x30), uuid(0x10)}));
    list.upsertInLibraryOrder(entry(0x05, QStringLiteral("same start, smaller id"), 200));
    EXPECT_EQ(idsOf(list), (std::vector<QUuid>{uuid(0x20), uuid(0x05), uuid(0x30), uuid(0x10)}));
    list.upsertInLibraryOrder(entry(0x10, QStringLiteral("older, moved to the top"), 400));
    EXPECT_EQ(idsOf(list), (std::vector<QUuid>{uuid(0x10), uuid(0x20), uuid(0x05), uuid(0x30)}));
    EXPECT_EQ(list.front().title, QStringLiteral("older, moved to the top"));

    // A list given out of order is put in order first.
    ConversationSessionList unsorted({entry(1, QStringLiteral("a"), 100), entry(2, QStringLiteral("b"), 300)});
    unsorted.upsertInLibraryOrder(entry(3, QStringLiteral("c"), 200));
    EXPECT_EQ(idsOf(unsorted), (std::vector<QUuid>{uuid(2), uuid(3), uuid(1)}));
}

// The packed bytes give the same list back; bytes cut short or naming what the list lacks give none,
// so a damaged cache never makes an entry out of range.
TEST(ConversationSessionList, PackedBytesGiveTheListBackAndNothingThatDoesNotHoldTogether) {
    ConversationSessionList list(variedEntries());
    list.erase(1); // a title no row uses any more stays in the texts
    const QByteArray bytes = list.packed();
    const std::optional<ConversationSessionList> back = ConversationSessionList::fromPacked(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ((*back)[i].title, list[i].title); // to the code unit
    const std::optional<ConversationSessionList> empty = ConversationSessionList::fromPacked(ConversationSessionList().packed());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    for (qsizetype size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(ConversationSessionList::fromPacked(QByteArrayView(bytes).first(size))) << "cut to " << size;
    EXPECT_FALSE(ConversationSessionList::fromPacked(bytes + 'x'));

    // The first row's fields, where the packing puts them: after the version and the row count.
    struct Case {
        const char* what;
        qsizetype at;
        QByteArray value;
    };
    const auto word = [](quint32 value) { return QByteArray(reinterpret_cast<const char*>(&value), sizeof value); };
    const std::vector<Case> cases = {
        {"another version", 0, word(2)},
        {"a title beyond the texts", 12 + 40, word(0xfffffff0u)},
        {"a profile the list lacks", 12 + 48, word(99)},
        {"a partner the list lacks", 12 + 52, word(99)},
        {"a status no case has", 12 + 56, QByteArray(1, '\x09')},
        {"a purpose no case has", 12 + 57, QByteArray(1, '\x09')},
        {"a coverage no case has", 12 + 58, QByteArray(1, '\x09')},
        {"a flag this build lacks", 12 + 59, QByteArray(1, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = bytes;
        damaged.replace(c.at, c.value.size(), c.value);
        EXPECT_FALSE(ConversationSessionList::fromPacked(damaged));
    }
}
