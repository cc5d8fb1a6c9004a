// Audio routing reaches the live engine only through RoutingLiveEngine, so it is driven here by a
// recording engine: no pipeline, no recognisers of the engine's own.

#include "AudioRoutingHarness.h"

#include "OmbreloApp/ViewModel/AudioRouting/RoutingLiveEngine.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// Anything other than localToPartner becomes "in", so a recorded call such as "discard:out:1:1"
// reads as the outgoing direction with both queues discarded.
QString directionName(TranslationDirection d) { return d == TranslationDirection::localToPartner ? "out" : "in"; }

// Each recording override appends one string that holds the call's name and, where there are any,
// its telling arguments. A test can then check which calls happened, with what and in what order,
// by comparing one QStringList.
class RecordingRoutedEngine final : public RoutingLiveEngine {
public:
    QStringList calls;

    QCoro::Task<bool> stop(bool dueToBackpressure) override {
        calls << QStringLiteral("stop:%1").arg(dueToBackpressure);
        co_return true;
    }
    void showError(const QString& message) override { calls << "showError:" + message; }
    void endSessionForInactiveState() override { calls << "endSession"; }
    void cancelConversationTranscriptLoad() override { calls << "cancelLoad"; }
    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel) override { calls << "final:" + event.text.value_or(QString()); }
    // The token's value is left out of the record. A call for one run ends in "run" and a call
    // without a token ends in "all", so expectations don't depend on run numbers.
    void forgetFinalTranscriptDeliveryStates(SpeechChannel channel, std::optional<std::int64_t> token) override {
        calls << QStringLiteral("forget:%1:%2").arg(channel == SpeechChannel::local ? "local" : "partner", token ? "run" : "all");
    }
    void markPendingConversationTranscriptEntriesFailed(std::optional<ConversationParticipant> participant) override {
        calls << QStringLiteral("failPending:%1").arg(participant ? toWire(*participant) : QStringLiteral("all"));
    }
    // The two task queries answer that no work is in flight and leave no trace in calls, so code
    // that asks about tasks doesn't disturb the expected sequences.
    std::shared_ptr<TaskHandle> translationTask(TranslationDirection) const override { return nullptr; }
    std::shared_ptr<TaskHandle> playbackTask(TranslationDirection) const override { return nullptr; }
    void discardDirection(TranslationDirection d, bool translationQueue, bool playbackQueue) override {
        calls << QStringLiteral("discard:%1:%2:%3").arg(directionName(d)).arg(translationQueue).arg(playbackQueue);
    }
    void refreshQueuedPhraseCount() override { calls << "recount"; }
    void resumePausedPlaybackQueue(TranslationDirection d) override { calls << "resume:" + directionName(d); }
    void finishBacklogIfReady() override { calls << "finishBacklog"; }
    ForegroundPassThroughApplyResult applyForegroundPassThrough(const PassThroughRoute&, bool enablesOutgoing, const QString&) override {
        calls << QStringLiteral("passThrough:%1").arg(enablesOutgoing);
        return {};
    }
    void startSpeechServices() override { calls << "startSpeech"; }
    void logBypassState(const QString& event, const QString& reason) override { calls << event + ":" + reason; }
};

class AudioRoutingEngineLink : public ::testing::Test {
protected:
    // The running session is written straight into the state instead of being started. Token 3
    // gives muting a recognition run to clear, and isOutgoingMuted starts false so that one toggle
    // mutes.
    void SetUp() override {
        h.launchRouting(ConversationSessionMode::translatedVoice);
        h.audioRouting->setEngine(engine);
        ViewModelState& s = h.state();
        s.live.isRunning = true;
        s.live.activeSessionMode = ConversationSessionMode::translatedVoice;
        s.live.localSpeechToken = 3;
        s.routing.isOutgoingMuted = false;
    }
    // The running flag was set by hand, so it is cleared by hand too, before gtest destroys the
    // fixture and the harness with it.
    void TearDown() override { h.state().live.isRunning = false; }

    AudioRoutingHarness h;
    std::shared_ptr<RecordingRoutedEngine> engine = std::make_shared<RecordingRoutedEngine>();
};

} // namespace

TEST_F(AudioRoutingEngineLink, MutingARunningSessionEmptiesTheOutgoingDirectionThroughTheEngine) {
    h.run([this] { return h.audioRouting->toggleOutgoingMute(); });
    // Equality on the whole list also fixes the order: transcripts are forgotten first, then both
    // outgoing queues are discarded, and the phrase count is refreshed last, when the queues have
    // changed.
    EXPECT_EQ(engine->calls, (QStringList{"forget:local:all", "discard:out:1:1", "recount"}));
    EXPECT_TRUE(h.state().routing.isOutgoingMuted());
    EXPECT_FALSE(h.state().live.localSpeechToken);
    EXPECT_FALSE(h.state().routing.isBusy());
}

TEST_F(AudioRoutingEngineLink, TheInactiveStateEndsTheSessionThroughTheEngine) {
    h.audioRouting->prepareForInactiveState(false);
    // This path is called without h.run, so all three calls must have been made by the time it
    // returns. An extra call, such as a stop, would also fail the comparison.
    EXPECT_EQ(engine->calls, (QStringList{"cancelLoad", "endSession", "foreground_bypass_stopped:inactive_state"}));
}
