/*
 * Builds the view model from different starting files and settings and checks the state it ends up
 * with. Most tests prepare the harness first, because stored profiles, options and environment
 * values are taken in while the view model is built or launched. They then compare the state in
 * memory with what is on disk, above all when a file could not be read. The remaining tests pin
 * the value types beneath it and the side effects of assigning to state, where an equal value
 * counts as a change too.
 */
#include "ViewModelHarness.h"

#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::ViewModelHarness;

namespace {
// Each call makes a new id, and the entry starts and ends at the same moment. It is pending with
// an empty translation, which is enough for a writer to have a row to save.
ConversationTranscriptEntry entryAt(const QDateTime& at) {
    return ConversationTranscriptEntry(QUuid::createUuid(), ConversationParticipant::local, std::nullopt, at, at, AppLanguage::english(),
                                       QStringLiteral("hello"), std::nullopt, std::nullopt, AppLanguage::vietnamese(), QString(),
                                       ConversationTranscriptTranslationStatus::pending, true);
}
} // namespace

TEST(PublishedProperty, AnnouncesBeforeStoringAndObservesAfterEvenForAnEqualValue) {
    ObjectWillChangePublisher publisher;
    Published<int> value(publisher, 1);
    QStringList seen;
    // Reading the value inside the callback shows the timing: the subscriber still sees the old
    // number, while the observer below sees the new one.
    publisher.subscribe([&] { seen << QStringLiteral("will change from %1").arg(value()); });
    value.setObserver([&] { seen << QStringLiteral("observed %1").arg(value()); });
    value = 2;
    // The value is already 2, yet both callbacks run again, giving "will change from 2" and
    // "observed 2". State that relies on assignments being noticed needs this.
    value = 2;
    EXPECT_EQ(seen, (QStringList{"will change from 1", "observed 2", "will change from 2", "observed 2"}));
}

TEST(AudioRoutingValues, RoutesCompareEveryDeviceAndApplyErrorsListIncomingFirst) {
    const AudioDeviceInfo mic{1, "Mic", "mic"}, feed{2, "Feed", "feed"}, tap{3, "Tap", "tap"}, speaker{4, "Speaker", "speaker"};
    const PassThroughRoute route{mic, feed, tap, speaker};
    PassThroughRoute renamed = route;
    // Only the name differs; the id and uid stay the same. Comparing devices by identity alone
    // would miss the change.
    renamed.physicalSpeaker.name = QStringLiteral("Desk Speaker");
    EXPECT_EQ(route, (PassThroughRoute{mic, feed, tap, speaker}));
    EXPECT_NE(route, renamed);

    const auto outgoing = std::make_exception_ptr(AppError("test", 1, "outgoing"));
    const auto incoming = std::make_exception_ptr(AppError("test", 2, "incoming"));
    // The aggregate is filled with outgoing first, while errors() returns incoming first.
    // Exception pointers are equal when they refer to the same exception object, so this checks
    // the order and not the messages.
    EXPECT_EQ((ForegroundPassThroughApplyResult{outgoing, incoming}.errors()), (std::vector{incoming, outgoing}));
    // Null exception pointers mean no failure and are left out of the list.
    EXPECT_TRUE(ForegroundPassThroughApplyResult{}.errors().empty());
}

TEST(ViewModelConstruction, FirstLaunchCreatesTheGeneralProfileAndWritesItsHistory) {
    ViewModelHarness h;
    TranslatorViewModel& viewModel = h.build();
    // These flags are read between build() and settle(), while the loads are started but not yet
    // finished. After settle() they would no longer show that loading had begun.
    EXPECT_TRUE(h.state().setup.isLanguageCatalogLoading());
    EXPECT_TRUE(h.state().library.isConversationSessionArchiveLoading());
    EXPECT_TRUE(h.state().review.isWorkItemIndexLoading());
    h.settle();

    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::secondary);
    ASSERT_EQ(h.state().profiles.conversationProfiles().size(), 1u);
    const ConversationProfile general = h.state().profiles.conversationProfiles().front();
    EXPECT_EQ(general.name, QStringLiteral("General"));
    EXPECT_EQ(general.id, ConversationProfile::defaultProfileID());
    EXPECT_TRUE(h.state().profiles.isConversationProfileStorageAvailable);
    EXPECT_EQ(ConversationProfileStorage(h.profilesFile()).loadOrCreate(general).profiles.front().id, general.id);
    // The options were written back by the observers and the retired history switch is gone.
    EXPECT_EQ(h.storedString(AppOptionStorage::sourceLanguageKey), QStringLiteral("vi-VN"));
    EXPECT_FALSE(h.defaults->object(AppOptionStorage::conversationHistoryKey));
    EXPECT_EQ(h.state().setup.supportedLanguages().size(), 3u);

    // scheduleAppend() only queues the entry; flush() has to finish before the file can be
    // expected on disk.
    h.state().transcript.transcriptPersistence->scheduleAppend(entryAt(h.clock->now()));
    test::run(h.state().transcript.transcriptPersistence->flush());
    EXPECT_TRUE(QFileInfo::exists(h.platform.dataFolder + "/conversation-history/" +
                                  general.id.toString(QUuid::WithoutBraces).toLower() + ".jsonl"));
    (void)viewModel;
}

TEST(ViewModelConstruction, AnUnusableProfilesFileIsKeptAndEditingIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The two cases fail at different points: the first is not JSON at all, the second parses but
    // carries a schema version that is not accepted.
    for (const Case& c : {Case{"damaged", "{ not json"},
                          Case{"newer", R"({"schemaVersion": 2, "activeProfileID": "8E84D71D-11B7-4EF1-BD42-691EE017BA58", "profiles": []})"}}) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        test::writeBytes(h.profilesFile(), c.bytes);
        h.launch();
        // Another second passes on the harness clock, so the warning has to outlast the launch and
        // not just flash by.
        h.advance(1s);
        EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
        EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("Profiles could not be loaded: ")));
        EXPECT_FALSE(h.state().profiles.isConversationProfileStorageAvailable);
        ASSERT_EQ(h.state().profiles.conversationProfiles().size(), 1u);
        EXPECT_EQ(h.state().profiles.conversationProfiles().front().name, QStringLiteral("General"));
        // The General profile shown above exists only in memory. Writing it out would destroy the
        // data the user might still recover, so the bytes must be unchanged.
        EXPECT_EQ(test::readBytes(h.profilesFile()), c.bytes);
    }
}

TEST(ViewModelConstruction, ADamagedOptionsFileIsKeptAsideAndTheDefaultsApply) {
    ViewModelHarness h;
    const QString optionsFile = h.roots.path() + "/options/dev.ombrelo.app.json";
    // The text stops after the colon, as a write cut short would leave it.
    test::writeBytes(optionsFile, "{ \"Ombrelo.options.sourceLanguage\": ");
    // The store has to be replaced before launch, since the options are read from it then.
    h.platform.userDefaults = std::make_shared<JsonFileDefaultsStore>(optionsFile);
    h.launch();
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::vietnamese());
    // The name of the copy has a varying part, so it is found by pattern. Exactly one match is
    // expected: the damaged content is set aside once.
    const QStringList aside = QDir(QFileInfo(optionsFile).absolutePath()).entryList({"dev.ombrelo.app.damaged-*.json"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readBytes(QFileInfo(optionsFile).absolutePath() + "/" + aside.front()), "{ \"Ombrelo.options.sourceLanguage\": ");
    // A new store on the same path shows that the damaged file gave way to a readable one holding
    // the defaults.
    EXPECT_EQ(JsonFileDefaultsStore(optionsFile).string(AppOptionStorage::sourceLanguageKey), QStringLiteral("vi-VN"));
}

TEST(ViewModelConstruction, ASameLanguageProfileRemembersItsTranscriptLanguageOnly) {
    ViewModelHarness h;
    h.storeProfiles({ViewModelHarness::profile("Notes", AppLanguage::english(), AppLanguage::english(), AppLanguage::vietnamese(),
                                               ConversationSessionMode::originalAudioWithTranscript)});
    h.launch();
    const ConversationSetupState& setup = h.state().setup;
    // English is on both sides of this profile, so only the Vietnamese transcript language is
    // worth remembering. The two bilingual memories below stay empty and are not filled with a
    // pair that is none.
    EXPECT_EQ(setup.lastMonolingualTranscriptLanguage, AppLanguage::vietnamese());
    EXPECT_FALSE(setup.lastBilingualPartnerLanguage);
    EXPECT_FALSE(setup.lastBilingualSessionMode);
    EXPECT_EQ(setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
}

TEST(ViewModelConstruction, LaunchDemonstrationTextsAreTakenTrimmed) {
    struct Case {
        QString value;
        QString expected;
    };
    for (const Case& c : {Case{"   ", ""}, Case{"  word \n", "word"}}) {
        ViewModelHarness h;
        // Both variables must be set before build(), because the values are taken during
        // construction.
        h.platform.environment.insert("OMR_LAUNCH_DEMO_SUMMARY_PROMPT", c.value);
        h.platform.environment.insert("OMR_LAUNCH_DEMO_SUMMARY_OUTPUT", c.value);
        h.build();
        EXPECT_EQ(h.state().outcome.summaryPrompt(), c.expected);
        // Blank input ends differently in the two fields: the prompt becomes an empty string,
        // while the summary has no value at all. With "  word \n" both hold "word".
        EXPECT_EQ(h.state().outcome.conversationSummary(), c.expected.isEmpty() ? std::nullopt : std::optional<QString>(c.expected));
    }
}

TEST(ViewModelConstruction, TranscriptWriteFailuresReachTheStatusLineOnlyWhileTheViewModelLives) {
    ViewModelHarness h;
    TranslatorViewModel& viewModel = h.launch();
    // A plain file stands where the writer needs a folder, so each write below it fails.
    test::writeBytes(h.roots.path() + "/blocked", "a file, not a folder");
    const auto entry = entryAt(h.clock->now());

    auto writer = viewModel.makeTranscriptPersistence(h.roots.path() + "/blocked/transcript.jsonl");
    writer->scheduleAppend(entry);
    EXPECT_THROW(test::run(writer->flush()), ConversationTranscriptPersistenceError);
    // The failure takes two paths. flush() throws it to the caller at once, while the report to
    // the status line arrives later and has to be waited for.
    EXPECT_TRUE(test::waitUntil([&] { return h.state().status.statusColor() == StatusColor::orange; }));
    EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("Transcript is visible but could not be saved: ")));

    // Made while the view model lives but used after it is gone. The writer must then still fail
    // in its normal way, without reaching for the destroyed object.
    auto orphan = viewModel.makeTranscriptPersistence(h.roots.path() + "/blocked/other.jsonl");
    h.viewModel.reset();
    orphan->scheduleAppend(entry);
    EXPECT_THROW(test::run(orphan->flush()), ConversationTranscriptPersistenceError);
    test::runUntilIdle(); // the late report finds nothing to change
}

TEST(ViewModelConstruction, ArtifactAssignmentsRefreshTheRecoveryCacheEveryTime) {
    ViewModelHarness h;
    h.launch();
    // The count is compared with its value after launch, as launching may already have caused
    // refreshes.
    const int before = h.outcome->refreshes;
    h.state().library.conversationSessionArtifacts = {};
    // The second assignment changes nothing in the value but must still refresh, hence the
    // difference of two.
    h.state().library.conversationSessionArtifacts = {};
    EXPECT_EQ(h.outcome->refreshes, before + 2);
}

TEST(ViewModelConstruction, InboxInputsRaiseTheProjectionRevisionOnceEachAndScheduleARecount) {
    ViewModelHarness h;
    h.launch();
    ReviewState& review = h.state().review;
    const std::uint64_t revision = review.workInboxProjectionRevision();
    const int recounts = h.review->recounts;

    review.workItemIndex = review.workItemIndex(); // the same list
    EXPECT_EQ(review.workInboxProjectionRevision(), revision + 1);
    EXPECT_EQ(h.review->recounts, recounts + 1);

    PendingOutcomeReviewIndexEntry first, second;
    // Both entries belong to one session, so the set of session ids collapses to a single element.
    first.sessionID = second.sessionID = QUuid::createUuid();
    review.pendingOutcomeReviewIndex = std::vector{first, second};
    EXPECT_EQ(review.pendingOutcomeReviewSessionIDs, QSet<QUuid>{first.sessionID});
    // The revision counts assignments, not entries: a list of two raises it by one, from revision
    // + 1 to revision + 2.
    EXPECT_EQ(review.workInboxProjectionRevision(), revision + 2);
    EXPECT_EQ(h.review->recounts, recounts + 2);
}
