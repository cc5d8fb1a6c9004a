// The conversation workspace's transcript list: one phrase appended, and the last phrase's
// translation arriving, from the view model's publication to the painted frame, with 100 and
// with 10,000 entries listed (the goal: 10,000 costs at most 1.5 times 100); opening a session of
// 10,000 entries beside one of 100 (the goal: at most one frame budget more); the row widgets and
// memory that 10,000 entries keep; a search jump to entry 5,000; a keystroke in the language
// picker's filter over every language ICU names. Each figure is printed beside its baseline.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "support/ProcessMemory.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Workspace/ConversationTranscriptBox.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <unicode/locid.h>

namespace ombrelo {
namespace {

// Keys join a case name and its size, as in "append/10000", and main reads them back after the
// runs to print the summary. The row widget case stores counts and KiB here as well. Reading a
// missing key with operator[] adds it as 0, so a case left out of a run prints zeros.
std::map<std::string, double> gWorkspaceFigures; // median microseconds per case

// Odd numbers are the local speaker, even ones the partner. Entry i starts i seconds after
// 09:00:00 UTC and lasts two seconds, so entry 100 runs from 09:01:40 to 09:01:42. The texts
// differ only in their number, which keeps the rows alike at both list sizes. The id is random:
// two calls with the same i give two different phrases.
ConversationTranscriptEntry benchEntry(int i, ConversationTranscriptTranslationStatus status = ConversationTranscriptTranslationStatus::completed) {
    const QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC).addSecs(i);
    const bool local = i % 2 == 1;
    const QString text = QStringLiteral("Phrase %1: could we move the delivery to Friday morning and confirm the invoice details then?").arg(i);
    return ConversationTranscriptEntry(QUuid::createUuid(), local ? ConversationParticipant::local : ConversationParticipant::partner, std::nullopt,
                                       start, start.addSecs(2), AppLanguage(QStringLiteral("en-US")), text, std::nullopt, std::nullopt,
                                       AppLanguage(QStringLiteral("de-DE")),
                                       status == ConversationTranscriptTranslationStatus::completed ? QStringLiteral("Übersetzt: ") + text : QString(),
                                       status, true);
}

// The entry at index i has number i, so count is the next free number; BM_AppendPhrase goes on
// from there.
std::vector<ConversationTranscriptEntry> benchTranscript(int count) {
    std::vector<ConversationTranscriptEntry> entries;
    entries.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) entries.push_back(benchEntry(i));
    return entries;
}

// A transcript list in a window, as the workspace shows it.
struct ShownTranscript {
    // The first publication happens here, so the cases that time publish start from a list already
    // filled and painted, and their samples hold only the change.
    explicit ShownTranscript(int count) : entries(benchTranscript(count)) {
        box = std::make_unique<ConversationTranscriptBox>(InterfaceLanguageManager::shared(), TranscriptBoxActions{});
        box->setScrollAnimated(false);
        box->resize(760, 560);
        box->show();
        publish(entries);
    }
    // The publication, the posted scroll and row placement, and one painted frame.
    void publish(const std::vector<ConversationTranscriptEntry>& now, const TranscriptBoxInputs& inputs = {}) {
        box->setInputs(now, {}, inputs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // repaint draws at once. update would only queue a paint, and a caller's timer could stop
        // before the frame was drawn.
        box->repaint();
    }
    // The list a case starts its next round from. publish does not store what it is given, so a
    // case whose change should last assigns it here itself, as BM_LastTranslationArrives does.
    std::vector<ConversationTranscriptEntry> entries;
    std::unique_ptr<ConversationTranscriptBox> box;
};

// Sorts the caller's samples in place and takes the one at size / 2: the 31st of 60, or the 4th of
// 7. A few slow rounds therefore hardly move the figure. Without samples nothing is recorded.
// Another call on the same state overwrites median_us, so after the three calls in BM_OpenSession
// the counter holds the total.
void recordFigure(benchmark::State& state, const std::string& name, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    gWorkspaceFigures[name] = median;
    state.counters["median_us"] = median;
}

// Each round publishes count + 1 entries and then goes back to count. Without the step back, the
// next round would swap the last phrase for another one instead of appending to the list.
void BM_AppendPhrase(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ShownTranscript shown(count);
    std::vector<double> samples;
    int next = count;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ConversationTranscriptEntry> grown = shown.entries;
        grown.push_back(benchEntry(next++, ConversationTranscriptTranslationStatus::pending));
        QElapsedTimer timer;
        state.ResumeTiming();
        // This timer, not the library's clock, feeds the median. It starts once the grown list has
        // been copied and is read after the frame is painted, so neither the copy nor the step
        // back counts.
        timer.start();
        shown.publish(grown);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
        state.PauseTiming();
        shown.publish(shown.entries); // back to the size measured
        state.ResumeTiming();
    }
    recordFigure(state, "append/" + std::to_string(count), samples);
}

// Rounds alternate between a finished and a pending last phrase, so there is a change to show each
// time. The list starts with finished translations, so the first round replaces one finished text
// with another; the second empties it, the third fills it again.
void BM_LastTranslationArrives(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ShownTranscript shown(count);
    std::vector<double> samples;
    bool completed = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ConversationTranscriptEntry> changed = shown.entries;
        const ConversationTranscriptEntry& last = changed.back();
        completed = !completed;
        // The new entry is built in full from last, which refers to the very element being
        // replaced, before the assignment overwrites it. Keeping the id makes this a change to the
        // same phrase rather than a new one.
        changed.back() = ConversationTranscriptEntry(
            last.id(), last.speaker(), std::nullopt, last.startedAt(), last.endedAt(), last.originalLanguage(), last.originalText(), std::nullopt,
            std::nullopt, last.translatedLanguage(), completed ? QStringLiteral("Fertig übersetzt") : QString(),
            completed ? ConversationTranscriptTranslationStatus::completed : ConversationTranscriptTranslationStatus::pending, true);
        QElapsedTimer timer;
        state.ResumeTiming();
        timer.start();
        shown.publish(changed);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
        state.PauseTiming();
        // Keeps entries equal to what the box was last given, so the next round changes only the
        // last phrase again.
        shown.entries = std::move(changed);
        state.ResumeTiming();
    }
    recordFigure(state, "translation/" + std::to_string(count), samples);
}

// Opening a saved session: a new list shown, the whole transcript published, the next event turn
// (the posted layout and row placement) and one painted frame, all on the window's thread. The goal:
// 10,000 entries block the window at most one frame budget (16.7 ms) longer than 100 do.
void BM_OpenSession(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<ConversationTranscriptEntry> entries = benchTranscript(count);
    // One sample of each per round, in microseconds. With setInputs done at 2,000,000 ns and the
    // frame at 9,000,000 ns, they are 2000, 7000 and 9000.
    std::vector<double> publish, turn, total;
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<ConversationTranscriptBox>(InterfaceLanguageManager::shared(), TranscriptBoxActions{});
        box->setScrollAnimated(false);
        box->resize(760, 560);
        box->show();
        // Lets the empty box finish showing before the timer starts, so the events of a newly
        // shown window are not counted as part of opening the session.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        box->setInputs(entries, {}, {});
        const qint64 published = timer.nsecsElapsed();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        box->repaint();
        const qint64 done = timer.nsecsElapsed();
        publish.push_back(double(published) / 1000.0);
        turn.push_back(double(done - published) / 1000.0);
        total.push_back(double(done) / 1000.0);
        state.PauseTiming();
        // Destroyed while the library's clock is paused, and before the next round makes its own
        // box, so two filled lists do not exist at once.
        box.reset();
        state.ResumeTiming();
    }
    recordFigure(state, "open_publish/" + std::to_string(count), publish);
    recordFigure(state, "open_turn/" + std::to_string(count), turn);
    recordFigure(state, "open/" + std::to_string(count), total);
}

void BM_RowWidgetsAndMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench::resetPeak();
        // The second reading is taken while shown is alive. ShownTranscript builds its entries
        // between the two readings, so the growth includes the entry data as well as the widgets.
        const double before = bench::statusKiB("VmRSS");
        ShownTranscript shown(count);
        const double after = bench::statusKiB("VmRSS");
        int widgets = 0;
        // findChildren searches the whole tree below the box, so nested widgets count, but the box
        // itself does not.
        for (QObject* child : shown.box->findChildren<QWidget*>()) widgets += child ? 1 : 0;
        state.counters["row_widgets"] = shown.box->liveRowWidgetCount();
        state.counters["all_widgets"] = widgets;
        state.counters["rss_kib"] = after - before;
        gWorkspaceFigures["rows/" + std::to_string(count)] = shown.box->liveRowWidgetCount();
        gWorkspaceFigures["widgets/" + std::to_string(count)] = widgets;
        gWorkspaceFigures["rss_kib/" + std::to_string(count)] = after - before;
    }
}

// The target is the entry at count / 2: index 50 of 100, or 5,000 of 10,000.
void BM_SearchJump(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ShownTranscript shown(count);
    const QUuid target = shown.entries[static_cast<std::size_t>(count / 2)].id();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to the top before the timer starts. Otherwise the rounds after the first would ask
        // for an entry the list had already scrolled to.
        shown.box->listView()->verticalScrollBar()->setValue(0);
        TranscriptBoxInputs inputs;
        inputs.searchJump = ConversationTranscriptSearchJump::to(target);
        QElapsedTimer timer;
        state.ResumeTiming();
        timer.start();
        shown.publish(shown.entries, inputs);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    recordFigure(state, "jump/" + std::to_string(count), samples);
}

// ICU owns the returned array, so it is not freed here. Names such as "en_US" become tags such as
// "en-US"; of equal tags the first is kept, in ICU's order. Regional variants count as entries of
// their own.
std::vector<AppLanguage> everyNamedLanguage() {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<AppLanguage> languages;
    QSet<QString> seen;
    for (int32_t i = 0; i < count; ++i) {
        const QString tag = QString::fromUtf8(locales[i].getName()).replace(u'_', u'-');
        if (seen.contains(tag)) continue;
        seen.insert(tag);
        languages.emplace_back(tag);
    }
    return languages;
}

// An argument of 0 means the full list; 10 keeps the first ten languages.
void BM_LanguageFilterKeystroke(benchmark::State& state) {
    std::vector<AppLanguage> languages = everyNamedLanguage();
    if (state.range(0) > 0 && languages.size() > static_cast<std::size_t>(state.range(0)))
        languages.erase(languages.begin() + state.range(0), languages.end());
    SearchableLanguagePicker picker(SearchableLanguagePicker::Kind::single, QStringLiteral("Language"), InterfaceLanguageManager::shared());
    picker.setLanguages(languages);
    picker.show();
    picker.click();
    std::vector<double> samples;
    bool longer = false;
    for (auto _ : state) {
        // The text alternates between "spa" and "sp", because setting a line edit to the text it
        // already holds would report no change and leave nothing to filter.
        longer = !longer;
        QElapsedTimer timer;
        timer.start();
        picker.filterField()->setText(longer ? QStringLiteral("spa") : QStringLiteral("sp"));
        QCoreApplication::processEvents();
        picker.listView()->repaint();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    state.counters["languages"] = static_cast<double>(languages.size());
    // The key carries the real number of languages, not the argument 0. filter_languages is
    // overwritten by each run, so the full list has to run last for main to find its key.
    recordFigure(state, "filter/" + std::to_string(state.range(0) > 0 ? state.range(0) : static_cast<int64_t>(languages.size())), samples);
    gWorkspaceFigures["filter_languages"] = static_cast<double>(languages.size());
}

// A fixed iteration count spares the library its trial runs, which would build the 10,000 entries
// anew each time, and sets the number of samples behind each median.
BENCHMARK(ombrelo::BM_AppendPhrase)->Arg(100)->Arg(10000)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(ombrelo::BM_LastTranslationArrives)->Arg(100)->Arg(10000)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(ombrelo::BM_OpenSession)->Arg(100)->Arg(10000)->Iterations(7)->Unit(benchmark::kMillisecond);
// One round only: memory freed by a first list may stay with the process, and a second round would
// then show less growth.
BENCHMARK(ombrelo::BM_RowWidgetsAndMemory)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ombrelo::BM_SearchJump)->Arg(100)->Arg(10000)->Iterations(40)->Unit(benchmark::kMicrosecond);
// Keep 0 after 10: main uses the filter_languages value left by the last run.
BENCHMARK(ombrelo::BM_LanguageFilterKeystroke)->Arg(10)->Arg(0)->Iterations(60)->Unit(benchmark::kMicrosecond);

// OMBRELO_BENCH_FRAME=<file.png> saves the list the appends are measured on, for a look at it.
void saveFrameIfAsked() {
    const QString path = qEnvironmentVariable("OMBRELO_BENCH_FRAME");
    if (path.isEmpty()) return;
    ShownTranscript shown(100);
    std::vector<ConversationTranscriptEntry> entries = shown.entries;
    entries.push_back(benchEntry(100, ConversationTranscriptTranslationStatus::pending));
    TranscriptBoxInputs inputs;
    inputs.canMarkEntries = true;
    inputs.canCorrectEntries = true;
    // Index 98 is even, so the suggestion hangs on a partner's phrase, two places above the
    // pending entry added at index 100.
    inputs.manualReplySuggestionEntryIDs = {entries[98].id()};
    inputs.replySuggestion = ReplySuggestion{QStringLiteral("Friday morning works, I will confirm the invoice then."),
                                             QStringLiteral("Freitagmorgen passt, ich bestätige dann die Rechnung."), QStringLiteral("en-US"),
                                             QStringLiteral("de-DE"), {{QStringLiteral("Invoice terms"), QStringLiteral("https://example.com/terms")}}};
    inputs.replySuggestionSourceEntryID = entries[98].id();
    inputs.showsSpeakAction = true;
    inputs.canSpeakSuggestion = true;
    shown.publish(entries, inputs);
    shown.box->syncNow();
    shown.box->grab().save(path);
}

} // namespace
} // namespace ombrelo

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ombrelo::saveFrameIfAsked();
    ombrelo::bench::runBenchmarks(argc, argv);
    using ombrelo::gWorkspaceFigures;
    // With 400 us for 100 entries and 500 us for 10,000 it prints 1.25. A missing or zero small
    // figure prints 0.00 instead of dividing by zero.
    const auto ratio = [](const char* name) {
        const double small = gWorkspaceFigures[std::string(name) + "/100"];
        const double large = gWorkspaceFigures[std::string(name) + "/10000"];
        std::printf("%-28s 100: %9.1f us   10,000: %9.1f us   ratio %.2f (goal <= 1.5)\n", name, small, large, small > 0 ? large / small : 0.0);
    };
    std::printf("\nFrom the publication to the painted frame (median):\n");
    ratio("append");
    ratio("translation");
    std::printf("Search jump to the middle entry:  100: %.1f us   10,000: %.1f us\n", gWorkspaceFigures["jump/100"], gWorkspaceFigures["jump/10000"]);
    std::printf("Row widgets: %g with 100 entries, %g with 10,000 (all widgets %g / %g); resident memory +%g KiB / +%g KiB\n",
                gWorkspaceFigures["rows/100"], gWorkspaceFigures["rows/10000"], gWorkspaceFigures["widgets/100"], gWorkspaceFigures["widgets/10000"],
                gWorkspaceFigures["rss_kib/100"], gWorkspaceFigures["rss_kib/10000"]);
    // Figures are stored in microseconds, hence the division by 1000. The three medians are taken
    // separately, so the two parts in brackets need not add up exactly to the total.
    std::printf("Opening a session (publication + next turn + frame, median): 100: %.1f ms (%.1f + %.1f)   10,000: %.1f ms (%.1f + %.1f)   "
                "10,000 beyond 100: %.1f ms (goal <= 16.7)\n",
                gWorkspaceFigures["open/100"] / 1000, gWorkspaceFigures["open_publish/100"] / 1000, gWorkspaceFigures["open_turn/100"] / 1000,
                gWorkspaceFigures["open/10000"] / 1000, gWorkspaceFigures["open_publish/10000"] / 1000, gWorkspaceFigures["open_turn/10000"] / 1000,
                (gWorkspaceFigures["open/10000"] - gWorkspaceFigures["open/100"]) / 1000);
    // Rebuilds the key written by BM_LanguageFilterKeystroke. The cast to an integer matters:
    // to_string on the double would add decimals, as in "10.000000", and miss the key.
    const std::string full = "filter/" + std::to_string(static_cast<long long>(gWorkspaceFigures["filter_languages"]));
    std::printf("Language filter keystroke: %.1f us over 10 languages, %.1f us over all %g\n", gWorkspaceFigures["filter/10"],
                gWorkspaceFigures[full], gWorkspaceFigures["filter_languages"]);
    return 0;
}
