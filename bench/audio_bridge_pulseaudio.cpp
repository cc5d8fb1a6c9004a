// The delay a route adds on a real sound server: a private PulseAudio with a 48 kHz stereo
// microphone and the virtual devices, the route from the microphone to the virtual microphone's
// feed running for half a minute. Short clicks are played into the microphone; each is timed where
// the route reads it (a recording of the microphone) and where a calling application hears it (a
// recording of "OmbriAI Mic"). Both recordings run the same way, so what they add cancels out;
// the clicks are played with a short buffer, so the microphone hands them on in small blocks.
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "support/PrivateAudioServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

using namespace ombrelo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kClickSpacing = 0.5;
constexpr int kClicks = 60;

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
    OnsetRecorder(AudioHardware& hardware, AudioObjectID device) : m_hardware(hardware), m_device(device) {
        m_format = *hardware.streamFormat(device, AudioScope::input).value;
        const auto created = hardware.createIOProc(device, AudioScope::input, [this](AudioBufferList& list) { take(list); });
        m_proc = *created.value;
        hardware.startIOProc(device, m_proc);
    }
    ~OnsetRecorder() {
        m_hardware.stopIOProc(m_device, m_proc);
        m_hardware.destroyIOProc(m_device, m_proc);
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
    AudioObjectID m_device;
    AudioStreamFormat m_format;
    AudioIOProcID m_proc = 0;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_onsets;
    double m_quietFrames = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void BM_RouteDelayOnPulseAudio(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("clicks.raw")));
    file.open(QIODevice::WriteOnly);
    file.write(clickTrack());
    file.close();
    PlaybackDiagnostics::setOverrideForTesting(true); // the ring's counters count only with the switch on
    for (auto _ : state) {
        AudioDeviceBridge bridge(*audio->hardware, QStringLiteral("bench route"));
        bridge.start({audio->microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                     {audio->feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
        OnsetRecorder atMicrophone(*audio->hardware, audio->microphone);
        OnsetRecorder atVirtualMicrophone(*audio->hardware, audio->virtualMicrophone);
        const auto session = bridge.activeSession();
        // Settle, then sample the ring's fill while the clicks play.
        std::vector<double> queuedMs;
        const auto settle = Clock::now() + std::chrono::seconds(2);
        test::waitUntil([&] { return Clock::now() >= settle; }, std::chrono::seconds(5));
        const auto before = session->diagnosticSnapshot();
        QProcess player;
        player.setProcessEnvironment(audio->server.environment());
        player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                               QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                               QStringLiteral("--device=usb_mic.feed"), QStringLiteral("--latency-msec=5"), file.fileName()});
        test::waitUntil(
            [&] {
                queuedMs.push_back(1000.0 * double(session->diagnosticSnapshot().queuedFrameCount) / bridge.activeSession()->outputFormat().sampleRate);
                return player.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(int(kClicks * kClickSpacing) + 30));
        const auto finished = Clock::now() + std::chrono::seconds(1);
        test::waitUntil([&] { return Clock::now() >= finished; }, std::chrono::seconds(5));
        const auto after = session->diagnosticSnapshot();
        bridge.stop(QStringLiteral("bench_end"));

        const auto sent = atMicrophone.onsets();
        const auto heard = atVirtualMicrophone.onsets();
        std::vector<double> delays;
        for (const auto& at : sent) {
            const auto match = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h >= at; });
            if (match == heard.end()) continue;
            const double ms = std::chrono::duration<double, std::milli>(*match - at).count();
            if (ms < 400) delays.push_back(ms);
        }
        const double rate = session->outputFormat().sampleRate;
        const double bytesPerMs = rate * session->outputFormat().bytesPerFrame() / 1000.0;
        state.counters["clicks_sent"] = double(sent.size());
        state.counters["clicks_heard"] = double(delays.size());
        state.counters["delay_p50_ms"] = percentile(delays, 0.5);
        state.counters["delay_p90_ms"] = percentile(delays, 0.9);
        state.counters["delay_max_ms"] = percentile(delays, 1.0);
        state.counters["delay_min_ms"] = percentile(delays, 0.0);
        state.counters["ring_p50_ms"] = percentile(queuedMs, 0.5);
        state.counters["ring_max_ms"] = percentile(queuedMs, 1.0);
        state.counters["underflow_ms"] = double(after.underflowByteCount - before.underflowByteCount) / bytesPerMs;
        state.counters["overflow_ms"] = double(after.overflowByteCount - before.overflowByteCount) / bytesPerMs;
    }
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
BENCHMARK(BM_RouteDelayOnPulseAudio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
