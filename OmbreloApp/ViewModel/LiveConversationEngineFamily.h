#pragma once

#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>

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
    // Starts a live session when none runs (continuing the selected one), stops it otherwise.
    virtual QCoro::Task<> toggle() = 0;
    // A refusal because the account's AI access is locked, or the backend's maintenance answer:
    // recorded, shown in orange and a running session stopped; true when the error was one.
    virtual bool handleAIServiceRestrictionIfNeeded(std::exception_ptr) { return false; }
    virtual bool handleServerMaintenanceIfNeeded(std::exception_ptr) { return false; }

    // Suggested replies as the screens offer them; an engine that runs no session offers none.
    // Whatever decides the two capabilities is announced on the live state's
    // suggestionCapabilitiesChanged once it is stored.
    virtual bool canRequestManualReplySuggestion() const { return false; }
    virtual bool canSpeakReplySuggestion() const { return false; }
    virtual bool hasReplySuggestionMatchTask() const { return false; }
    virtual void requestReplySuggestion(const QUuid&) {}
    virtual void speakReplySuggestion() {}
    virtual void setActiveReplySuggestion(std::optional<ReplySuggestion>, bool, std::optional<QUuid>) {}
};

} // namespace ombrelo
