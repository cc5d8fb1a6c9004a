// The view model destroyed in the middle of pending work: nothing may run or resume into it
// afterwards (AddressSanitizer reports any read of the freed view model).

#include "ViewModelHarness.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::ViewModelHarness;

namespace {

class ViewModelLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        // The tests below take an empty call list as proof that nothing reached the engine, so
        // whatever the launch recorded is cleared first.
        h.engine->calls.clear();
    }
    ViewModelState& s() { return h.state(); }
    // Writes the selection straight into the state, under the default profile and with a fresh id,
    // without going through the view model's own selection path.
    ConversationSessionRecord selectSession() {
        ConversationSessionRecord record;
        record.id = QUuid::createUuid();
        record.profileID = ConversationProfile::defaultProfileID();
        s().library.selectedConversationSession = record;
        return record;
    }

    ViewModelHarness h;
};

// Sequence and text are fixed, so two events with the same token differ only in their trace ID.
SequencedSpeechTranscriptEvent finalEvent(std::int64_t token) {
    SequencedSpeechTranscriptEvent e;
    e.traceID = QUuid::createUuid();
    e.lifecycleToken = token;
    e.sequence = 1;
    e.text = QStringLiteral("hello");
    return e;
}

} // namespace

// Holding both services keeps the recognisers and their callbacks alive past the reset, which is
// what lets the test call them late.
TEST_F(ViewModelLifetime, RecogniserCallbacksThatComeAfterTheViewModelHasGoneAreDropped) {
    // The recognisers outlive the view model when someone else holds them.
    const std::shared_ptr<SpeechTranscriptionService> local = h.viewModel->services().localSpeechService;
    const std::shared_ptr<SpeechTranscriptionService> partner = h.viewModel->services().partnerSpeechService;
    h.viewModel.reset();
    // The callbacks come from a second thread, joined before the loop is drained, so anything they
    // post to the main thread is already queued when runUntilIdle starts.
    std::thread([&] {
        local->onFinalTranscript(finalEvent(1));
        local->onAudioLevel(1, 0.5f);
        local->onSpeechActivityStarted(1);
        partner->onError(1, std::make_exception_ptr(AppError("test.speech", 3, "Recognition stopped.")));
        partner->onRecognitionCycleEnded(1);
        partner->onRecognitionCycleInterruptedByNewSpeech(1, finalEvent(1));
    }).join();
    test::runUntilIdle();
    EXPECT_TRUE(h.engine->calls.isEmpty());
    EXPECT_TRUE(h.errors->submissions.empty());
}

TEST_F(ViewModelLifetime, AReviewFlushThatResumesAfterTheViewModelHasGoneEndsWithoutTouchingIt) {
    // Flushing alone, and as the last steps of quitting.
    const std::vector<std::function<QCoro::Task<>(ApplicationLifecycle&)>> starts{
        [](ApplicationLifecycle& lifecycle) -> QCoro::Task<> {
            // Awaiting the bool here gives both starts the same Task<> type, so one loop can run
            // them.
            QCoro::Task<bool> flushing = lifecycle.flushOutcomeReviewPersistence();
            (void)co_await std::move(flushing);
        },
        [](ApplicationLifecycle& lifecycle) { return lifecycle.prepareForTerminationAndHandoff(); },
    };
    for (const auto& start : starts) {
        // The first round uses the view model from SetUp; the second needs a new one, because the
        // round before destroyed it.
        if (!h.viewModel) h.launch();
        h.engine->calls.clear();
        selectSession();
        s().review.conversationOutcomeReviews = {OutcomeReviewRecord{}};
        s().review.isOutcomeReviewSaving = true;
        // The held save keeps the flush suspended, which the isReady check confirms before the
        // view model goes.
        h.store->hold(QStringLiteral("saveOutcomeReviews"));
        QCoro::Task<> running = start(h.viewModel->lifecycle());
        test::runUntilIdle();
        EXPECT_FALSE(running.isReady());

        // The reset must come before the release: the other way round, the coroutine could resume
        // while the view model still exists and the test would prove nothing.
        h.viewModel.reset();
        h.store->release(QStringLiteral("saveOutcomeReviews"));
        EXPECT_TRUE(test::waitUntil([&] { return running.isReady(); }));
        EXPECT_TRUE(h.engine->calls.isEmpty()); // quitting went no further: no interrupted session finalised
    }
}
