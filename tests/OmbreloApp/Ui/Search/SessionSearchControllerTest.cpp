/*
 * Tests the search controller without a view, through a harness that stands in for everything the
 * controller calls. A query set by a test waits on a manual clock, becomes an entry in the
 * harness's list of questions, and stays pending until the test answers or fails it, in whatever
 * order it likes. Opening a match works the same way, with its own list of pending answers. Work
 * moves on only when the event loop is drained, so the harness helpers that type, answer or move
 * the clock do that too.
 */
#include "OmbreloApp/Ui/Search/SessionSearchController.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "Platform/Foundation/ManualClock.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <deque>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "../../ViewModel/ViewModelHarness.h"

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Ids are built from the numbers, padded to twelve decimal digits: session 1 ends in 000000000001.
// The same number gives the same id on each call, and the different first digit keeps session and
// source ids apart.
ConversationSessionSearchResult searchMatch(int session, int source, const QString& text,
                                            ConversationSessionSearchMatchKind kind = ConversationSessionSearchMatchKind::transcript) {
    ConversationSessionSearchResult result;
    result.sessionID = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(session, 12, 10, QChar(u'0')));
    result.sourceID = QUuid(QStringLiteral("10000000-0000-0000-0000-%1").arg(source, 12, 10, QChar(u'0')));
    result.sessionTitle = QStringLiteral("Session %1").arg(session);
    result.profileName = QStringLiteral("Sales");
    result.sessionStartedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + session, Qt::UTC);
    result.matchKind = kind;
    result.primaryText = text;
    return result;
}

ConversationSessionSearchResponse responseOf(std::vector<ConversationSessionSearchResult> results) {
    // Counts one session per match, which is right only while no two matches share a session. The
    // tests here pass a single match.
    const qint64 sessions = static_cast<qint64>(results.size());
    return ConversationSessionSearchResponse(std::move(results), sessions, false);
}

// The sheet's neighbours: a view-model snapshot the test changes, a search whose answers wait
// until the test gives them, an open action likewise.
struct SearchHarness {
    // One question put to the search. Keeping its promise lets a test answer a later question
    // before an earlier one.
    struct Asked {
        QString query;
        ConversationSessionSearchScope scope;
        std::shared_ptr<QPromise<ConversationSessionSearchResponse>> answer;
    };

    explicit SearchHarness(std::optional<QUuid> currentSession = std::nullopt) {
        // Set before the controller is made, because its first scope depends on whether there is a
        // current session.
        snapshot.currentSessionID = currentSession;
        SessionSearchController::Dependencies d;
        // Hands out the state at the moment of the call, so a test changes the view model by
        // assigning to the snapshot member.
        d.snapshot = [this] { return snapshot; };
        d.search = [this](QString query, ConversationSessionSearchScope scope, CancellationToken) -> QCoro::Task<ConversationSessionSearchResponse> {
            auto promise = std::make_shared<QPromise<ConversationSessionSearchResponse>>();
            promise->start();
            // Recorded before the coroutine waits, so the size of the list tells how many searches
            // were really asked for.
            asked.push_back({query, scope, promise});
            // After the wait only locals of the coroutine are used. The harness may drop the
            // controller, and this lambda with it, while the answer is still due.
            QFuture<ConversationSessionSearchResponse> future = promise->future();
            co_return co_await future;
        };
        d.openResult = [this](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
            // Lists only the opens that got past the controller's lock.
            opened << result.primaryText;
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            openAnswers.push_back(promise);
            QFuture<bool> future = promise->future();
            co_return co_await future;
        };
        d.close = [this] { ++closed; };
        // Returns the key itself, so messages can be compared without any language tables.
        d.localized = [](QString key) { return key; };
        d.clock = clock;
        controller = std::make_unique<SessionSearchController>(std::move(d));
    }
    ~SearchHarness() {
        // The controller goes first, so the answers below cannot reach it. Pending promises are
        // then finished and the clock moved on, so that coroutines still waiting can run to their
        // end instead of staying suspended.
        controller.reset();
        for (Asked& a : asked) finish(a.answer, ConversationSessionSearchResponse::empty());
        for (auto& p : openAnswers) finish(p, false);
        clock->advance(1h);
        test::runUntilIdle();
    }

    template <typename T>
    static void finish(const std::shared_ptr<QPromise<T>>& promise, T value) {
        // Lets the destructor go over all promises, including those a test has already answered or
        // failed.
        if (promise->future().isFinished()) return;
        promise->addResult(std::move(value));
        promise->finish();
    }
    void answer(std::size_t index, ConversationSessionSearchResponse response) {
        // The checked access throws if the test answers a question that was never asked.
        finish(asked.at(index).answer, std::move(response));
        test::runUntilIdle();
    }
    void fail(std::size_t index) {
        // The exception comes out of the wait inside the search coroutine, as an error from the
        // store would. Its text is what the failure test looks for in the log.
        asked.at(index).answer->setException(std::make_exception_ptr(std::runtime_error("disk")));
        asked.at(index).answer->finish();
        test::runUntilIdle();
    }
    void advance(std::chrono::milliseconds by) {
        // Work that is only queued gets to start its wait before time moves. Otherwise the wait
        // would begin after the jump and end later than the test expects.
        test::runUntilIdle();
        clock->advance(by);
        test::runUntilIdle();
    }
    void type(const QString& text) {
        controller->setQuery(text);
        test::runUntilIdle();
    }

    // Created before the constructor body runs, which hands this same clock to the controller.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    SessionSearchSnapshot snapshot;
    std::vector<Asked> asked;
    QStringList opened;
    std::vector<std::shared_ptr<QPromise<bool>>> openAnswers;
    int closed = 0;
    std::unique_ptr<SessionSearchController> controller;
};

} // namespace

TEST(SessionSearchController, AsksOnlyAfterTheQueryRestedAndNeverForBlankQueries) {
    SearchHarness h;
    h.controller->start();
    h.advance(1s);
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::idle);
    EXPECT_TRUE(h.asked.empty()); // the first run sees the empty query

    h.type(QStringLiteral(" \n\t "));
    h.advance(1s);
    EXPECT_TRUE(h.asked.empty());
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::idle);

    h.type(QStringLiteral("bud"));
    h.advance(200ms);
    h.type(QStringLiteral("budget"));
    // 400 ms have passed since the first text but only 200 since the second, so nothing has been
    // asked. The next 20 ms complete the 220 ms wait, and only "budget" goes out.
    h.advance(200ms);
    EXPECT_TRUE(h.asked.empty()) << "each keystroke restarts the wait";
    // The phase already says searching during the wait, before any question exists.
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::searching);
    h.advance(20ms);
    ASSERT_EQ(h.asked.size(), 1u);
    EXPECT_EQ(h.asked[0].query, QStringLiteral("budget"));
    EXPECT_EQ(h.asked[0].scope, ConversationSessionSearchScope::allSessions);
    h.answer(0, responseOf({searchMatch(1, 1, QStringLiteral("the budget"))}));
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::results);
    EXPECT_FALSE(h.controller->isSearching());

    // A trailing space is another request: the same word is asked again, the results stay meanwhile.
    h.type(QStringLiteral("budget "));
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::results);
    EXPECT_TRUE(h.controller->isSearching());
    h.advance(220ms);
    ASSERT_EQ(h.asked.size(), 2u);
    EXPECT_EQ(h.asked[1].query, QStringLiteral("budget"));

    // Clearing shows idle at once and forgets the results.
    h.type(QString());
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::idle);
    EXPECT_TRUE(h.controller->response().results.empty());
    // This question was asked before the text was cleared, and its answer must not bring results
    // back.
    h.answer(1, responseOf({searchMatch(2, 2, QStringLiteral("late"))}));
    EXPECT_TRUE(h.controller->response().results.empty()) << "an answer for an older request is dropped";
}

TEST(SessionSearchController, ShowsOnlyTheAnswerOfTheRequestOnShow) {
    SearchHarness h;
    h.controller->start();
    h.type(QStringLiteral("plan"));
    h.advance(220ms);
    ASSERT_EQ(h.asked.size(), 1u);
    h.type(QStringLiteral("plans"));
    h.advance(220ms);
    ASSERT_EQ(h.asked.size(), 2u);
    // The answers arrive in reverse order. The newer one is shown, and the older one must not
    // replace it afterwards.
    h.answer(1, responseOf({searchMatch(1, 2, QStringLiteral("newer"))}));
    h.answer(0, responseOf({searchMatch(1, 1, QStringLiteral("older"))}));
    ASSERT_EQ(h.controller->response().results.size(), 1u);
    EXPECT_EQ(h.controller->response().results[0].primaryText, QStringLiteral("newer"));

    // A change of the view model under a running search makes its answer stale too.
    h.type(QStringLiteral("planning"));
    h.advance(220ms);
    ASSERT_EQ(h.asked.size(), 3u);
    // The controller is not told of this change, so it has to compare against a fresh snapshot
    // when the answer arrives.
    h.snapshot.archivedSessionCount = 5;
    h.answer(2, responseOf({searchMatch(1, 3, QStringLiteral("stale"))}));
    // The results of the earlier search are still there; reading the first element relies on that.
    EXPECT_NE(h.controller->response().results.at(0).primaryText, QStringLiteral("stale"));
    // The text is unchanged, but the different snapshot makes a new request, which goes through
    // the same wait.
    h.controller->viewModelChanged();
    h.advance(220ms);
    ASSERT_EQ(h.asked.size(), 4u);
    h.answer(3, responseOf({searchMatch(1, 4, QStringLiteral("fresh"))}));
    EXPECT_EQ(h.controller->response().results.at(0).primaryText, QStringLiteral("fresh"));
}

TEST(SessionSearchController, AFailureShowsItsMessageUntilTheNextSearch) {
    SearchHarness h;
    h.controller->start();
    h.type(QStringLiteral("risk"));
    h.advance(220ms);
    h.answer(0, responseOf({searchMatch(1, 1, QStringLiteral("risk"))}));
    h.type(QStringLiteral("risks"));
    h.advance(220ms);
    test::LogCapture log;
    // The capture has to exist before the failure, or the log line would be missed.
    h.fail(1);
    EXPECT_TRUE(log.contains(QStringLiteral("event=session_search_failed error=disk"))) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::failed);
    EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("Your local session archive could not be searched."));
    // Unlike a running search, a failed one drops the earlier results.
    EXPECT_TRUE(h.controller->response().results.empty());
    h.type(QStringLiteral("risky"));
    // The clock has not moved since the failure: changing the text is enough to clear the message.
    EXPECT_EQ(h.controller->phase(), SessionSearchPhase::searching);
    EXPECT_FALSE(h.controller->errorMessage());
}

TEST(SessionSearchController, ScopeFollowsTheCurrentSessionOnlyWhenItGoesAway) {
    // The scope is chosen in the constructor, so it can be read without a call to start.
    EXPECT_EQ(SearchHarness().controller->scope(), ConversationSessionSearchScope::allSessions);
    SearchHarness s(QUuid::createUuid());
    EXPECT_EQ(s.controller->scope(), ConversationSessionSearchScope::currentSession);
    s.controller->start();
    s.type(QStringLiteral("offer"));
    s.advance(220ms);
    ASSERT_EQ(s.asked.size(), 1u);
    EXPECT_EQ(s.asked[0].scope, ConversationSessionSearchScope::currentSession);

    // Without a current session that scope has nothing to search, so the controller falls back to
    // all sessions and asks again.
    s.snapshot.currentSessionID = std::nullopt;
    s.controller->viewModelChanged();
    EXPECT_EQ(s.controller->scope(), ConversationSessionSearchScope::allSessions);
    s.advance(220ms);
    ASSERT_EQ(s.asked.size(), 2u);
    EXPECT_EQ(s.asked[1].scope, ConversationSessionSearchScope::allSessions);

    s.answer(1, responseOf({searchMatch(1, 1, QStringLiteral("offer"))}));
    EXPECT_EQ(s.controller->phase(), SessionSearchPhase::results);

    // The reverse does not hold: a new current session leaves the scope alone, though the changed
    // snapshot still causes another search.
    s.snapshot.currentSessionID = QUuid::createUuid();
    s.controller->viewModelChanged();
    EXPECT_EQ(s.controller->scope(), ConversationSessionSearchScope::allSessions);
    s.advance(220ms);
    ASSERT_EQ(s.asked.size(), 3u);
    s.answer(2, responseOf({searchMatch(1, 1, QStringLiteral("offer"))}));

    // Switching the scope searches again for the new scope; the earlier results stay meanwhile.
    s.controller->setScope(ConversationSessionSearchScope::currentSession);
    EXPECT_EQ(s.controller->phase(), SessionSearchPhase::results);
    s.advance(220ms);
    ASSERT_EQ(s.asked.size(), 4u);
    EXPECT_EQ(s.asked[3].scope, ConversationSessionSearchScope::currentSession);
}

TEST(SessionSearchController, OpeningLocksUntilTheAnswerOrTheBound) {
    SearchHarness h;
    h.controller->start();
    const ConversationSessionSearchResult first = searchMatch(1, 1, QStringLiteral("first"));
    const ConversationSessionSearchResult second = searchMatch(2, 2, QStringLiteral("second"));

    h.controller->open(first);
    // Refused by the lock and not queued: the list of opens holds only the first match.
    h.controller->open(second);
    test::runUntilIdle();
    EXPECT_EQ(h.opened, QStringList{QStringLiteral("first")});
    EXPECT_EQ(h.controller->openingResultID(), first.id());
    SearchHarness::finish(h.openAnswers[0], false);
    test::runUntilIdle();
    EXPECT_FALSE(h.controller->openingResultID());
    EXPECT_EQ(h.closed, 0);

    h.controller->open(second);
    test::runUntilIdle();
    SearchHarness::finish(h.openAnswers[1], true);
    test::runUntilIdle();
    EXPECT_EQ(h.closed, 1);
    // Success closes the sheet but keeps the lock, so no second open can start while the sheet is
    // going away.
    EXPECT_EQ(h.controller->openingResultID(), second.id()) << "the lock stays until the sheet goes";

    // An open that never answers gives the sheet back after the bound; its late answer is dropped.
    SearchHarness stuck;
    // This controller was never started; opening does not depend on the search running.
    stuck.controller->open(first);
    // One millisecond short of the limit the lock still holds, and the next step reaches it
    // exactly.
    stuck.advance(SessionSearchController::kOpenLockLimit - 1ms);
    EXPECT_TRUE(stuck.controller->openingResultID());
    stuck.advance(1ms);
    EXPECT_FALSE(stuck.controller->openingResultID());
    SearchHarness::finish(stuck.openAnswers[0], true);
    test::runUntilIdle();
    EXPECT_EQ(stuck.closed, 0);
}

TEST(SessionSearchController, CapsTheQueryAtOneHundredTwentyCharacters) {
    SearchHarness h;
    h.controller->setQuery(QString(150, u'x'));
    EXPECT_EQ(h.controller->query(), QString(120, u'x'));
    QString accented;
    // Each letter is two QChars, an e and a combining accent. 130 of them make 260 units, and the
    // cap of 120 characters leaves 240; a cap on units would leave 120.
    for (int i = 0; i < 130; ++i) accented += QStringLiteral("e\u0301");
    h.controller->setQuery(accented);
    EXPECT_EQ(h.controller->query().size(), 240) << "a letter with its mark counts once";
}

TEST(SessionSearchController, AnswersThatArriveAfterTheSheetHasGoneTouchNothing) {
    // Runs once with an answer and once with a failure, since a waiting search can resume either
    // way.
    for (const bool fail : {false, true}) {
        SearchHarness h;
        h.controller->start();
        h.type(QStringLiteral("risk"));
        h.advance(220ms);
        ASSERT_EQ(h.asked.size(), 1u);
        h.controller->open(searchMatch(1, 1, QStringLiteral("first")));
        test::runUntilIdle();
        ASSERT_EQ(h.openAnswers.size(), 1u);

        test::LogCapture log;
        // The harness keeps its own promises, so they can still be answered once the controller is
        // gone.
        h.controller.reset(); // the sheet closes while the search and the open still wait
        if (fail) h.fail(0);
        else h.answer(0, responseOf({searchMatch(1, 1, QStringLiteral("risk"))}));
        SearchHarness::finish(h.openAnswers[0], true);
        // Moves past the opening limit too, so a timer left over from the lock would also show
        // itself.
        h.advance(SessionSearchController::kOpenLockLimit);
        EXPECT_EQ(h.closed, 0) << "an open answered after the sheet went closed it again";
        // Neither the late answer nor the late failure may surface as a failed task.
        EXPECT_FALSE(log.contains(QStringLiteral("main_task_failed")));
    }
}
