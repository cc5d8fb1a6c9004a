// The delay a route adds on a real sound server: a private PulseAudio with a 48 kHz stereo
// microphone and the virtual devices, the route from the microphone to the virtual microphone's
// feed running for half a minute. Short clicks over a quiet steady tone are played into the
// microphone; each click is timed where the route reads it (a recording of the microphone) and
// where a calling application hears it (a recording of "OmbriAI Mic"). Both recordings run the
// same way, so what they add cancels out; the clicks are played with a short buffer, so the
// microphone hands them on in small blocks. The tone never stops, so a stretch of silence in a
// recording is a dropout, counted the same way for every route. The sound server and the player
// run at real-time priority where this process may give it, as a desktop's server and sound card
// driver do, so that a busy machine starves what is measured rather than the stage.
// Beside it, PulseAudio's own module-loopback over the same devices at several `latency_msec`
// (its default is 200 ms); the summary takes the lowest that carried every click without a
// dropout in the same run as the baseline. Each quiet and with stress-ng keeping every core busy.
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "support/BusyMachine.h"
#include "support/PrivateAudioServer.h"
#include "support/RealtimeStage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace ombrelo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kClickSpacing = 0.5;
constexpr int kClicks = 60;
// module-loopback's latency_msec: its default, and lower ones down to where it breaks up.
const std::vector<int64_t> kLoopbackLatencies{10, 20, 40, 200};
std::map<std::string, double> gBridgeFigures;
bool gRealtimePlayer = true;

constexpr float kToneLevel = 0.05f;        // the steady tone under the clicks
constexpr float kSilenceLevel = 0.002f;    // below this for a whole stretch: nothing came through
constexpr double kShortestDropout = 0.001; // seconds
// The microphone's own dropouts (the stage's) come through any route: a route adds its own only
// beyond them, and less than this is counting noise.
constexpr double kOwnDropoutTolerance = 5.0; // ms

double loadAverage() {
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// s16le stereo at 48 kHz: a steady 330 Hz tone with a 2 ms burst of 2 kHz every half second.
QByteArray clickTrack() {
    constexpr int rate = 48000;
    const int total = int((kClicks * kClickSpacing + 1.0) * rate);
    QByteArray bytes(total * 4, '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (int i = 0; i < total; ++i) {
        const auto v = static_cast<int16_t>(std::lrint(kToneLevel * 32767 * std::sin(2 * M_PI * 330 * i / rate)));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    for (int k = 0; k < kClicks; ++k) {
        const int at = int((0.5 + k * kClickSpacing) * rate);
        for (int i = 0; i < rate / 500; ++i) {
            const auto v = static_cast<int16_t>(std::lrint(0.8 * 32767 * std::sin(2 * M_PI * 2000 * i / rate)));
            samples[2 * (at + i)] = samples[2 * (at + i) + 1] = v;
        }
    }
    return bytes;
}

// Times the onsets of clicks in one device's recording: when a sample over the threshold
// arrives after a quiet spell, the instant it was captured, counted back from the callback.
// Adds up the dropouts too: stretches of silence between two stretches of the tone.
class OnsetRecorder {
public:
    OnsetRecorder(AudioHardware& hardware, AudioDeviceID device) : m_hardware(hardware), m_device(device) {
        m_format = *hardware.streamFormat(device, AudioScope::input).value;
        const auto created = hardware.createDeviceCallback(device, AudioScope::input, [this](AudioBufferList& list) { take(list); });
        m_proc = *created.value;
        hardware.startDeviceCallback(device, m_proc);
    }
    ~OnsetRecorder() {
        m_hardware.stopDeviceCallback(m_device, m_proc);
        m_hardware.destroyDeviceCallback(m_device, m_proc);
    }
    std::vector<Clock::time_point> onsets() {
        std::lock_guard lock(m_mutex);
        return m_onsets;
    }
    double dropoutSeconds() {
        std::lock_guard lock(m_mutex);
        return m_dropoutFrames / m_format.sampleRate;
    }

private:
    void take(const AudioBufferList& list) {
        const auto now = Clock::now();
        if (list.numberBuffers == 0 || !list.buffers[0].data) return;
        const bool isFloat = m_format.sampleFormat == AudioSampleFormat::float32;
        const std::size_t channels = m_format.channelCount;
        const std::size_t frames = list.buffers[0].dataByteSize / m_format.bytesPerFrame();
        std::lock_guard lock(m_mutex);
        for (std::size_t f = 0; f < frames; ++f) {
            const float v = isFloat ? static_cast<const float*>(list.buffers[0].data)[f * channels]
                                    : float(static_cast<const int16_t*>(list.buffers[0].data)[f * channels]) / 32768.0f;
            if (std::fabs(v) < kSilenceLevel) {
                ++m_silentFrames;
            } else {
                // A silence counts once the tone is back: before the first sound and after the
                // last there is nothing to drop.
                if (m_heardTone && m_silentFrames >= m_format.sampleRate * kShortestDropout) m_dropoutFrames += m_silentFrames;
                m_heardTone = true;
                m_silentFrames = 0;
            }
            if (std::fabs(v) >= 0.3f) {
                if (m_quietFrames > m_format.sampleRate * 0.1) {
                    const double back = double(frames - f) / m_format.sampleRate;
                    m_onsets.push_back(now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(back)));
                }
                m_quietFrames = 0;
            } else {
                ++m_quietFrames;
            }
        }
    }

    AudioHardware& m_hardware;
    AudioDeviceID m_device;
    AudioStreamFormat m_format;
    AudioDeviceCallbackID m_proc = 0;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_onsets;
    double m_quietFrames = 0;
    bool m_heardTone = false;
    double m_silentFrames = 0;
    double m_dropoutFrames = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Plays the click track into the microphone while `route` carries it to the virtual microphone and
// times what a calling application hears. `sample` reads the ring's fill (the bridge only).
struct ClickRun {
    std::vector<Clock::time_point> sent, heard;
    std::vector<double> queuedMs;
    double sentDropoutMs = 0, heardDropoutMs = 0;
};

template <typename Sample>
ClickRun playClicks(const QString& track, Sample sample) {
    auto& audio = bench::PrivateAudioServer::shared();
    OnsetRecorder atMicrophone(*audio->hardware, audio->microphone);
    OnsetRecorder atVirtualMicrophone(*audio->hardware, audio->virtualMicrophone);
    ClickRun run;
    const auto settle = Clock::now() + std::chrono::seconds(2);
    test::waitUntil([&] { return Clock::now() >= settle; }, std::chrono::seconds(5));
    QProcess player;
    player.setProcessEnvironment(audio->server.environment());
    player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                           QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                           QStringLiteral("--device=usb_mic.feed"), QStringLiteral("--latency-msec=5"), track});
    // The player stands in for a microphone's driver, which a desktop's server runs in real time.
    if (player.waitForStarted()) gRealtimePlayer = bench::raiseProcessTreeToRealtime(pid_t(player.processId())) && gRealtimePlayer;
    test::waitUntil(
        [&] {
            sample(run.queuedMs);
            return player.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(int(kClicks * kClickSpacing) + 30));
    const auto finished = Clock::now() + std::chrono::seconds(1);
    test::waitUntil([&] { return Clock::now() >= finished; }, std::chrono::seconds(5));
    run.sent = atMicrophone.onsets();
    run.heard = atVirtualMicrophone.onsets();
    run.sentDropoutMs = 1000 * atMicrophone.dropoutSeconds();
    run.heardDropoutMs = 1000 * atVirtualMicrophone.dropoutSeconds();
    return run;
}

void reportClicks(benchmark::State& state, const ClickRun& run, const std::string& figure) {
    std::vector<double> delays;
    for (const auto& at : run.sent) {
        const auto match = std::find_if(run.heard.begin(), run.heard.end(), [&](const auto& h) { return h >= at; });
        if (match == run.heard.end()) continue;
        const double ms = std::chrono::duration<double, std::milli>(*match - at).count();
        if (ms < 400) delays.push_back(ms);
    }
    state.counters["clicks_sent"] = double(run.sent.size());
    state.counters["clicks_heard"] = double(delays.size());
    state.counters["delay_p50_ms"] = percentile(delays, 0.5);
    state.counters["delay_p90_ms"] = percentile(delays, 0.9);
    state.counters["delay_max_ms"] = percentile(delays, 1.0);
    state.counters["delay_min_ms"] = percentile(delays, 0.0);
    // Dropouts of the microphone itself (the player starved) pass through any route.
    state.counters["dropout_ms"] = run.heardDropoutMs;
    state.counters["mic_dropout_ms"] = run.sentDropoutMs;
    state.counters["load1"] = loadAverage();
    gBridgeFigures[figure + "/heard"] = double(delays.size());
    gBridgeFigures[figure + "/sent"] = double(run.sent.size());
    gBridgeFigures[figure + "/p50"] = percentile(delays, 0.5);
    gBridgeFigures[figure + "/dropout"] = run.heardDropoutMs;
    gBridgeFigures[figure + "/micDropout"] = run.sentDropoutMs;
    gBridgeFigures[figure + "/load"] = loadAverage();
}

QString writeClickTrack(QTemporaryDir& dir) {
    QFile file(dir.filePath(QStringLiteral("clicks.raw")));
    file.open(QIODevice::WriteOnly);
    file.write(clickTrack());
    return file.fileName();
}

// Argument busy: 1 while stress-ng keeps every core busy.
void BM_RouteDelayOnPulseAudio(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    QTemporaryDir dir;
    const QString track = writeClickTrack(dir);
    PlaybackDiagnostics::setOverrideForTesting(true); // the ring's counters count only with the switch on
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(0) == 1, 90);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            break;
        }
        AudioDeviceBridge bridge(*audio->hardware, QStringLiteral("bench route"));
        bridge.start({audio->microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                     {audio->feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
        const auto session = bridge.activeSession();
        const double rate = session->outputFormat().sampleRate;
        const auto before = session->diagnosticSnapshot();
        const auto playbackBefore = audio->hardware->playbackShortfalls();
        const ClickRun run = playClicks(track, [&](std::vector<double>& queuedMs) {
            queuedMs.push_back(1000.0 * double(session->diagnosticSnapshot().queuedFrameCount) / rate);
        });
        const auto after = session->diagnosticSnapshot();
        const auto playbackAfter = audio->hardware->playbackShortfalls();
        const bool carriedByServer = bridge.isCarriedByHardware();
        bridge.stop(QStringLiteral("bench_end"));
        const std::string figure = state.range(0) == 1 ? "route/busy" : "route/quiet";
        reportClicks(state, run, figure);
        // The server's own loopback carries the route where it can; the ring and the playback
        // stream below count only on the route's own streams.
        state.counters["carried_by_server"] = carriedByServer ? 1 : 0;
        gBridgeFigures[figure + "/server"] = state.counters["carried_by_server"];
        const double bytesPerMs = rate * session->outputFormat().bytesPerFrame() / 1000.0;
        state.counters["ring_p50_ms"] = percentile(run.queuedMs, 0.5);
        state.counters["ring_max_ms"] = percentile(run.queuedMs, 1.0);
        state.counters["underflow_ms"] = double(after.underflowByteCount - before.underflowByteCount) / bytesPerMs;
        state.counters["overflow_ms"] = double(after.overflowByteCount - before.overflowByteCount) / bytesPerMs;
        gBridgeFigures[figure + "/underflow"] = state.counters["underflow_ms"];
        // Where the output lost time: the server ran out of the route's audio (its underrun
        // notices), and how much of that came from writes that arrived after it had.
        state.counters["server_underruns"] = double(playbackAfter.serverUnderruns - playbackBefore.serverUnderruns);
        state.counters["late_writes"] = double(playbackAfter.lateWrites - playbackBefore.lateWrites);
        state.counters["late_write_ms"] = double((playbackAfter.lateTime - playbackBefore.lateTime).count()) / 1000.0;
        gBridgeFigures[figure + "/serverUnderruns"] = state.counters["server_underruns"];
        gBridgeFigures[figure + "/lateWrites"] = state.counters["late_writes"];
        gBridgeFigures[figure + "/lateWriteMs"] = state.counters["late_write_ms"];
    }
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
BENCHMARK(BM_RouteDelayOnPulseAudio)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: PulseAudio's own module-loopback from the microphone to the same feed, on the same
// server and the same load, timed the same way, asked for `latency_ms` of delay.
void BM_ModuleLoopbackOnPulseAudio(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    QTemporaryDir dir;
    const QString track = writeClickTrack(dir);
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(0) == 1, 90);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            break;
        }
        const auto module = audio->server.pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"), QStringLiteral("source=usb_mic"),
                                                 QStringLiteral("sink=") + VirtualAudioDriver::microphoneFeedUID, QStringLiteral("source_dont_move=true"),
                                                 QStringLiteral("sink_dont_move=true"),
                                                 QStringLiteral("latency_msec=%1").arg(state.range(1))});
        if (!module) {
            state.SkipWithError("module-loopback did not load");
            break;
        }
        const ClickRun run = playClicks(track, [](std::vector<double>&) {});
        audio->server.pactl({QStringLiteral("unload-module"), module->trimmed()});
        reportClicks(state, run, std::string(state.range(0) == 1 ? "loopback/busy/" : "loopback/quiet/") + std::to_string(state.range(1)));
    }
}
BENCHMARK(BM_ModuleLoopbackOnPulseAudio)
    ->ArgNames({"busy", "latency_ms"})
    ->ArgsProduct({{0, 1}, {kLoopbackLatencies.begin(), kLoopbackLatencies.end()}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool realtimeStage = bench::PrivateAudioServer::shared()->realtimeServer && gRealtimePlayer;
    std::printf("\nThe sound server and the player %s.\n", realtimeStage ? "ran at real-time priority, as on a desktop"
                                                                        : "could not be given real-time priority (root or RLIMIT_RTPRIO)");
    std::printf("Clicks heard of sent, p50 delay (ms), dropouts heard (ms; at the microphone itself), load average;\n"
                "route beside module-loopback at the lowest latency_msec that carried every click and added no dropout\n"
                "(goal: all heard, dropouts no worse, p50 within 1.2x):\n");
    for (const char* load : {"quiet", "busy"}) {
        const auto at = [&](const std::string& who, const char* what) {
            const auto found = gBridgeFigures.find(who + "/" + load + "/" + what);
            return found == gBridgeFigures.end() ? -1.0 : found->second;
        };
        std::string baseline;
        for (const int64_t latency : kLoopbackLatencies) {
            const std::string who = "loopback/" + std::string(load) + "/" + std::to_string(latency);
            if (gBridgeFigures.count(who + "/sent") == 0) continue;
            const bool whole = gBridgeFigures[who + "/heard"] == gBridgeFigures[who + "/sent"] && gBridgeFigures[who + "/sent"] > 0;
            std::printf("  %-5s loopback %3lld ms %2.0f/%2.0f p50 %6.1f dropouts %7.1f (mic %6.1f) load %5.1f\n", load, (long long)latency,
                        gBridgeFigures[who + "/heard"], gBridgeFigures[who + "/sent"], gBridgeFigures[who + "/p50"],
                        gBridgeFigures[who + "/dropout"], gBridgeFigures[who + "/micDropout"], gBridgeFigures[who + "/load"]);
            if (baseline.empty() && whole && gBridgeFigures[who + "/dropout"] - gBridgeFigures[who + "/micDropout"] < kOwnDropoutTolerance)
                baseline = who;
        }
        if (at("route", "sent") < 0) continue;
        std::printf("  %-5s route          %2.0f/%2.0f p50 %6.1f dropouts %7.1f (mic %6.1f) load %5.1f ring underflow %7.1f\n", load,
                    at("route", "heard"), at("route", "sent"), at("route", "p50"), at("route", "dropout"), at("route", "micDropout"),
                    at("route", "load"), at("route", "underflow"));
        std::printf("  %-5s route carried  %s\n", load,
                    at("route", "server") > 0 ? "by the server's loopback (the tap on a record stream of its own)" : "by the route's own streams");
        std::printf("  %-5s route output   server underruns %.0f; writes after the server ran out %.0f (%.1f ms played as silence)\n", load,
                    at("route", "serverUnderruns"), at("route", "lateWrites"), at("route", "lateWriteMs"));
        if (baseline.empty()) {
            std::printf("  %-5s no module-loopback run carried every click and added no dropout\n", load);
        } else {
            const double loop50 = gBridgeFigures[baseline + "/p50"];
            std::printf("  %-5s baseline %s: p50 ratio %.2f, dropouts added %.1f vs %.1f ms\n", load, baseline.c_str(),
                        loop50 > 0 ? at("route", "p50") / loop50 : 0.0, at("route", "dropout") - at("route", "micDropout"),
                        gBridgeFigures[baseline + "/dropout"] - gBridgeFigures[baseline + "/micDropout"]);
        }
    }
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
