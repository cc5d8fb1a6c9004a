/*
 * Runs coroutines that hold a lease from the gate across a simulated wait, then checks which of
 * them may still apply their work. Each operation runs up to its sleep on a ManualClock and goes
 * on only when finish advances that clock, so a test can change the selection or the lease in
 * between. The operations share one Workspace by reference, and its list of applied names shows
 * which got through. The later tests call the gate and the session binding directly, without
 * coroutines.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloCore/Sessions/SessionWorkspaceOperationGate.h"

#include <QScopeGuard>
#include <QStringList>
#include <gtest/gtest.h>

#include "SessionFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;
using GateKind = SessionWorkspaceOperationKind;
using namespace std::chrono_literals;

namespace {

// The saved-session workspace as the main thread sees it.
struct Workspace {
    // The operations hold references to this struct while suspended, so it must outlive their
    // tasks.
    SessionWorkspaceOperationGate gate;
    std::optional<QUuid> selectedSessionID;
    QStringList applied;
};

// A leased operation keeping the discipline: lease before its first suspension, check the lease
// and its binding after every suspension, release on every way out.
QCoro::Task<bool> leasedOperation(Workspace& w, ManualClock& clock, GateKind kind, std::optional<QUuid> sessionID, QString name) {
    // A QCoro task starts running when it is called, so the lease is already held when the caller
    // gets the task back. Taking it after the sleep would let two operations wait side by side.
    const std::optional<SessionWorkspaceOperationLease> lease = w.gate.acquire(kind, sessionID);
    if (!lease) co_return false;
    // The guard lives in the coroutine frame and runs at each co_return below, refusals included.
    // It keeps its own copy of the lease, so it gives back exactly what this operation acquired
    // and not whatever is active by then.
    const auto release = qScopeGuard([&w, lease] { w.gate.release(*lease); });
    co_await clock.sleep(100ms); // the store or the backend
    if (!w.gate.owns(*lease)) co_return false;
    // Owning the lease does not prove that the selection stood still, hence the second check. An
    // operation without a session ID has nothing to compare and skips it.
    if (sessionID && !SessionOperationBinding(*sessionID).matches(w.selectedSessionID)) co_return false;
    w.applied << name;
    co_return true;
}

// Advances by the same 100 ms the operation sleeps, so a shorter step here would leave it
// suspended and the wait would fail. The task is moved from, so each one can be finished only
// once.
bool finish(ManualClock& clock, QCoro::Task<bool>& task) {
    clock.advance(100ms);
    EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    return test::run(std::move(task));
}

} // namespace

TEST(SessionWorkspaceOperationGate, InterleavedOperationsTakeTurns) {
    ManualClock clock;
    Workspace w;
    w.selectedSessionID = uuid(1);

    auto outcome = leasedOperation(w, clock, GateKind::generateOutcome, uuid(1), QStringLiteral("outcome"));
    ASSERT_FALSE(w.gate.isIdle());
    EXPECT_TRUE(w.gate.contains(GateKind::generateOutcome));
    // While the first holder is suspended a second one is refused, whatever its kind, and so is an unleased edit.
    auto opening = leasedOperation(w, clock, GateKind::openSession, uuid(2), QStringLiteral("open"));
    auto again = leasedOperation(w, clock, GateKind::generateOutcome, uuid(1), QStringLiteral("outcome again"));
    // Refused operations return before their sleep, so they are ready although the clock has not
    // moved.
    ASSERT_TRUE(opening.isReady() && again.isReady());
    EXPECT_FALSE(test::run(std::move(opening)));
    EXPECT_FALSE(test::run(std::move(again)));
    EXPECT_FALSE(w.gate.allowsUnleasedMutation());

    EXPECT_TRUE(finish(clock, outcome));
    EXPECT_TRUE(w.gate.isIdle()); // released on the way out
    auto reopened = leasedOperation(w, clock, GateKind::openSession, uuid(1), QStringLiteral("open"));
    EXPECT_TRUE(finish(clock, reopened));
    // The two refused names are missing, so a refusal leaves no trace in the workspace.
    EXPECT_EQ(w.applied, (QStringList{QStringLiteral("outcome"), QStringLiteral("open")}));
}

TEST(SessionWorkspaceOperationGate, StaleBindingAndStaleLeaseAreDetectedAfterTheAwait) {
    ManualClock clock;
    Workspace w;
    w.selectedSessionID = uuid(1);

    auto review = leasedOperation(w, clock, GateKind::finishOutcomeReview, uuid(1), QStringLiteral("review"));
    w.selectedSessionID = uuid(2); // the session went away while the operation waited
    // The lease is still owned at this point; the binding check refuses, with uuid(1) bound and
    // uuid(2) selected.
    EXPECT_FALSE(finish(clock, review));
    EXPECT_TRUE(w.gate.isIdle());

    // A lease taken away while its holder waits (released early, then granted to another) never
    // lets the first holder apply, and its late release leaves the new lease in place.
    w.selectedSessionID = uuid(1);
    // The selection matches again, so only the lease check can stop this operation.
    auto first = leasedOperation(w, clock, GateKind::generateOutcome, uuid(1), QStringLiteral("first"));
    // Copied before the release, since the gate no longer holds this lease afterwards and its ID
    // is compared below.
    const SessionWorkspaceOperationLease firstLease = *w.gate.activeLease();
    w.gate.release(firstLease);
    const std::optional<SessionWorkspaceOperationLease> second = w.gate.acquire(GateKind::switchProfile, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, firstLease.id);
    EXPECT_FALSE(finish(clock, first));
    // By now the guard of the first operation has released its old lease a second time, and the
    // differing lease must survive that.
    EXPECT_TRUE(w.gate.owns(*second));
    EXPECT_TRUE(w.applied.isEmpty());
}

TEST(SessionWorkspaceOperationGate, ReleaseNeedsTheExactLease) {
    SessionWorkspaceOperationGate gate;
    const auto lease = gate.acquire(GateKind::openSession, uuid(1));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->kind, GateKind::openSession);
    EXPECT_EQ(lease->sessionID, uuid(1));
    EXPECT_FALSE(gate.acquire(GateKind::openSession, uuid(1)));
    EXPECT_EQ(gate.activeLease(), lease);

    // Each of these has the right ID but one wrong field: the kind, the session, or no session at
    // all. A matching ID alone must not release the lease.
    for (const SessionWorkspaceOperationLease& other : {SessionWorkspaceOperationLease{lease->id, GateKind::generateOutcome, uuid(1)},
                                                        SessionWorkspaceOperationLease{lease->id, GateKind::openSession, uuid(2)},
                                                        SessionWorkspaceOperationLease{lease->id, GateKind::openSession, std::nullopt}}) {
        gate.release(other);
        EXPECT_TRUE(gate.owns(*lease));
    }
    gate.release(*lease);
    // The second release meets an idle gate and must change nothing.
    gate.release(*lease);
    EXPECT_TRUE(gate.isIdle());
    EXPECT_EQ(gate.isIdle(), gate.allowsUnleasedMutation());
}

TEST(SessionWorkspaceOperationGate, WorkItemEditsBlockOnlyDuringThatSessionsReviewFinish) {
    // An empty held kind leaves the gate idle; allowsA is the answer expected for an edit in
    // uuid(1).
    struct Case {
        std::optional<GateKind> held;
        std::optional<QUuid> heldSession;
        bool allowsA;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, true},
                                           {GateKind::finishOutcomeReview, uuid(1), false},
                                           {GateKind::finishOutcomeReview, uuid(2), true},
                                           {GateKind::finishOutcomeReview, std::nullopt, true},
                                           {GateKind::generateOutcome, uuid(1), true}}) {
        SessionWorkspaceOperationGate gate;
        if (c.held) gate.acquire(*c.held, c.heldSession);
        // This rule is narrower than the one for unleased edits: while a review finish is held for
        // uuid(2), work items of uuid(1) stay editable although the gate is not idle.
        EXPECT_EQ(gate.allowsWorkItemMutation(uuid(1)), c.allowsA);
        EXPECT_EQ(gate.isIdle(), gate.allowsUnleasedMutation());
    }
}

TEST(SessionOperationBinding, MatchesAndAutomaticStart) {
    const SessionOperationBinding binding(uuid(1));
    EXPECT_FALSE(binding.matches(std::nullopt));
    EXPECT_TRUE(binding.matches(uuid(1)));
    EXPECT_FALSE(binding.matches(uuid(2)));
    // A missing ID means different things to the two calls: no selected session is a mismatch,
    // while no expected ID places no demand and passes.
    EXPECT_TRUE(binding.matchesExpectedSessionID(std::nullopt));
    EXPECT_FALSE(binding.matchesExpectedSessionID(uuid(2)));
    // The session must match and both flags must be false; each of the next three lines breaks one
    // of these conditions.
    EXPECT_TRUE(binding.canStartAutomatically(uuid(1), false, false));
    EXPECT_FALSE(binding.canStartAutomatically(uuid(1), true, false));
    EXPECT_FALSE(binding.canStartAutomatically(uuid(1), false, true));
    EXPECT_FALSE(binding.canStartAutomatically(uuid(2), false, false));
}
