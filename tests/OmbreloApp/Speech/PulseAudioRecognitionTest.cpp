// A sentence played into a microphone of a private PulseAudio server is recognised through the
// device path: the PulseAudio hardware, the recognition service in real time and PocketSphinx.
// The device callbacks, on the client's one loop thread, allocate nothing.
#include "CountingAudioHardware.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "support/PulseAudioServer.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

using namespace ombrelo;

TEST(PulseAudioRecognition, SpeechFromAMicrophoneIsCommitted) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone"), 44100, 2));
    QTemporaryDir folder;
    const auto wav = test::renderSpeechWav(QStringLiteral("i would like to order a large pizza"), folder.path());
    ASSERT_TRUE(wav);

    auto hardware = std::make_shared<PulseAudioHardware>(server.serverAddress());
    ASSERT_TRUE(hardware->isConnected());
    std::optional<AudioDeviceID> mic;
    ASSERT_TRUE(test::waitUntil([&] {
        mic = hardware->translateUIDToDevice(QStringLiteral("desk_mic"), kSoundServerObject);
        return mic.has_value();
    }));

    auto counted = std::make_shared<test::CountingAudioHardware>(hardware);
    auto engine = std::make_shared<PocketSphinxSpeechRecognitionEngine>();
    auto service = std::make_shared<SpeechTranscriptionService>(
        QStringLiteral("local_to_partner"),
        SpeechTranscriptionService::Dependencies{engine, counted,
                                                      nullptr, nullptr});
    std::mutex mutex;
    std::vector<SequencedSpeechTranscriptEvent> events;
    int cyclesEnded = 0;
    service->onFinalTranscript = [&](const SequencedSpeechTranscriptEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    };
    service->onRecognitionCycleEnded = [&](auto) {
        std::lock_guard lock(mutex);
        ++cyclesEnded;
    };
    const auto token = service->start(AppLanguage::english(), AudioDeviceInfo{*mic, QStringLiteral("Desk Microphone"), QStringLiteral("desk_mic")},
                                      SpeechRecognitionCommitPolicy::translatedVoice(false));
    // The recogniser loads its model on its own thread, seconds on a busy machine; a sentence spoken
    // before would reach its endpoint and final-result time-out before the decoder reads a sample.
    ASSERT_TRUE(test::waitUntil([&] { return engine->loadedRecognizerCount() > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(server.run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("desk_mic.feed"), *wav}, 30000));
    // A pause in the sentence may close a cycle early, so wait for the words of every cycle.
    const auto committedText = [&] {
        std::lock_guard lock(mutex);
        QString text;
        for (const auto& event : events) text += QLatin1Char(' ') + event.text.value_or(QString());
        return text;
    };
    const auto knownWords = [&] {
        const QString text = committedText();
        int known = 0;
        for (const char* word : {"would", "like", "order", "large", "pizza"})
            if (text.contains(QLatin1String(word))) ++known;
        return known;
    };
    test::waitUntil([&] { return knownWords() >= 2; }, std::chrono::seconds(60));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return cyclesEnded > 0;
    }, std::chrono::seconds(30)));
    service->stop(false);

    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(events.empty());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].lifecycleToken, token);
            EXPECT_EQ(events[i].sequence, i);
        }
    }
    EXPECT_GE(knownWords(), 2) << committedText().toStdString();
    EXPECT_GT(counted->callbackCount(), 100u);
    EXPECT_EQ(counted->callbackAllocations(), 0u);
}
