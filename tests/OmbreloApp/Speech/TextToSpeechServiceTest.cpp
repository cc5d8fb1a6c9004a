/*
 * Drives a TextToSpeechService over scripted synthesis and output engines, simulated audio
 * hardware and a hand-moved clock, so that retry pauses and playback end when a test lets them. A
 * service test queues or holds scripts, launches a phrase through the fixture, waits for a log
 * line or the outcome, then advances the clock, fires completions, cancels or stops. The remaining
 * tests leave the service aside and check how the language catalogue picks a voice and crosses
 * recognised with spoken languages, the last of them against the real engines.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/TextToSpeechService.h"

#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechLoader/SpeechLanguages.h"
#include "Platform/SpeechPlugin/SpeechPlugin.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "SpeechOutputFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const SpeechSynthesisVoice kFrench{QStringLiteral("fr-FR"), QStringLiteral("roa/fr"), QStringLiteral("French"),
                                   SpeechSynthesisVoiceQuality::defaultQuality};

// Members initialise in declaration order: the driver is installed on the hardware, and the
// service takes the engine, hardware, synthesis and clock, so it has to stay below them.
struct TextToSpeechServiceTest : ::testing::Test {
    std::shared_ptr<ScriptedOutputEngine> engine = std::make_shared<ScriptedOutputEngine>();
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    SimulatedAudioHardware::VirtualDriver driver = hardware->installVirtualDriver();
    std::shared_ptr<ScriptedSpeechSynthesisEngine> synthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The lookup knows a voice for fr-FR alone. The en-US phrase of speakVirtual therefore gets no
    // voice from it, while speakLocal gets kFrench.
    TextToSpeechService service{engine, hardware, synthesis, clock,
                                     [](const AppLanguage& language) -> std::optional<SpeechSynthesisVoice> {
                                         if (language.localeIdentifier() == QStringLiteral("fr-FR")) return kFrench;
                                         return std::nullopt;
                                     }};
    test::LogCapture log;

    void SetUp() override { PlaybackDiagnostics::setOverrideForTesting(true); }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the clock and the service still exist
        // while the sleepers are drained.
        test::drainSleepers(*clock);
        // The override is set through a static call and would outlast this fixture's objects, so
        // it is cleared for the tests that follow.
        PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    }
    // Returns an outcome to poll rather than waiting for the phrase to end, which lets a test act
    // while it is being spoken. Each call has a fresh request id, so two calls are two separate
    // requests.
    auto speakLocal(CancellationToken token = CancellationToken::none()) {
        return test::launch(service.speak(QStringLiteral("bonjour"), AppLanguage(QStringLiteral("fr-FR")),
                                          TextToSpeechService::OutputRoute::localDevice({10, QStringLiteral("Speaker"), {}}),
                                          QUuid::createUuid(), token));
    }
    auto speakVirtual() {
        return test::launch(service.speak(QStringLiteral("hello"), AppLanguage(QStringLiteral("en-US")),
                                          TextToSpeechService::OutputRoute::virtualMicrophone({driver.microphoneFeed, {}, {}}),
                                          QUuid::createUuid()));
    }
};

} // namespace

// The pause between the two attempts is 120 ms: at 110 ms still only one text has been written,
// and the next 10 ms bring the second. Both scripts hold just an empty buffer, so the second
// failure is reported as no audio.
TEST_F(TextToSpeechServiceTest, NoAudioTwiceIsTriedExactlyTwiceAPauseApart) {
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    auto outcome = speakLocal();
    // The log line shows that the first attempt has failed. Moving the clock before that would use
    // up the time ahead of the pause it is meant to measure.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=tts_no_audio_retry")); }));
    EXPECT_EQ(synthesis->writtenTexts().size(), 1);
    clock->advance(110ms);
    // Gives a retry that woke too early the chance to run, so that the count below would show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(synthesis->writtenTexts().size(), 1);
    clock->advance(10ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->isNoAudio());
    EXPECT_EQ(synthesis->writtenTexts().size(), 2);
    const auto utterances = synthesis->writtenUtterances();
    // The retry has to repeat the voice and rate, not only the text.
    EXPECT_EQ(utterances[1].voice, kFrench);
    EXPECT_EQ(utterances[1].rate, synthesis->defaultRate());
}

TEST_F(TextToSpeechServiceTest, ASecondAttemptThatPlaysReturnsNormally) {
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    synthesis->enqueueScript(test::toneScript(2205));
    auto outcome = speakLocal();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=tts_no_audio_retry")); }));
    clock->advance(120ms);
    // Completions are held until fired by hand, so the test waits for one to exist; firing earlier
    // would find nothing to complete and leave the phrase unfinished.
    ASSERT_TRUE(test::waitUntil([&] { return engine->heldCompletionCount() > 0; }));
    engine->fireCompletions();
    QCoreApplication::processEvents();
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(log.lines().filter(QStringLiteral("tts_no_audio_retry")).size(), 1);
}

TEST_F(TextToSpeechServiceTest, OtherFailuresAndCancelledPausesAreNotRetried) {
    // Held buffers keep the first phrase in progress, so the second local one meets a busy service
    // and fails at once instead of being retried.
    synthesis->setHoldsBuffers(true);
    synthesis->setDefaultScript(test::toneScript(2205));
    auto first = speakLocal();
    auto second = speakLocal();
    ASSERT_TRUE(test::waitUntil([&] { return second->done; }));
    EXPECT_EQ(second->outputError(), SpeechOutputErrorCase::speechAlreadyInProgress);
    service.stop(QStringLiteral("release_active_resources"));
    ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
    // A phrase ended by stop counts as a normal return, unlike the cancelled token below, which
    // surfaces as CancellationError.
    EXPECT_FALSE(first->error);

    synthesis->setHoldsBuffers(false);
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    CancellationToken token;
    auto cancelled = speakLocal(token);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=tts_no_audio_retry")); }));
    // The earlier phrases have written texts too, so the count is compared with this value and not
    // with a fixed number.
    const int written = synthesis->writtenTexts().size();
    token.cancel();
    // Passes the whole 120 ms pause: a retry that ignored the cancellation would be due now and
    // would raise the count.
    clock->advance(120ms);
    ASSERT_TRUE(test::waitUntil([&] { return cancelled->done; }));
    EXPECT_TRUE(cancelled->errorAs<CancellationError>());
    EXPECT_EQ(synthesis->writtenTexts().size(), written);
}

// A local and a virtual phrase can run side by side, where two local ones cannot. Stopping the
// virtual microphone ends only the outgoing phrase; the general stop then ends the local one, also
// without an error.
TEST_F(TextToSpeechServiceTest, StoppingTheVirtualMicrophoneLeavesTheLocalPhrase) {
    synthesis->setHoldsBuffers(true);
    synthesis->setDefaultScript(test::toneScript(2205));
    auto local = speakLocal();
    auto outgoing = speakVirtual();
    QCoreApplication::processEvents();
    service.stopVirtualMicrophoneOutput(QStringLiteral("outgoing_muted"));
    ASSERT_TRUE(test::waitUntil([&] { return outgoing->done; }));
    EXPECT_FALSE(outgoing->error);
    EXPECT_FALSE(local->done);
    service.stop(QStringLiteral("conversation_mode_switch"));
    ASSERT_TRUE(test::waitUntil([&] { return local->done; }));
    EXPECT_FALSE(local->error);
}

// Quality comes first: preferred "b" loses to the enhanced voices, and "a" wins over "c" as the
// smaller identifier. Preferred "c" ties on quality and so wins. With no German voice listed, the
// preferred "x" is returned though the catalogue lacks it, and without a preference the result is
// empty.
TEST(SupportedLanguageProvider, PicksTheBestVoiceThenThePreferredThenTheSmallestIdentifier) {
    using Q = SpeechSynthesisVoiceQuality;
    const auto v = [](const char* id, Q q) { return SpeechSynthesisVoice{QStringLiteral("en-US"), QString::fromUtf8(id), {}, q}; };
    const SupportedLanguageProvider::Catalogue catalogue({v("b", Q::defaultQuality), v("c", Q::enhanced), v("a", Q::enhanced)});
    const AppLanguage english(QStringLiteral("en_US"));
    EXPECT_EQ(catalogue.voice(english, v("b", Q::defaultQuality))->identifier, QStringLiteral("a"));
    EXPECT_EQ(catalogue.voice(english, v("c", Q::enhanced))->identifier, QStringLiteral("c"));
    EXPECT_EQ(catalogue.voice(AppLanguage(QStringLiteral("de-DE")), v("x", Q::premium))->identifier, QStringLiteral("x"));
    EXPECT_FALSE(catalogue.voice(AppLanguage(QStringLiteral("de-DE")), std::nullopt));
}

// "en_US" and "en-us" meet despite separator and case, and come out as "en-US". German is only
// recognised and French only spoken, so both drop out.
TEST(SupportedLanguageProvider, OffersOnlyLanguagesBothRecognisedAndSpoken) {
    const SupportedLanguageProvider::Catalogue catalogue(
        {{QStringLiteral("en-us"), QStringLiteral("gmw/en-US"), {}, SpeechSynthesisVoiceQuality::defaultQuality},
         {QStringLiteral("fr-fr"), QStringLiteral("roa/fr"), {}, SpeechSynthesisVoiceQuality::defaultQuality}});
    const auto languages = catalogue.supportedLanguages({QStringLiteral("en_US"), QStringLiteral("de-DE")});
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages.front().localeIdentifier(), QStringLiteral("en-US"));
}

// The list the plug-in's build wrote beside it stands in for the engines at start: it must be what
// the installed engines offer, so the window lists exactly the languages they would give.
TEST(SupportedLanguageProvider, TheListBesideThePluginIsWhatTheEnginesOffer) {
    QFile file(test::binaryPath(QStringLiteral("bin/") + QString::fromLatin1(SpeechPlugin::kLanguagesFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const std::optional<SpeechLanguages> listed = SpeechLanguages::decoded(file.readAll());
    ASSERT_TRUE(listed);
    const QStringList locales = PocketSphinxSpeechRecognitionEngine().supportedLocales();
    const std::vector<SpeechSynthesisVoice> voices = ESpeakSpeechSynthesisEngine().voices();
    // Two empty lists would compare equal below and prove nothing.
    ASSERT_FALSE(voices.empty());
    EXPECT_EQ(listed->recognitionLocales, locales);
    EXPECT_EQ(listed->voices, voices);

    // Runs both lists through the catalogue as well, since the languages it derives are what gets
    // offered.
    const auto fromList = SupportedLanguageProvider::Catalogue(listed->voices).supportedLanguages(listed->recognitionLocales);
    ASSERT_FALSE(fromList.empty());
    EXPECT_EQ(fromList, SupportedLanguageProvider::Catalogue(voices).supportedLanguages(locales));
}
