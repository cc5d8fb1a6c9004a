// Speech end -> first non-silent translated frame on "OmbriAI Mic", through the whole live
// conversation: a private PulseAudio server with the virtual devices, PocketSphinx, dev-backend
// answering at once, eSpeak NG. p50/p95 over 20 phrases, split into the commit delay, the
// translation round trip, synthesis with the device path, and the engine's own hops between them;
// beside the device path alone (a ready WAV played into the feed), measured in the same run.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/Composition/ViewModelCoreAdapter.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineFakes.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/ViewModelFakes.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "support/AliasingRecognitionEngine.h"
#include "support/PulseAudioServer.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include "support/TranslationOnly.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace ombrelo;
using namespace std::chrono_literals;
using Clocked = std::chrono::steady_clock;

namespace {

double millis(Clocked::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// Takes the value at position p * n of a sorted copy, rounded down. For the 20 phrases, 0.5 gives
// index 10 and 0.95 gives index 19, the largest, so one slow phrase decides the p95. The minimum
// keeps p = 1 inside the list.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Passes translations through to the real service and notes when each was asked for and answered.
// There is one pair of timestamps, overwritten by the next request, so the benchmark reads them
// before it plays another phrase.
class TimedTranslation final : public bench::TranslationOnly {
public:
    explicit TimedTranslation(std::shared_ptr<TranslationService> inner) : m_inner(std::move(inner)) {}
    Clocked::time_point askedAt, answeredAt;
    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context, bool a, bool b, bool c,
                                             bool d, bool e, ReplySuggestionIntent intent, ReplySuggestionTone tone,
                                             std::vector<TranslationGlossaryEntry> glossary, QUuid id, CancellationToken token) override {
        askedAt = Clocked::now();
        // The task is kept in a named variable and then awaited, so the answer time is taken after
        // the inner service has finished and not when it merely returned its task.
        QCoro::Task<TranslationResult> inner = m_inner->translate(text, from, to, context, a, b, c, d, e, intent, tone, glossary, id, token);
        TranslationResult result = co_await std::move(inner);
        answeredAt = Clocked::now();
        co_return result;
    }

private:
    std::shared_ptr<TranslationService> m_inner;
};

// Notes the moment a phrase is handed to speech output, before synthesis begins, and leaves the
// speaking and both stop calls to the wrapped object. Routing and engine are given this same
// object, so speech started by either one passes through it.
class TimedSpeech final : public LiveSpeechOutput {
public:
    explicit TimedSpeech(std::shared_ptr<LiveSpeechOutput> inner) : m_inner(std::move(inner)) {}
    Clocked::time_point speakAt;
    QCoro::Task<> speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid trace, CancellationToken token) override {
        speakAt = Clocked::now();
        QCoro::Task<> inner = m_inner->speak(text, language, route, trace, token);
        co_await std::move(inner);
    }
    void stopLocalPlayer(const QString& reason) override { m_inner->stopLocalPlayer(reason); }
    void stopVirtualPlayer(const QString& reason) override { m_inner->stopVirtualPlayer(reason); }

private:
    std::shared_ptr<LiveSpeechOutput> m_inner;
};

// Notes when the first 10 ms block louder than silence arrives after a given moment.
class MicListener {
public:
    explicit MicListener(const test::PulseAudioServer& server) {
        m_process.setProcessEnvironment(server.environment());
        // Records the virtual microphone as 16-bit mono at 16,000 samples a second, the format the
        // block arithmetic in take() assumes. The small latency request matters because a sound is
        // dated when its bytes arrive, so buffering would be added to the measured delay.
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("--format=s16le"),
                                                  QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                                  QStringLiteral("--latency-msec=5")});
        m_process.waitForStarted();
        // The signal is delivered while the event loop runs, so the benchmark has to keep the loop
        // turning as it waits.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(m_process.readAllStandardOutput()); });
    }
    ~MicListener() {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // Forgets the last loud block and looks for a new one from the given moment on. The largest
    // time point disarms the listener, since no arrival can be later than that.
    void armAfter(Clocked::time_point moment) {
        m_after = moment;
        m_firstLoud.reset();
    }
    std::optional<Clocked::time_point> firstLoud() const { return m_firstLoud; }

private:
    // Cuts the stream into blocks of 160 samples, 10 ms or 320 bytes. A read of 1,000 bytes gives
    // three blocks and leaves 40 bytes for the next read. All blocks of one read share its arrival
    // time, so the precision is that of the reads.
    void take(const QByteArray& bytes) {
        const Clocked::time_point now = Clocked::now();
        m_pending += bytes;
        constexpr int block = 160 * 2;
        while (m_pending.size() >= block) {
            const auto* samples = reinterpret_cast<const int16_t*>(m_pending.constData());
            double sum = 0;
            // Summed as double, because 160 squares of full-scale samples would not fit into 32
            // bits.
            for (int i = 0; i < 160; ++i) sum += double(samples[i]) * samples[i];
            // Compares the root mean square of the block with 300: a steady level of 300 is still
            // silence, 301 is not. The first loud block is kept until the listener is armed again.
            if (!m_firstLoud && now >= m_after && std::sqrt(sum / 160) > 300) m_firstLoud = now;
            m_pending.remove(0, block);
        }
    }
    QProcess m_process;
    QByteArray m_pending;
    // Starts disarmed, so sound that arrives before the first phrase is ignored.
    Clocked::time_point m_after = Clocked::time_point::max();
    std::optional<Clocked::time_point> m_firstLoud;
};

void BM_SpeechEndToTranslatedVoiceOnMic(benchmark::State& benchState) {
    if (!test::PulseAudioServer::isInstalled()) {
        benchState.SkipWithError("pulseaudio is not installed");
        return;
    }
    // The roots, the server and the backend are declared before everything that uses them, so they
    // are destroyed after it.
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    if (!server.isRunning() || !server.virtualAudio(QStringLiteral("up")) ||
        !server.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")) ||
        !server.addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker"))) {
        benchState.SkipWithError("the private server did not start");
        return;
    }
    test::DevBackendProcess backend;
    QTemporaryDir folder;
    const QStringList phrases{QStringLiteral("i would like to order a large pizza"), QStringLiteral("please send the report by friday"),
                              QStringLiteral("the meeting starts at nine"), QStringLiteral("thank you very much")};
    std::vector<QString> wavs;
    // The phrases are rendered before the session starts, so this synthesis does not compete with
    // the measured one. A folder for each keeps their files apart.
    for (int i = 0; i < phrases.size(); ++i) {
        const QString sub = folder.path() + QStringLiteral("/%1").arg(i);
        QDir().mkpath(sub);
        const auto wav = test::renderSpeechWav(phrases[i], sub);
        if (!wav) {
            benchState.SkipWithError("espeak-ng is needed");
            return;
        }
        wavs.push_back(*wav);
    }

    auto hardware = std::make_shared<PulseAudioHardware>(server.serverAddress());
    const AppLanguage partnerLanguage(QStringLiteral("en-GB"));
    auto recognition = std::make_shared<test::AliasingRecognitionEngine>(PocketSphinxSpeechRecognitionEngine::shared(), partnerLanguage);
    auto synthesis = ESpeakSpeechSynthesisEngine::shared();
    SupportedLanguageProvider::setEngines(synthesis, recognition);
    auto devices = std::make_shared<VirtualAudioDeviceManager>(hardware);
    auto queries = std::make_shared<AudioDeviceQueryService>(devices);

    ViewModelPlatform platform;
    platform.dataFolder = roots.path() + QStringLiteral("/data");
    platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
    platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("none")}});
    // Points the view model at the local backend through its environment, the backend's address
    // being known only once it has started.
    platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), backend.configuration().baseURL().toString());
    platform.audioHardware = hardware;
    platform.outputEngine = std::make_shared<PulseAudioOutputEngine>(hardware, server.serverAddress());
    platform.speechSynthesis = synthesis;
    platform.speechRecognition = recognition;
    platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
    platform.audioDeviceQueries = queries;
    // The partner's side is not measured: it listens to an idle speaker.
    platform.supportedLanguages = [partnerLanguage] { return std::vector<AppLanguage>{AppLanguage::english(), partnerLanguage}; };

    // Filled in by the factories below while the view model is built, and held out here so that
    // the loop can read the timestamps and drive the engine.
    std::shared_ptr<TimedTranslation> translation;
    std::shared_ptr<TimedSpeech> speech;
    std::shared_ptr<LiveConversationEngine> engine;
    auto core = std::make_shared<ViewModelCoreAdapter>(std::make_shared<test::FakeSessionStore>(roots.path() + QStringLiteral("/sessions")));
    auto transport = std::make_shared<QtHttpTransport>();
    NeighbourFamilyFactories families;
    std::shared_ptr<AudioRouting> routing;
    std::shared_ptr<LiveSpeechRecognizer> localRecognizer;
    std::shared_ptr<LiveSpeechRecognizer> partnerRecognizer;
    // Builds the recognisers, the timed speech output and the routing once and hands back the same
    // routing afterwards. Both factories call it, so it does not matter which of them runs first,
    // and the engine and the routing end up sharing one set of objects.
    const auto ensureRouting = [&](ViewModelContext& context) {
        if (routing) return routing;
        localRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.localSpeechService);
        partnerRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.partnerSpeechService);
        speech = std::make_shared<TimedSpeech>(std::make_shared<TextToSpeechOutput>(context.services.textToSpeechService));
        // A build without the helper: the client holds only the ownership lock.
        BackgroundAudioHelperClient::Dependencies client;
        client.bundleInfo = context.services.bundleInfo;
        AudioRouting::Dependencies deps;
        deps.helper = makeBackgroundAudioHelperLink(
            std::make_shared<BackgroundAudioHelperClient>(BackgroundAudioHelperClient::installedDefaults(std::move(client))),
            std::make_shared<VirtualAudioAvailabilityHeartbeat>(devices));
        deps.localRecognizer = localRecognizer;
        deps.partnerRecognizer = partnerRecognizer;
        deps.speechOutput = speech;
        routing = std::make_shared<AudioRouting>(context, std::move(deps));
        return routing;
    };
    families.routing = [&](ViewModelContext& context) { return ensureRouting(context); };
    families.engine = [&](ViewModelContext& context) {
        // Called for its effect: without it the recognisers, the speech output and the routing
        // copied below could still be null.
        ensureRouting(context);
        LiveConversationEngine::Dependencies deps;
        deps.localRecognizer = localRecognizer;
        deps.partnerRecognizer = partnerRecognizer;
        deps.speechOutput = speech;
        deps.routing = routing;
        deps.store = std::make_shared<test::FakeSessionStore>(roots.path() + QStringLiteral("/sessions"));
        deps.account = std::make_shared<test::FakeAccount>();
        deps.outcome = std::make_shared<test::FakeOutcomeOperations>();
        deps.core = core;
        const TranslationServiceFactory server = serverTranslationServiceFactory(transport);
        // Wraps the real service and remembers the wrapper, so the timestamps read in the loop
        // come from the service made last. The factory is captured by value because it is local to
        // this function, while the engine keeps the lambda for later.
        deps.makeTranslationService = [&, server](const ServerConfiguration& c, const QString& t, auto pacing) {
            translation = std::make_shared<TimedTranslation>(server(c, t, pacing));
            return translation;
        };
        // Finishes at once, so starting the session does not wait for a permission prompt.
        deps.requestRequiredPermissions = [hardware]() -> QCoro::Task<> { co_return; };
        engine = std::make_shared<LiveConversationEngine>(context, deps);
        // The engine needs the routing to be constructed, and the routing learns of the engine
        // afterwards; this order closes the circle.
        routing->setEngine(engine);
        return engine;
    };
    // Saved before the view model is constructed on the same data folder. The default profile's id
    // is given both as the library's selection and as the id of its one profile, which asks for
    // translated voice from English to the partner's language.
    ConversationProfileStorage(platform.dataFolder + QStringLiteral("/conversation-profiles.json"))
        .save(ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, ConversationProfile::defaultProfileID(),
                                         {ConversationProfile(ConversationProfile::defaultProfileID(), QStringLiteral("General"),
                                                              AppLanguage::english(), partnerLanguage, std::nullopt,
                                                              ConversationSessionMode::translatedVoice, QString(), false, true, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                                              QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                              QDateTime::currentDateTimeUtc())}});
    auto viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
    core->bind(*viewModel);
    ViewModelState& state = viewModel->state();
    // The session starts after the language catalogue and the session archive have loaded, so
    // their work does not run into the first phrase.
    test::waitUntil([&] { return !state.setup.isLanguageCatalogLoading() && !state.library.isConversationSessionArchiveLoading(); }, 30s);
    // Starts the session on one call and ends it on the next, waiting up to 60 seconds for the
    // engine's task. It is used once on each side of the measured loop.
    const auto toggle = [&] {
        const auto task = startTask([engine](CancellationToken) { return engine->toggle(); });
        test::waitUntil([&] { return task->isFinished(); }, 60s);
    };
    toggle();
    if (!state.live.isRunning()) {
        benchState.SkipWithError(("the session did not start: " + state.status.statusMessage()).toStdString().c_str());
        return;
    }
    // Waits for a recogniser to be loaded, so that the first phrase does not carry the loading
    // time in its commit delay.
    test::waitUntil([&] { return recognition->loadedRecognizerCount() >= 1; }, 60s);
    Clocked::time_point enqueuedAt;
    // Dates the moment a phrase first enters the queue. The default time point means "not yet", so
    // a second phrase cut from the same recording does not move the timestamp.
    state.live.queuedPhraseCount.setObserver([&] {
        if (state.live.queuedPhraseCount() > 0 && enqueuedAt == Clocked::time_point{}) enqueuedAt = Clocked::now();
    });
    MicListener mic(server);

    std::vector<double> total, commit, roundTrip, synthesisAndDevice, hops, ours;
    std::size_t phrase = 0;
    for (auto _ : benchState) {
        enqueuedAt = {};
        // Disarmed while the phrase plays; a late sound from the phrase before cannot count as
        // this one's answer.
        mic.armAfter(Clocked::time_point::max());
        QProcess player;
        player.setProcessEnvironment(server.environment());
        // Speaks into the feed of the simulated desk microphone. The four recordings take turns,
        // so 20 iterations play each of them five times.
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("desk_mic.feed"), wavs[phrase++ % wavs.size()]});
        test::waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30s);
        // The end of speech is taken as the moment the player is seen to have exited, so whatever
        // silence the recording ends with counts as speech.
        const Clocked::time_point speechEnded = Clocked::now();
        mic.armAfter(speechEnded);
        const bool heard = test::waitUntil([&] { return mic.firstLoud().has_value() && enqueuedAt != Clocked::time_point{}; }, 30s);
        // A phrase without a voice or a queue time in 30 seconds adds nothing to any list. That
        // keeps the lists equally long, and phrases_measured shows how many were left.
        if (!heard || !translation || !speech) continue;
        const Clocked::time_point first = *mic.firstLoud();
        total.push_back(millis(first - speechEnded));
        commit.push_back(millis(enqueuedAt - speechEnded));
        roundTrip.push_back(millis(translation->answeredAt - translation->askedAt));
        synthesisAndDevice.push_back(millis(first - speech->speakAt));
        // The engine's own steps: from the queue to the request, and from the answer to the speech
        // call. With speech ending at 0, queued at 400, asked at 410, answered at 430, spoken at
        // 445 and heard at 600 ms, this gives 10 + 15 = 25.
        hops.push_back(millis(translation->askedAt - enqueuedAt) + millis(speech->speakAt - translation->answeredAt));
        // What is left besides the commit delay and the round trip. In the same example 600 - 400
        // - 20 = 180, which equals synthesis and device (155) plus the hops (25). Such sums hold
        // for one phrase, not for percentiles, which may come from different phrases.
        ours.push_back(total.back() - commit.back() - roundTrip.back());
        // Let the phrase finish before the next one.
        test::waitUntil([&] { return !engine->hasPendingOrActiveWork(); }, 30s);
    }
    // Ends the session before the baseline, so the engine does not speak into the feed at the same
    // time as the player.
    toggle();

    // Baseline, same run: the device path alone. A ready WAV played straight into the virtual
    // microphone's feed (process start included), to the first audible block on "OmbriAI Mic".
    std::vector<double> devicePath;
    // One run for each phrase measured, so both sets of percentiles rest on similar numbers. If no
    // phrase was measured, the baseline is empty and its counters are 0.
    for (std::size_t i = 0; i < total.size(); ++i) {
        QProcess player;
        player.setProcessEnvironment(server.environment());
        const Clocked::time_point startedAt = Clocked::now();
        // Armed before the player starts, because here the delay is counted from the launch and
        // the sound may come while the player is still running.
        mic.armAfter(startedAt);
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("dev.ombrelo.mic-feed"), wavs[i % wavs.size()]});
        if (test::waitUntil([&] { return mic.firstLoud().has_value(); }, 30s)) devicePath.push_back(millis(*mic.firstLoud() - startedAt));
        // Waits for the recording to end, so the rest of it is not heard as the start of the next
        // one.
        test::waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30s);
    }
    benchState.counters["device_path_baseline_p50_ms"] = percentile(devicePath, 0.5);
    benchState.counters["device_path_baseline_p95_ms"] = percentile(devicePath, 0.95);
    benchState.counters["phrases_measured"] = static_cast<double>(total.size());
    benchState.counters["total_p50_ms"] = percentile(total, 0.5);
    benchState.counters["total_p95_ms"] = percentile(total, 0.95);
    benchState.counters["commit_delay_p50_ms"] = percentile(commit, 0.5);
    benchState.counters["commit_delay_p95_ms"] = percentile(commit, 0.95);
    benchState.counters["translation_round_trip_p50_ms"] = percentile(roundTrip, 0.5);
    benchState.counters["translation_round_trip_p95_ms"] = percentile(roundTrip, 0.95);
    benchState.counters["synthesis_and_device_p50_ms"] = percentile(synthesisAndDevice, 0.5);
    benchState.counters["synthesis_and_device_p95_ms"] = percentile(synthesisAndDevice, 0.95);
    benchState.counters["engine_hops_p50_ms"] = percentile(hops, 0.5);
    benchState.counters["own_overhead_p50_ms"] = percentile(ours, 0.5);
    benchState.counters["own_overhead_p95_ms"] = percentile(ours, 0.95);
    // A fixed reference printed beside the measured overhead; nothing here compares the two or
    // fails the run.
    benchState.counters["own_overhead_goal_ms"] = 100;
    // Destroyed by hand, because the queue observer writes to enqueuedAt, which was declared after
    // the view model and would otherwise be destroyed before it.
    viewModel.reset();
}
// Real time, since the work is spread over other threads and processes. The library's own figure
// also includes playing the phrase and waiting for the engine to finish; the latencies are in the
// counters.
BENCHMARK(BM_SpeechEndToTranslatedVoiceOnMic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
