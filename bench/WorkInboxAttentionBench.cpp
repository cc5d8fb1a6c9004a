// The work inbox's badge over 100,000 work items in 2,000 sessions (50 each) with one pending review
// per session: the attention count alone, the main thread's part of it (the rows it extracts into a
// kept buffer, beside whole copies of the two lists), and the index refresh a committed change runs
// (the three loads from the stores, warm as after a change, the rows and the count). Beside them, in
// the same run, the inbox projection alone over the same rows: the work the inbox screen does for
// one scope, which the badge must stay well below.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/ViewModel/FamilyStores.h"
#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/WorkInboxProjection.h"
#include "bench/support/WorkItemBenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

using namespace ombrelo;
using ombrelo::bench::id;
using ombrelo::bench::kStart;

namespace {

constexpr int kSessions = 2'000;
constexpr int kItemsPerSession = 50;
const QDateTime kNow = kStart;
const QTimeZone kUserZone("Europe/Berlin");
const QString kZones[] = {QStringLiteral("Europe/Berlin"), QStringLiteral("America/New_York"), QStringLiteral("Asia/Tokyo"),
                          QStringLiteral("Australia/Sydney"), QStringLiteral("UTC")};

ConversationSessionRecord sessionRecord(int s) {
    ConversationSessionRecord r;
    r.id = id(1, s);
    r.profileID = id(2, s % 20);
    r.profileNameSnapshot = QStringLiteral("Profile %1").arg(s % 20);
    r.title = QStringLiteral("Weekly sync %1").arg(s);
    r.participantLabel = QStringLiteral("Anna");
    r.status = ConversationWorkSessionStatus::completed;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = r.createdAt = r.updatedAt = kStart.addSecs(-86'400 + s);
    r.endedAt = r.startedAt.addSecs(3600);
    return r;
}

// The mix of the inbox: a tenth still to review, some done, dates in five zones, instants around now, snoozes.
WorkItem workItem(int s, int i) {
    const int n = s * kItemsPerSession + i;
    WorkItem w;
    w.id = id(3, n);
    w.sessionID = id(1, s);
    w.title = QStringLiteral("Send the revised budget %1").arg(n);
    w.ownerKind = n % 3 == 0 ? WorkItemOwnerKind::me : WorkItemOwnerKind::unassigned;
    w.reviewState = n % 10 == 0 ? WorkItemReviewState::needsReview : WorkItemReviewState::confirmed;
    w.status = n % 13 == 0 && w.reviewState == WorkItemReviewState::confirmed ? WorkItemStatus::done : WorkItemStatus::open;
    if (n % 2 == 0) {
        w.duePrecision = WorkItemDuePrecision::dateOnly;
        w.dueDate = kNow.addDays(n % 21 - 7).date().toString(QStringLiteral("yyyy-MM-dd"));
        w.dueTimezone = kZones[n % 5];
    } else if (n % 5 == 1) {
        w.duePrecision = WorkItemDuePrecision::dateTime;
        w.dueAt = kNow.addSecs((n % 1000 - 300) * 3600);
    }
    if (n % 17 == 0 && w.status == WorkItemStatus::open && w.reviewState == WorkItemReviewState::confirmed) w.snoozedUntil = kNow.addDays(1);
    w.createdAt = w.updatedAt = kNow.addSecs(-n);
    return w;
}

OutcomeReviewRecord pendingReview(int s) {
    return OutcomeReviewRecord(id(4, s), OutcomeReviewRecord::currentSchemaVersion, id(5, s), id(1, s), 3, OutcomeReviewStatus::inProgress,
                               std::nullopt, {}, kNow.addSecs(-s));
}

// The stores on a scratch folder, written once by an import, and the rows they answer.
struct Library {
    QTemporaryDir dir{bench::scratchTemplate()};
    QString root = dir.path() + QStringLiteral("/work-sessions");
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> sessions = std::make_shared<ConversationWorkSessionPersistenceCoordinator>(root);
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems = std::make_shared<ConversationWorkItemPersistenceCoordinator>(root);
    std::vector<WorkItemIndexEntry> items;
    std::vector<PendingOutcomeReviewIndexEntry> pending;

    Library() {
        std::vector<ConversationWorkSessionSnapshot> snapshots;
        for (int s = 0; s < kSessions; ++s) {
            std::vector<WorkItem> sessionItems;
            for (int i = 0; i < kItemsPerSession; ++i) sessionItems.push_back(workItem(s, i));
            snapshots.emplace_back(sessionRecord(s), std::vector<ConversationTranscriptEntry>{}, std::vector<ConversationSessionMarker>{},
                                   std::vector<ConversationSessionArtifact>{}, std::move(sessionItems),
                                   std::vector<OutcomeReviewRecord>{pendingReview(s)});
        }
        (void)runBlocking(sessions->importSessions(std::move(snapshots)));
        items = runBlocking(workItems->loadIndex());
        pending = runBlocking(workItems->loadPendingReviewIndex());
    }
};

Library& library() {
    static Library made;
    return made;
}

// The count as the badge task runs it, on the rows the main thread extracted.
void BM_AttentionCount(benchmark::State& state) {
    const Library& l = library();
    WorkInboxAttention::Rows rows;
    WorkInboxAttention::extract(l.items, l.pending, rows);
    int count = 0;
    for (auto _ : state) {
        const WorkInboxAttentionSnapshot snapshot = WorkInboxAttention::compute(rows, kNow, kUserZone);
        count = snapshot.count;
        benchmark::DoNotOptimize(snapshot.sessionIDs.size());
    }
    state.counters["items"] = double(l.items.size());
    state.counters["attention"] = count;
}

// What one refresh after a committed change costs: the three loads, the rows the main thread hands
// the count (twice: once per index list assigned), and the count.
void BM_IndexRefreshAndCount(benchmark::State& state) {
    Library& l = library();
    CoordinatorFamilyStore store(nullptr, l.sessions, l.workItems);
    WorkInboxAttention::Rows rows;
    std::size_t sessionRows = 0;
    for (auto _ : state) {
        std::vector<WorkItemIndexEntry> items = runBlocking(store.loadWorkItemIndex());
        WorkInboxAttention::extract(items, {}, rows);
        std::vector<PendingOutcomeReviewIndexEntry> pending = runBlocking(store.loadPendingReviewIndex());
        WorkInboxAttention::extract(items, pending, rows);
        std::vector<ConversationSessionIndexEntry> sessions = runBlocking(l.sessions->loadIndex());
        const WorkInboxAttentionSnapshot snapshot = WorkInboxAttention::compute(rows, kNow, kUserZone);
        sessionRows = sessions.size();
        benchmark::DoNotOptimize(snapshot.count);
    }
    state.counters["sessions"] = double(sessionRows);
}

// The main thread's part of a count: the rows it extracts into the kept buffer.
void BM_MainThreadRowsForTheCount(benchmark::State& state) {
    const Library& l = library();
    WorkInboxAttention::Rows rows;
    for (auto _ : state) {
        WorkInboxAttention::extract(l.items, l.pending, rows);
        benchmark::DoNotOptimize(rows.items.data());
    }
}

// What those rows replace: whole copies of the two lists, fresh each time.
void BM_WholeListCopiesForTheCount(benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state) {
        auto itemCopy = std::make_shared<const std::vector<WorkItemIndexEntry>>(l.items);
        auto pendingCopy = std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>(l.pending);
        benchmark::DoNotOptimize(itemCopy->size() + pendingCopy->size());
    }
}

// The baseline: the inbox projection of its attention scope over the same rows.
void BM_InboxProjectionAlone(benchmark::State& state) {
    const Library& l = library();
    std::size_t visible = 0;
    for (auto _ : state) {
        const WorkInboxProjection projection =
            WorkInboxProjection::build(l.items, l.pending, WorkInboxScope::attention, WorkInboxFilter{}, QString(), kNow, kUserZone);
        visible = projection.visibleItemPositions.size() + projection.visiblePendingReviewPositions.size();
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
}

} // namespace

BENCHMARK(BM_InboxProjectionAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttentionCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeListCopiesForTheCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainThreadRowsForTheCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexRefreshAndCount)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
