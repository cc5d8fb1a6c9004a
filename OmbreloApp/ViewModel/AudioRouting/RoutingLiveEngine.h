#pragma once

#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingPassThroughRoutes.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/LivePipelineRecords.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/NeighbourState.h"
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What audio routing calls of the live conversation engine: the running session's pipeline and
// recognisers, as the outgoing mute, the mode switch, a device switch and the inactive state take
// them apart and build them again. Main thread.
class RoutingLiveEngine {
public:
    virtual ~RoutingLiveEngine() = default;

    // The orderly stop, and the session error shown as a message.
    virtual QCoro::Task<bool> stop(bool dueToBackpressure) = 0;
    virtual void showError(const QString& message) = 0;
    // Ends the session at once for the inactive state, without a status text.
    virtual void endSessionForInactiveState() = 0;
    virtual void cancelConversationTranscriptLoad() = 0;

    // A recogniser stopped with a commit hands its last event on like any final result.
    virtual void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) = 0;
    // Forgets the ordering of one recogniser run's results (all runs when none is given).
    virtual void forgetFinalTranscriptDeliveryStates(SpeechChannel channel, std::optional<std::int64_t> token) = 0;
    virtual void markPendingConversationTranscriptEntriesFailed(std::optional<ConversationParticipant> participant) = 0;

    // A direction's running tasks, so a caller that cancels them can wait for their end.
    virtual std::shared_ptr<TaskHandle> translationTask(TranslationDirection direction) const = 0;
    virtual std::shared_ptr<TaskHandle> playbackTask(TranslationDirection direction) const = 0;
    // Empties a direction's queues: cancels its tasks first.
    virtual void discardDirection(TranslationDirection direction, bool translationQueue, bool playbackQueue) = 0;
    virtual void refreshQueuedPhraseCount() = 0;
    virtual void resumePausedPlaybackQueue(TranslationDirection direction) = 0;
    virtual void finishBacklogIfReady() = 0;

    // The running mode's audio graph: the original-audio pass-through, then the recognisers.
    virtual ForegroundPassThroughApplyResult applyForegroundPassThrough(const PassThroughRoute& route, bool enablesOutgoing,
                                                                        const QString& reason) = 0;
    virtual void startSpeechServices() = 0; // throws; nothing keeps running then
    virtual void logBypassState(const QString& event, const QString& reason) = 0;
};

} // namespace ombrelo
