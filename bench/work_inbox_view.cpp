// The work inbox screen over 100,000 work items and 2,000 pending reviews: the first page shown (the view
// made, derived and its list painted), a filter change and a folded query ("cafe" finding "Café"), each from
// the change to the painted list. Beside them, in the same run, the projection alone for the same inputs,
// which is the part the screen cannot avoid; the difference is the screen's own cost. The 0.12 s quiet
// period runs on a manual clock and is skipped, since it is a wait by design, not work.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxListModel.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxView.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "bench/support/WorkItemBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

using ombrelo::bench::id;
constexpr int kInboxBenchItems = 100'000;
constexpr int kInboxBenchPending = 2'000;

struct InboxBenchRows {
    std::shared_ptr<const std::vector<ombrelo::WorkItemIndexEntry>> items;
    std::shared_ptr<const std::vector<ombrelo::PendingOutcomeReviewIndexEntry>> pending;
};

const InboxBenchRows& inboxBenchRows() {
    using namespace ombrelo;
    static const InboxBenchRows rows = [] {
        const QDateTime now = bench::kStart;
        std::vector<WorkItemIndexEntry> items;
        items.reserve(kInboxBenchItems);
        for (int i = 0; i < kInboxBenchItems; ++i) {
            WorkItemIndexEntry e = bench::inboxItem(i, 500, now);
            e.updatedAt = now.addSecs(-i);
            items.push_back(std::move(e));
        }
        std::vector<PendingOutcomeReviewIndexEntry> pending;
        for (int i = 0; i < kInboxBenchPending; ++i) {
            PendingOutcomeReviewIndexEntry p;
            const int s = i % 500;
            p.reviewID = id(4, i);
            p.outcomeID = id(5, i);
            p.sessionID = id(2, s);
            p.profileID = id(3, s % 40);
            p.profileNameSnapshot = QStringLiteral("Profile %1").arg(s % 40);
            p.sessionTitle = QStringLiteral("Weekly sync %1").arg(s);
            p.participantLabel = QStringLiteral("Participant %1").arg(s % 250);
            p.unresolvedItemCount = i % 9;
            p.updatedAt = now.addSecs(-i);
            pending.push_back(std::move(p));
        }
        return InboxBenchRows{std::make_shared<const std::vector<WorkItemIndexEntry>>(std::move(items)),
                              std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>(std::move(pending))};
    }();
    return rows;
}

ombrelo::InterfaceLanguageManager& inboxBenchLanguage() {
    static auto* manager = new ombrelo::InterfaceLanguageManager(std::make_shared<ombrelo::InMemoryDefaultsStore>(), [] { return QStringList{"en"}; });
    return *manager;
}

// Runs the event loop until the view has finished one more derivation, then paints its list.
void inboxBenchSettle(ombrelo::WorkInboxView& view, ombrelo::ManualClock& clock, int before) {
    for (int turn = 0; turn < 1000 && ombrelo::MainActor::queuedWorkCount() > 0; ++turn) QCoreApplication::processEvents();
    clock.advance(ombrelo::WorkInboxView::derivationDelay);
    while (view.derivationCount() <= before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(view.listView()->viewport()->grab());
}

ombrelo::WorkInboxInputs inboxBenchInputs() {
    ombrelo::WorkInboxInputs inputs;
    inputs.items = inboxBenchRows().items;
    inputs.pendingReviews = inboxBenchRows().pending;
    return inputs;
}

void BM_ProjectionAlone(benchmark::State& state, ombrelo::WorkInboxScope scope, ombrelo::WorkInboxFilter filter, QString query) {
    const InboxBenchRows& rows = inboxBenchRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(ombrelo::WorkInboxProjection::build(*rows.items, *rows.pending, scope, filter, query, ombrelo::bench::kStart));
}

void BM_FirstPageShown(benchmark::State& state) {
    for (auto _ : state) {
        auto clock = std::make_shared<ombrelo::ManualClock>(ombrelo::bench::kStart);
        ombrelo::WorkInboxView view(inboxBenchInputs(), {}, inboxBenchLanguage(), clock);
        view.resize(1100, 800);
        view.show();
        inboxBenchSettle(view, *clock, 0);
        state.counters["rows_shown"] = double(view.listModel()->rowCount());
    }
}

ombrelo::WorkInboxFilter inboxBenchStatusFilter() {
    ombrelo::WorkInboxFilter filter;
    filter.status = ombrelo::WorkItemStatus::done;
    return filter;
}

template <typename Change>
void inboxBenchChange(benchmark::State& state, Change change) {
    auto clock = std::make_shared<ombrelo::ManualClock>(ombrelo::bench::kStart);
    ombrelo::WorkInboxView view(inboxBenchInputs(), {}, inboxBenchLanguage(), clock);
    view.resize(1100, 800);
    view.show();
    view.setScope(ombrelo::WorkInboxScope::open);
    inboxBenchSettle(view, *clock, 0);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const int before = view.derivationCount();
        change(view, flip);
        inboxBenchSettle(view, *clock, before);
    }
    state.counters["rows_shown"] = double(view.listModel()->rowCount());
}

void BM_FilterChange(benchmark::State& state) {
    inboxBenchChange(state, [](ombrelo::WorkInboxView& view, bool on) { view.setFilter(on ? inboxBenchStatusFilter() : ombrelo::WorkInboxFilter{}); });
}

void BM_FoldedQuery(benchmark::State& state) {
    inboxBenchChange(state, [](ombrelo::WorkInboxView& view, bool on) { view.setQuery(on ? QStringLiteral("cafe") : QStringLiteral("caf")); });
}

} // namespace

BENCHMARK_CAPTURE(BM_ProjectionAlone, attention_first_page, ombrelo::WorkInboxScope::attention, ombrelo::WorkInboxFilter{}, QString())
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageShown)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProjectionAlone, open_status_filter, ombrelo::WorkInboxScope::open, inboxBenchStatusFilter(), QString())
    ->Unit(benchmark::kMillisecond);
// The filter change flips between the status filter and none: both projections are its baseline.
BENCHMARK_CAPTURE(BM_ProjectionAlone, open_no_filter, ombrelo::WorkInboxScope::open, ombrelo::WorkInboxFilter{}, QString())
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProjectionAlone, open_folded_query, ombrelo::WorkInboxScope::open, ombrelo::WorkInboxFilter{}, QStringLiteral("cafe"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldedQuery)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
