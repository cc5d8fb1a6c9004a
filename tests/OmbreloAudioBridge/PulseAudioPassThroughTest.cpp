// The pass-through on a real sound server: a private PulseAudio with null sinks standing in
// for the user's devices and scripts/virtual-audio for the virtual driver.
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "Platform/Audio/PulseAudioHardware.h"

#include "support/ForwardingAudioHardware.h"
#include "support/PulseAudioServer.h"
#include "support/SourceRecorder.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <mutex>

using namespace ombrelo;

namespace {

constexpr double kPassThroughPi = 3.14159265358979323846;
constexpr double chirpSeconds = 1.0;
constexpr double kPieceMatch = 0.75; // a piece heard as played

// A linear chirp from 300 Hz to 3 kHz: one sharp correlation peak, well inside every band limit.
double chirp(double t) {
    const double f0 = 300, f1 = 3000;
    return 0.5 * std::sin(2 * kPassThroughPi * (f0 * t + (f1 - f0) * t * t / (2 * chirpSeconds)));
}

// s16le stereo at `rate`: lead silence, the chirp, tail silence.
QByteArray chirpRecording(int rate, double leadSeconds, double tailSeconds) {
    QByteArray bytes;
    const int lead = int(leadSeconds * rate), body = int(chirpSeconds * rate), tail = int(tailSeconds * rate);
    bytes.reserve((lead + body + tail) * 4);
    auto put = [&](double v) {
        const auto s = static_cast<int16_t>(std::lrint(v * 32767));
        for (int ch = 0; ch < 2; ++ch) bytes.append(reinterpret_cast<const char*>(&s), 2);
    };
    for (int i = 0; i < lead; ++i) put(0);
    for (int i = 0; i < body; ++i) put(chirp(double(i) / rate));
    for (int i = 0; i < tail; ++i) put(0);
    return bytes;
}

// A piece of the chirp lasts 20 ms: a handful of a loaded server's cycles, so a dropped or padded
// cycle spoils the piece it falls in and leaves the others whole.
constexpr int kPiecesPerSecond = 50;
constexpr int kChirpPieces = int(chirpSeconds * kPiecesPerSecond);

struct FoundPiece {
    double correlation = 0; // best normalised correlation
    long at = 0;            // where in the capture
};

// Each piece of the chirp (sampled at `rate`), found again in the capture: its best normalised
// correlation near where it should be, counting on from where the piece before it was found.
// Pieces rather than the whole, and each searched after the last, because a loaded route may
// drop or pad a cycle, which shifts what follows; and a sound server's own loopback keeps its
// delay by resampling a little, which stretches the whole.
std::vector<FoundPiece> findPieces(const std::vector<float>& captured, int rate) {
    const int piece = rate / kPiecesPerSecond;
    size_t onset = 0;
    while (onset < captured.size() && std::fabs(captured[onset]) < 0.05f) ++onset;
    std::vector<FoundPiece> result;
    long previous = long(onset);
    for (int k = 0; k < kChirpPieces; ++k) {
        std::vector<double> reference(static_cast<size_t>(piece), 0.0);
        double refEnergy = 0;
        for (int i = 0; i < piece; ++i) {
            reference[size_t(i)] = chirp(double(k * piece + i) / rate);
            refEnergy += reference[size_t(i)] * reference[size_t(i)];
        }
        const long expected = k == 0 ? long(onset) : previous + piece;
        FoundPiece found{0, expected};
        for (long lag = std::max<long>(0, expected - 3000); lag < expected + 3000 && lag + piece <= long(captured.size()); ++lag) {
            double dot = 0, energy = 0;
            for (int i = 0; i < piece; ++i) {
                const double c = captured[size_t(lag + i)];
                dot += reference[size_t(i)] * c;
                energy += c * c;
            }
            if (energy > 0 && dot / std::sqrt(refEnergy * energy) > found.correlation) found = {dot / std::sqrt(refEnergy * energy), lag};
        }
        previous = found.correlation > 0.5 ? found.at : expected;
        result.push_back(found);
    }
    return result;
}

// A short piece of a chirp converted at the wrong rate still looks like some other piece of it
// (its pitch is found a little earlier or later), so a wrong rate shows in the pace: two pieces
// found one after the other lie a piece's length apart, divided by the square of the ratio
// between the rate taken and the true one. The pace is that distance as a part of a piece.
void addPaces(const std::vector<FoundPiece>& pieces, int rate, std::vector<double>& paces) {
    for (size_t k = 1; k < pieces.size(); ++k)
        if (pieces[k - 1].correlation > kPieceMatch && pieces[k].correlation > kPieceMatch)
            paces.push_back(double(pieces[k].at - pieces[k - 1].at) / (rate / kPiecesPerSecond));
}

std::optional<AudioDeviceID> deviceWithUID(const AudioHardware& hardware, const QString& uid) {
    return hardware.translateUIDToDevice(uid, kSoundServerObject);
}

// A sound server that will not carry a route itself (one that refuses module-loopback): the
// bridge carries the audio on its own streams, as it does for a user whose server refuses.
class RouteRefusingHardware final : public test::ForwardingAudioHardware {
public:
    using ForwardingAudioHardware::ForwardingAudioHardware;
    AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID, AudioDeviceID) override {
        return {AudioHardwareStatus::unspecified, std::nullopt};
    }
};

// Loopback modules on the server that carry a route of ours.
int passThroughServerRoutes(const test::PulseAudioServer& server) {
    const auto modules = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (!modules) return -1;
    const QStringList lines = modules->split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [](const QString& line) { return line.contains(QStringLiteral("dev.ombrelo.route=")); }));
}

} // namespace

TEST(PulseAudioPassThroughTest, MicrophoneAudioArrivesAtTheVirtualMicrophone) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();

    // The virtual devices run at the server's own rate (44.1 kHz on PulseAudio, 48 kHz on PipeWire); the user's
    // microphone gets the other one, so the bridge converts on either server.
    ASSERT_TRUE(server.virtualAudio(QStringLiteral("up")).has_value());
    PulseAudioHardware hardware(server.serverAddress());
    ASSERT_TRUE(hardware.isConnected());
    std::optional<AudioDeviceID> mic, feed, virtualMic;
    ASSERT_TRUE(test::waitUntil([&] {
        feed = deviceWithUID(hardware, VirtualAudioDriver::microphoneFeedUID);
        virtualMic = deviceWithUID(hardware, QStringLiteral("ombriai_mic"));
        return feed && virtualMic;
    })) << "waiting for the virtual devices to appear";
    const auto feedFormat = hardware.streamFormat(*feed, AudioScope::output);
    ASSERT_TRUE(feedFormat.ok());
    const int micRate = feedFormat.value->sampleRate == 48000 ? 44100 : 48000;
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("usb_mic"), QStringLiteral("USB Microphone"), micRate, 2));
    ASSERT_TRUE(test::waitUntil([&] { return (mic = deviceWithUID(hardware, QStringLiteral("usb_mic"))).has_value(); }))
        << "waiting for the microphone to appear";
    EXPECT_EQ(hardware.deviceName(*virtualMic), QStringLiteral("OmbriAI Mic"));
    const auto micFormat = hardware.streamFormat(*mic, AudioScope::input);
    ASSERT_TRUE(micFormat.ok());
    // PipeWire runs every device at its graph's rate whatever the module asked for; there the
    // server converts, on PulseAudio the bridge does.
    if (test::PulseAudioServer::chosenKind() == QStringLiteral("pulseaudio")) {
        EXPECT_EQ(int(micFormat.value->sampleRate), micRate);
    }

    // What a calling application would hear: a recording stream on "OmbriAI Mic".
    const auto virtualMicFormat = hardware.streamFormat(*virtualMic, AudioScope::input);
    ASSERT_TRUE(virtualMicFormat.ok());
    // The feed (and so the microphone) carries float samples; other formats are read as 16-bit.
    const bool floatSamples = virtualMicFormat.value->sampleFormat == AudioSampleFormat::float32;
    ASSERT_TRUE(floatSamples || virtualMicFormat.value->sampleFormat == AudioSampleFormat::int16);
    ASSERT_TRUE(virtualMicFormat.value->interleaved);
    const int rate = int(virtualMicFormat.value->sampleRate);
    const uint32_t channels = virtualMicFormat.value->channelCount;
    std::mutex mutex;
    std::vector<float> heard; // first channel
    const auto recorder = hardware.createDeviceCallback(*virtualMic, AudioScope::input, [&](AudioBufferList& list) {
        if (list.numberBuffers == 0) return;
        const size_t frames = list.buffers[0].dataByteSize / ((floatSamples ? 4 : 2) * channels);
        std::lock_guard lock(mutex);
        for (size_t f = 0; f < frames; ++f) {
            heard.push_back(floatSamples ? static_cast<const float*>(list.buffers[0].data)[f * channels]
                                         : float(static_cast<const int16_t*>(list.buffers[0].data)[f * channels]) / 32768.0f);
        }
    });
    ASSERT_TRUE(recorder.ok());
    ASSERT_EQ(hardware.startDeviceCallback(*virtualMic, *recorder.value), AudioHardwareStatus::noError);

    PlaybackDiagnostics::setOverrideForTesting(true); // for the route's callback counts
    AudioDevicePassThroughService service(hardware);
    std::atomic<int> captured{0};
    service.setSpeechCaptureHandlers([&](const PCMBuffer& b) { captured.fetch_add(int(b.frameLength())); }, {});
    service.startOutgoing({*mic, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                          {*feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
    ASSERT_TRUE(service.isOutgoingRunning());
    // Both servers carry the route themselves (their own module-loopback): no output stream of ours.
    EXPECT_TRUE(service.microphoneBridge().isCarriedByHardware());
    EXPECT_EQ(passThroughServerRoutes(server), 1);
    // Streams start asynchronously on a sound server: play only once both ends of the route and
    // the recorder are flowing.
    const auto heardSeconds = [&] {
        std::lock_guard lock(mutex);
        return double(heard.size()) / rate;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto d = service.microphoneBridge().activeSession()->diagnosticSnapshot();
            // A route the server carries has no output callback of ours.
            const bool outputFlows = d.outputCallbackCount > 0 || service.microphoneBridge().isCarriedByHardware();
            return d.inputCallbackCount > 0 && outputFlows && captured.load() > 0 && heardSeconds() > 0.3;
        },
        std::chrono::seconds(20)));

    // Someone speaks into the microphone: the chirp is played into the null sink behind it.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("chirp.raw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(chirpRecording(48000, 0.3, 0.7));
    file.close();
    // A machine saturated by other work can make the server drop whole cycles of a route, as a
    // user would hear it; the chirp is played again (at most three times) until seven in ten of
    // its pieces have come through, each in any playing, so dropouts do not hide a working route
    // while a route that garbles it (a wrong rate or channel) still fails.
    const int enough = kChirpPieces * 7 / 10;
    QStringList shown;
    std::vector<double> bestPieces(size_t(kChirpPieces), 0.0);
    std::vector<double> paces;
    int matching = 0;
    bool whole = false;
    for (int attempt = 0; attempt < 3 && matching < enough; ++attempt) {
        size_t start = 0;
        {
            std::lock_guard lock(mutex);
            start = heard.size();
        }
        ASSERT_TRUE(server.run(QStringLiteral("pacat"),
                               {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--device=usb_mic.feed"),
                                file.fileName()},
                               20000)
                        .has_value());
        // The whole chirp at "OmbriAI Mic": from its first loud sample on, plus a margin.
        std::vector<float> heardSince;
        whole = test::waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                const auto from = heard.begin() + static_cast<std::ptrdiff_t>(start);
                const auto onset = std::find_if(from, heard.end(), [](float v) { return std::fabs(v) >= 0.05f; });
                if (onset == heard.end() || double(heard.end() - onset) / rate <= chirpSeconds + 0.3) return false;
                heardSince.assign(from, heard.end());
                return true;
            },
            std::chrono::seconds(30));
        if (whole) {
            const std::vector<FoundPiece> pieces = findPieces(heardSince, rate);
            for (size_t k = 0; k < pieces.size(); ++k) bestPieces[k] = std::max(bestPieces[k], pieces[k].correlation);
            addPaces(pieces, rate, paces);
        }
        shown.clear();
        matching = 0;
        for (double c : bestPieces) {
            matching += c > kPieceMatch ? 1 : 0;
            shown << QString::number(c, 'f', 2);
        }
    }
    // The median pace: a dropped or padded cycle moves only the distance it falls in.
    double pace = 0;
    if (!paces.empty()) {
        std::nth_element(paces.begin(), paces.begin() + std::ptrdiff_t(paces.size() / 2), paces.end());
        pace = paces[paces.size() / 2];
    }
    const bool arrived = matching >= enough;
    const auto routeSession = service.microphoneBridge().activeSession();
    const auto queue = routeSession ? routeSession->diagnosticSnapshot() : AudioBridgeDiagnosticSnapshot{};
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    service.stop(QStringLiteral("test_end"));
    EXPECT_TRUE(test::waitUntil([&] { return !service.isDiagnosticsSamplerAlive(); }));
    hardware.stopDeviceCallback(*virtualMic, *recorder.value);
    hardware.destroyDeviceCallback(*virtualMic, *recorder.value);
    EXPECT_EQ(passThroughServerRoutes(server), 0) << "the stopped route stayed on the server";

    EXPECT_TRUE(arrived) << "the chirp did not arrive at OmbriAI Mic: " << matching << " of " << kChirpPieces << " pieces: "
                         << (matching > 0 || whole ? shown.join(u' ') : QStringLiteral("nothing loud")).toStdString()
                         << "; route queue " << queue.queuedFrameCount << " frames, overflow " << queue.overflowByteCount
                         << " bytes, underflow " << queue.underflowByteCount << " bytes";
    // A loopback's own resampling holds its delay by running up to a few percent fast or slow on a
    // saturated machine (PipeWire's came 1.7 % fast, a pace of 0.967); a rate taken for another
    // (44.1 for 48 kHz) is 9 % off, which puts the pieces 15 % nearer or further apart.
    if (arrived) {
        EXPECT_NEAR(pace, 1.0, 0.08) << "the chirp came at another pace: the route converts at a wrong rate";
    }
    EXPECT_GE(captured.load(), int(chirpSeconds * micFormat.value->sampleRate)); // the speech tap saw the microphone's own audio
}

// A calling application records "OmbriAI Mic" with the client library's long default buffer,
// another one the microphone, while sessions start and stop the route: each start moves the
// server's graph to the route's short period and each stop back (on PipeWire, from a quantum of
// 2048 to 128 and back). Every route must reach the recording, however many came before.
TEST(PulseAudioPassThroughTest, EachRouteReachesALongRecordingOfTheVirtualMicrophone) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    ASSERT_TRUE(server.virtualAudio(QStringLiteral("up")).has_value());
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("usb_mic"), QStringLiteral("USB Microphone"), 48000, 2));
    PulseAudioHardware hardware(server.serverAddress());
    ASSERT_TRUE(hardware.isConnected());
    std::optional<AudioDeviceID> mic, feed;
    ASSERT_TRUE(test::waitUntil([&] {
        mic = deviceWithUID(hardware, QStringLiteral("usb_mic"));
        feed = deviceWithUID(hardware, VirtualAudioDriver::microphoneFeedUID);
        return mic && feed;
    }));

    // Someone talks without a break: a steady tone into the microphone for longer than the test.
    QTemporaryDir dir;
    QFile tone(dir.filePath(QStringLiteral("tone.raw")));
    ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
    ASSERT_GE(tone.write(test::toneSamples(90)), 0);
    tone.close();
    QProcess talker;
    talker.setProcessEnvironment(server.environment());
    talker.start(QStringLiteral("pacat"), test::toneArguments(QStringLiteral("usb_mic.feed"), tone.fileName()));
    ASSERT_TRUE(talker.waitForStarted(test::scaledMs(std::chrono::seconds(5))));
    test::SourceRecorder callingApp(server, QStringLiteral("ombriai_mic"));
    test::SourceRecorder otherApp(server, QStringLiteral("usb_mic"));
    ASSERT_TRUE(callingApp.started() && otherApp.started());
    ASSERT_TRUE(test::waitUntil([&] { return callingApp.recordedSeconds() > 1 && otherApp.audibleSeconds() > 1; }))
        << "the recordings did not start";

    AudioDevicePassThroughService service(hardware);
    QStringList heard;
    int silentRoutes = 0;
    for (int round = 0; round < 6; ++round) {
        callingApp.clear();
        service.startOutgoing({*mic, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                              {*feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
        ASSERT_TRUE(service.isOutgoingRunning());
        const bool audible = test::waitUntil([&] { return callingApp.audibleSeconds() >= 1.0; }, std::chrono::seconds(10));
        heard << QString::number(callingApp.audibleSeconds(), 'f', 2);
        silentRoutes += audible ? 0 : 1;
        service.stopOutgoing(QStringLiteral("test_round"));
        // Off for a while, as between two sessions; the recordings go on.
        test::staysFalseFor([] { return false; }, std::chrono::seconds(1));
    }
    service.stop(QStringLiteral("test_end"));
    talker.kill();
    talker.waitForFinished();
    EXPECT_EQ(silentRoutes, 0) << "seconds of the tone heard at OmbriAI Mic in each route: " << heard.join(u' ').toStdString()
                               << "; the microphone's own recording heard " << otherApp.audibleSeconds() << " s of "
                               << otherApp.recordedSeconds() << " s";
}

// A route the bridge carries on its own streams (the server refused to carry it) between two
// sound-server devices that run on their own timers: what waits in the bridge's ring must stay
// low however long it runs, instead of creeping up to the ring's cap.
TEST(PulseAudioPassThroughTest, QueuedDelayStaysBounded) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("usb_mic"), QStringLiteral("USB Microphone"), 48000, 2));
    ASSERT_TRUE(server.addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));

    auto pulseAudio = std::make_shared<PulseAudioHardware>(server.serverAddress());
    ASSERT_TRUE(pulseAudio->isConnected());
    RouteRefusingHardware hardware(pulseAudio);
    std::optional<AudioDeviceID> mic, speaker;
    ASSERT_TRUE(test::waitUntil([&] {
        mic = deviceWithUID(hardware, QStringLiteral("usb_mic"));
        speaker = deviceWithUID(hardware, QStringLiteral("desk_speaker"));
        return mic && speaker;
    }));

    PlaybackDiagnostics::setOverrideForTesting(true);
    AudioDeviceBridge bridge(hardware, QStringLiteral("microphone bypass"));
    bridge.start({*mic, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                 {*speaker, QStringLiteral("Desk Speaker"), QStringLiteral("desk_speaker")});
    const auto session = bridge.activeSession();
    ASSERT_TRUE(session);
    ASSERT_FALSE(bridge.isCarriedByHardware());
    const double rate = 44100;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto d = session->diagnosticSnapshot();
            return d.inputCallbackCount > 10 && d.outputCallbackCount > 10;
        },
        std::chrono::seconds(20)));

    // Several seconds of flow, sampled as it goes.
    std::vector<double> samples;
    QElapsedTimer elapsed;
    elapsed.start();
    test::waitUntil(
        [&] {
            const double ms = 1000.0 * double(session->diagnosticSnapshot().queuedFrameCount) / rate;
            samples.push_back(ms);
            return elapsed.elapsed() >= 5000;
        },
        std::chrono::seconds(10));
    bridge.stop(QStringLiteral("test_end"));
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);

    QStringList shown;
    for (size_t i = 0; i < samples.size(); i += std::max<size_t>(1, samples.size() / 20)) shown << QString::number(samples[i], 'f', 1);
    // Late cycles on a loaded machine may raise the queue for a moment, but it keeps coming
    // back down: most of the time far below the 200 ms cap.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_FALSE(sorted.empty());
    EXPECT_LT(sorted[sorted.size() / 2], 100.0) << "queued ms over time: " << shown.join(u' ').toStdString();
}
