// The navigator's saved-session list with 10,000 sessions beside 100: the first paint after the
// library arrives (grouping, model reset, row layout, drawing) and a scroll through the whole list,
// one viewport at a time, drawing each step. Offscreen, in one process, so the figures compare.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using ombrelo::ConversationSessionIndexEntry;

const QDateTime kNow(QDate(2026, 3, 11), QTime(10, 0), Qt::UTC);

std::vector<ConversationSessionIndexEntry> library(int count) {
    std::vector<ConversationSessionIndexEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QDateTime started = kNow.addSecs(-static_cast<qint64>(i) * 3 * 3600);
        entries.emplace_back(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Sales team"),
                             i % 7 == 0 ? QString() : QStringLiteral("Weekly pipeline review with the regional team %1").arg(i),
                             ombrelo::ConversationWorkSessionStatus::completed, started, started.addSecs(47 * 60),
                             ombrelo::ConversationWorkSessionPurpose::sales,
                             i % 3 == 0 ? std::optional<QString>(QStringLiteral("Acme GmbH")) : std::nullopt, i % 5 == 0, i % 4,
                             ombrelo::ConversationTranscriptCoverage::full);
    }
    return entries;
}

struct NavigatorList {
    QListView view;
    ombrelo::SessionLibraryModel model{ombrelo::InterfaceLanguageManager::shared()};
    NavigatorList() {
        view.setLayoutMode(QListView::SinglePass);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        view.setItemDelegate(new ombrelo::SessionRowDelegate(&view, ombrelo::InterfaceLanguageManager::shared()));
        view.resize(230, 620);
        view.show();
    }
    void drain() { QCoreApplication::processEvents(); }
};

void BM_NavigatorFirstPaint(benchmark::State& state) {
    const std::vector<ConversationSessionIndexEntry> entries = library(static_cast<int>(state.range(0)));
    const QTimeZone zone("Europe/Berlin");
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<NavigatorList>();
        list->drain();
        state.ResumeTiming();
        list->model.setSessions(entries, kNow, zone);
        list->drain();
        const QPixmap painted = list->view.viewport()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["sessions"] = static_cast<double>(entries.size());
}

void BM_NavigatorScrollThrough(benchmark::State& state) {
    const std::vector<ConversationSessionIndexEntry> entries = library(static_cast<int>(state.range(0)));
    NavigatorList list;
    list.model.setSessions(entries, kNow, QTimeZone("Europe/Berlin"));
    QScrollBar* bar = list.view.verticalScrollBar();
    // Scroll only once every row is placed (the last row has its place), so the scroll goes through
    // the whole list.
    const QModelIndex lastRow = list.model.index(list.model.rowCount() - 1, 0);
    for (int turns = 0; turns < 100000 && !list.view.visualRect(lastRow).isValid(); ++turns) list.drain();
    list.drain();
    if (!list.view.visualRect(lastRow).isValid()) {
        state.SkipWithError("the list never placed its last row");
        return;
    }
    std::int64_t steps = 0;
    for (auto _ : state) {
        bar->setValue(0);
        list.drain();
        const int page = std::max(1, list.view.viewport()->height());
        for (int position = 0; position <= bar->maximum(); position += page) {
            bar->setValue(position);
            list.view.viewport()->repaint();
            ++steps;
        }
    }
    state.counters["steps_per_scroll"] = benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
    // The content height over the viewport's: what a scroll through the whole list must step.
    state.counters["steps_needed"] = static_cast<double>(bar->maximum() / std::max(1, list.view.viewport()->height()) + 1);
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same list given again, as every refresh of the navigator does while nothing in the library
// changed (a status line, a selection, the inbox's count).
void BM_NavigatorRefreshUnchanged(benchmark::State& state) {
    const ombrelo::ConversationSessionList entries = library(static_cast<int>(state.range(0)));
    const QTimeZone zone("Europe/Berlin");
    NavigatorList list;
    list.model.setSessions(entries, kNow, zone);
    list.drain();
    qint64 step = 0;
    for (auto _ : state) list.model.setSessions(entries, kNow.addMSecs(++step), zone);
    state.counters["sessions"] = static_cast<double>(entries.size());
}

BENCHMARK(BM_NavigatorFirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorScrollThrough)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorRefreshUnchanged)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
