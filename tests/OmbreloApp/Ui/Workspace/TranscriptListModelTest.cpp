/*
 * Checks how a newly published transcript becomes row changes in a list model. A caller hands over
 * the complete list each time; the comparison of old and new list yields one change, and the model
 * reports it through the usual item model signals. The first test covers that comparison alone,
 * the others drive a model through successive publications. Two things complicate the row numbers
 * and are tested on top: an extra row for the suggestion cards, which shifts the entries below it,
 * and data kept per entry, such as markers and measured heights.
 */
#include "TranscriptFixtures.h"

#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

using Kind = TranscriptDiff::Kind;
using test::transcriptEntry;
using test::transcriptOf;
using test::withTranslation;

// Each case starts from the same three entries and alters a copy. An expected value reads as kind,
// first row, last row; kinds that name no rows carry the empty range 0 to -1.
TEST(TranscriptDiffTest, OnePublicationIsOneInsertOneChangeOneRemovalOrAReset) {
    const std::vector<ConversationTranscriptEntry> three = transcriptOf(3);
    const ConversationTranscriptEntry extra = transcriptEntry(QStringLiteral("new"));
    struct Case {
        const char* name;
        std::vector<ConversationTranscriptEntry> after;
        TranscriptDiff expected;
    };
    auto appended = three;
    appended.push_back(extra);
    auto insertedInside = three;
    // The extra entry starts at second 0, just like the first of the three, so place 1 keeps the
    // list in start order.
    insertedInside.insert(insertedInside.begin() + 1, extra);
    auto lastTranslated = three;
    lastTranslated[2] = withTranslation(three[2], QStringLiteral("fertig"), ConversationTranscriptTranslationStatus::completed);
    auto firstCorrected = three;
    firstCorrected[0] = three[0].correctingOriginalText(QStringLiteral("corrected"), QDateTime::currentDateTimeUtc());
    // Rows 0 and 2 differ while row 1 stays equal. A diff holds a single range, so the expected
    // change is 0 to 2 and covers the untouched row as well.
    auto twoChanged = three;
    twoChanged[0] = withTranslation(three[0], QStringLiteral("a"), ConversationTranscriptTranslationStatus::failed);
    twoChanged[2] = withTranslation(three[2], QStringLiteral("b"), ConversationTranscriptTranslationStatus::failed);
    auto removed = three;
    removed.erase(removed.begin() + 1);
    // The count stays at three but place 1 now has another id. That is no change of an entry, so a
    // reset is expected.
    auto replaced = three;
    replaced[1] = extra;
    // Equal texts held in other storage are still the same entry.
    std::vector<ConversationTranscriptEntry> reloaded;
    for (const auto& e : three)
        reloaded.push_back(ConversationTranscriptEntry::fromJson(e.toJson()));

    const std::vector<Case> cases{
        {"unchanged", three, {Kind::none, 0, -1}},
        {"reloaded from storage", reloaded, {Kind::none, 0, -1}},
        {"appended", appended, {Kind::inserted, 3, 3}},
        {"inserted by start time", insertedInside, {Kind::inserted, 1, 1}},
        {"last translation arrived", lastTranslated, {Kind::changed, 2, 2}},
        {"old entry corrected", firstCorrected, {Kind::changed, 0, 0}},
        {"two entries changed", twoChanged, {Kind::changed, 0, 2}},
        {"removed", removed, {Kind::removed, 1, 1}},
        {"another entry in a place", replaced, {Kind::reset, 0, -1}},
        {"cleared", {}, {Kind::reset, 0, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(diffTranscript(three, c.after), c.expected) << c.name;
    // Going from an empty list to one entry is still a plain insertion at row 0, not a reset.
    EXPECT_EQ(diffTranscript({}, transcriptOf(1)), (TranscriptDiff{Kind::inserted, 0, 0}));
}

// The tester takes the model's address while it is constructed, so the model has to be declared
// first; it is then also destroyed last. In fatal mode, a signal that contradicts the model's row
// count or indexes ends the test run at once.
struct TranscriptModelFixture : ::testing::Test {
    TranscriptListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TranscriptModelFixture, PublicationsBecomeInsertedAndChangedRows) {
    std::vector<ConversationTranscriptEntry> entries = transcriptOf(2);
    EXPECT_EQ(model.setEntries(entries).kind, Kind::reset); // two at once
    // The spies are attached after the initial reset, so the reset count checked at the end covers
    // just the two later publications.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    entries.push_back(transcriptEntry(QStringLiteral("third"), ConversationParticipant::partner, ConversationTranscriptTranslationStatus::pending));
    model.setEntries(entries);
    // An assertion that stops the test, because the next line reads the first recorded signal and
    // there must be one.
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so index 1 is the first new row.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model.rowCount(), 3);

    entries[2] = withTranslation(entries[2], QStringLiteral("dritte"), ConversationTranscriptTranslationStatus::completed);
    model.setEntries(entries);
    ASSERT_EQ(changed.count(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index; both on row
    // 2 means that no other row is repainted.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 2);
    EXPECT_EQ(model.entryAt(2)->translatedText(), QStringLiteral("dritte"));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowOfEntry(entries[1].id()), 1);
    EXPECT_EQ(model.rowOfEntry(QUuid::createUuid()), -1);
}

TEST_F(TranscriptModelFixture, TheSuggestionRowStandsUnderItsEntryOrAtTheEnd) {
    std::vector<ConversationTranscriptEntry> entries = transcriptOf(3);
    model.setEntries(entries);
    // The rows are now entry 0, cards, entry 1, entry 2. Lookups by row have to skip the cards:
    // row 2 holds entry 1, and entry 2 is found at row 3.
    model.setSuggestionRow(true, entries[0].id());
    EXPECT_EQ(model.suggestionRow(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.entryAt(2)->id(), entries[1].id());
    EXPECT_EQ(model.rowOfEntry(entries[2].id()), 3);

    // A new entry goes after the entry the cards answer, below the cards.
    entries.push_back(transcriptEntry(QStringLiteral("late"), ConversationParticipant::local, ConversationTranscriptTranslationStatus::pending, 10));
    model.setEntries(entries);
    // Entry 3 lands on row 4, since the cards occupy row 1 and push each later entry down by one.
    EXPECT_EQ(model.rowOfEntry(entries[3].id()), 4);
    EXPECT_EQ(model.suggestionRow(), 1);

    // Without an anchor, or one that names no listed entry, the cards stand at the end.
    model.setSuggestionRow(true, QUuid::createUuid());
    // Four entries fill rows 0 to 3, which leaves row 4 for the cards.
    EXPECT_EQ(model.suggestionRow(), 4);
    entries.push_back(transcriptEntry(QStringLiteral("later"), ConversationParticipant::local, ConversationTranscriptTranslationStatus::pending, 11));
    model.setEntries(entries);
    // The new entry takes row 4, where the cards stood, and the cards move on to row 5.
    EXPECT_EQ(model.suggestionRow(), 5);
    EXPECT_EQ(model.rowOfEntry(entries[4].id()), 4);

    // The anchor's entry removed: the rows are laid out anew with the cards at the end.
    model.setSuggestionRow(true, entries[1].id());
    EXPECT_EQ(model.suggestionRow(), 2);
    // Five entries become four. Without cards under it, removing one entry is a single removal,
    // but here the cards have to move from row 2 to row 4 too, and one diff cannot express both.
    entries.erase(entries.begin() + 1);
    EXPECT_EQ(model.setEntries(entries).kind, Kind::reset);
    EXPECT_EQ(model.suggestionRow(), 4);

    model.setSuggestionRow(false, std::nullopt);
    // With the row hidden its number is -1 and the row count is again the number of entries.
    EXPECT_EQ(model.suggestionRow(), -1);
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(TranscriptModelFixture, MarkerKindsComeFromAMapAndAnnounceOnlyChangedRows) {
    std::vector<ConversationTranscriptEntry> entries = transcriptOf(3);
    model.setEntries(entries);
    const QUuid session = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two markers share entry 1 and the third belongs to no entry. This covers both the merging of
    // kinds and a marker that has no row.
    std::vector<ConversationSessionMarker> markers{
        {QUuid::createUuid(), session, entries[1].id(), ConversationSessionMarkerKind::decision, QString(), now},
        {QUuid::createUuid(), session, entries[1].id(), ConversationSessionMarkerKind::risk, QStringLiteral("x"), now},
        {QUuid::createUuid(), session, std::nullopt, ConversationSessionMarkerKind::note, QStringLiteral("free note"), now},
    };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setMarkers(markers);
    // The kinds of one entry are combined into a bit mask, so several markers fit in a single
    // integer and an entry without markers yields 0.
    EXPECT_EQ(model.markerKinds(entries[1].id()),
              markerKindBit(ConversationSessionMarkerKind::decision) | markerKindBit(ConversationSessionMarkerKind::risk));
    EXPECT_EQ(model.markerKinds(entries[0].id()), 0);
    // Two markers arrived for the same entry, yet its row is announced once.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    // Setting an equal list again leaves each entry's mask as it was, so no further signal may
    // follow.
    model.setMarkers(markers);
    EXPECT_EQ(changed.count(), 1);
    markers.pop_back();
    model.setMarkers(markers); // a note without an entry touches no row
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TranscriptModelFixture, HeightsAreKeptPerEntryUntilItChanges) {
    std::vector<ConversationTranscriptEntry> entries = transcriptOf(2);
    // The slots filled next hold a width of 500, the current layout revision and a height, 40 for
    // row 0 and 50 for row 1. The test writes them through the returned pointer, as a measuring
    // caller would.
    model.setEntries(entries);
    *model.heightCache(0) = {500, model.layoutRevision(), 40, {}};
    *model.heightCache(1) = {500, model.layoutRevision(), 50, {}};
    entries[1] = withTranslation(entries[1], QStringLiteral("neu"), ConversationTranscriptTranslationStatus::completed);
    model.setEntries(entries);
    EXPECT_EQ(model.heightCache(0)->height, 40);
    // A width of -1 marks an empty slot: it matches no real row width, so the changed entry has to
    // be measured again. Row 0 keeps its 40 because its entry did not change.
    EXPECT_EQ(model.heightCache(1)->width, -1);
    // The offset of -5 seconds puts this entry before the others in start order, so the old row 0
    // becomes row 1.
    entries.insert(entries.begin(), transcriptEntry(QStringLiteral("first"), ConversationParticipant::partner,
                                                    ConversationTranscriptTranslationStatus::completed, -5));
    model.setEntries(entries);
    EXPECT_EQ(model.heightCache(1)->height, 40); // moved with its entry
    // A raised revision makes heights stored under the earlier number recognisable as outdated,
    // without touching each slot.
    const std::uint64_t before = model.layoutRevision();
    model.invalidateLayout();
    EXPECT_GT(model.layoutRevision(), before);
}

} // namespace
} // namespace ombrelo
