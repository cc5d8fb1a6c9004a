/*
 * Checks that transcript edits show in the state at once while their saves follow in order, and
 * that a failed save is undone or reported. The fixture sets up a TranscriptEditing of its own on
 * the state and services of a launched harness, but gives it a scripted store, so a test can hold
 * or fail each record update. The transcript lines go to a real file through the persistence
 * coordinator. The tests therefore compare up to three things: the state, the record updates that
 * got through and the file.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"

#include <QFuture>
#include <QPromise>
#include <deque>
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

using namespace ombrelo;
using test::ViewModelHarness;

namespace {

// Record updates, failing or held one by one in the order they come.
class ScriptedTranscriptStore final : public TranscriptSessionStore {
public:
    // An empty failure means success and an empty hold means no wait, so a default step succeeds
    // at once. With both set, the update waits first and then fails.
    struct Step {
        std::optional<QString> failure;
        std::shared_ptr<QPromise<void>> hold;
    };
    // Used from the front, one step for each update; once it is empty, further updates succeed at
    // once.
    std::deque<Step> script;
    // Holds only the updates that succeeded, in the order they finished.
    std::vector<ConversationSessionRecord> updates;

    // Queues a step that waits until the caller finishes the returned promise. Calling finish() on
    // it straight away gives a plain failure without a wait.
    std::shared_ptr<QPromise<void>> holdNext(std::optional<QString> failure = std::nullopt) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        script.push_back({std::move(failure), promise});
        return promise;
    }

    QCoro::Task<> updateSession(ConversationSessionRecord record) override {
        Step step;
        if (!script.empty()) {
            // The step is taken off before the wait, so an empty script tells a test that the
            // update has arrived and is being held. The local copy also keeps the promise alive
            // while the coroutine is suspended.
            step = script.front();
            script.pop_front();
        }
        if (step.hold) {
            QFuture<void> future = step.hold->future();
            co_await future;
        }
        if (step.failure) throw AppError(QStringLiteral("test.store"), 1, *step.failure);
        updates.push_back(std::move(record));
    }
};

// The second argument sets the entry's time and so its place in the transcript; two entries with
// the same number tie. Each call makes a new id.
ConversationTranscriptEntry line(const QString& text, int second) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, Qt::UTC);
    return ConversationTranscriptEntry(QUuid::createUuid(), ConversationParticipant::partner, std::nullopt, at, at, AppLanguage::english(),
                                       text, std::nullopt, std::nullopt, AppLanguage::vietnamese(), text,
                                       ConversationTranscriptTranslationStatus::completed, true);
}

QStringList texts(const std::vector<ConversationTranscriptEntry>& entries) {
    QStringList result;
    for (const auto& entry : entries) result << entry.originalText();
    return result;
}

class TranscriptEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The launch comes first, as the links and the context below take the engine and the
        // services from the launched harness.
        h.launch();
        links.engine = h.engine.get();
        ctx = std::make_unique<ViewModelContext>(ViewModelContext{h.state(), h.viewModel->services(), links, owner.guard()});
        editing = std::make_unique<TranscriptEditing>(*ctx, store, [this](const ConversationSessionIndexEntry& row) { upserted.push_back(row); });
        transcriptFile = h.platform.dataFolder + QStringLiteral("/session-transcript.jsonl");
        // Puts the state's persistence on the very file that stored() reads; the path must be the
        // same in both.
        s().transcript.transcriptPersistence = std::make_shared<ConversationTranscriptPersistenceCoordinator>(transcriptFile);
    }
    void TearDown() override {
        // Saves still in flight work on the editing object and the harness, so they have to end
        // before the members are destroyed.
        test::run(editing->revisionSavesFinished());
        test::runUntilIdle();
    }
    ViewModelState& s() { return h.state(); }
    ConversationSessionRecord selectSession(qint64 openCount = 0) {
        ConversationSessionRecord record;
        record.id = QUuid::createUuid();
        record.profileID = ConversationProfile::defaultProfileID();
        // Starting at 4 tells the outcomes apart: a correction raises it to 5, a rollback returns
        // it to 4 and clearing sets it to 0.
        record.transcriptRevision = 4;
        s().library.selectedConversationSession = record;
        ConversationSessionIndexEntry row = record.indexEntry(false, openCount);
        // The list gets a row for the same record, which is where the open count has to be found
        // when the row is rebuilt.
        s().library.conversationSessions = std::vector{row};
        return record;
    }
    std::vector<ConversationTranscriptEntry> stored() {
        // A new coordinator loads the file, so only what was really written is seen.
        return ConversationTranscriptPersistenceCoordinator(transcriptFile).load();
    }

    // Members are destroyed in reverse order, so the editing object goes before the context, the
    // links and the harness it works on. Keep the harness first.
    ViewModelHarness h;
    OwnerLifetime owner;
    FamilyLinks links;
    std::unique_ptr<ViewModelContext> ctx;
    std::shared_ptr<ScriptedTranscriptStore> store = std::make_shared<ScriptedTranscriptStore>();
    std::vector<ConversationSessionIndexEntry> upserted;
    std::unique_ptr<TranscriptEditing> editing;
    QString transcriptFile;
};

} // namespace

TEST_F(TranscriptEditingTest, EntriesAreKeptInTimeOrderAndTheSwitchStopsEverything) {
    editing->appendConversationTranscriptEntry(line("one", 1));
    editing->appendConversationTranscriptEntry(line("three", 3));
    // Arrives last but one and belongs between one and three, so it must be inserted. An entry
    // whose time equals another's goes after it, as "three again" shows.
    editing->appendConversationTranscriptEntry(line("two", 2));
    editing->appendConversationTranscriptEntry(line("three again", 3));
    EXPECT_EQ(texts(s().transcript.conversationTranscript()), (QStringList{"one", "two", "three", "three again"}));
    // The file may only be read once the queued writes are done.
    test::run(s().transcript.transcriptPersistence->flush());
    EXPECT_EQ(texts(stored()), (QStringList{"one", "three", "two", "three again"})); // the file keeps the order of arrival

    // With the history switched off, new entries are dropped and clearing is refused, but the
    // entries already shown stay.
    s().setup.isConversationHistoryEnabled = false;
    editing->appendConversationTranscriptEntry(line("hidden", 4));
    EXPECT_EQ(s().transcript.conversationTranscript().size(), 4u);
    EXPECT_FALSE(editing->canClearConversationTranscript());
    editing->clearConversationTranscript();
    EXPECT_EQ(s().transcript.conversationTranscript().size(), 4u);
}

TEST_F(TranscriptEditingTest, ACorrectionIsShownAtOnceAndReportedOnceSaved) {
    selectSession(3);
    const auto entry = line("helo", 1);
    editing->appendConversationTranscriptEntry(entry);

    // Each obstacle is set alone and has its own message. The text sent is the same as in the
    // accepted call below, so only the state decides.
    s().live.isRunning = true;
    editing->correctConversationTranscriptEntry(entry.id(), QStringLiteral("hello"));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Transcript edits are available after the session ends."));
    s().live.isRunning = false;
    s().outcome.isSummarizing = true;
    editing->correctConversationTranscriptEntry(entry.id(), QStringLiteral("hello"));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Wait for the work result to finish before editing the transcript."));
    s().outcome.isSummarizing = false;

    editing->correctConversationTranscriptEntry(entry.id(), QStringLiteral("hello"));
    // Checked before any save has been waited for: the text and the revision, 4 to 5, change
    // within the call.
    EXPECT_EQ(texts(s().transcript.conversationTranscript()), QStringList{"hello"});
    EXPECT_EQ(s().library.selectedConversationSession()->transcriptRevision, 5);
    test::run(editing->revisionSavesFinished());
    test::runUntilIdle();
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Transcript corrected. Earlier results now need regeneration."));
    // One update for three calls: the two refused corrections never reached the store.
    ASSERT_EQ(store->updates.size(), 1u);
    EXPECT_EQ(store->updates.front().transcriptRevision, 5);
    EXPECT_EQ(texts(stored()), QStringList{"hello"});
}

// Two edits in flight: the first one's failure takes back only the first edit, after which the
// second is saved; neither save overtakes the other.
TEST_F(TranscriptEditingTest, AFailedRevisionRollsBackOnlyItsOwnChange) {
    selectSession();
    const auto first = line("frist", 1), second = line("secnod", 2);
    editing->appendConversationTranscriptEntry(first);
    editing->appendConversationTranscriptEntry(second);
    const auto held = store->holdNext(QStringLiteral("record locked"));

    // The second edit is made while the first one's save is open, so it builds on a state that is
    // about to be partly undone.
    editing->correctConversationTranscriptEntry(first.id(), QStringLiteral("first"));
    editing->labelConversationTranscriptEntrySpeaker(second.id(), QStringLiteral("Ana"));
    EXPECT_TRUE(test::waitUntil([&] { return store->script.empty(); })); // the first update waits
    // The second edit has no held step and could succeed at once; an empty list shows that it
    // waits for the first.
    EXPECT_TRUE(store->updates.empty());
    held->finish();
    test::run(editing->revisionSavesFinished());
    test::runUntilIdle();

    const auto shown = s().transcript.conversationTranscript();
    // "frist" is back, while "secnod" was never corrected, only labelled. Putting back a copy of
    // the whole transcript from before the first edit would have lost the label.
    EXPECT_EQ(texts(shown), (QStringList{"frist", "secnod"}));
    EXPECT_EQ(shown[1].speakerLabel(), std::optional<QString>(QStringLiteral("Ana")));
    ASSERT_EQ(store->updates.size(), 1u);
    // The last word belongs to the edit that was saved, not to the earlier failure.
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Speaker label saved. Earlier results now need regeneration."));
    const auto file = stored();
    EXPECT_EQ(texts(file), (QStringList{"frist", "secnod"}));
    EXPECT_EQ(file[1].speakerLabel(), std::optional<QString>(QStringLiteral("Ana")));
}

TEST_F(TranscriptEditingTest, AFailedRevisionAloneRollsBackAndSaysSo) {
    const auto record = selectSession();
    const auto entry = line("helo", 1);
    editing->appendConversationTranscriptEntry(entry);
    store->holdNext(QStringLiteral("record locked"))->finish();
    editing->correctConversationTranscriptEntry(entry.id(), QStringLiteral("hello"));
    test::run(editing->revisionSavesFinished());
    test::runUntilIdle();
    EXPECT_EQ(texts(s().transcript.conversationTranscript()), QStringList{"helo"});
    // The whole record returns to what it was, including revision 4, so no earlier result is left
    // looking outdated by an edit that does not exist.
    EXPECT_EQ(s().library.selectedConversationSession(), std::optional(record));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The transcript correction could not be saved: record locked."));
    EXPECT_EQ(texts(stored()), QStringList{"helo"});
}

// Clearing closes no work item, so the row keeps its open count; coverage says whether the
// session still runs.
TEST_F(TranscriptEditingTest, ClearingKeepsTheOpenWorkItemCountAndMarksTheCoverage) {
    struct Case {
        bool running;
        ConversationTranscriptCoverage coverage;
        StatusColor color;
        QString message;
    };
    const Case cases[] = {
        {false, ConversationTranscriptCoverage::none, StatusColor::secondary, "Conversation cleared."},
        {true, ConversationTranscriptCoverage::partial, StatusColor::green, "Conversation cleared. Listening for the next phrase."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        // Without this, the wait below would be satisfied by the row of the previous turn.
        upserted.clear();
        selectSession(3);
        editing->appendConversationTranscriptEntry(line("words", 1));
        s().live.isRunning = c.running;
        editing->clearConversationTranscript();
        EXPECT_TRUE(s().transcript.conversationTranscript().empty());
        EXPECT_EQ(s().status.statusColor(), c.color);
        EXPECT_EQ(s().status.statusMessage(), c.message);
        // Clearing starts the revision again at 0 instead of raising it by one.
        EXPECT_EQ(s().library.selectedConversationSession()->transcriptRevision, 0);
        EXPECT_EQ(s().library.selectedConversationSession()->transcriptCoverage, c.coverage);
        // The row arrives after the call has returned, so the test has to wait for it; the state
        // checked above changes at once.
        ASSERT_TRUE(test::waitUntil([&] { return !upserted.empty(); }));
        EXPECT_EQ(upserted.back().openActionItemCount, 3);
        EXPECT_TRUE(stored().empty());
        s().live.isRunning = false;
    }

    // The session of the last turn is still selected, so clearing updates its record and meets
    // this failure.
    store->holdNext(QStringLiteral("disk full"))->finish();
    editing->appendConversationTranscriptEntry(line("words", 1));
    editing->clearConversationTranscript();
    ASSERT_TRUE(test::waitUntil([&] { return s().status.statusColor() == StatusColor::orange; }));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Transcript is visible but could not be saved: disk full"));

    // Being busy refuses the clearing but not the new entry. The single entry counted below also
    // shows that the failed save before did not bring the cleared words back.
    s().routing.isBusy = true;
    editing->appendConversationTranscriptEntry(line("more", 2));
    editing->clearConversationTranscript();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Wait for the current Session operation to finish before clearing the conversation."));
    EXPECT_EQ(s().transcript.conversationTranscript().size(), 1u);
    s().routing.isBusy = false;
}

// A history still in the old whole-array form takes new entries without becoming unreadable.
TEST_F(TranscriptEditingTest, AnOldWholeArrayHistoryBecomesLinesBeforeTheFirstAppend) {
    const auto earlier = line("earlier", 1);
    // The leading spaces matter: the old form has to be recognised even when the bracket is not
    // the first byte.
    test::writeBytes(transcriptFile, "  [" + earlier.toJsonLine() + "]");
    // Made anew, because the coordinator from the set-up was created before this file existed.
    s().transcript.transcriptPersistence = std::make_shared<ConversationTranscriptPersistenceCoordinator>(transcriptFile);
    editing->appendConversationTranscriptEntry(line("later", 2));
    // A second append shows that the converted file goes on taking lines and that the earlier
    // entry is neither lost nor doubled.
    editing->appendConversationTranscriptEntry(line("latest", 3));
    test::run(s().transcript.transcriptPersistence->flush());
    EXPECT_EQ(texts(stored()), (QStringList{"earlier", "later", "latest"}));
    EXPECT_FALSE(test::readBytes(transcriptFile).trimmed().startsWith('['));
}
