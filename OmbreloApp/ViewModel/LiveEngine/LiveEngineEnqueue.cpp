// A delivered phrase becomes one translation job, or is committed at once when nothing needs
// translating; the transcript entries of jobs; the idle status line.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

namespace ombrelo {

// Checks a recognised phrase, then sends it down one of two paths, chosen by whether this method
// returns a target language. With a target, enqueueTranslation copies the current settings into a
// job, appends it to the queue of its direction and has processQueueIfNeeded start a worker.
// Without one, the phrase goes through commitWithoutTranslation into the transcript and the
// conversation context, unless a reply suggestion match takes it first. A transcript entry carries
// the id of its job, which is how a later result finds the pending entry it replaces. The context
// helpers gather the turns, note and glossary that go with a request.
std::optional<AppLanguage> LiveConversationEngine::targetLanguage(TranslationDirection d) const {
    const ConversationSetupState& setup = state().setup;
    return ConversationLanguagePolicy::translationTargetLanguage(participant(d), setup.sourceLanguage(), setup.targetLanguage(),
                                                                 setup.transcriptTranslationLanguage());
}

// Builds one note from up to three labelled parts, leaving out the empty ones. Each part has its
// own limit, so a long profile cannot crowd out the session text. The limits of 24, 20 and 18 add
// up to 62 before the labels, so the final limit of 50 can still shorten a note that has all three
// parts.
QString LiveConversationEngine::effectiveConversationRequestContextNote() const {
    QStringList parts;
    const QString profile = ConversationContext::boundedUserContext(state().setup.conversationContextNote(), 24);
    if (!profile.isEmpty()) parts << QStringLiteral("Profile: ") + profile;

    // The draft's appendix is the fallback. A running session whose resolved configuration holds
    // an appendix overrides it, so later edits to the draft do not change what that session sends.
    QString appendix = state().draft.workSessionContextAppendix();
    const auto& running = state().live.runtimeConversationSession;
    if (running && running->resolvedConfiguration && running->resolvedConfiguration->sessionContextAppendix)
        appendix = *running->resolvedConfiguration->sessionContextAppendix;
    const QString session = ConversationContext::boundedUserContext(appendix, 20);
    if (!session.isEmpty()) parts << QStringLiteral("This session: ") + session;

    const QString followUp =
        ConversationContext::boundedUserContext(state().draft.workSessionContinuityContextPreview().value_or(QString()), 18);
    // The follow-up is dropped when it equals the session text apart from letter case, since
    // repeating it would use up the shared limit without adding anything.
    if (!followUp.isEmpty() && followUp.compare(session, Qt::CaseInsensitive) != 0) parts << QStringLiteral("Follow-up: ") + followUp;
    return ConversationContext::boundedUserContext(parts.join(u' '), 50);
}

// Pairs the recent turns with the note. An empty note is passed as no note at all, so the receiver
// does not have to tell an empty string from a missing one.
ConversationContext LiveConversationEngine::requestContext() const {
    const QString note = effectiveConversationRequestContextNote();
    return ConversationContext(state().live.conversationContext.recentTurns(), note.isEmpty() ? std::nullopt : std::optional<QString>(note));
}

// Returns an empty list when no conversation profile is active. Otherwise the profile picks
// entries for this text and language pair, up to glossaryLimit.
std::vector<TranslationGlossaryEntry> LiveConversationEngine::glossary(const QString& text, const AppLanguage& from,
                                                                       const AppLanguage& to) const {
    const std::optional<ConversationProfile> profile = state().profiles.activeConversationProfile();
    return profile ? profile->translationGlossary(text, from, to, glossaryLimit) : std::vector<TranslationGlossaryEntry>{};
}

// Entry point for a phrase whose order is already settled. It either rejects the phrase, queues a
// translation job, or handles it in its own language. The lifecycle token and sequence do not go
// into the job; they serve the log and the untranslated path.
void LiveConversationEngine::enqueueTranslation(const QString& text, const QUuid& traceID, std::int64_t lifecycleToken,
                                                std::uint64_t sequence, bool continuesPrevious, bool isCompleteUtterance,
                                                TranslationDirection d, const SpeechSegmentTimeRange& timeRange, const QUuid& sessionID,
                                                bool allowsDuringBacklogDrain, bool defersBacklogCheck) {
    LiveConversationState& live = state().live;
    std::optional<QString> reason;
    // The first matching reason wins, so a phrase that is both stale and muted is logged as
    // stale_session. During a backlog drain, phrases get through when the caller marks them as
    // belonging to the speech being drained.
    if (!live.isRunning()) reason = QStringLiteral("not_running");
    else if (live.isFinishingBacklog && !allowsDuringBacklogDrain) reason = QStringLiteral("finishing_backlog");
    else if (sessionID != live.sessionID) reason = QStringLiteral("stale_session");
    else if (d == TranslationDirection::localToPartner && state().routing.isOutgoingMuted()) reason = QStringLiteral("direction_disabled");
    const QString trimmed = Text::trimmed(text);
    // Checked last, so that a state reason takes precedence over an empty text. A phrase of blanks
    // alone ends here and is logged with a count of 0, whereas the other reasons log the length of
    // the untrimmed text.
    if (!reason && trimmed.isEmpty()) reason = QStringLiteral("empty_transcript");
    if (reason) {
        if (debugLogging()) {
            ++direction(d).diagnostics.enqueueRejected;
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_enqueue_rejected"),
                                       {{QStringLiteral("trace"), Json::uuidString(traceID)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("speech_lifecycle"), lifecycleToken},
                                        {QStringLiteral("speech_sequence"), sequence},
                                        {QStringLiteral("reason"), *reason},
                                        {QStringLiteral("character_count"),
                                         *reason == u"empty_transcript" ? qsizetype(0) : Text::graphemeCount(text)}});
        }
        return;
    }

    const ConversationParticipant who = participant(d);
    // The local user speaks the source language of the setup and the partner speaks its target
    // language, so the spoken language follows from the direction.
    const AppLanguage spoken = d == TranslationDirection::localToPartner ? state().setup.sourceLanguage() : state().setup.targetLanguage();
    const std::optional<AppLanguage> target = targetLanguage(d);

    if (target) {
        TranslationJob job;
        job.id = traceID;
        job.text = trimmed;
        job.sourceLanguage = spoken;
        job.targetLanguage = *target;
        job.timeRange = timeRange;
        job.direction = d;
        job.sessionID = sessionID;
        // Mode and revision are copied into the job, so it keeps the values that applied when the
        // phrase was queued even if the session changes mode while it waits.
        job.sessionMode = effectiveSessionMode();
        job.modeRevision = live.activeSessionModeRevision;
        job.continuesPrevious = continuesPrevious;
        job.isCompleteUtterance = isCompleteUtterance;
        job.suggestionToMatch = replySuggestionToMatch(who, isCompleteUtterance);
        // In this mode the original text appears in the history at once as pending, and
        // updateConversationTranscriptEntry can fill in the translation under the same id. A
        // phrase that still has to be compared with a suggestion gets no entry here; if a result
        // comes for it later, the update finds no entry and appends one.
        if (job.sessionMode == ConversationSessionMode::originalAudioWithTranscript && state().setup.isConversationHistoryEnabled() &&
            !job.suggestionToMatch)
            m_deps.core->appendConversationTranscriptEntry(ConversationTranscriptEntry(
                job.id, who, std::nullopt, wallTime(timeRange.startedAt), wallTime(timeRange.endedAt), job.sourceLanguage, job.text,
                std::nullopt, std::nullopt, job.targetLanguage, QString(), ConversationTranscriptTranslationStatus::pending, true));
        direction(d).translationQueue.append(job);
        // Must follow the append and precede the reads of queuedPhraseCount below, which feed the
        // log and the status text.
        refreshQueuedPhraseCount();
        if (debugLogging()) {
            ++direction(d).diagnostics.enqueued;
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_jobs_enqueued"),
                                       {{QStringLiteral("trace"), Json::uuidString(traceID)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("speech_lifecycle"), lifecycleToken},
                                        {QStringLiteral("speech_sequence"), sequence},
                                        {QStringLiteral("continues_previous"), continuesPrevious},
                                        {QStringLiteral("job_count"), 1},
                                        {QStringLiteral("character_count"), Text::graphemeCount(trimmed)},
                                        {QStringLiteral("queue_depth"), live.queuedPhraseCount()},
                                        {QStringLiteral("session_mode"), toWire(effectiveSessionMode())}});
        }
        const qint64 queued = live.queuedPhraseCount();
        // With one phrase queued the text has no number; with three it reads "Queued 3 phrases for
        // translation."
        state().setStatus(StatusColor::blue, queued < 2 ? QStringLiteral("Queued phrase for translation.")
                                                        : QStringLiteral("Queued %1 phrases for translation.").arg(queued));
        // While speech is being committed for a stop, the job is left in the queue and neither a
        // worker nor the backlog check is started from here.
        if (live.isCommittingSpeechForStop) return;
        processQueueIfNeeded(d, sessionID);
        // A caller delivering several phrases in a row defers this check and makes it once itself,
        // so that a drain does not begin between two phrases of one delivery.
        if (!defersBacklogCheck) beginFinishingBacklogIfNeeded();
        return;
    }

    // Nothing to translate: one language and no transcript translation.
    MonolingualUtterance utterance{trimmed, spoken, traceID, lifecycleToken, sequence, d, timeRange, sessionID, continuesPrevious};
    // Taken before the commit below adds this phrase to the conversation context. Built any later,
    // the request would carry the phrase a second time as one of its own earlier turns.
    const ConversationContext context = requestContext();
    // During a stop the phrase is still recorded, but no suggestion work is started for it.
    if (live.isCommittingSpeechForStop) {
        commitWithoutTranslation(utterance);
        updateIdleStatus();
        return;
    }
    const std::shared_ptr<TranslationService> service = live.translationService;
    const std::optional<ReplySuggestion> suggestion = replySuggestionToMatch(who, isCompleteUtterance);
    // A match needs both a suggestion and a service. If either is missing, control falls through
    // to the plain commit further down.
    if (suggestion && service) {
        // One match runs at a time. When it starts, this method returns without committing, so
        // recording the phrase is left to the match; committing here as well would enter it twice.
        if (!m_replySuggestionMatchTask) {
            beginMonolingualReplySuggestionMatch(utterance, *suggestion, defersBacklogCheck, service);
            return;
        }
        // Another match is already running, so this phrase is not compared. The suggestion is
        // discarded and the phrase is committed as ordinary speech.
        discardReplySuggestionIfActive(*suggestion);
        commitWithoutTranslation(utterance);
        updateIdleStatus();
        if (!defersBacklogCheck) beginFinishingBacklogIfNeeded();
        return;
    }
    // Committed before any suggestion request, so a slow or failing request cannot hold back the
    // transcript.
    commitWithoutTranslation(utterance);
    updateIdleStatus();
    if (!defersBacklogCheck) beginFinishingBacklogIfNeeded();

    const bool requests = shouldRequestReplySuggestion(who, isCompleteUtterance);
    const bool classifies = shouldClassifyReplySuggestion(who, isCompleteUtterance);
    if ((!requests && !classifies) || !service) return;
    // Both languages are the spoken one, because nothing is translated on this path.
    std::vector<TranslationGlossaryEntry> entries = glossary(trimmed, spoken, spoken);
    // A request for a new suggestion takes precedence when both conditions hold, so a phrase
    // starts at most one of the two tasks here.
    if (requests) beginMonolingualReplySuggestion(utterance, context, std::move(entries), service);
    else beginMonolingualManualSuggestionClassification(utterance, context, std::move(entries), service);
}

// Records a phrase whose spoken language is also its final one. The history entry is completed
// from the start, has an empty translation and is marked as not requesting one. The history
// setting governs the entry alone; the conversation context grows either way, so later requests
// still see the phrase.
void LiveConversationEngine::commitWithoutTranslation(const MonolingualUtterance& u) {
    const ConversationParticipant who = participant(u.direction);
    if (state().setup.isConversationHistoryEnabled())
        m_deps.core->appendConversationTranscriptEntry(ConversationTranscriptEntry(
            u.traceID, who, std::nullopt, wallTime(u.timeRange.startedAt), wallTime(u.timeRange.endedAt), u.language, u.text, std::nullopt,
            std::nullopt, u.language, QString(), ConversationTranscriptTranslationStatus::completed, false));
    LiveConversationState& live = state().live;
    // The turn carries the same language and text on both sides, which lets readers of the context
    // treat translated and untranslated turns alike. The call returns a new context, so its result
    // has to be assigned back.
    live.conversationContext = live.conversationContext.appendingStreamingSegment(ConversationTurn{who, u.language, u.language, u.text, u.text},
                                                                                  ConversationContext::streamingTurnLimit,
                                                                                  ConversationContext::streamingTextLimit);
    if (debugLogging()) {
        ++direction(u.direction).diagnostics.committed;
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("transcription_committed_without_translation"),
                                   {{QStringLiteral("trace"), Json::uuidString(u.traceID)},
                                    {QStringLiteral("direction"), logName(u.direction)},
                                    {QStringLiteral("speech_lifecycle"), u.lifecycleToken},
                                    {QStringLiteral("speech_sequence"), u.sequence},
                                    {QStringLiteral("character_count"), Text::graphemeCount(u.text)}});
    }
}

// Adds an entry for a job, marked as having requested a translation. The id is that of the job,
// which updateConversationTranscriptEntry relies on. Does nothing when history is off.
void LiveConversationEngine::appendConversationTranscriptEntry(const TranslationJob& job, const QString& translatedText,
                                                               ConversationTranscriptTranslationStatus status) {
    if (!state().setup.isConversationHistoryEnabled()) return;
    m_deps.core->appendConversationTranscriptEntry(ConversationTranscriptEntry(
        job.id, participant(job.direction), std::nullopt, wallTime(job.timeRange.startedAt), wallTime(job.timeRange.endedAt),
        job.sourceLanguage, job.text, std::nullopt, std::nullopt, job.targetLanguage, translatedText, status, true));
}

// Replaces the entry of a job by one with the new translation and status, and appends an entry if
// none exists. Passing no originalText keeps the text already stored. With history off, even an
// entry added earlier stays as it was.
void LiveConversationEngine::updateConversationTranscriptEntry(const TranslationJob& job, const std::optional<QString>& originalText,
                                                               const QString& translatedText, ConversationTranscriptTranslationStatus status) {
    if (!state().setup.isConversationHistoryEnabled()) return;
    // Works on a copy of the list, which is put back as a whole once the entry has been replaced.
    std::vector<ConversationTranscriptEntry> transcript = state().transcript.conversationTranscript();
    const auto found = std::find_if(transcript.begin(), transcript.end(), [&](const auto& entry) { return entry.id() == job.id; });
    if (found == transcript.end()) {
        appendConversationTranscriptEntry(job, translatedText, status);
        return;
    }
    const ConversationTranscriptEntry& old = *found;
    // The entry is rebuilt rather than modified, so each field that must survive has to be passed
    // on, including speaker label, recognised text and edit time. A field forgotten here would be
    // lost on the next update.
    const ConversationTranscriptEntry updated(old.id(), old.speaker(), old.speakerLabel(), old.startedAt(), old.endedAt(),
                                              old.originalLanguage(), originalText.value_or(old.originalText()),
                                              old.recognitionOriginalText(), old.originalTextEditedAt(), old.translatedLanguage(),
                                              translatedText, status, old.translationRequested());
    *found = updated;
    state().transcript.conversationTranscript = std::move(transcript);
    // Uses the separate object rather than the iterator, since the list it pointed into has just
    // been moved away.
    m_deps.core->persistConversationTranscriptEntry(updated);
    m_deps.core->logConversationHistoryDiagnostic(updated, std::nullopt);
}

// Starts the translation worker of a direction unless one is running. The flag is set before the
// task starts, so a call arriving during the start cannot create a second worker for the same
// queue.
void LiveConversationEngine::processQueueIfNeeded(TranslationDirection d, const QUuid& sessionID) {
    DirectionState& s = direction(d);
    if (s.isProcessing) return;
    s.isProcessing = true;
    s.translationTask = startEngineTask([d, sessionID](LiveConversationEngine& engine, CancellationToken token) {
        return engine.processTranslationQueue(d, sessionID, token);
    });
}

// Picks the resting status from two facts, whether the outgoing side is muted and whether original
// audio is live. Orange marks the muted cases and green the others. Whether translation is
// mentioned depends on the server translation requirement, which is consulted just for unmuted
// original audio.
void LiveConversationEngine::updateIdleStatus() {
    const bool muted = state().routing.isOutgoingMuted();
    const bool original = effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript;
    if (!muted && original)
        state().setStatus(StatusColor::green, m_deps.core->requiresServerTranslation()
                                                  ? QStringLiteral("Original audio is live. Transcription and translation are saved to History.")
                                                  : QStringLiteral("Original audio is live. Transcription is saved to History without translation."));
    else if (!muted)
        state().setStatus(StatusColor::green, QStringLiteral("Listening for the next phrase."));
    else if (original)
        state().setStatus(StatusColor::orange,
                          QStringLiteral("Original incoming audio is live; outgoing microphone is muted. Listening for the partner."));
    else
        state().setStatus(StatusColor::orange, QStringLiteral("Outgoing microphone muted. Partner audio remains active."));
}

} // namespace ombrelo
