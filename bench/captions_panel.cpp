// The floating captions panel while a conversation runs: 20 transcript changes a second for 30
// seconds (600 changes: every other one a new phrase, the others the last phrase's translation
// arriving), from the view model's publication to the panel's painted frame. Against a transcript
// of 10,000 entries beside the same against 10 entries: the panel sees only the last six, so both
// should cost the same. Prints the CPU time and the paints per change, and the most caption rows
// the panel ever held.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelWindow.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayController.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayView.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/ViewModelFakes.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <map>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// Also the fixed iteration count of the benchmark, so the divisor of the printed averages matches
// the number of changes announced.
constexpr int kChanges = 600; // 20 a second for 30 seconds

// Runs the event loop without blocking until two turns in a row find nothing to do. One idle turn
// is not enough, since handling an event can post another: busy, idle, busy, idle, idle ends after
// the fifth turn. The cap of 10,000 turns ends the loop even if something keeps posting events.
void drainLoop() {
    for (int quiet = 0, turn = 0; quiet < 2 && turn < 10000; ++turn) {
        QCoreApplication::sendPostedEvents();
        quiet = QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

// CPU time of the calling thread alone, in microseconds: 1 s and 500,000 ns give 1,000,500. Time
// spent waiting, and work done on other threads, is not in it.
double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Counts the paints of the panel's widgets.
class PanelPaints final : public QObject {
public:
    // The panel is borrowed, and its pointer is compared with each painted widget's window, so the
    // filter should be in place only while the panel exists.
    explicit PanelPaints(QWidget* panel) : m_panel(panel) {}
    long count = 0;
    // Installed on the application, it sees the events of widgets outside the panel too and keeps
    // those whose top-level window is the panel. The panel itself qualifies, as a top-level widget
    // is its own window. One repaint that touches three child widgets counts as three. Returning
    // false lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == m_panel) ++count;
        return false;
    }

private:
    QWidget* m_panel;
};

// Builds the entry from its number alone, apart from the random id: 3 is the partner speaking
// three seconds after the fixed base time. A status other than completed leaves the translated
// text empty, as it is before a translation arrives.
ConversationTranscriptEntry phrase(int n, ConversationTranscriptTranslationStatus status) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(n) * 1000, Qt::UTC);
    return ConversationTranscriptEntry(QUuid::createUuid(), n % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                       std::nullopt, at, at, AppLanguage::english(), QStringLiteral("Phrase number %1 of the call").arg(n),
                                       std::nullopt, std::nullopt, AppLanguage::vietnamese(),
                                       status == ConversationTranscriptTranslationStatus::completed ? QStringLiteral("Câu số %1").arg(n) : QString(),
                                       status, true);
}

// The view model on fakes and the panel shown over it.
class PanelRig {
public:
    PanelRig() {
        platform.dataFolder = folder.path() + QStringLiteral("/data");
        platform.clock = std::make_shared<ManualClock>();
        platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
        platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("none")}});
        platform.audioHardware = std::make_shared<SimulatedAudioHardware>();
        platform.outputEngine = std::make_shared<ScriptedOutputEngine>();
        platform.speechSynthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
        platform.speechRecognition = std::make_shared<ScriptedSpeechRecognitionEngine>();
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.errorReporter = std::make_shared<RecordingErrorReporter>();
        platform.supportedLanguages = [] { return std::vector<AppLanguage>{AppLanguage::english(), AppLanguage::vietnamese()}; };
        NeighbourFamilyFactories families;
        families.routing = [](ViewModelContext& context) { return std::make_shared<RecordingRouting>(context); };
        families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        // Lets work posted during construction run now, so that it does not fall into the measured
        // changes.
        drainLoop();
        controller = std::make_unique<ConversationOverlayController>(std::make_shared<InMemoryDefaultsStore>());
    }
    // The controller goes first because it shows the view model. The last drain runs what the
    // teardown posted while the platform and the folder still exist.
    ~PanelRig() {
        controller.reset();
        viewModel.reset();
        drainLoop();
    }

    // Declared first and so destroyed last: the directory outlives the objects that were given
    // paths inside it.
    QTemporaryDir folder;
    ViewModelPlatform platform;
    std::unique_ptr<TranslatorViewModel> viewModel;
    std::unique_ptr<ConversationOverlayController> controller;
};

struct Figures {
    double cpuMicrosPerChange = 0;
    double paintsPerChange = 0;
    int mostRows = 0;
};
// Results by starting transcript size, filled by the benchmark and read by main once the runs are
// over. A size that was filtered out on the command line has no key here.
std::map<int, Figures> figures;

void BM_CaptionsPanelChange(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    PanelRig rig;
    std::vector<ConversationTranscriptEntry> transcript;
    // Room for the largest possible growth, so push_back does not move the entries halfway through
    // a run.
    transcript.reserve(std::size_t(entries + kChanges));
    for (int i = 0; i < entries; ++i) transcript.push_back(phrase(i, ConversationTranscriptTranslationStatus::completed));
    Published<std::vector<ConversationTranscriptEntry>>& published = rig.viewModel->state().transcript.conversationTranscript;
    published = transcript;
    rig.viewModel->state().live.isRunning = true;
    // Shown after the transcript is in place and drained before the paint counter is installed, so
    // the panel's opening paints are not counted as the cost of a change.
    rig.controller->show(*rig.viewModel, InterfaceLanguageManager::shared());
    drainLoop();
    PanelPaints paints(rig.controller->panel());
    qApp->installEventFilter(&paints);

    double cpu = 0;
    int changes = 0;
    int mostRows = 0;
    for (auto _ : state) {
        // The publication's own copy of the transcript is the view model's, not the panel's.
        state.PauseTiming();
        // Changes go in pairs. With 10 entries, change 0 appends a pending phrase as the eleventh
        // and change 1 completes it; the 600 changes thus add 300 entries, ending at 310, or at
        // 10,300 for the large case.
        if (changes % 2 == 0) {
            transcript.push_back(phrase(entries + changes, ConversationTranscriptTranslationStatus::pending));
        } else {
            const ConversationTranscriptEntry& last = transcript.back();
            // Keeps the id, speaker, times and original text, so this is the same phrase with its
            // translation filled in. The new entry is fully built from the reference before it is
            // assigned over the element the reference points to.
            transcript.back() = ConversationTranscriptEntry(last.id(), last.speaker(), std::nullopt, last.startedAt(), last.endedAt(),
                                                            last.originalLanguage(), last.originalText(), std::nullopt, std::nullopt,
                                                            last.translatedLanguage(), QStringLiteral("Đã dịch"),
                                                            ConversationTranscriptTranslationStatus::completed, true);
        }
        // Copied while timing is paused, because the cost of a copy grows with the transcript and
        // would hide the panel's own cost. The measured part then moves the copy into the
        // publication.
        std::vector<ConversationTranscriptEntry> next = transcript;
        state.ResumeTiming();
        const double started = threadCpuMicros();
        published = std::move(next);
        // Inside the CPU span on purpose: publishing may only schedule work, and the layout and
        // painting happen as the loop runs.
        drainLoop();
        cpu += threadCpuMicros() - started;
        ++changes;
        mostRows = std::max(mostRows, rig.controller->view()->visibleCaptionRows());
    }
    // Removed before the counter leaves scope, so the application is not left with a filter that
    // is gone.
    qApp->removeEventFilter(&paints);
    Figures& out = figures[entries];
    out.cpuMicrosPerChange = cpu / changes;
    // For example, 1,800 widget paints over 600 changes give 3.00.
    out.paintsPerChange = double(paints.count) / changes;
    out.mostRows = mostRows;
    state.counters["cpu_us_per_change"] = out.cpuMicrosPerChange;
    state.counters["paints_per_change"] = out.paintsPerChange;
    state.counters["most_caption_rows"] = mostRows;
}
// With a fixed iteration count the library does not search for one by rerunning the body, so both
// sizes go through the same sequence of changes from their starting length.
BENCHMARK(BM_CaptionsPanelChange)->Arg(10)->Arg(10'000)->Iterations(kChanges)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, because that is when Qt picks its platform plugin. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    // The comparison needs both sizes. The count checks come first because operator[] on a map
    // would insert an empty record for a missing size.
    if (figures.count(10) && figures.count(10'000)) {
        const Figures& small = figures[10];
        const Figures& large = figures[10'000];
        // A ratio near 1.00 means the transcript's length does not matter: 210 us against 200 us
        // prints 1.05. The tiny floor under the divisor avoids dividing by zero.
        std::printf("captions panel, %d changes: 10,000 entries %.1f us CPU and %.2f paints per change, baseline 10 entries %.1f us and %.2f "
                    "paints (ratio %.2f); most caption rows %d (limit 6)\n",
                    kChanges, large.cpuMicrosPerChange, large.paintsPerChange, small.cpuMicrosPerChange, small.paintsPerChange,
                    large.cpuMicrosPerChange / std::max(small.cpuMicrosPerChange, 1e-9), std::max(small.mostRows, large.mostRows));
    }
    return 0;
}
