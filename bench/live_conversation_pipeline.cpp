// The live engine's own cost on the main thread, with an instant backend and instant speech:
// final event -> translate called, and translation returned -> speak called, both directions at
// once (p50/p99, beside one bare main-thread hop as the baseline). And the backlog: phrases fed
// faster than they are spoken, 100,000 of them, drained at the limit in order with nothing lost
// and the memory flat.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/Composition/ViewModelCoreAdapter.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineFakes.h"
#include "OmbreloApp/ViewModel/ViewModelFakes.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include "support/TranslationOnly.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

using namespace ombrelo;
using namespace ombrelo::test;
using Clocked = std::chrono::steady_clock;

namespace {

// Turns the main thread's event loop by hand until the condition holds. The condition is tested
// before each turn, so one that is already true costs nothing. After 1,000,000 turns it returns
// without any sign, so a caller that must know the outcome has to test the condition again.
void runLoopUntil(const std::function<bool()>& done) {
    for (int turn = 0; turn < 1'000'000 && !done(); ++turn) {
        QCoreApplication::sendPostedEvents();
        // Without the wait flag this returns at once when nothing is pending, so the loop spins
        // and no sleep or wake-up time enters the figures.
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
    }
}

double micros(Clocked::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes the samples by value because it sorts them. The index is the truncated product of p and
// the size: with 10 samples, 0.5 reads index 5 and 0.99 reads index 9. The clamp keeps p = 1
// inside the vector.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

long residentKilobytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages. The factor takes a page as 4 kB, so 25,000
    // pages give 100,000. An unreadable file gives 0.
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

// Answers at once and notes when it was asked and when it answered.
class InstantTranslation final : public bench::TranslationOnly {
public:
    // Grows in step with answeredAt, one entry in each per call, so the same index in both belongs
    // to the same phrase.
    std::vector<Clocked::time_point> askedAt;
    std::vector<Clocked::time_point> answeredAt;
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage, AppLanguage to, ConversationContext, bool, bool, bool, bool, bool,
                                             ReplySuggestionIntent, ReplySuggestionTone, std::vector<TranslationGlossaryEntry>, QUuid,
                                             CancellationToken) override {
        askedAt.push_back(Clocked::now());
        TranslationResult result;
        // The target's locale goes in front of the text, so phrase 7 towards US English becomes
        // "en-US 7". The backlog bench builds its expected texts in the same form.
        result.translatedText = to.localeIdentifier() + u' ' + text;
        result.translatedSourceText = text;
        answeredAt.push_back(Clocked::now());
        co_return result;
    }
};

// Speaks at once (or waits while held) and notes when it was asked.
class TimedSpeech final : public LiveSpeechOutput {
public:
    std::vector<Clocked::time_point> speakAt;
    std::vector<QString> spoken;
    Gate gate;
    QCoro::Task<> speak(QString text, AppLanguage, LiveSpeechRoute, QUuid, CancellationToken token) override {
        // Stamped and recorded before the gate, so an entry means that speech was asked for, not
        // that it has finished.
        speakAt.push_back(Clocked::now());
        spoken.push_back(std::move(text));
        QCoro::Task<> passing = gate.pass(token);
        co_await std::move(passing);
    }
    void stopLocalPlayer(const QString&) override {}
    void stopVirtualPlayer(const QString&) override {}
};

// The real view model and engine on instant neighbours.
class Rig {
public:
    // The platform and the factories must be complete before the view model is built from them.
    // The core adapter starts without a view model and is bound once there is one.
    Rig() {
        platform.dataFolder = folder.path() + QStringLiteral("/data");
        // This time moves only when the bench advances it, while the measurements use the steady
        // clock.
        platform.clock = clock;
        platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
        platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("none")}});
        platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        platform.audioHardware = std::make_shared<SimulatedAudioHardware>();
        platform.outputEngine = std::make_shared<ScriptedOutputEngine>();
        platform.speechSynthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
        platform.speechRecognition = std::make_shared<ScriptedSpeechRecognitionEngine>();
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.errorReporter = std::make_shared<RecordingErrorReporter>();
        platform.supportedLanguages = [] { return std::vector<AppLanguage>{AppLanguage::english(), AppLanguage::vietnamese()}; };

        NeighbourFamilyFactories families;
        // Keeps its own references to the engine and its routing, so that the benches can drive
        // the engine directly and clear the recorded routing calls.
        families.engine = [this](ViewModelContext& context) {
            liveRouting = std::make_shared<FakeLiveRouting>(context);
            LiveConversationEngine::Dependencies deps;
            deps.localRecognizer = local;
            deps.partnerRecognizer = partner;
            deps.speechOutput = speech;
            deps.routing = liveRouting;
            deps.store = store;
            deps.account = std::make_shared<FakeAccount>();
            deps.outcome = std::make_shared<FakeOutcomeOperations>();
            deps.core = core;
            // Whatever configuration is asked for, the same object answers, so the stamps of both
            // directions land in one pair of vectors.
            deps.makeTranslationService = [this](const ServerConfiguration&, const QString&, auto) { return translation; };
            deps.requestRequiredPermissions = []() -> QCoro::Task<> { co_return; };
            engine = std::make_shared<LiveConversationEngine>(context, deps);
            return engine;
        };
        families.routing = [](ViewModelContext& context) { return std::make_shared<RecordingRouting>(context); };
        families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        core->bind(*viewModel);
        // Lets the start-up loading finish first, so that it does not compete with the phrases
        // being measured.
        runLoopUntil([&] { return !state().setup.isLanguageCatalogLoading() && !state().library.isConversationSessionArchiveLoading(); });
    }
    // The order matters: the gate opens first so that no phrase stays held while the session
    // stops, then the view model goes, and the main-thread queue is emptied while the rig's other
    // members still exist.
    ~Rig() {
        speech->gate.hold = false;
        speech->gate.releaseAll();
        if (state().live.isRunning()) toggle();
        viewModel.reset();
        runLoopUntil([] { return MainActor::queuedWorkCount() == 0; });
    }

    ViewModelState& state() { return viewModel->state(); }
    // Starts a stopped session or stops a running one, and turns the loop until the task is
    // finished. The task holds its own reference to the engine.
    void toggle() {
        const auto task = startTask([e = engine](CancellationToken) { return e->toggle(); });
        runLoopUntil([&] { return task->isFinished(); });
    }
    // Hands the engine a finished transcript directly, so no audio or recognition time is part of
    // the figures.
    void say(SpeechChannel channel, const QString& text) {
        FakeRecognizer& recognizer = channel == SpeechChannel::local ? *local : *partner;
        engine->handleFinalTranscriptEvent(recognizer.event(text), channel);
    }

    // Declared first because the store's initialiser uses its path. Members are destroyed in
    // reverse order, so the folder also outlives everything that may write to it.
    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ViewModelPlatform platform;
    std::shared_ptr<FakeRecognizer> local = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeRecognizer> partner = std::make_shared<FakeRecognizer>();
    std::shared_ptr<TimedSpeech> speech = std::make_shared<TimedSpeech>();
    std::shared_ptr<InstantTranslation> translation = std::make_shared<InstantTranslation>();
    std::shared_ptr<ViewModelCoreAdapter> core = std::make_shared<ViewModelCoreAdapter>(nullptr);
    std::shared_ptr<FakeLiveRouting> liveRouting;
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>(folder.path() + QStringLiteral("/sessions"));
    std::shared_ptr<LiveConversationEngine> engine;
    std::unique_ptr<TranslatorViewModel> viewModel;
};

void BM_MainThreadCostPerPhrase(benchmark::State& benchState) {
    Rig rig;
    rig.toggle();
    std::vector<double> toTranslate;
    std::vector<double> toSpeak;
    std::vector<double> hop;
    for (auto _ : benchState) {
        // The vectors keep growing over the iterations, so the sizes taken here mark where this
        // iteration's two entries begin.
        const std::size_t asked = rig.translation->askedAt.size();
        const std::size_t spoken = rig.speech->speakAt.size();
        // One stamp serves both phrases, so the second one's figure also contains the time spent
        // handing in the first.
        const Clocked::time_point handedIn = Clocked::now();
        rig.say(SpeechChannel::local, QStringLiteral("good morning to you"));
        rig.say(SpeechChannel::partner, QStringLiteral("and a good morning to you too"));
        runLoopUntil([&] { return rig.speech->speakAt.size() >= spoken + 2; });
        for (std::size_t i = asked; i < asked + 2; ++i) {
            toTranslate.push_back(micros(rig.translation->askedAt[i] - handedIn));
            // Pairs answers with speech by position, which relies on the two phrases reaching
            // speech in the order in which they were answered.
            toSpeak.push_back(micros(rig.speech->speakAt[spoken + (i - asked)] - rig.translation->answeredAt[i]));
        }
        // The partner's phrase keeps the user's recogniser deaf for a while; let that time pass.
        rig.clock->advance(std::chrono::milliseconds(350));
        // The engine must be idle before the baseline, or its remaining work would share the loop
        // with the bare hop.
        runLoopUntil([&] { return !rig.engine->hasPendingOrActiveWork(); });

        // Baseline: one bare hop to the main thread and back.
        bool ran = false;
        const Clocked::time_point posted = Clocked::now();
        MainActor::postForProcess([&] { ran = true; });
        runLoopUntil([&] { return ran; });
        hop.push_back(micros(Clocked::now() - posted));
    }
    // The benchmark's own time per iteration also covers the waiting and the baseline hop, so the
    // engine's cost is read from these counters.
    benchState.counters["event_to_translate_p50_us"] = percentile(toTranslate, 0.5);
    benchState.counters["event_to_translate_p99_us"] = percentile(toTranslate, 0.99);
    benchState.counters["answer_to_speak_p50_us"] = percentile(toSpeak, 0.5);
    benchState.counters["answer_to_speak_p99_us"] = percentile(toSpeak, 0.99);
    benchState.counters["baseline_main_hop_p50_us"] = percentile(hop, 0.5);
}
// Two phrases per iteration give 4,000 samples for each engine figure, and 2,000 for the hop.
BENCHMARK(BM_MainThreadCostPerPhrase)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// Each session holds speech back while phrases pile up, until the engine turns to finishing its
// backlog. Then the gate opens, the queue drains and the next session begins, until all the
// phrases are fed.
void BM_BacklogOfOneHundredThousandPhrases(benchmark::State& benchState) {
    constexpr int kPhrases = 100'000;
    for (auto _ : benchState) {
        Rig rig;
        rig.state().setup.isConversationHistoryEnabled = false; // the queues alone, no transcript files
        rig.speech->gate.hold = true;
        int fed = 0;
        int sessions = 0;
        qint64 drainStartedAt = 0;
        bool drainAlwaysAtLimit = true;
        std::size_t spokenBefore = 0;
        long residentAfterWarmUp = 0;
        bool orderKept = true;
        while (fed < kPhrases) {
            rig.state().library.selectedConversationSession = std::nullopt; // each time a new session
            rig.toggle();
            ++sessions;
            if (!rig.state().live.isRunning()) {
                benchState.SkipWithError(("session " + QString::number(sessions) + " did not start: " + rig.state().status.statusMessage())
                                             .toStdString()
                                             .c_str());
                return;
            }
            std::vector<QString> sent;
            // Ends when the engine starts to finish its backlog or when the phrases run out. The
            // second case leaves a last session that may never reach the limit.
            while (!rig.state().live.isFinishingBacklog && fed < kPhrases) {
                const QString text = QString::number(fed++);
                sent.push_back(QStringLiteral("en-US ") + text);
                rig.say(SpeechChannel::local, text);
                // Each phrase gets through translation before the next is said, so the backlog
                // builds up behind the held speech.
                runLoopUntil([&] { return !rig.engine->isProcessing(TranslationDirection::localToPartner); });
            }
            if (rig.state().live.isFinishingBacklog) {
                drainStartedAt = rig.state().live.queueHighWaterMark;
                // One session that drains at another level turns this false for the whole run. A
                // session that ran out of phrases first is not counted.
                drainAlwaysAtLimit = drainAlwaysAtLimit && drainStartedAt == LiveConversationEngine::safeQueueLimit;
            }
            // Cleared before the release, so that phrases reaching the gate later in the drain are
            // not held in their turn.
            rig.speech->gate.hold = false;
            rig.speech->gate.releaseAll();
            runLoopUntil([&] {
                // A full session ends by itself, and its routing must settle too. A short one
                // keeps running, so for that an idle engine is enough.
                return (!rig.state().live.isRunning() && !rig.state().routing.isBusy()) ||
                       (!rig.state().live.isFinishingBacklog && !rig.engine->hasPendingOrActiveWork());
            });
            if (rig.state().live.isRunning()) rig.toggle(); // the last, short session
            // Closed again before the next session starts, or its phrases would be spoken as they
            // come and no backlog would form.
            rig.speech->gate.hold = true;
            // Every phrase of the session was spoken, in the order it was said.
            const std::vector<QString> spoken(rig.speech->spoken.begin() + static_cast<std::ptrdiff_t>(spokenBefore), rig.speech->spoken.end());
            QStringList joined;
            for (const QString& s : sent) joined << s;
            // The numbers never repeat across sessions, so a lost, swapped, doubled or left-over
            // phrase changes the joined text. Phrases 0 and 1 must give "en-US 0 en-US 1".
            orderKept = orderKept && QStringList(spoken.begin(), spoken.end()).join(u' ') == joined.join(u' ');
            // The bench's own records of each session go, so what stays is the engine's.
            rig.speech->spoken.clear();
            rig.speech->speakAt.clear();
            rig.translation->askedAt.clear();
            rig.translation->answeredAt.clear();
            rig.liveRouting->calls.clear();
            rig.local->calls.clear();
            rig.store->records.clear();
            rig.store->calls.clear();
            rig.state().library.conversationSessions = {};
            spokenBefore = 0;
            // Read after 20 sessions, when the start-up allocations are already included. It stays
            // 0 if the run needs fewer sessions.
            if (sessions == 20) residentAfterWarmUp = residentKilobytes();
        }
        benchState.counters["phrases"] = fed;
        benchState.counters["sessions"] = sessions;
        benchState.counters["drain_started_at"] = static_cast<double>(drainStartedAt);
        benchState.counters["drain_always_at_limit"] = drainAlwaysAtLimit ? 1 : 0;
        benchState.counters["order_kept_nothing_lost"] = orderKept ? 1 : 0;
        benchState.counters["rss_after_20_sessions_kb"] = static_cast<double>(residentAfterWarmUp);
        // Taken while the rig is still alive, to be compared with the reading after 20 sessions:
        // memory kept per session would show as a gap between the two.
        benchState.counters["rss_at_end_kb"] = static_cast<double>(residentKilobytes());
    }
}
BENCHMARK(BM_BacklogOfOneHundredThousandPhrases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Must exist before any benchmark runs, because runLoopUntil uses the event dispatcher that
    // comes with it.
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
