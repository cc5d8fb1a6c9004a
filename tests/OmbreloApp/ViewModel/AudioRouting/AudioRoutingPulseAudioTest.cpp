// The microphone switched during a running original-audio session on a private PulseAudio
// server, with the view model, engine and audio routing wired as the program wires them: what is
// said into the new microphone reaches "OmbriAI Mic", what is said into the old one no longer does.
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "../LiveEngine/LiveEngineFakes.h"
#include "support/PulseAudioLiveFixture.h"
#include "support/SourceRecorder.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const AppLanguage kUser(QStringLiteral("en-US"));

using Recorder = test::SourceRecorder;

class PulseAudioMicrophoneSwitchTest : public test::PulseAudioLiveFixture {
protected:
    void SetUp() override {
        startServer();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("headset_mic"), QStringLiteral("Headset Microphone")));
        speech = test::renderSpeechWav(QStringLiteral("the quarterly numbers look good to me"), speechFolder.path());
        ASSERT_TRUE(speech) << "espeak-ng is needed (scripts/setup installs it)";
        const QDateTime at = QDateTime::currentDateTimeUtc();
        wire({ConversationProfile(ConversationProfile::defaultProfileID(), QStringLiteral("General"), kUser, kUser, std::nullopt,
                                  ConversationSessionMode::originalAudioWithTranscript, QString(), false, true, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, {}, at, at, at),
              {kUser}, PocketSphinxSpeechRecognitionEngine::shared(), test::signedIn("dev-session-routing")});
    }

    std::optional<AudioDeviceID> microphone(const QString& name) {
        for (const AudioDeviceInfo& device : state().routing.physicalInputDevices())
            if (device.name == name) return device.id;
        return std::nullopt;
    }
    // Plays the sentence into a microphone and answers how much of it "OmbriAI Mic" carried. A busy
    // machine starves real-time audio and drops pieces of it, so the sentence is played again (up to
    // `plays` times) until enough came through; a wrong route carries none however often it plays.
    double heardOnVirtualMicrophone(const QString& microphoneFeed, int plays = 3) {
        Recorder virtualMicrophone(*server, QStringLiteral("ombriai_mic"));
        EXPECT_TRUE(virtualMicrophone.started());
        test::waitUntil([&] { return virtualMicrophone.recordedSeconds() > 0.2; }, 5s);
        virtualMicrophone.clear();
        for (int play = 0; play < plays && virtualMicrophone.audibleSeconds() <= 0.8; ++play) {
            EXPECT_TRUE(server->run(QStringLiteral("paplay"), {QStringLiteral("-d"), microphoneFeed, *speech}, 30000));
            // What is still in flight arrives within a moment of the player's end.
            test::waitUntil([&] { return virtualMicrophone.audibleSeconds() > 0.8; }, 3s);
        }
        return virtualMicrophone.audibleSeconds();
    }

    std::optional<QString> speech;
};

} // namespace

TEST_F(PulseAudioMicrophoneSwitchTest, AudioKeepsReachingTheVirtualMicrophoneFromTheNewMicrophone) {
    toggle();
    ASSERT_TRUE(state().live.isRunning()) << state().status.statusMessage().toStdString();
    ASSERT_EQ(state().live.activeSessionMode, ConversationSessionMode::originalAudioWithTranscript);
    ASSERT_EQ(state().routing.physicalInputDevice->name, QStringLiteral("Desk Microphone"));
    EXPECT_GT(heardOnVirtualMicrophone(QStringLiteral("desk_mic.feed")), 0.8);

    const std::optional<AudioDeviceID> headset = microphone(QStringLiteral("Headset Microphone"));
    ASSERT_TRUE(headset);
    viewModel->routing().selectPhysicalInputDevice(*headset);
    EXPECT_EQ(state().status.statusMessage(), QStringLiteral("Using Headset Microphone as the physical microphone."));
    EXPECT_TRUE(state().live.isRunning());
    EXPECT_EQ(state().routing.physicalInputDevice->name, QStringLiteral("Headset Microphone"));

    // The session goes on: the new microphone is heard, the old one is not driven any more.
    EXPECT_GT(heardOnVirtualMicrophone(QStringLiteral("headset_mic.feed")), 0.8);
    EXPECT_LT(heardOnVirtualMicrophone(QStringLiteral("desk_mic.feed"), 1), 0.1);
    // Transcription follows the microphone: the local recogniser runs again on the routed copy.
    EXPECT_TRUE(test::waitUntil([&] { return state().live.localSpeechToken.has_value(); }, 10s));

    toggle();
    EXPECT_FALSE(state().live.isRunning());
    EXPECT_FALSE(viewModel->services().passThroughService->isRunning());
}
