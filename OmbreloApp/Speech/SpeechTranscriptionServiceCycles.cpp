// Recognition cycles, the result handler, the commit rules and the text operations behind them.
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Speech/StreamingTranscriptDelta.h"

namespace ombrelo {

// Turns the recogniser's growing hypotheses into numbered pieces of final text. Each result
// replaces m_latestTranscript; what m_committedTranscript does not cover yet is pending, and the
// take functions hand out a piece of it while marking it committed. Activation opens a cycle with
// empty transcripts, and a completion takes the rest and closes it. Functions ending in Locked
// expect m_stateLock to be held, while the transcript handlers are called after it is released. A
// callback is matched by task generation and lifecycle token, so one that arrives after its cycle
// has closed changes nothing in the next.
QString SpeechTranscriptionService::uncommittedLocked() const {
    return StreamingTranscriptDelta::uncommittedText(m_latestTranscript, m_committedTranscript);
}

// Returns true just when a new cycle was opened. Speech that resumes while a cycle is active gets
// false and keeps its transcripts, and the input step uses that answer to tell a continued cycle
// from a fresh one.
bool SpeechTranscriptionService::activateRecognitionLocked() {
    const bool hasInput = m_isExternalInputActive || m_inputDeviceCallbackID.has_value();
    if (!m_isStarted || m_isRecognitionActive || !hasInput) return false;
    m_latestTranscript.clear();
    m_committedTranscript.clear();
    m_cycleHasEndedSpeech = false;
    cancelPendingEndpointCommitLocked();
    cancelPendingStabilityCommitLocked();
    cancelPendingFinalResultTimeoutLocked();
    m_isRecognitionActive = true;
    m_isAwaitingFinalResult = false;
    startRecognitionTaskLocked();
    return true;
}

// Leaves the transcripts, the task and the request alone: a completion moves the last two out
// first, and the next activation clears the text. Raising the generation makes results still under
// way for this cycle fail their comparison.
void SpeechTranscriptionService::closeCycleLocked() {
    m_isRecognitionActive = m_isAwaitingFinalResult = false;
    m_cycleHasEndedSpeech = false;
    cancelPendingEndpointCommitLocked();
    cancelPendingStabilityCommitLocked();
    cancelPendingFinalResultTimeoutLocked();
    ++m_taskGeneration;
}

void SpeechTranscriptionService::startRecognitionTaskLocked() {
    if (m_recognitionTask) m_recognitionTask->cancel();
    cancelPendingFinalResultTimeoutLocked();
    m_isAwaitingFinalResult = false;
    m_cycleSubmittedFrameCount = 0;
    const std::int64_t generation = ++m_taskGeneration;
    m_recognitionRequest = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, m_contextualStrings);
    m_recognitionTask.reset();
    // Stays false until the new task reports that it listens, so audio piling up while the
    // recogniser gets ready is not counted as lag.
    m_isRecognizerListening = false;
    m_recogniserLaggedInCycle = false;
    if (!m_recognizer) return;
    // Both numbers are copied into the callback, which reaches the service through the gate and so
    // holds no pointer to it.
    const Token token = m_lifecycleGeneration;
    m_recognitionTask = m_recognizer->recognitionTask(
        m_recognitionRequest,
        [gate = m_callbacks, generation, token](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
            gate->run([&](SpeechTranscriptionService& self) { self.handleRecognitionResult(generation, token, result, error); });
        });
    if (!m_recognitionTask) return;
    m_recognitionTask->notifyWhenListening([gate = m_callbacks, generation] {
        gate->run([&](SpeechTranscriptionService& self) {
            std::lock_guard lock(self.m_stateLock);
            // The notice may come after the cycle was set aside for newer speech. Its generation
            // is then no longer the current one, so the retiring cycles are searched as well.
            if (self.m_taskGeneration == generation) self.m_isRecognizerListening = true;
            for (RetiringCycle& cycle : self.m_retiringCycles)
                if (cycle.generation == generation) cycle.listening = true;
        });
    });
}

// Each event uses up one sequence number. Building it under the same lock as the commit keeps the
// numbers in commit order, even though handlers run later. Note that the event's constructor takes
// closesLifecycle before completesUtterance, the reverse of the order here.
SequencedSpeechTranscriptEvent SpeechTranscriptionService::makeEventLocked(std::optional<QString> text,
                                                                                bool completesUtterance,
                                                                                bool closesLifecycle,
                                                                                bool continuesPrevious) {
    return SequencedSpeechTranscriptEvent(m_lifecycleGeneration, m_nextFinalTranscriptSequence++, std::move(text),
                                          closesLifecycle, completesUtterance, QUuid::createUuid(), continuesPrevious);
}

void SpeechTranscriptionService::handleRecognitionResult(std::int64_t generation, Token lifecycleToken,
                                                              const std::optional<SpeechRecognitionResult>& result,
                                                              std::exception_ptr error) {
    // Has to come first: a retiring cycle has an outdated generation, so the check below would
    // drop its result.
    if (handleRetiringResult(generation, lifecycleToken, result, error)) return;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isStarted || m_taskGeneration != generation) return;
        if (m_lifecycleGeneration != lifecycleToken) return;
    }
    bool scheduleStability = false;
    if (result) {
        const QString text = Text::trimmed(result->bestTranscription);
        std::optional<SequencedSpeechTranscriptEvent> event;
        QString partial;
        bool waiting;
        {
            std::lock_guard lock(m_stateLock);
            // Checked again because the lock was released in between, and a stop or a new cycle
            // may have come meanwhile.
            if (!m_isStarted || m_taskGeneration != generation || m_lifecycleGeneration != lifecycleToken) return;
            // Read before the new text replaces the old, since the stability decision compares the
            // pending text on both sides of this result.
            const QString previousPending = uncommittedLocked();
            m_latestTranscript = text;
            const QString pending = uncommittedLocked();
            // A waiting policy commits nothing here and reports no partial. Otherwise whole
            // sentences are tried first, then a cut by word count, and only text that fits neither
            // is shown as a partial.
            waiting = m_recognitionCommitPolicy.waitsForFinalResult;
            if (waiting) {
                if (pending.isEmpty()) {
                    cancelPendingStabilityCommitLocked();
                } else {
                    scheduleStability = m_recognitionCommitPolicy.shouldScheduleStablePartialCommit(
                        pending, previousPending, m_pendingStabilityCommit != nullptr);
                }
            } else {
                // Must be read before a take function runs, because taking text fills
                // m_committedTranscript and would make this true for the first piece too.
                const bool continuesPrevious = !m_committedTranscript.isEmpty();
                if (auto natural = takeNaturalUncommittedTranscriptLocked(streamingNaturalCommitMaxWords)) {
                    event = makeEventLocked(std::move(natural), false, false, continuesPrevious);
                    cancelPendingStabilityCommitLocked();
                } else if (words(pending).size() > streamingWordCommitThreshold) {
                    // If the threshold were 20, 20 pending words would still wait, while 23 would
                    // commit the first 20 and leave 3 pending.
                    if (auto bounded = takeBoundedWordUncommittedTranscriptLocked(streamingWordCommitThreshold)) {
                        event = makeEventLocked(std::move(bounded), false, false, continuesPrevious);
                    }
                    cancelPendingStabilityCommitLocked();
                } else {
                    scheduleStability = m_recognitionCommitPolicy.shouldScheduleStablePartialCommit(
                        pending, previousPending, m_pendingStabilityCommit != nullptr);
                    partial = pending;
                }
            }
        }
        if (event) {
            if (onFinalTranscript) onFinalTranscript(*event);
        } else if (!partial.isEmpty() && onPartialTranscript) {
            onPartialTranscript(lifecycleToken, partial);
        }

        if (result->isFinal) {
            std::optional<RecognitionCompletion> completion;
            {
                // The handler above ran without the lock and may have stopped the service or ended
                // the cycle, so the state is tested once more before the rest is taken.
                std::lock_guard lock(m_stateLock);
                if (m_isStarted && m_isRecognitionActive && m_taskGeneration == generation &&
                    m_lifecycleGeneration == lifecycleToken) {
                    completion = takeRecognitionCompletionLocked(true, true);
                }
            }
            if (completion) {
                emitCompletion(*completion, lifecycleToken);
                if (waiting) {
                    QString mode;
                    {
                        std::lock_guard lock(m_stateLock);
                        mode = inputModeLocked();
                    }
                    debugLog(PlaybackDiagnostics::Level::info, QStringLiteral("event=speech_final_received trace=%1 direction=%2 lifecycle=%3 generation=%4 "
                                               "input_mode=%5 character_count=%6")
                                    .arg(completion->finalEvent ? completion->finalEvent->traceID.toString(QUuid::WithoutBraces).toUpper()
                                                                : QStringLiteral("none"),
                                         m_diagnosticDirection)
                                    .arg(lifecycleToken)
                                    .arg(generation)
                                    .arg(mode)
                                    .arg(Text::graphemeCount(result->bestTranscription)));
                }
            }
            // A final result ends the handling: an error passed along with it is not processed,
            // and no stability commit is scheduled.
            return;
        }
    }
    if (error) {
        handleRecognitionError(generation, lifecycleToken, error);
        return;
    }
    if (scheduleStability) scheduleStabilityCommit(lifecycleToken, generation);
}

std::optional<QString> SpeechTranscriptionService::takeUncommittedTranscriptLocked() {
    const QString pending = uncommittedLocked();
    if (pending.isEmpty()) return std::nullopt;
    // Takes over the recogniser's current wording as a whole instead of appending the pending
    // part, so later comparisons start from its latest version.
    m_committedTranscript = Text::trimmed(m_latestTranscript);
    return pending;
}

// When the final segment is preserved, pending "One. Two." yields nothing, as the prefix covers
// both words, while "One. Two" yields "One." and keeps "Two" pending.
std::optional<QString> SpeechTranscriptionService::takeNaturalUncommittedTranscriptLocked(int maxWords) {
    const QString pending = uncommittedLocked();
    const auto natural = naturalCommitPrefix(pending, maxWords);
    if (!natural) return std::nullopt;
    // The last segment is left for the commit that completes the utterance.
    if (m_preservesFinalSegmentForCompletedUtterance && words(*natural).size() >= words(pending).size()) return std::nullopt;
    m_committedTranscript = joinTranscriptPrefix(m_committedTranscript, *natural);
    return natural;
}

std::optional<QString> SpeechTranscriptionService::takeBoundedWordUncommittedTranscriptLocked(int maxWords) {
    const QString pending = uncommittedLocked();
    if (pending.isEmpty()) return std::nullopt;
    if (words(pending).size() <= maxWords) {
        m_committedTranscript = Text::trimmed(m_latestTranscript);
        return pending;
    }
    const QString bounded = boundedWordPrefix(pending, maxWords);
    // Only the cut prefix is added here; copying the latest transcript would mark the words after
    // the cut as committed without their ever being sent.
    m_committedTranscript = joinTranscriptPrefix(m_committedTranscript, bounded);
    return bounded;
}

SpeechTranscriptionService::RecognitionCompletion SpeechTranscriptionService::takeRecognitionCompletionLocked(
    bool commitLatest, bool completesUtterance) {
    RecognitionCompletion completion;
    // Counted before the take, which uses the text up. Without commitLatest the count still tells
    // how much was left uncommitted.
    completion.pendingCharacterCount = Text::graphemeCount(uncommittedLocked());
    const bool continuesPrevious = !m_committedTranscript.isEmpty();
    if (commitLatest) {
        if (auto text = takeUncommittedTranscriptLocked()) {
            completion.finalEvent = makeEventLocked(std::move(text), completesUtterance, false, continuesPrevious);
        }
    }
    // Moved out so that the caller can end both after releasing the lock.
    completion.task = std::move(m_recognitionTask);
    completion.request = std::move(m_recognitionRequest);
    closeCycleLocked();
    return completion;
}

// Call without m_stateLock, as handlers run here. The text goes out before the notice that the
// cycle ended, and the generation has already moved on, so results set off by the cancel are
// ignored.
void SpeechTranscriptionService::emitCompletion(const RecognitionCompletion& completion, Token lifecycleToken) {
    if (completion.finalEvent && onFinalTranscript) onFinalTranscript(*completion.finalEvent);
    if (completion.request) completion.request->endAudio();
    if (completion.task) completion.task->cancel();
    if (onRecognitionCycleEnded) onRecognitionCycleEnded(lifecycleToken);
}

QStringList SpeechTranscriptionService::words(const QString& text) { return Text::words(text); }

std::optional<QString> SpeechTranscriptionService::naturalCommitPrefix(const QString& text, int maxWords) {
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty()) return std::nullopt;
    std::optional<QString> remembered;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        switch (trimmed[i].unicode()) {
        case u'.': case u'?': case u'!': case u'\u3002': case u'\uFF1F': case u'\uFF01': case u'\n': {
            const QString candidate = Text::trimmed(trimmed.left(i + 1));
            if (!candidate.isEmpty() && words(candidate).size() > maxWords) return remembered;
            remembered = candidate;
            break;
        }
        default:
            break;
        }
    }
    return remembered;
}

QString SpeechTranscriptionService::boundedWordPrefix(const QString& text, int maxWords) {
    const QString trimmed = Text::trimmed(text);
    if (maxWords < 1 || trimmed.isEmpty()) return trimmed;
    int count = 0;
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        // Counts word ends, so a run of spaces counts once: with maxWords 2, "a  b c" reaches 1 at
        // the first space, skips the second and cuts after "b". Starting at index 1 keeps the look
        // back in range.
        if (trimmed[i].isSpace() && !trimmed[i - 1].isSpace()) {
            if (++count == maxWords) return Text::trimmed(trimmed.left(i));
        }
    }
    return trimmed;
}

// The empty cases keep a stray space out of the first piece: nothing joined with "Hi." stays
// "Hi.", and "Hi." joined with "Go on." becomes "Hi. Go on."
QString SpeechTranscriptionService::joinTranscriptPrefix(const QString& first, const QString& second) {
    const QString a = Text::trimmed(first), b = Text::trimmed(second);
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a + QLatin1Char(' ') + b;
}

} // namespace ombrelo
