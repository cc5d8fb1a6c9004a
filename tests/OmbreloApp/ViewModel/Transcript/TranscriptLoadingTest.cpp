/*
 * Checks how a saved transcript is read back and joined with entries that arrive in the meantime.
 * The static merge and repair functions are tested on plain lists first, then whole loads run
 * against a history file on disk. In those, a test seeds the file, installs a persistence for it,
 * starts the load and waits for the loading flag to drop before it looks at the transcript.
 * Starting again or cancelling makes the earlier load stale, and its result or error must not
 * show. A last test pins the text of the diagnostic line for a history entry.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

using Entries = std::vector<ConversationTranscriptEntry>;

// Builds an entry whose identity comes from `n`, so two calls with the same `n` stand for two
// versions of one entry. The translated text is "t" whatever the status, which means a pending
// entry also carries a translation that the repair has to remove.
ConversationTranscriptEntry at(int n, double start, const QString& text = QStringLiteral("x"),
                               ConversationTranscriptTranslationStatus status = ConversationTranscriptTranslationStatus::completed) {
    const ConversationTranscriptEntry e = fixture::entry(n, text, QStringLiteral("t"), start);
    return ConversationTranscriptEntry(e.id(), e.speaker(), std::nullopt, e.startedAt(), e.endedAt(), e.originalLanguage(), text, std::nullopt,
                                       std::nullopt, e.translatedLanguage(), QStringLiteral("t"), status, true);
}

// Reduces entries to their texts, so one comparison covers the order, the count and which version
// of an entry won.
QStringList loadedTexts(const Entries& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.originalText();
    return out;
}

TEST(TranscriptMerge, TheLaterSideWinsAtTheStoredPlaceAndTimeThenPlaceOrders) {
    struct Case {
        const char* name;
        Entries stored, current;
        QStringList expected;
    };
    // In the case of equal times, the stored entry has id 1 and the live ones have ids 3 and 2,
    // all starting at 5. The result s, l1, l2 shows that place breaks the tie, not the id. In the
    // case of a repeated live id, the ids 1, 2, 1 give "last", "b": the third item overwrites the
    // first slot and adds no slot of its own.
    const std::vector<Case> cases{
        {"empty", {}, {}, {}},
        {"live copy replaces stored", {at(1, 1, "a"), at(2, 2, "b")}, {at(2, 2, "B")}, {"a", "B"}},
        {"live-only entry lands at its time", {at(1, 1, "a"), at(3, 3, "c")}, {at(2, 2, "b")}, {"a", "b", "c"}},
        {"equal times: stored first, then live in live order", {at(1, 5, "s")}, {at(3, 5, "l1"), at(2, 5, "l2")}, {"s", "l1", "l2"}},
        {"an id twice in current keeps its last copy at its first place", {}, {at(1, 1, "first"), at(2, 2, "b"), at(1, 1, "last")}, {"last", "b"}},
        {"an id twice in stored does not crash", {at(1, 1, "a"), at(1, 1, "a2")}, {}, {"a2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(loadedTexts(TranscriptLoading::mergedTranscriptEntries(c.stored, c.current)), c.expected) << c.name;
}

TEST(TranscriptMerge, PendingStoredEntriesComeBackFailedWithoutTranslation) {
    const auto pending = at(1, 1, "p", ConversationTranscriptTranslationStatus::pending);
    const auto done = at(2, 2, "d");
    // The second half of the pair tells whether any entry was changed. It is true here because one
    // of the two was pending, and false below for a finished entry and for an empty list.
    const auto [repaired, didRepair] = TranscriptLoading::repairedTranscriptEntries({pending, done});
    EXPECT_TRUE(didRepair);
    ASSERT_EQ(repaired.size(), 2u);
    EXPECT_EQ(repaired[0].id(), pending.id());
    EXPECT_EQ(repaired[0].translationStatus(), ConversationTranscriptTranslationStatus::failed);
    // The input held "t"; a failed entry must not keep a translation that was never finished.
    EXPECT_TRUE(repaired[0].translatedText().isEmpty());
    EXPECT_EQ(repaired[0].originalText(), QStringLiteral("p"));
    EXPECT_EQ(repaired[1], done);
    EXPECT_FALSE(TranscriptLoading::repairedTranscriptEntries({done}).second);
    EXPECT_FALSE(TranscriptLoading::repairedTranscriptEntries({}).second);
}

class TranscriptLoadingTest : public ::testing::Test {
public:
    void SetUp() override { h.launchWithSessionFamilies(); }
    ViewModelState& s() { return h.state(); }
    TranscriptLoading& loading() { return h.viewModel->transcriptLoading(); }
    // Rebuilds the path of the default profile's file: the id without braces and in lower case. On
    // a file system that tells case apart, upper case would name a different file and the seeded
    // data would not be found.
    QString historyFile() const {
        return h.platform.dataFolder + QStringLiteral("/conversation-history/") +
               ConversationProfile::defaultProfileID().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".jsonl");
    }
    // Waits for the loading flag, then drains the event loop so that follow-up work posted by the
    // load has run too. A timeout ends only this helper, not the calling test, whose later checks
    // still run.
    void waitForLoad() {
        ASSERT_TRUE(test::waitUntil([&] { return !s().transcript.isConversationTranscriptLoading(); }));
        test::runUntilIdle();
    }
    test::ViewModelHarness h;
};

TEST_F(TranscriptLoadingTest, RevisionsAreNotedOnlyDuringALoadOncePerIdAtTheFirstPlace) {
    // No load is running, so the revision is dropped instead of being kept for the next load.
    loading().recordTranscriptLoadRevision(at(1, 1));
    EXPECT_TRUE(loading().consumeTranscriptLoadRevisions().empty());

    // The flag is set by hand; no real load runs, so nothing else consumes the revisions.
    s().transcript.isConversationTranscriptLoading = true;
    loading().recordTranscriptLoadRevision(at(1, 1, "one"));
    loading().recordTranscriptLoadRevision(at(2, 2, "two"));
    loading().recordTranscriptLoadRevision(at(1, 1, "one again"));
    loading().recordTranscriptLoadRevision(at(1, 1, "one last"));
    // Four notes for two ids leave two revisions. Id 1 keeps the first slot but takes its third
    // text, so "one last" comes before "two".
    EXPECT_EQ(loadedTexts(loading().consumeTranscriptLoadRevisions()), (QStringList{"one last", "two"}));
    // Consuming also empties the list, so a revision is not handed out twice.
    EXPECT_TRUE(loading().consumeTranscriptLoadRevisions().empty());
    s().transcript.isConversationTranscriptLoading = false;
}

TEST_F(TranscriptLoadingTest, ALoadMergesTheFileWithLiveEntriesAndRepairsPendingOnesOnDisk) {
    // Ids 1 and 3 are stored, leaving a gap at time 2 for the live entry.
    ConversationTranscriptStorage(historyFile()).save({at(1, 1, "stored"), at(3, 3, "pending", ConversationTranscriptTranslationStatus::pending)});
    // A load still running from launch must be out of the way before the persistence is replaced,
    // or it could publish into this test.
    h.viewModel->transcriptLoading().cancelConversationTranscriptLoad();
    s().transcript.transcriptPersistence = loading().makeLegacyProfileTranscriptPersistence(ConversationProfile::defaultProfileID());

    loading().startConversationTranscriptLoad();
    EXPECT_TRUE(s().transcript.isConversationTranscriptLoading());
    // Arrives while the file is read: it is shown once, at its time.
    h.viewModel->transcript().appendConversationTranscriptEntry(at(2, 2, "live"));
    waitForLoad();

    // The start times 1, 2 and 3 decide the order, so the live entry lands between the two stored
    // ones although it arrived last.
    EXPECT_EQ(loadedTexts(s().transcript.conversationTranscript()), (QStringList{"stored", "live", "pending"}));
    EXPECT_EQ(s().transcript.conversationTranscript().back().translationStatus(), ConversationTranscriptTranslationStatus::failed);
    EXPECT_FALSE(s().transcript.transcriptLoadTask);
    // Saving runs behind the visible transcript. Without waiting for it, the read below could see
    // the file before the repair was written.
    test::run(s().transcript.transcriptPersistence->flush());
    // A separate storage object reads the file, so this checks the disk and not the state in
    // memory. Three entries mean the live one was saved along with the repaired one.
    const Entries onDisk = ConversationTranscriptStorage(historyFile()).load();
    ASSERT_EQ(onDisk.size(), 3u);
    for (const auto& e : onDisk) EXPECT_NE(e.translationStatus(), ConversationTranscriptTranslationStatus::pending);
}

TEST_F(TranscriptLoadingTest, OfTwoLoadsInARowOnlyTheSecondPublishes) {
    ConversationTranscriptStorage(historyFile()).save({at(1, 1, "stored")});
    s().transcript.transcriptPersistence = loading().makeLegacyProfileTranscriptPersistence(ConversationProfile::defaultProfileID());
    loading().startConversationTranscriptLoad();
    // Kept in a local because the second start puts its own task into the state.
    const std::shared_ptr<TaskHandle> first = s().transcript.transcriptLoadTask;
    // Read after the first start, so the second start accounts for the whole step of one. The
    // check at the end shows that finishing a load does not raise the number again.
    const std::uint64_t before = s().transcript.transcriptLoadGeneration;
    loading().startConversationTranscriptLoad();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(s().transcript.transcriptLoadGeneration, before + 1);
    waitForLoad();
    EXPECT_EQ(loadedTexts(s().transcript.conversationTranscript()), (QStringList{"stored"}));
    EXPECT_EQ(s().transcript.transcriptLoadGeneration, before + 1);
}

TEST_F(TranscriptLoadingTest, AFailedReadShowsOrangeUnlessTheLoadWasCancelled) {
    QDir().mkpath(historyFile()); // a folder where the file should be cannot be read
    s().transcript.transcriptPersistence = loading().makeLegacyProfileTranscriptPersistence(ConversationProfile::defaultProfileID());
    s().transcript.conversationTranscript = Entries{at(1, 1, "shown")};

    loading().startConversationTranscriptLoad();
    loading().cancelConversationTranscriptLoad();
    // The flag drops at once on cancelling, without waiting for the task to end.
    EXPECT_FALSE(s().transcript.isConversationTranscriptLoading());
    h.settle();
    test::runUntilIdle();
    // The read fails in this round as well; only the cancellation keeps the warning off the status
    // line.
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));

    loading().startConversationTranscriptLoad();
    waitForLoad();
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("Transcript is visible but could not be saved: ")));
    // A failed read must not empty what the user already sees.
    EXPECT_EQ(loadedTexts(s().transcript.conversationTranscript()), (QStringList{"shown"}));
    EXPECT_FALSE(s().transcript.transcriptLoadTask);
}

TEST_F(TranscriptLoadingTest, AnEmptyFileAndAnEmptyTranscriptEndEmptyAndIdle) {
    s().transcript.transcriptPersistence = loading().makeLegacyProfileTranscriptPersistence(ConversationProfile::defaultProfileID());
    loading().startConversationTranscriptLoad();
    waitForLoad();
    EXPECT_TRUE(s().transcript.conversationTranscript().empty());
    // Loading without stored or live entries must not create a file as a side effect.
    EXPECT_FALSE(QFileInfo::exists(historyFile()));
}

} // namespace

namespace {

TEST(TranscriptHistoryDiagnostic, TheLineNamesTheEntryAndIsWrittenOnlyWithDebugLogging) {
    test::LogCapture log;
    const ConversationTranscriptEntry e = fixture::entry(1, QStringLiteral("Héllo"), QStringLiteral("Hi"));
    // Shares the id of `e`, so both log lines carry the same trace and differ in event name,
    // speaker, flag, counts and reason.
    const ConversationTranscriptEntry failed(e.id(), ConversationParticipant::partner, std::nullopt, e.startedAt(), e.endedAt(),
                                             e.originalLanguage(), e.originalText(), std::nullopt, std::nullopt, e.translatedLanguage(), QString(),
                                             ConversationTranscriptTranslationStatus::failed, false);
    // The override is forced off first, so the check for a missing line does not depend on how
    // logging is set where the tests run.
    PlaybackDiagnostics::setOverrideForTesting(false);
    TranscriptEditing::logConversationHistoryDiagnostic(failed, std::nullopt);
    EXPECT_FALSE(log.contains(QStringLiteral("history_entry")));
    PlaybackDiagnostics::setOverrideForTesting(true);
    TranscriptEditing::logConversationHistoryDiagnostic(failed, std::nullopt);
    TranscriptEditing::logConversationHistoryDiagnostic(e, QStringLiteral("abandoned"));
    // Takes the override back, as it would otherwise stay in force for tests that run later in the
    // same process.
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    const QString trace = e.id().toString(QUuid::WithoutBraces).toUpper();
    // "Héllo" counts as 5 characters although it takes 6 bytes in UTF-8. A missing reason is
    // written as "none", and the failed entry is the one whose line ends in an error level.
    EXPECT_TRUE(log.contains(QStringLiteral("event=history_entry_failed trace=") + trace +
                             QStringLiteral(" speaker=partner translation_requested=false original_character_count=5 "
                                            "translated_character_count=0 reason=none level=error")));
    EXPECT_TRUE(log.contains(QStringLiteral("event=history_entry_completed trace=") + trace +
                             QStringLiteral(" speaker=local translation_requested=true original_character_count=5 "
                                            "translated_character_count=2 reason=abandoned")));
}

} // namespace
