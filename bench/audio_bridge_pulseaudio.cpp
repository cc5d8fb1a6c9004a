// The delay a route adds on a real sound server: a private PulseAudio with a 48 kHz stereo
// microphone and the virtual devices, the route from the microphone to the virtual microphone's
// feed running for half a minute. Short clicks are played into the microphone; each is timed where
// the route reads it (a recording of the microphone) and where a calling application hears it (a
// recording of "OmbriAI Mic"). Both recordings run the same way, so what they add cancels out;
// the clicks are played with a short buffer, so the microphone hands them on in small blocks.
// Beside it, PulseAudio's own module-loopback over the same devices; each quiet and with stress-ng
// keeping every core busy.
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "support/BusyMachine.h"
#include "support/PrivateAudioServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace ombrelo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kClickSpacing = 0.5;
constexpr int kClicks = 60;
std::map<std::string, double> gBridgeFigures;

// s16le stereo at 48 kHz: silence with a 2 ms burst of 2 kHz every half second.
QByteArray clickTrack() {
    constexpr int rate = 48000;
    const int total = int((kClicks * kClickSpacing + 1.0) * rate);
    QByteArray bytes(total * 4, '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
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
    return run;
}

void reportClicks(benchmark::State& state, const ClickRun& run, const char* figure) {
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
    gBridgeFigures[std::string(figure) + "/heard"] = double(delays.size());
    gBridgeFigures[std::string(figure) + "/sent"] = double(run.sent.size());
    gBridgeFigures[std::string(figure) + "/p50"] = percentile(delays, 0.5);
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
        const ClickRun run = playClicks(track, [&](std::vector<double>& queuedMs) {
            queuedMs.push_back(1000.0 * double(session->diagnosticSnapshot().queuedFrameCount) / rate);
        });
        const auto after = session->diagnosticSnapshot();
        bridge.stop(QStringLiteral("bench_end"));
        const char* figure = state.range(0) == 1 ? "route/busy" : "route/quiet";
        reportClicks(state, run, figure);
        const double bytesPerMs = rate * session->outputFormat().bytesPerFrame() / 1000.0;
        state.counters["ring_p50_ms"] = percentile(run.queuedMs, 0.5);
        state.counters["ring_max_ms"] = percentile(run.queuedMs, 1.0);
        state.counters["underflow_ms"] = double(after.underflowByteCount - before.underflowByteCount) / bytesPerMs;
        state.counters["overflow_ms"] = double(after.overflowByteCount - before.overflowByteCount) / bytesPerMs;
        gBridgeFigures[std::string(figure) + "/underflow"] = state.counters["underflow_ms"];
    }
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
BENCHMARK(BM_RouteDelayOnPulseAudio)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: PulseAudio's own module-loopback from the microphone to the same feed, on the same
// server and the same load, timed the same way.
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
                                                 QStringLiteral("sink_dont_move=true")});
        if (!module) {
            state.SkipWithError("module-loopback did not load");
            break;
        }
        const ClickRun run = playClicks(track, [](std::vector<double>&) {});
        audio->server.pactl({QStringLiteral("unload-module"), module->trimmed()});
        reportClicks(state, run, state.range(0) == 1 ? "loopback/busy" : "loopback/quiet");
    }
}
BENCHMARK(BM_ModuleLoopbackOnPulseAudio)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nClicks heard of sent, p50 delay (ms), underflow (ms), route beside module-loopback (goal: all heard, p50 within 1.2x):\n");
    for (const char* load : {"quiet", "busy"}) {
        const auto at = [&](const char* who, const char* what) { return gBridgeFigures[std::string(who) + "/" + load + "/" + what]; };
        if (at("route", "sent") == 0 && at("loopback", "sent") == 0) continue;
        const double loop50 = at("loopback", "p50");
        std::printf("  %-5s route %2.0f/%2.0f p50 %6.1f underflow %7.1f | loopback %2.0f/%2.0f p50 %6.1f | p50 ratio %.2f\n", load, at("route", "heard"),
                    at("route", "sent"), at("route", "p50"), at("route", "underflow"), at("loopback", "heard"), at("loopback", "sent"), loop50,
                    loop50 > 0 ? at("route", "p50") / loop50 : 0.0);
    }
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
