/*
 * Checks how the speech recognisers' callbacks reach the view model. A callback is fired from a
 * separate thread, posts its work to the main thread, and takes effect when the test pumps the
 * event loop. The fixture gives both speakers a current run token; level, error and activity
 * callbacks with another token are expected to be ignored, while a final transcript is handed to
 * the engine whatever its token. Results are read from the engine's call log, the error
 * submissions and the live state.
 */
#include "../ViewModelHarness.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ombrelo;
using test::ViewModelHarness;

namespace {

SequencedSpeechTranscriptEvent event(std::int64_t token, std::uint64_t sequence) {
    SequencedSpeechTranscriptEvent e;
    e.traceID = QUuid::createUuid();
    // The token names the recognition run the event claims to come from; the sequence number
    // reappears in the engine log, as in "final:local:1".
    e.lifecycleToken = token;
    e.sequence = sequence;
    e.text = QStringLiteral("hello");
    return e;
}

// Calls a recogniser callback the way the recogniser does: from a thread of its own.
template <typename Call>
void fromRecogniserThread(Call call) {
    // Joining at once means the callback has returned before the test goes on, so lambdas may
    // capture locals by reference. Whatever it posted is still waiting for the event loop.
    std::thread(call).join();
}

class RecogniserCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        h.engine->calls.clear();
        // The two tokens differ, so a check against the wrong speaker's token would show. The
        // tests use 6 and 8 as tokens of runs that are no longer current.
        live().localSpeechToken = 7;
        live().partnerSpeechToken = 9;
    }
    LiveConversationState& live() { return h.state().live; }
    SpeechTranscriptionService& local() { return *h.viewModel->services().localSpeechService; }
    SpeechTranscriptionService& partner() { return *h.viewModel->services().partnerSpeechService; }

    ViewModelHarness h;
};

} // namespace

TEST_F(RecogniserCallbacksTest, WorkHopsToTheMainThreadAndIsDroppedOnceTheViewModelIsGone) {
    // Token 3 is not the current 7, yet the transcript must arrive: finals are not filtered by run
    // here.
    fromRecogniserThread([&] { local().onFinalTranscript(event(3, 1)); });
    EXPECT_TRUE(h.engine->calls.isEmpty()); // posted, not run inside the callback
    test::runUntilIdle();
    EXPECT_EQ(h.engine->calls, QStringList{"final:local:1"});

    // Keeps hold of the service itself, so the callback is made without going through the view
    // model. The event is posted before the view model is destroyed and would run after it, so it
    // must be dropped.
    auto service = h.viewModel->services().partnerSpeechService;
    fromRecogniserThread([&] { service->onFinalTranscript(event(9, 2)); });
    h.viewModel.reset();
    test::runUntilIdle();
    EXPECT_EQ(h.engine->calls, QStringList{"final:local:1"});
}

TEST_F(RecogniserCallbacksTest, TheLevelMeterFollowsOnlyTheCurrentRunOfARunningSession) {
    struct Case {
        std::int64_t token;
        bool running;
        float expected;
    };
    // An old token and a stopped session each leave the meter at 0; only token 7 in a running
    // session lets 0.5 through. The level is reset in each round so that no earlier value can pass
    // for a new one.
    for (const Case& c : {Case{6, true, 0.0f}, Case{7, false, 0.0f}, Case{7, true, 0.5f}}) {
        live().inputLevel = 0.0f;
        live().isRunning = c.running;
        fromRecogniserThread([&] { local().onAudioLevel(c.token, 0.5f); });
        test::runUntilIdle();
        EXPECT_EQ(live().inputLevel(), c.expected) << c.token << c.running;
    }
}

TEST_F(RecogniserCallbacksTest, ErrorsOfTheCurrentRunAreReportedWithDevicesOnlyUnderDetailedDiagnostics) {
    h.state().routing.physicalInputDevice = AudioDeviceInfo{5, "Desk Mic", "desk-mic"};
    h.state().routing.physicalOutputDevice = AudioDeviceInfo{6, "Desk Speaker", "desk-speaker"};
    const auto failure = std::make_exception_ptr(AppError("test.speech", 3, "Recognition stopped."));

    // Token 8 does not match the partner's 9, so the error is neither submitted nor shown.
    fromRecogniserThread([&] { partner().onError(8, failure); }); // a retired run
    test::runUntilIdle();
    EXPECT_TRUE(h.errors->submissions.empty());
    EXPECT_TRUE(h.engine->calls.isEmpty());

    // Both rounds submit a report and show the error; the setting decides only whether the device
    // names go with it. Submissions pile up across the rounds, hence the look at the last one.
    for (bool detailed : {false, true}) {
        h.state().setup.isDetailedDiagnosticsEnabled = detailed;
        fromRecogniserThread([&] { partner().onError(9, failure); });
        test::runUntilIdle();
        ASSERT_FALSE(h.errors->submissions.empty());
        const auto& report = h.errors->submissions.back();
        EXPECT_EQ(report.operation, QStringLiteral("partner_speech_recognition"));
        EXPECT_EQ(report.category, QStringLiteral("speech"));
        EXPECT_EQ(report.severity, QStringLiteral("error"));
        EXPECT_EQ(report.detailed, detailed);
        EXPECT_EQ(report.context.inputDeviceName, detailed ? std::optional<QString>("Desk Mic") : std::nullopt);
        EXPECT_EQ(report.context.outputDeviceName, detailed ? std::optional<QString>("Desk Speaker") : std::nullopt);
        EXPECT_EQ(h.engine->calls.last(), QStringLiteral("showError:Recognition stopped."));
    }
    fromRecogniserThread([&] { local().onError(7, failure); });
    test::runUntilIdle();
    EXPECT_EQ(h.errors->submissions.back().operation, QStringLiteral("local_speech_recognition"));
}

TEST_F(RecogniserCallbacksTest, ActivityOfTheCurrentRunReachesTheEngineAndTheSegmentTiming) {
    // The recording engine only logs calls, so the test sets the start of the segment itself.
    live().localSegmentTiming.speechStarted(h.clock->monotonicNow()); // the engine marks the start
    h.clock->advance(std::chrono::milliseconds(1200));
    // One thread makes all four calls, which fixes their order. The start with the old token 6 is
    // dropped, and the end of speech goes to the segment timing without an engine call.
    fromRecogniserThread([&] {
        local().onSpeechActivityStarted(6);
        local().onSpeechActivityStarted(7);
        partner().onRecognitionCycleEnded(9);
        local().onSpeechActivityEnded(7);
    });
    test::runUntilIdle();
    EXPECT_EQ(h.engine->calls, (QStringList{"speechStarted:local", "recognitionFinished:partner"}));
    // The clock has stood still since it was advanced, so the end time must match exactly, 1200 ms
    // after the start.
    EXPECT_EQ(live().localSegmentTiming.speechEndedAt, h.clock->monotonicNow());
}

TEST_F(RecogniserCallbacksTest, AnInterruptedCycleHandsOnItsEventAndRestartsOnlyTheCurrentActiveRun) {
    live().isRunning = true;
    // From the old run 6 the event is still handed on, but no cycle is finished or started.
    fromRecogniserThread([&] { local().onRecognitionCycleInterruptedByNewSpeech(6, event(6, 4)); });
    test::runUntilIdle();
    EXPECT_EQ(h.engine->calls, QStringList{"final:local:4"});

    h.engine->calls.clear();
    // Without an event there is no final transcript; the current run gets just the finish followed
    // by a new start, in that order.
    fromRecogniserThread([&] { partner().onRecognitionCycleInterruptedByNewSpeech(9, std::nullopt); });
    test::runUntilIdle();
    EXPECT_EQ(h.engine->calls, (QStringList{"recognitionFinished:partner", "speechStarted:partner"}));
}

TEST_F(RecogniserCallbacksTest, AFailedCycleClearsTheSegmentUnlessSpeechIsStillActive) {
    live().isRunning = true;
    for (bool speechActive : {true, false}) {
        SpeechSegmentTimingTracker& timing = live().partnerSegmentTiming;
        // Both times are set afresh in each round, because the round without active speech clears
        // them. With speech active they must survive; the transcript goes to the engine either
        // way.
        timing.segmentStartedAt = std::chrono::seconds(1);
        timing.speechEndedAt = std::chrono::seconds(2);
        timing.isSpeechActive = speechActive;
        h.engine->calls.clear();
        fromRecogniserThread([&] { partner().onRecognitionCycleFailedWhileSpeechActive(9, event(9, 5)); });
        test::runUntilIdle();
        EXPECT_EQ(h.engine->calls, QStringList{"final:partner:5"});
        EXPECT_EQ(timing.segmentStartedAt.has_value(), speechActive);
        EXPECT_EQ(timing.speechEndedAt.has_value(), speechActive);
    }
}
