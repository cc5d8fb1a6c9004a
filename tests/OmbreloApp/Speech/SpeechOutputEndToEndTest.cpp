// Speech from eSpeak NG through both players onto a private PulseAudio server.
#include "OmbreloApp/Speech/TextToSpeechService.h"

#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "SpeechOutputFixtures.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

constexpr int kRecordRate = 16000;

// Records a source of the server as 16-bit mono while it runs.
class Recorder {
public:
    Recorder(const test::PulseAudioServer& server, const QString& source) {
        m_process.setProcessEnvironment(server.environment());
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=s16le"),
                                                  QStringLiteral("--rate=%1").arg(kRecordRate), QStringLiteral("--channels=1"),
                                                  QStringLiteral("--latency-msec=20")});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_bytes += m_process.readAllStandardOutput(); });
    }
    ~Recorder() { stop(); }
    bool started() { return m_process.waitForStarted(test::scaledMs(std::chrono::seconds(5))); }
    qint64 bytes() const { return m_bytes.size(); }
    const QByteArray& recorded() const { return m_bytes; }
    QByteArray stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
            m_bytes += m_process.readAllStandardOutput();
        }
        return m_bytes;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

// Seconds between the first and the last 10 ms block louder than silence, and the time after it.
struct Loudness {
    double audibleSeconds = 0;
    double trailingSeconds = 0;
};

Loudness measure(const QByteArray& recording) {
    const auto* samples = reinterpret_cast<const int16_t*>(recording.constData());
    const int count = int(recording.size() / 2);
    const int block = kRecordRate / 100;
    int first = -1, last = -1;
    for (int start = 0; start + block <= count; start += block) {
        double sum = 0;
        for (int i = start; i < start + block; ++i) sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / block) > 300) {
            if (first < 0) first = start;
            last = start + block;
        }
    }
    if (first < 0) return {};
    return {double(last - first) / kRecordRate, double(count - last) / kRecordRate};
}

class PulseAudioSpeechOutputEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
        ASSERT_TRUE(server->virtualAudio(QStringLiteral("up")));
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
        hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
        ASSERT_TRUE(hardware->isConnected());
        engine = std::make_shared<PulseAudioOutputEngine>(hardware, server->serverAddress());
        ASSERT_TRUE(engine->isConnectedToServer());
        synthesis = ESpeakSpeechSynthesisEngine::shared();
        service = std::make_unique<TextToSpeechService>(engine, hardware, synthesis, Clock::system(),
                                                             [this](const AppLanguage& language) {
                                                                 return synthesis->preferredVoice(language.localeIdentifier());
                                                             });
    }

    AudioDeviceInfo device(const QString& uid) {
        std::optional<AudioDeviceID> id;
        test::waitUntil([&] { return (id = hardware->translateUIDToDevice(uid, kSoundServerObject)).has_value(); });
        return {id.value_or(kUnknownAudioDevice), uid, uid};
    }

    void speakAndRecord(TextToSpeechService::OutputRoute route, const QString& source) {
        ASSERT_NE(route.device.id, kUnknownAudioDevice);
        Recorder recorder(*server, source);
        ASSERT_TRUE(recorder.started());
        ASSERT_TRUE(test::waitUntil([&] { return recorder.bytes() > 0; }));
        auto outcome = test::launch(service->speak(QStringLiteral("Please send the report by Friday morning."),
                                                   AppLanguage(QStringLiteral("en-US")), route, QUuid::createUuid()));
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }, 30s));
        ASSERT_FALSE(outcome->error) << describeError(outcome->error).toStdString();
        // What the recorder had when the service said it was done. On a busy machine the recorder lags
        // behind the server, so this can only hold less of what had been played, never more.
        const qint64 atDone = recorder.bytes();
        // The recorder catches up: the speech, then a second of the quiet after it.
        EXPECT_TRUE(test::waitUntil([&] { return measure(recorder.recorded()).trailingSeconds >= 1.0; }, 15s))
            << "no quiet second after the speech reached the recorder";
        const QByteArray recording = recorder.stop();
        const auto loudness = measure(recording);
        EXPECT_GT(loudness.audibleSeconds, 1.2);
        EXPECT_LT(loudness.audibleSeconds, 6.0);
        // Completion comes after the speech was heard, not long after.
        EXPECT_LT(measure(recording.left(atDone)).trailingSeconds, 1.5);
    }

    test::TemporaryRoots roots;
    std::unique_ptr<test::PulseAudioServer> server;
    std::shared_ptr<PulseAudioHardware> hardware;
    std::shared_ptr<PulseAudioOutputEngine> engine;
    std::shared_ptr<ESpeakSpeechSynthesisEngine> synthesis;
    std::unique_ptr<TextToSpeechService> service;
};

} // namespace

TEST_F(PulseAudioSpeechOutputEndToEndTest, APhraseSpokenIntoTheVirtualMicrophoneIsHeardOnOmbriAIMic) {
    speakAndRecord(TextToSpeechService::OutputRoute::virtualMicrophone(device(VirtualAudioDriver::microphoneFeedUID)),
                   QStringLiteral("ombriai_mic"));
    service->stop(QStringLiteral("release_active_resources"));
}

TEST_F(PulseAudioSpeechOutputEndToEndTest, APhrasePlayedOnTheSpeakerReachesItsOutput) {
    const auto speaker = device(QStringLiteral("desk_speaker"));
    speakAndRecord(TextToSpeechService::OutputRoute::localDevice(speaker), QStringLiteral("desk_speaker.monitor"));
    EXPECT_EQ(engine->currentDevice().value, speaker.id);
    service->stop(QStringLiteral("release_active_resources"));
}
