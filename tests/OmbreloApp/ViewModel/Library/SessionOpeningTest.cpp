/*
 * Opens, resumes, deletes and searches saved sessions through the view model, against a scripted
 * store whose calls can be counted, held or made to fail. A test puts snapshots into the store,
 * opens one, and reads the result from the shared state. An open holds a lease on the workspace
 * gate while it loads and shows the session only if nothing has claimed the workspace by the time
 * the load ends. Other operations block it through that gate or through flags such as isBusy,
 * which several tests set by hand. A held call has to be released before a test waits for its end.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

class SessionOpeningTest : public ::testing::Test {
public:
    void SetUp() override {
        // The stored sessions speak German to their partner: the machine hears it.
        h.setCatalogue({AppLanguage::english(), AppLanguage::vietnamese(), AppLanguage(QStringLiteral("fr-FR")),
                        AppLanguage(QStringLiteral("de-DE"))});
        // Launched after the catalogue is set, so whatever the launch reads from it already
        // includes German.
        h.launchWithSessionFamilies();
    }
    ViewModelState& s() { return h.state(); }
    SessionLibrary& library() { return *h.viewModel->sessionLibrary(); }

    // A saved session of the default profile in the scripted store.
    ConversationSessionRecord store(int n, std::vector<ConversationSessionArtifact> artifacts = {},
                                    const std::function<void(ConversationSessionRecord&)>& edit = {}) {
        ConversationSessionRecord record = fixture::record(n, ConversationProfile::defaultProfileID());
        // Applied before the snapshot is built, so the stored copy, its marker and the returned
        // record agree on the edited fields. An empty function is skipped, which lets table rows
        // pass {} for "no change".
        if (edit) edit(record);
        // Storing the same n again replaces the earlier snapshot if the fixture gives it the same
        // id, so tests use a new number for each session.
        h.store->sessions.insert_or_assign(record.id, ConversationWorkSessionSnapshot(record, {fixture::entry(n, QStringLiteral("Hello"))},
                                                                                      {fixture::marker(n, record, QStringLiteral("Note"))},
                                                                                      std::move(artifacts), {}, {}));
        return record;
    }
    // Runs one open to its end, whether it succeeds, fails or is refused; callers tell these apart
    // with isSelected and the status. Don't use it while "loadSession" is held, since it would
    // wait for a release that comes later. Those tests call selectConversationSession, which
    // returns before the load is done.
    void open(const QUuid& id) {
        test::run(library().openConversationSession(id, std::nullopt, false));
        test::runUntilIdle();
    }
    // Lets a selection reach the store's load (the writer's flush before it runs on its own queue).
    void untilLoadStarted(int loads) {
        // The count is a running total since the start of the test, so a caller that opens several
        // sessions passes 1, 2, 3 and so on.
        EXPECT_TRUE(test::waitUntil([&] { return h.store->calls.count(QStringLiteral("loadSession")) >= loads; }));
        test::runUntilIdle();
    }
    void untilOpenEnded() {
        // Returns at once if the loading flag is not up yet, so call untilLoadStarted first when
        // an open has only just been requested.
        EXPECT_TRUE(test::waitUntil([&] { return !s().transcript.isConversationTranscriptLoading(); }));
        test::runUntilIdle();
    }
    bool isSelected(const QUuid& id) { return s().library.selectedConversationSession() && s().library.selectedConversationSession()->id == id; }

    test::ViewModelHarness h;
};

TEST_F(SessionOpeningTest, OpeningShowsTheSessionWithItsOwnWriterAndSettings) {
    const QUuid requestID = QUuid::createUuid();
    // Only there because the artifact fixture needs a record to build from; the session that holds
    // the artifact is made by store(1) below.
    ConversationSessionRecord unused = fixture::record(9);
    auto failed = fixture::artifact(1, unused, ConversationSessionArtifactStatus::failed);
    failed.requestID = requestID;
    failed.type = ConversationSessionOutputType::followUpEmail;
    const ConversationSessionRecord record = store(1, {failed}, [](ConversationSessionRecord& r) {
        r.title = QStringLiteral("Weekly");
        r.objective = QStringLiteral("Agree on the plan");
    });
    open(record.id);

    ASSERT_TRUE(isSelected(record.id));
    EXPECT_EQ(s().transcript.conversationTranscript().size(), 1u);
    EXPECT_EQ(s().library.conversationSessionMarkers().size(), 1u);
    // A failed artifact gives no summary, yet its output type and request id are restored, so the
    // state still tells which request failed.
    EXPECT_FALSE(s().outcome.conversationSummary().has_value());
    EXPECT_EQ(s().outcome.summaryOutputType(), ConversationSessionOutputType::followUpEmail);
    EXPECT_EQ(s().outcome.summaryRequestID, std::optional(requestID));
    EXPECT_EQ(s().draft.workSessionTitle(), QStringLiteral("Weekly"));
    EXPECT_EQ(s().draft.workSessionObjective(), QStringLiteral("Agree on the plan"));
    EXPECT_EQ(s().setup.targetLanguage(), AppLanguage(QStringLiteral("de-DE")));
    // Later writes go to the opened session's own transcript file.
    h.viewModel->transcript().persistConversationTranscriptEntry(fixture::entry(7, QStringLiteral("Later")));
    // The writer works in the background; without the flush the file might not exist yet when it
    // is checked. The path is built from the opened record's profile and id, which shows that the
    // open switched writers.
    test::run(s().transcript.transcriptPersistence->flush());
    EXPECT_TRUE(QFileInfo::exists(h.store->transcriptFileURL(record.profileID, record.id)));
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
    EXPECT_FALSE(s().transcript.isConversationTranscriptLoading());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
}

TEST_F(SessionOpeningTest, SummaryAndLanguagesFollowTheStoredSession) {
    struct Case {
        const char* name;
        std::function<void(ConversationSessionRecord&)> edit;
        std::vector<ConversationSessionArtifactStatus> artifacts;
        ConversationSessionOutputType summaryType;
        ConversationSessionMode mode;
        std::optional<AppLanguage> transcript;
    };
    // Builds an edit that makes source and target equal. It asks for translated voice on purpose,
    // so that the switch to transcript mode is visible. With source en-US, a stored fr-FR is kept
    // as transcript language and a stored en-US is dropped. The value is captured by copy because
    // the returned function outlives this call.
    const auto sameLanguage = [](std::optional<QString> transcript) {
        return [transcript](ConversationSessionRecord& r) {
            r.targetLocale = r.sourceLocale;
            r.transcriptTranslationLocale = transcript;
            r.lastMode = ConversationSessionMode::translatedVoice;
        };
    };
    const std::vector<Case> cases{
        {"no artifacts, no preference", {}, {}, ConversationSessionOutputType::conciseSummary, ConversationSessionMode::translatedVoice, std::nullopt},
        {"a completed output wins", {}, {ConversationSessionArtifactStatus::failed, ConversationSessionArtifactStatus::completed},
         ConversationSessionOutputType::meetingNotes, ConversationSessionMode::translatedVoice, std::nullopt},
        {"two languages never carry a transcript language",
         [](ConversationSessionRecord& r) { r.transcriptTranslationLocale = QStringLiteral("fr-FR"); }, {},
         ConversationSessionOutputType::conciseSummary, ConversationSessionMode::translatedVoice, std::nullopt},
        {"same language turns translated voice into transcript mode", sameLanguage(QStringLiteral("fr-FR")), {},
         ConversationSessionOutputType::conciseSummary, ConversationSessionMode::originalAudioWithTranscript, AppLanguage(QStringLiteral("fr-FR"))},
        {"same language drops a transcript language equal to the source", sameLanguage(QStringLiteral("en-US")), {},
         ConversationSessionOutputType::conciseSummary, ConversationSessionMode::originalAudioWithTranscript, std::nullopt},
    };
    int n = 10;
    for (const Case& c : cases) {
        ++n;
        // Carries the same number as the session stored below, so the artifacts are built for a
        // matching record.
        ConversationSessionRecord owner = fixture::record(n);
        std::vector<ConversationSessionArtifact> artifacts;
        // The number is the count so far plus n * 10: the second case has n = 12 and gets 120 and
        // 121. The ranges of two cases stay apart as long as a case has at most ten artifacts.
        for (const auto status : c.artifacts) artifacts.push_back(fixture::artifact(static_cast<int>(artifacts.size()) + n * 10, owner, status));
        const ConversationSessionRecord record = store(n, artifacts, c.edit);
        open(record.id);
        ASSERT_TRUE(isSelected(record.id)) << c.name;
        EXPECT_EQ(s().outcome.summaryOutputType(), c.summaryType) << c.name;
        // The expected type doubles as the flag for "has a summary", because meetingNotes appears
        // only in the row with a completed artifact. A new row that breaks this link needs a
        // column of its own.
        EXPECT_EQ(s().outcome.conversationSummary().has_value(), c.summaryType == ConversationSessionOutputType::meetingNotes) << c.name;
        EXPECT_EQ(s().setup.conversationSessionMode(), c.mode) << c.name;
        EXPECT_EQ(s().setup.transcriptTranslationLanguage(), c.transcript) << c.name;
    }
}

TEST_F(SessionOpeningTest, AFailedLoadIsRedAndLeavesTheEarlierSelection) {
    const ConversationSessionRecord first = store(1);
    open(first.id);
    // Set after the first open, so that one succeeds and there is an earlier selection to keep.
    h.store->failures[QStringLiteral("loadSession")] = QStringLiteral("Unreadable.");
    const ConversationSessionRecord second = store(2);
    open(second.id);
    EXPECT_TRUE(isSelected(first.id));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The selected session could not be opened: Unreadable."));
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
    EXPECT_FALSE(s().transcript.isConversationTranscriptLoading());
}

TEST_F(SessionOpeningTest, SelectingIsRefusedWhileTheWorkspaceIsTakenOrTheSameSessionIsShown) {
    const ConversationSessionRecord record = store(1);
    open(record.id);
    // Baseline taken after the real open; the three attempts below must not raise it.
    const int loads = h.store->calls.count(QStringLiteral("loadSession"));
    library().selectConversationSession(record.id);
    // Each flag is lowered again before the next attempt, so every refusal has a single cause.
    s().profiles.isConversationProfileSwitching = true;
    library().selectConversationSession(store(2).id);
    s().profiles.isConversationProfileSwitching = false;
    s().library.isConversationSessionArchiveLoading = true;
    library().selectConversationSession(store(3).id);
    s().library.isConversationSessionArchiveLoading = false;
    // Selecting returns before any load, so the loop is drained first to let a wrongly started one
    // show up in the count.
    test::runUntilIdle();
    EXPECT_EQ(h.store->calls.count(QStringLiteral("loadSession")), loads);
    EXPECT_TRUE(isSelected(record.id));
}

// Every open re-checks the lease and the flags after each await: a change that happens while the
// store loads leaves the selection as it was and frees the workspace.
TEST_F(SessionOpeningTest, WhatHappensDuringTheLoadDecidesWhetherItIsShown) {
    struct Case {
        const char* name;
        std::function<void(SessionOpeningTest&)> meanwhile;
    };
    const std::vector<Case> cases{
        {"a session starts", [](SessionOpeningTest& t) { t.s().live.isRunning = true; }},
        {"the application quits", [](SessionOpeningTest& t) { t.s().lifecycle.isTerminating = true; }},
        {"an outcome generation starts", [](SessionOpeningTest& t) { t.s().outcome.isSummarizing = true; }},
        {"the lease is taken over",
         [](SessionOpeningTest& t) {
             // The gate is held before and after this, but by a different lease. An open that only
             // asked whether the gate is taken would go on and show its session; it has to check
             // that the lease is still its own.
             auto& gate = t.s().library.sessionWorkspaceOperationGate;
             gate.release(*gate.activeLease());
             (void)gate.acquire(SessionWorkspaceOperationKind::generateOutcome, std::nullopt);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const ConversationSessionRecord record = store(++n);
        h.store->hold(QStringLiteral("loadSession"));
        library().selectConversationSession(record.id);
        // n is both the session number and the total of loads so far, as each case starts exactly
        // one.
        untilLoadStarted(n);
        ASSERT_TRUE(s().transcript.isConversationTranscriptLoading()) << c.name;
        c.meanwhile(*this);
        h.store->release(QStringLiteral("loadSession"));
        untilOpenEnded();
        // No case ends with a selection, so "as it was" means empty in every round.
        EXPECT_FALSE(s().library.selectedConversationSession().has_value()) << c.name;
        EXPECT_FALSE(s().transcript.isConversationTranscriptLoading()) << c.name;
        // Reset what the case changed.
        s().live.isRunning = false;
        s().lifecycle.isTerminating = false;
        s().outcome.isSummarizing = false;
        auto& gate = s().library.sessionWorkspaceOperationGate;
        // Only the takeover case should leave a lease behind, and it must be the new one: an open
        // that lost its lease may not release its successor's. Giving it back here frees the gate
        // for later rounds.
        if (gate.activeLease()) {
            EXPECT_EQ(gate.activeLease()->kind, SessionWorkspaceOperationKind::generateOutcome) << c.name;
            gate.release(*gate.activeLease());
        }
    }
}

// While an open holds the workspace, deleting a session, switching profile and a second open are
// all refused; once it ends they are allowed again.
TEST_F(SessionOpeningTest, AnOpenInFlightKeepsDeleteSwitchAndOtherOpensOut) {
    const ConversationSessionRecord loading = store(1);
    const ConversationSessionRecord other = store(2);
    ConversationProfile second = test::ViewModelHarness::profile(QStringLiteral("Second"), AppLanguage::english(), AppLanguage::vietnamese());
    // The second profile is added to the list so that the refusal below can't be put down to an
    // unknown profile.
    s().profiles.conversationProfiles = std::vector{*s().profiles.activeConversationProfile(), second};

    h.store->hold(QStringLiteral("loadSession"));
    library().selectConversationSession(loading.id);
    untilLoadStarted(1);
    library().deleteConversationSession(loading.indexEntry(false, 0));
    EXPECT_FALSE(h.viewModel->profiles().selectConversationProfile(second.id));
    library().selectConversationSession(other.id);
    test::runUntilIdle();
    EXPECT_EQ(h.store->calls.count(QStringLiteral("delete")), 0);
    EXPECT_EQ(h.store->calls.count(QStringLiteral("loadSession")), 1);
    // An open does not raise isBusy, so the refusals above come from the lease or the loading
    // flag.
    EXPECT_FALSE(s().routing.isBusy());

    h.store->release(QStringLiteral("loadSession"));
    untilOpenEnded();
    EXPECT_TRUE(isSelected(loading.id));
    // The same delete that was ignored during the load now goes through, and since it removes the
    // shown session the selection is cleared too.
    library().deleteConversationSession(loading.indexEntry(false, 0));
    EXPECT_TRUE(test::waitUntil([&] { return !s().routing.isBusy(); }));
    test::runUntilIdle();
    EXPECT_EQ(h.store->calls.count(QStringLiteral("delete")), 1);
    EXPECT_FALSE(s().library.selectedConversationSession().has_value());
}

// A delete in flight holds isBusy: opening another session waits for it to end.
TEST_F(SessionOpeningTest, AnOpenWhileADeleteRunsIsRefused) {
    const ConversationSessionRecord doomed = store(1);
    const ConversationSessionRecord other = store(2);
    h.store->hold(QStringLiteral("delete"));
    library().deleteConversationSession(doomed.indexEntry(false, 0));
    // Waits until the delete is parked in the store, so both attempts below fall within it.
    EXPECT_TRUE(test::waitUntil([&] { return h.store->calls.contains(QStringLiteral("delete")); }));
    library().selectConversationSession(other.id);
    // The direct open is tried as well as the selection, because both ways in have to refuse. It
    // can be run to its end here since it returns without loading.
    test::run(library().openConversationSession(other.id, std::nullopt, false));
    test::runUntilIdle();
    EXPECT_EQ(h.store->calls.count(QStringLiteral("loadSession")), 0);
    h.store->release(QStringLiteral("delete"));
    EXPECT_TRUE(test::waitUntil([&] { return !s().routing.isBusy(); }));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Session deleted."));
    open(other.id);
    EXPECT_TRUE(isSelected(other.id));
}

TEST_F(SessionOpeningTest, ResumingAsksForAnAvailableReplacementProfile) {
    const ConversationSessionRecord record = store(1, {}, [](ConversationSessionRecord& r) {
        // A random id matches no profile, so the session counts as orphaned and the name can only
        // come from the snapshot stored with it.
        r.profileID = QUuid::createUuid();
        r.profileNameSnapshot = QStringLiteral("Gone");
    });
    open(record.id);
    EXPECT_TRUE(library().selectedConversationSessionNeedsReplacementProfile());
    EXPECT_EQ(library().selectedConversationSessionMissingProfileName(), std::optional(QStringLiteral("Gone")));
    // A missing profile does not rule out resuming; it only means that the caller must supply a
    // replacement.
    EXPECT_TRUE(library().canResumeSelectedConversationSession());

    // Another random id, so the replacement is itself unknown: the resume is refused with a
    // warning and the choice is not remembered.
    test::run(library().resumeSelectedConversationSession(QUuid::createUuid()));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Choose an available Profile before continuing this Session."));
    EXPECT_FALSE(s().profiles.selectedSessionReplacementProfileID.has_value());

    // Clears the orange warning, so that "Ready" after the next resume shows that it raised none.
    s().setStatus(StatusColor::secondary, QStringLiteral("Ready"));
    EXPECT_FALSE(h.engine->calls.contains(QStringLiteral("toggle"))); // the refused resume started nothing
    test::run(library().resumeSelectedConversationSession(ConversationProfile::defaultProfileID()));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(h.engine->calls.count(QStringLiteral("toggle")), 1); // the engine continues the session
    EXPECT_FALSE(s().profiles.selectedSessionReplacementProfileID.has_value());

    // The counterpart: this session's own profile still exists, so no replacement is asked for and
    // passing one ends in an orange status.
    const ConversationSessionRecord kept = store(2);
    open(kept.id);
    EXPECT_FALSE(library().selectedConversationSessionNeedsReplacementProfile());
    test::run(library().resumeSelectedConversationSession(ConversationProfile::defaultProfileID()));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
}

TEST_F(SessionOpeningTest, TheCurrentScopeSearchesWhatIsShownIncludingUnsavedLiveEntries) {
    SessionSearch& search = h.viewModel->search();
    EXPECT_FALSE(search.hasSearchableConversationSession());
    // With neither a running nor a selected session, the current scope answers with the empty
    // response instead of throwing.
    EXPECT_EQ(test::run(search.searchConversationSessions(QStringLiteral("hello"), ConversationSessionSearchScope::currentSession)),
              ConversationSessionSearchResponse::empty());

    const ConversationSessionRecord running = fixture::record(5);
    // The running session is neither stored nor selected here, so a hit for "invoices" can only
    // come from the transcript in memory.
    s().live.runtimeConversationSession = running;
    s().transcript.conversationTranscript = std::vector{fixture::entry(1, QStringLiteral("Unsaved utterance about invoices"))};
    EXPECT_EQ(search.currentConversationSessionSearchID(), std::optional(running.id));
    const ConversationSessionSearchResponse found =
        test::run(search.searchConversationSessions(QStringLiteral("invoices"), ConversationSessionSearchScope::currentSession));
    ASSERT_FALSE(found.results.empty());
    EXPECT_EQ(found.results.front().sessionID, running.id);

    (void)test::run(search.searchConversationSessions(QStringLiteral("x"), ConversationSessionSearchScope::allSessions));
    // Searching all sessions reaches the store. The scripted failure below has to use this full
    // call name, number included, to take effect.
    EXPECT_TRUE(h.store->calls.contains(QStringLiteral("search:120")));
    h.store->failures[QStringLiteral("search:120")] = QStringLiteral("Broken index.");
    // A failing index reaches the caller as an AppError, which keeps it distinct from a search
    // without hits.
    EXPECT_THROW((void)test::run(search.searchConversationSessions(QStringLiteral("x"), ConversationSessionSearchScope::allSessions)), AppError);
}

TEST_F(SessionOpeningTest, AResultOfAnotherSessionOpensOnlyWhileTheWorkspaceIsFree) {
    SessionSearch& search = h.viewModel->search();
    const ConversationSessionRecord current = store(1);
    const ConversationSessionRecord other = store(2);
    open(current.id);
    ConversationSessionSearchResult own, foreign;
    own.sessionID = current.id;
    foreign.sessionID = other.id;

    struct Case {
        const char* name;
        std::function<void(ViewModelState&)> set, reset;
    };
    // Each row blocks the workspace in one way and undoes it. A reset that missed something would
    // leave the next row blocked for the wrong reason, and its checks on the foreign result would
    // pass without testing anything.
    const std::vector<Case> blocking{
        {"running", [](ViewModelState& s) { s.live.isRunning = true; }, [](ViewModelState& s) { s.live.isRunning = false; }},
        {"busy", [](ViewModelState& s) { s.routing.isBusy = true; }, [](ViewModelState& s) { s.routing.isBusy = false; }},
        {"switching", [](ViewModelState& s) { s.profiles.isConversationProfileSwitching = true; },
         [](ViewModelState& s) { s.profiles.isConversationProfileSwitching = false; }},
        {"archive loading", [](ViewModelState& s) { s.library.isConversationSessionArchiveLoading = true; },
         [](ViewModelState& s) { s.library.isConversationSessionArchiveLoading = false; }},
        {"lease held", [](ViewModelState& s) { (void)s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::generateOutcome, std::nullopt); },
         [](ViewModelState& s) { s.library.sessionWorkspaceOperationGate.release(*s.library.sessionWorkspaceOperationGate.activeLease()); }},
    };
    for (const Case& c : blocking) {
        c.set(s());
        // A result in the session already on screen needs no load, so it opens even while the
        // workspace is blocked. The foreign one is refused by the query and by the open itself, so
        // a caller that skips the query gets the same answer.
        EXPECT_TRUE(search.canOpenConversationSessionSearchResult(own)) << c.name;
        EXPECT_TRUE(test::run(search.openConversationSessionSearchResult(own))) << c.name;
        EXPECT_FALSE(search.canOpenConversationSessionSearchResult(foreign)) << c.name;
        EXPECT_FALSE(test::run(search.openConversationSessionSearchResult(foreign))) << c.name;
        c.reset(s());
    }
    // The loading flag alone does not block a foreign result; during a real open it is the held
    // lease, tested above, that does.
    s().transcript.isConversationTranscriptLoading = true;
    EXPECT_TRUE(search.canOpenConversationSessionSearchResult(foreign));
    s().transcript.isConversationTranscriptLoading = false;

    // Fails a single load: the first try returns false and keeps the current session, and the same
    // result opens on the second try, so a failure leaves nothing behind that blocks a retry.
    h.store->failuresOnce[QStringLiteral("loadSession")] = QStringLiteral("Unreadable.");
    EXPECT_FALSE(test::run(search.openConversationSessionSearchResult(foreign)));
    EXPECT_TRUE(isSelected(current.id));
    EXPECT_TRUE(test::run(search.openConversationSessionSearchResult(foreign)));
    EXPECT_TRUE(isSelected(other.id));
}

} // namespace
