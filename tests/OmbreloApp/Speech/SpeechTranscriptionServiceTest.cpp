/*
 * Checks the transcription service from outside: the tokens and closing events of its lifecycles,
 * failing starts, level reports, hints, text cutting and the handling of device audio. Most tests
 * start the service through a harness, feed it tone or silence on a manual clock and compare the
 * recorded callbacks with what the scripted engine was told to answer. Time passes only as audio
 * is fed or a wait is made, so the counts expected here can be worked out from block sizes. The
 * text functions are static and are called without a service.
 */
#include "SpeechRecognitionHarness.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace ombrelo;
using test::Recorded;
using K = Recorded::Kind;
using Step = ScriptedSpeechRecognitionEngine::Step;

namespace {
const AppLanguage english = AppLanguage::english();
}

TEST(SpeechTranscriptionService, LifecycleTokensAndClosingEvents) {
    test::SpeechRecognitionHarness h;
    auto& s = *h.service;
    EXPECT_EQ(s.startExternalAudio(english), 1);
    EXPECT_EQ(s.startExternalAudio(english), 1); // already started: same token, nothing changes
    EXPECT_EQ(h.engine->recognizerCount(), 1u);

    const auto closing = s.stop(true);
    ASSERT_TRUE(closing);
    // Nothing was heard, so the event carries no text; it still closes the lifecycle and is the
    // first in it, with sequence 0.
    EXPECT_FALSE(closing->text);
    EXPECT_TRUE(closing->closesLifecycle);
    EXPECT_TRUE(closing->completesUtterance);
    EXPECT_EQ(closing->lifecycleToken, 1);
    EXPECT_EQ(closing->sequence, 0u);
    // The service is already stopped here, yet this call also uses up a number: start gave 1, the
    // two stops took 2 and 3, and the next start gets 4.
    EXPECT_FALSE(s.stop(false));

    EXPECT_EQ(s.start(english, std::nullopt), 4); // each stop advanced the generation too
    // a lifecycle whose policy has no fallback returns no closing event
    s.stop(false);
    s.start(english, h.microphoneInfo(), SpeechRecognitionCommitPolicy{true, false});
    EXPECT_FALSE(s.stop(true));
}

TEST(SpeechTranscriptionService, StartFailuresLeaveItStopped) {
    test::SpeechRecognitionHarness h;
    auto& s = *h.service;
    try {
        s.start(AppLanguage::vietnamese(), std::nullopt);
        FAIL();
    } catch (const SpeechServiceError& e) {
        EXPECT_EQ(e.kind(), SpeechServiceErrorCase::recognizerUnavailable);
        EXPECT_EQ(e.message(), QStringLiteral("Speech recognizer is unavailable for Vietnamese (Vietnam)."));
        EXPECT_FALSE(e.appErrorIdentity());
    }
    h.engine->setUnavailableLocales({QStringLiteral("en-US")});
    EXPECT_THROW(s.startExternalAudio(english), SpeechServiceError);
    // Emptied again so that the starts below get their recogniser and fail on the audio device
    // alone.
    h.engine->setUnavailableLocales({});

    // device failures carry the operation and the hardware status
    struct Case { SimulatedAudioHardware::Operation operation; AudioStatus status; const char* message; };
    const Case cases[] = {
        {SimulatedAudioHardware::Operation::readFormat, AudioHardwareStatus::badDevice,
         "Unable to read input format the audio input. Audio system status: 560227702."},
        {SimulatedAudioHardware::Operation::createDeviceCallback, AudioHardwareStatus::illegalOperation,
         "Unable to create input callback the audio input. Audio system status: 1852797029."},
        {SimulatedAudioHardware::Operation::startDeviceCallback, AudioHardwareStatus::notRunning,
         "Unable to start input device the audio input. Audio system status: 1937010544."},
    };
    // The three operations fail at successive stages of a start. When startDeviceCallback fails
    // the callback has already been created, so the count of 0 in that round shows that the start
    // undid its own earlier step.
    for (const auto& c : cases) {
        h.hardware->failNext(c.operation, h.microphone, c.status);
        try {
            s.start(english, h.microphoneInfo());
            FAIL() << c.message;
        } catch (const SpeechServiceError& e) {
            EXPECT_EQ(e.kind(), SpeechServiceErrorCase::audioDeviceOperationFailed);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            // Device errors carry the status as their identity, whereas the recogniser error above
            // has none.
            EXPECT_EQ(e.appErrorIdentity(), std::make_pair(SpeechServiceError::audioStatusDomain, int(c.status)));
        }
        EXPECT_EQ(h.hardware->ioProcCount(h.microphone), 0); // nothing left behind
    }

    // With neither a device passed in nor a default input there is no format to record with, which
    // is reported as an invalid format and not as a failed device operation.
    h.hardware->setDefaultDevice(AudioScope::input, std::nullopt);
    try {
        s.start(english, std::nullopt);
        FAIL();
    } catch (const SpeechServiceError& e) {
        EXPECT_EQ(e.kind(), SpeechServiceErrorCase::invalidInputFormat);
    }
    h.hardware->setDefaultDevice(AudioScope::input, h.microphone);
    const auto token = s.start(english, std::nullopt); // a later start succeeds with a fresh token
    EXPECT_TRUE(h.hardware->isRunning(h.microphone, AudioScope::input));
    s.stop(false);
    EXPECT_EQ(h.hardware->ioProcCount(h.microphone), 0);
    // Only asks for more than 1: the token must have moved on, but by how much the failed starts
    // advance it is left open.
    EXPECT_GT(token, 1);
}

TEST(SpeechTranscriptionService, VanishedDeviceIsNotTouchedAtStop) {
    test::SpeechRecognitionHarness h;
    h.service->start(english, h.microphoneInfo());
    h.hardware->removeDevice(h.microphone);
    // Forgets the calls made by the start, so the loop sees only what stop asked of the hardware.
    h.hardware->clearCalls();
    h.service->stop(true);
    for (const auto& call : h.hardware->calls()) {
        EXPECT_NE(call.operation, SimulatedAudioHardware::Operation::stopDeviceCallback);
        EXPECT_NE(call.operation, SimulatedAudioHardware::Operation::destroyDeviceCallback);
    }
}

TEST(SpeechTranscriptionService, SilenceReportsLevelsButNeverOpensACycle) {
    test::SpeechRecognitionHarness h;
    h.token = h.service->start(english, h.microphoneInfo());
    h.feed(test::silence(1.0), false);
    // Silence reaches the level meter but opens no recognition task; the engine is only given work
    // once there is speech.
    EXPECT_TRUE(h.engine->tasks().empty());
    const auto levels = h.all(K::level);
    // 47 blocks of 21.3 ms, at most one level per 50 ms
    EXPECT_GE(levels.size(), 15u);
    EXPECT_LE(levels.size(), 21u);
    for (const auto& l : levels) EXPECT_EQ(l.level, 0.0f);
}

TEST(SpeechTranscriptionService, LevelsAreThrottledAndScaled) {
    test::SpeechRecognitionHarness h;
    h.token = h.service->startExternalAudio(english);
    auto push = [&](float amplitude) {
        std::vector<float> block(64 * 2, amplitude);
        h.service->appendExternalAudio(PCMBufferView::interleavedFloat(block.data(), 64, 2, 48000), h.token);
    };
    // The pushes come at 0, 30 and 60 ms. The second falls inside the 50 ms after the first and is
    // dropped; the third is 60 ms after the last report and gets through.
    push(0.05f);
    h.wait(0.03);
    push(0.05f); // too soon
    h.wait(0.03);
    push(0.2f);
    const auto levels = h.all(K::level);
    ASSERT_EQ(levels.size(), 2u);
    // A constant block has the same peak and mean level, its amplitude. 0.05 coming out as 0.4 is
    // a factor of 8; 0.2 would then give 1.6 and is held at 1.
    EXPECT_NEAR(levels[0].level, 0.4f, 1e-5);
    EXPECT_EQ(levels[1].level, 1.0f);

    // suppressed, stale or empty input changes nothing
    h.wait(0.1);
    h.service->setInputSuppressed(true);
    push(0.2f);
    h.service->setInputSuppressed(false);
    h.wait(0.1);
    std::vector<float> block(128, 0.2f);
    h.service->appendExternalAudio(PCMBufferView::interleavedFloat(block.data(), 64, 2, 48000), h.token + 1);
    h.service->appendExternalAudio(PCMBufferView::interleavedFloat(block.data(), 0, 2, 48000), h.token);
    EXPECT_EQ(h.all(K::level).size(), 2u);
}

TEST(SpeechTranscriptionService, PushedAudioIsRefusedOnADeviceLifecycle) {
    test::SpeechRecognitionHarness h;
    h.token = h.service->start(english, h.microphoneInfo());
    const auto loud = test::tone(0.1);
    // The token is the current one, so the refusal rests on the lifecycle having been started on a
    // device. Not even a level is reported.
    h.feed(loud, true);
    EXPECT_TRUE(h.all().empty());
}

TEST(SpeechTranscriptionService, BoundsContextualStrings) {
    QStringList many;
    // 150 distinct terms are cut to the first limit, 100 entries; the last hint below meets the
    // second, 100 characters per entry.
    for (int i = 0; i < 150; ++i) many << QStringLiteral("term%1").arg(i);
    EXPECT_EQ(SpeechTranscriptionService::boundedContextualStrings(many).size(), 100);

    // The first three are one word once outer spaces, case, accent and character width are
    // ignored, and the first spelling is kept, trimmed. The blank entry is dropped and the 300
    // letters are cut to 100, which leaves two.
    const QStringList hints = {QStringLiteral("  Zo\u00EB \n"), QStringLiteral("zoe"), QStringLiteral("\uFF3A\uFF2F\uFF25"),
                               QStringLiteral(" "), QString(300, QLatin1Char('a'))};
    const QStringList bounded = SpeechTranscriptionService::boundedContextualStrings(hints);
    ASSERT_EQ(bounded.size(), 2);
    EXPECT_EQ(bounded[0], QStringLiteral("Zo\u00EB"));
    EXPECT_EQ(bounded[1], QString(100, QLatin1Char('a')));

    // the hints reach every recognition request
    test::SpeechRecognitionHarness h;
    // The raw hints are passed in, so the match with the bounded list shows that the service does
    // the bounding itself.
    h.token = h.service->startExternalAudio(english, hints);
    h.feed(test::tone(0.1), true);
    ASSERT_EQ(h.engine->tasks().size(), 1u);
    EXPECT_EQ(h.engine->tasks()[0].contextualStrings, bounded);
}

TEST(SpeechTranscriptionService, TextOperations) {
    using S = SpeechTranscriptionService;
    EXPECT_EQ(S::naturalCommitPrefix(QStringLiteral("I am here. And you"), 20), QStringLiteral("I am here."));
    EXPECT_EQ(S::naturalCommitPrefix(QStringLiteral("one, two; three"), 20), std::nullopt); // commas do not end sentences
    // A line break ends a sentence as well, and is not part of the result.
    EXPECT_EQ(S::naturalCommitPrefix(QStringLiteral("line one\nline two"), 20), QStringLiteral("line one"));
    // The number is a limit in words: "A b." has two and fits in three, while going on to the
    // exclamation mark would take six.
    EXPECT_EQ(S::naturalCommitPrefix(QStringLiteral("A b. C d e f! G"), 3), QStringLiteral("A b."));
    // The first sentence end comes after four words, over the limit of three, so there is no
    // result; the text is not cut in mid-sentence.
    EXPECT_EQ(S::naturalCommitPrefix(QStringLiteral("A b c d. E"), 3), std::nullopt);
    EXPECT_EQ(S::boundedWordPrefix(QStringLiteral(" a b  c d "), 2), QStringLiteral("a b"));
    EXPECT_EQ(S::boundedWordPrefix(QStringLiteral("a b"), 5), QStringLiteral("a b"));
    // Zero means no limit, so the text is only trimmed.
    EXPECT_EQ(S::boundedWordPrefix(QStringLiteral(" a b "), 0), QStringLiteral("a b"));
    EXPECT_EQ(S::joinTranscriptPrefix(QStringLiteral(" a "), QStringLiteral(" b")), QStringLiteral("a b"));
    // An empty prefix adds no leading space.
    EXPECT_EQ(S::joinTranscriptPrefix(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

// A 16-bit device is heard: its level is taken from the integer samples, not read as silence.
TEST(SpeechTranscriptionService, SixteenBitDeviceAudioIsHeard) {
    test::SpeechRecognitionHarness h;
    const auto device = h.hardware->addDevice({QStringLiteral("USB Headset"), QStringLiteral("usb"), AudioTransportKind::usb,
                                               AudioStreamFormat{16000, 1, AudioSampleFormat::int16, true}, std::nullopt});
    h.engine->enqueueScript({Step::partial(0.3, QStringLiteral("hello"))});
    // This policy gets a final out of a script that has only a partial: the text "hello" must be
    // committed by the time the silence has run.
    h.token = h.service->start(english, AudioDeviceInfo{device, QStringLiteral("USB Headset"), QStringLiteral("usb")}, SpeechRecognitionCommitPolicy::translatedVoice(true));
    for (int block = 0; block < 90; ++block) { // 0.48 s of a loud square wave, then silence
        std::vector<std::int16_t> samples(256);
        // The sign flips every 8 samples, so a period is 16 samples, 1 kHz at this rate. An
        // amplitude of 8000 out of 32768 is about 0.24 of full scale.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = block < 30 ? ((i / 8) % 2 ? 8000 : -8000) : 0;
        h.hardware->pumpInput(device, QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2)));
        // 256 frames at 16 kHz last 16 ms, so the clock keeps pace with the audio. The harness's
        // feed does not fit here, as it pumps float samples into its own microphone.
        h.wait(0.016);
    }
    EXPECT_EQ(h.all(K::activityStarted).size(), 1u);
    ASSERT_EQ(h.finals().size(), 1u);
    EXPECT_EQ(h.finals()[0].text, QStringLiteral("hello"));
    // The request keeps the device's own rate of 16 kHz.
    EXPECT_EQ(h.engine->tasks()[0].sampleRate, 16000);
}

// The device callback (on a real system the sound server's one client thread, shared with the
// pass-through routes) only hands each cycle on; measuring, cycles, tasks, log lines and callbacks
// happen elsewhere.
TEST(SpeechTranscriptionService, DeviceCyclesAreHandedOnWithoutAllocating) {
    PlaybackDiagnostics::setOverrideForTesting(true); // the diagnostic lines are formatted too
    test::LogCapture log;
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("hello")), Step::finalAtEnd(QStringLiteral("hello there"))});
    h.token = h.service->start(english, h.microphoneInfo(), SpeechRecognitionCommitPolicy::translatedVoice(false));
    h.feed(test::tone(0.5), false);
    h.feed(test::silence(0.7), false);
    // The override outlives this test's objects, so it is taken back before the checks; a failed
    // ASSERT returns early and would leave it on for later tests.
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);

    EXPECT_EQ(h.all(K::activityStarted).size(), 1u);
    EXPECT_EQ(h.all(K::activityEnded).size(), 1u);
    ASSERT_EQ(h.finals().size(), 1u);
    EXPECT_EQ(h.finals()[0].text, QStringLiteral("hello there"));
    EXPECT_GE(h.all(K::level).size(), 15u); // one in every 64 ms
    EXPECT_TRUE(log.contains(QStringLiteral("event=speech_recognition_activated")));
    // feed makes 24 cycles of the 24000 frames of tone and 33 of the 33600 frames of silence, 57
    // in all, short last ones included.
    EXPECT_GE(h.counted->callbackCount(), 56u); // 1.2 s in cycles of 1024 frames
    // The count covers the first cycles too, so buffers have to be ready before the device starts
    // and cannot be grown in the callback.
    EXPECT_EQ(h.counted->callbackAllocations(), 0u);
}

// A stop from inside a device-path callback runs on the delivery thread itself, which cannot wait
// for its own end: the input is let go there and the thread ended at the next start.
TEST(SpeechTranscriptionService, AStopFromInsideADeviceCallbackThenARestart) {
    test::SpeechRecognitionHarness h;
    std::atomic<int> stops{0};
    // Takes the place of the harness's recorder for this callback, so no activityStarted record is
    // made here. The counter goes up at every start of speech, but only the first one stops the
    // service.
    h.service->onSpeechActivityStarted = [&](auto) {
        if (stops++ == 0) h.service->stop(false);
    };
    h.token = h.service->start(english, h.microphoneInfo());
    const auto click = test::tone(0.02);
    h.hardware->pumpInput(h.microphone, QByteArray(reinterpret_cast<const char*>(click.samples.data()),
                                                   qsizetype(click.samples.size() * sizeof(float))));
    // The counter rises before stop is called, so the wait also asks for the device callback to be
    // gone before the test goes on to restart.
    ASSERT_TRUE(test::waitUntil([&] { return stops.load() == 1 && h.hardware->ioProcCount(h.microphone) == 0; }));

    h.token = h.service->start(english, h.microphoneInfo());
    // Exactly one: the callback of the stopped lifecycle must not remain beside the new one.
    EXPECT_EQ(h.hardware->ioProcCount(h.microphone), 1);
    h.feed(test::tone(0.2), false);
    // Speech was noticed again after the restart; this second time the handler only counted, so
    // the lifecycle stays open.
    EXPECT_EQ(stops.load(), 2);
    EXPECT_FALSE(h.all(K::level).empty());
    // The last level bears the new token, which shows that the audio was measured for the
    // restarted lifecycle and not the stopped one.
    EXPECT_EQ(h.all(K::level).back().token, h.token);
}
