#pragma once

#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The side a recogniser listens to.
enum class SpeechChannel { local, partner };

// What the view-model core calls of the live conversation engine. Main thread.
class LiveConversationEngineFamily {
public:
    virtual ~LiveConversationEngineFamily() = default;

    // Drops events of stale recogniser runs and orders the rest before they are translated.
    virtual void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) = 0;
    virtual void speechStarted(SpeechChannel channel) = 0;
    virtual void recognitionFinished(SpeechChannel channel) = 0;
    // The session error path: stops the foreground pass-through and shows the message in red.
    virtual void showError(const QString& message) = 0;
    // Sets and stores the option and tells the partner recogniser to keep completed utterances.
    virtual void applyReplySuggestionsEnabled(bool enabled) = 0;
    virtual void cancelPendingReplySuggestion(bool clearSuggestion) = 0;
    virtual void clearManualReplySuggestionActions() = 0;
    // Closes the running session's record, if there is one.
    virtual QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus status, QDateTime endedAt) = 0;
};

} // namespace ombrelo
