// The delay a route adds on a real sound server: a private PulseAudio (or PipeWire, with
// OMBRELO_TEST_SOUND_SERVER=pipewire) with a 48 kHz stereo microphone and the virtual devices.
// Short clicks over a quiet steady tone are played into the microphone without a break; each click
// is timed where the route reads it (a recording of the microphone) and where a calling application
// hears it (a recording of "OmbriAI Mic"). Both recordings run the same way on a connection of
// their own, as a calling application's would, so what they add cancels out; the clicks are played
// with a short buffer, so the microphone hands them on in small blocks. The tone never stops, so a
// stretch of silence in a recording is a dropout, counted the same way for every route. The sound
// server and the player run at real-time priority where this process may give it, as a desktop's
// server and sound card driver do, so that a busy machine starves what is measured rather than the
// stage. Beside the route, PulseAudio's own module-loopback over the same devices at several
// `latency_msec` (its default, 200 ms, is far beyond them); the summary sets the route beside the
// loopback with the route's own arguments, and beside the lowest that carried every click without a
// dropout. The route and the loopbacks take turns in short blocks within one run, each started
// afresh and warmed for the same time before its clicks count: the machine's load drifts, and
// module-loopback's delay differs from one start to the next and settles over its first seconds, so
// figures measured minutes apart, or at different ages, do not compare. A run measures them quiet,
// then with stress-ng keeping every core busy; every block is printed, so drift shows.
#include "bench/support/BenchMachine.h"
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
constexpr double kClickSpacing = 0.5; // seconds
// module-loopback's latency_msec: the route's own, and above it for a machine where that breaks up.
const std::vector<int> kLoopbackLatencies{10, 20, 40};
constexpr int kRouteLatency = 10; // the latency_msec PulseAudioHardware asks for its routes
constexpr int kRounds = 4;                                 // each candidate's blocks in a run
constexpr std::chrono::milliseconds kWarmUp{3000};         // after a start, before clicks count
constexpr std::chrono::milliseconds kMeasured{5000};       // clicks sent in this time count
constexpr std::chrono::milliseconds kLastClickMargin{300}; // a click sent later may arrive after the stop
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

// What is left of a candidate's warm-up, counted from the request to start it, alike for all.
std::chrono::milliseconds warmRest(Clock::time_point started) {
    return std::max(std::chrono::milliseconds(0),
                    kWarmUp - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
}

void pause(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    test::waitUntil([&] { return Clock::now() >= until; }, time + std::chrono::seconds(5));
}

// s16le stereo at 48 kHz: a steady 330 Hz tone with a 2 ms burst of 2 kHz every half second.
QByteArray clickTrack(double seconds) {
    constexpr int rate = 48000;
    const int total = int(seconds * rate);
    QByteArray bytes(qsizetype(total) * 4, '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (int i = 0; i < total; ++i) {
        const auto v = static_cast<int16_t>(std::lrint(kToneLevel * 32767 * std::sin(2 * M_PI * 330 * i / rate)));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    for (int at = int(kClickSpacing * rate); at + rate / 500 < total; at += int(kClickSpacing * rate)) {
        for (int i = 0; i < rate / 500; ++i) {
            const auto v = static_cast<int16_t>(std::lrint(0.8 * 32767 * std::sin(2 * M_PI * 2000 * i / rate)));
            samples[2 * (at + i)] = samples[2 * (at + i) + 1] = v;
        }
    }
    return bytes;
}

// Times the onsets of clicks in one device's recording: when a sample over the threshold
// arrives after a quiet spell, the instant it was captured, counted back from the callback.
// Notes the dropouts too: stretches of silence between two stretches of the tone, by when they began.
class OnsetRecorder {
public:
    struct Dropout {
        Clock::time_point began;
        double seconds;
    };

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
    std::vector<Dropout> dropouts() {
        std::lock_guard lock(m_mutex);
        return m_dropouts;
    }

private:
    void take(const AudioBufferList& list) {
        const auto now = Clock::now();
        if (list.numberBuffers == 0 || !list.buffers[0].data) return;
        const bool isFloat = m_format.sampleFormat == AudioSampleFormat::float32;
        const std::size_t channels = m_format.channelCount;
        const std::size_t frames = list.buffers[0].dataByteSize / m_format.bytesPerFrame();
        const auto capturedAt = [&](std::size_t frame, double framesBefore) {
            const double back = (double(frames - frame) + framesBefore) / m_format.sampleRate;
            return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(back));
        };
        std::lock_guard lock(m_mutex);
        for (std::size_t f = 0; f < frames; ++f) {
            const float v = isFloat ? static_cast<const float*>(list.buffers[0].data)[f * channels]
                                    : float(static_cast<const int16_t*>(list.buffers[0].data)[f * channels]) / 32768.0f;
            if (std::fabs(v) < kSilenceLevel) {
                ++m_silentFrames;
            } else {
                // A silence counts once the tone is back: before the first sound and after the
                // last there is nothing to drop.
                if (m_heardTone && m_silentFrames >= m_format.sampleRate * kShortestDropout)
                    m_dropouts.push_back({capturedAt(f, m_silentFrames), m_silentFrames / m_format.sampleRate});
                m_heardTone = true;
                m_silentFrames = 0;
            }
            if (std::fabs(v) >= 0.3f) {
                if (m_quietFrames > m_format.sampleRate * 0.1) m_onsets.push_back(capturedAt(f, 0));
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
    std::vector<Dropout> m_dropouts;
    double m_quietFrames = 0;
    bool m_heardTone = false;
    double m_silentFrames = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// One route that takes turns: the bridge (latency 0) or module-loopback at `latency` ms.
struct Candidate {
    int latency = 0;
    std::string name() const { return latency == 0 ? "route" : "loopback " + std::to_string(latency) + " ms"; }
};

// What a block measured: the clicks sent between its warm-up and its end, and the dropouts that
// began then.
struct Block {
    std::string load; // "quiet" or "busy"
    Candidate who;
    double startedAt = 0; // seconds after the run began
    std::vector<double> delays;
    int sent = 0;
    double heardDropoutMs = 0, micDropoutMs = 0;
    double loadAverage = 0;
};
std::vector<Block> gBlocks;

struct RouteCounters {
    bool carriedByServer = true;
    double underflowMs = 0;
    double serverUnderruns = 0, lateWrites = 0, lateWriteMs = 0;
};
std::map<std::string, RouteCounters> gRouteCounters; // by load

void measure(Block& block, const std::vector<Clock::time_point>& sent, const std::vector<Clock::time_point>& heard,
             const std::vector<OnsetRecorder::Dropout>& heardDropouts, const std::vector<OnsetRecorder::Dropout>& micDropouts,
             Clock::time_point from, Clock::time_point to) {
    for (const auto& at : sent) {
        if (at < from || at >= to - kLastClickMargin) continue;
        ++block.sent;
        const auto match = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h >= at; });
        if (match == heard.end()) continue;
        const double ms = std::chrono::duration<double, std::milli>(*match - at).count();
        if (ms < 400) block.delays.push_back(ms);
    }
    const auto sum = [&](const std::vector<OnsetRecorder::Dropout>& dropouts) {
        double ms = 0;
        for (const auto& d : dropouts)
            if (d.began >= from && d.began < to) ms += 1000 * d.seconds;
        return ms;
    };
    block.heardDropoutMs = sum(heardDropouts);
    block.micDropoutMs = sum(micDropouts);
}

double p50Of(const std::string& load, int latency) {
    std::vector<double> delays;
    for (const Block& b : gBlocks)
        if (b.load == load && b.who.latency == latency) delays.insert(delays.end(), b.delays.begin(), b.delays.end());
    return percentile(delays, 0.5);
}

// Argument busy: 1 while stress-ng keeps every core busy.
void BM_RouteBesideModuleLoopback(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    const std::string load = state.range(0) == 1 ? "busy" : "quiet";
    std::vector<Candidate> turns;
    for (int round = 0; round < kRounds; ++round) {
        turns.push_back({0});
        for (const int latency : kLoopbackLatencies) turns.push_back({latency});
    }
    // The route's own connection to the server, as the program has one of its own beside the
    // calling application's: its streams' callbacks do not share a thread with the recordings.
    PulseAudioHardware routeHardware(audio->server.serverAddress());
    const auto microphone = routeHardware.translateUIDToDevice(QStringLiteral("usb_mic"), kSoundServerObject);
    const auto feed = routeHardware.translateUIDToDevice(VirtualAudioDriver::microphoneFeedUID, kSoundServerObject);
    if (!microphone || !feed) {
        state.SkipWithError("the route's connection does not see the devices");
        return;
    }
    const double blockSeconds = std::chrono::duration<double>(kWarmUp + kMeasured).count() + 1.0;
    QTemporaryDir dir;
    QFile track(dir.filePath(QStringLiteral("clicks.raw")));
    track.open(QIODevice::WriteOnly);
    track.write(clickTrack(double(turns.size()) * blockSeconds + 30));
    track.close();
    PlaybackDiagnostics::setOverrideForTesting(true); // the ring's counters count only with the switch on
    RouteCounters& counters = gRouteCounters[load];
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(0) == 1, int(double(turns.size()) * blockSeconds) + 60);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            break;
        }
        OnsetRecorder atMicrophone(*audio->hardware, audio->microphone);
        OnsetRecorder atVirtualMicrophone(*audio->hardware, audio->virtualMicrophone);
        QProcess player;
        player.setProcessEnvironment(audio->server.environment());
        player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                               QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                               QStringLiteral("--device=usb_mic.feed"), QStringLiteral("--latency-msec=5"),
                                               track.fileName()});
        // The player stands in for a microphone's driver, which a desktop's server runs in real time.
        if (player.waitForStarted()) gRealtimePlayer = bench::raiseProcessTreeToRealtime(pid_t(player.processId())) && gRealtimePlayer;
        const auto runStart = Clock::now();
        struct Window {
            Clock::time_point from, to;
        };
        std::vector<Window> windows;
        std::vector<double> loads;
        for (const Candidate& who : turns) {
            const auto started = Clock::now();
            if (who.latency == 0) {
                AudioDeviceBridge bridge(routeHardware, QStringLiteral("bench route"));
                bridge.start({*microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                             {*feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
                const auto session = bridge.activeSession();
                const double bytesPerMs = session->outputFormat().sampleRate * session->outputFormat().bytesPerFrame() / 1000.0;
                const auto before = session->diagnosticSnapshot();
                const auto playbackBefore = routeHardware.playbackShortfalls();
                pause(warmRest(started));
                const auto from = Clock::now();
                pause(kMeasured);
                windows.push_back({from, Clock::now()});
                const auto after = session->diagnosticSnapshot();
                const auto playbackAfter = routeHardware.playbackShortfalls();
                counters.carriedByServer = counters.carriedByServer && bridge.isCarriedByHardware();
                counters.underflowMs += double(after.underflowByteCount - before.underflowByteCount) / bytesPerMs;
                counters.serverUnderruns += double(playbackAfter.serverUnderruns - playbackBefore.serverUnderruns);
                counters.lateWrites += double(playbackAfter.lateWrites - playbackBefore.lateWrites);
                counters.lateWriteMs += double((playbackAfter.lateTime - playbackBefore.lateTime).count()) / 1000.0;
                bridge.stop(QStringLiteral("bench_block_end"));
            } else {
                const auto module = audio->server.pactl(
                    {QStringLiteral("load-module"), QStringLiteral("module-loopback"), QStringLiteral("source=usb_mic"),
                     QStringLiteral("sink=") + VirtualAudioDriver::microphoneFeedUID, QStringLiteral("source_dont_move=true"),
                     QStringLiteral("sink_dont_move=true"), QStringLiteral("latency_msec=%1").arg(who.latency)});
                if (!module) {
                    state.SkipWithError("module-loopback did not load");
                    return;
                }
                pause(warmRest(started));
                const auto from = Clock::now();
                pause(kMeasured);
                windows.push_back({from, Clock::now()});
                audio->server.pactl({QStringLiteral("unload-module"), module->trimmed()});
            }
            loads.push_back(loadAverage());
        }
        pause(std::chrono::milliseconds(500));
        player.kill();
        player.waitForFinished();
        const auto sent = atMicrophone.onsets();
        const auto heard = atVirtualMicrophone.onsets();
        const auto heardDropouts = atVirtualMicrophone.dropouts();
        const auto micDropouts = atMicrophone.dropouts();
        for (std::size_t i = 0; i < turns.size(); ++i) {
            Block block;
            block.load = load;
            block.who = turns[i];
            block.startedAt = std::chrono::duration<double>(windows[i].from - runStart).count();
            block.loadAverage = loads[i];
            measure(block, sent, heard, heardDropouts, micDropouts, windows[i].from, windows[i].to);
            gBlocks.push_back(std::move(block));
        }
    }
    for (int latency : kLoopbackLatencies) state.counters["loopback" + std::to_string(latency) + "_p50_ms"] = p50Of(load, latency);
    state.counters["route_p50_ms"] = p50Of(load, 0);
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
BENCHMARK(BM_RouteBesideModuleLoopback)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Totals {
    std::vector<double> delays;
    int sent = 0;
    double heardDropoutMs = 0, micDropoutMs = 0;
    bool whole() const { return sent > 0 && int(delays.size()) == sent; }
    double addedDropoutMs() const { return heardDropoutMs - micDropoutMs; }
};

Totals totalOf(const std::string& load, int latency) {
    Totals totals;
    for (const Block& b : gBlocks) {
        if (b.load != load || b.who.latency != latency) continue;
        totals.delays.insert(totals.delays.end(), b.delays.begin(), b.delays.end());
        totals.sent += b.sent;
        totals.heardDropoutMs += b.heardDropoutMs;
        totals.micDropoutMs += b.micDropoutMs;
    }
    return totals;
}

void printSummary() {
    const bool realtimeStage = bench::PrivateAudioServer::shared()->realtimeServer && gRealtimePlayer;
    std::printf("\nThe sound server and the player %s.\n", realtimeStage ? "ran at real-time priority, as on a desktop"
                                                                        : "could not be given real-time priority (root or RLIMIT_RTPRIO)");
    std::printf("Blocks in the order run: each started afresh, warmed %.0f s, then %.0f s of clicks counted;\n"
                "clicks heard of sent, p50 and max delay (ms), dropouts heard (at the microphone itself) (ms), load average:\n",
                std::chrono::duration<double>(kWarmUp).count(), std::chrono::duration<double>(kMeasured).count());
    for (const Block& b : gBlocks)
        std::printf("  %-5s %6.1f s  %-16s %2zu/%2d p50 %6.1f max %6.1f dropouts %6.1f (%6.1f) load %5.1f\n", b.load.c_str(), b.startedAt,
                    b.who.name().c_str(), b.delays.size(), b.sent, percentile(b.delays, 0.5), percentile(b.delays, 1.0), b.heardDropoutMs,
                    b.micDropoutMs, b.loadAverage);
    std::printf("All blocks of each; the route beside module-loopback at the lowest latency_msec that carried every click\n"
                "and added no dropout (goal: all heard, dropouts no worse, p50 within 1.2x):\n");
    for (const char* load : {"quiet", "busy"}) {
        const Totals route = totalOf(load, 0);
        if (route.sent == 0) continue;
        std::vector<double> loads;
        for (const Block& b : gBlocks)
            if (b.load == load) loads.push_back(b.loadAverage);
        int baseline = 0;
        for (const int latency : kLoopbackLatencies) {
            const Totals loop = totalOf(load, latency);
            std::printf("  %-5s loopback %3d ms %3zu/%3d p50 %6.1f p90 %6.1f dropouts added %6.1f\n", load, latency, loop.delays.size(), loop.sent,
                        percentile(loop.delays, 0.5), percentile(loop.delays, 0.9), loop.addedDropoutMs());
            if (baseline == 0 && loop.whole() && loop.addedDropoutMs() < kOwnDropoutTolerance) baseline = latency;
        }
        std::printf("  %-5s route          %3zu/%3d p50 %6.1f p90 %6.1f dropouts added %6.1f  load %.1f-%.1f\n", load, route.delays.size(),
                    route.sent, percentile(route.delays, 0.5), percentile(route.delays, 0.9), route.addedDropoutMs(),
                    *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
        const RouteCounters& c = gRouteCounters[load];
        std::printf("  %-5s route carried  %s; ring underflow %.1f ms, server underruns %.0f, late writes %.0f (%.1f ms)\n", load,
                    c.carriedByServer ? "by the server's loopback (the tap on a record stream of its own)" : "by the route's own streams",
                    c.underflowMs, c.serverUnderruns, c.lateWrites, c.lateWriteMs);
        const auto beside = [&](const char* what, int latency) {
            const Totals loop = totalOf(load, latency);
            const double loop50 = percentile(loop.delays, 0.5);
            std::printf("  %-5s %s loopback %d ms: p50 ratio %.2f, dropouts added %.1f vs %.1f ms\n", load, what, latency,
                        loop50 > 0 ? percentile(route.delays, 0.5) / loop50 : 0.0, route.addedDropoutMs(), loop.addedDropoutMs());
        };
        // The same module with the same latency_msec as the route: what the route would be without anything of ours.
        beside("same arguments:", kRouteLatency);
        if (baseline == 0)
            std::printf("  %-5s no module-loopback carried every click and added no dropout\n", load);
        else
            beside("baseline", baseline);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv, [] { bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>(); });
    printSummary();
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
