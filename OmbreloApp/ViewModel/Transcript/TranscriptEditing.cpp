/*
 * Adds, corrects, labels and clears entries of the transcript shown, and carries each change to
 * the transcript file. A change lands in the shared view-model state first and is then scheduled
 * with the transcript writer. Corrections, labels and a clear with a session selected go on in a
 * task that flushes the writer, updates the session store and refreshes the session's index row.
 * Revision saves are chained through m_lastRevisionSave, so they run one after another, and a
 * failed one takes back its own change only. An append ends at the scheduled write.
 */
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"

#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>

namespace ombrelo {

// All that a save still needs after the edit has returned, held by value because the user may edit
// again or select another session while the save waits.
struct TranscriptEditing::Revision {
    QUuid entryID;
    ConversationTranscriptEntry before;
    // Also the test for a rollback: the entry shown is put back only while it still equals this
    // value.
    ConversationTranscriptEntry after;
    ConversationSessionRecord previousRecord;
    // previousRecord with the revision raised by one and a new update time. It is what the store
    // receives and what tells later whether this edit is still the newest.
    ConversationSessionRecord workingRecord;
    // The writer in use when the edit was made, so flush and rollback go to the same file even if
    // the state has moved on to another writer.
    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer;
    QString successMessage;
    // Goes into the middle of a sentence: "The speaker label could not be saved: ...".
    QString failureAction;
};

TranscriptEditing::TranscriptEditing(ViewModelContext& context, std::shared_ptr<TranscriptSessionStore> store,
                                     IndexUpsert upsertConversationSessionIndex)
    : m_context(context), m_store(std::move(store)), m_upsert(std::move(upsertConversationSessionIndex)) {}

// Common gate for corrections, labels and clearing. It does not test live.isRunning() itself, so
// paths that need an ended session add that test.
bool TranscriptEditing::canMutateConversationTranscript() const {
    const ViewModelState& s = m_context.state;
    return !s.routing.isBusy() && !s.outcome.isSummarizing() && !s.profiles.isConversationProfileSwitching() &&
           !s.transcript.isConversationTranscriptLoading() && s.library.sessionWorkspaceOperationGate.allowsUnleasedMutation();
}

// A revision raises the revision number of the selected session's record, so without a selected
// session there is nothing to correct against.
bool TranscriptEditing::canCorrectConversationTranscriptEntries() const {
    const ViewModelState& s = m_context.state;
    return s.library.selectedConversationSession().has_value() && !s.live.isRunning() && canMutateConversationTranscript();
}

// Unlike a correction, this needs no selected session, only history switched on and at least one
// entry.
bool TranscriptEditing::canClearConversationTranscript() const {
    const ViewModelState& s = m_context.state;
    return s.setup.isConversationHistoryEnabled() && !s.transcript.conversationTranscript().empty() && canMutateConversationTranscript();
}

// Keeps the order of the library's list, on which clearConversationTranscript relies when it takes
// the first one as the summary.
std::vector<ConversationSessionArtifact> TranscriptEditing::completedArtifacts() const {
    std::vector<ConversationSessionArtifact> completed;
    for (const ConversationSessionArtifact& artifact : m_context.state.library.conversationSessionArtifacts())
        if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) completed.push_back(artifact);
    return completed;
}

// Works on a copy and assigns it back whole. The state is set before the entry is persisted,
// because a running load takes what is shown as already holding every revision noted so far.
void TranscriptEditing::appendConversationTranscriptEntry(const ConversationTranscriptEntry& entry) {
    ViewModelState& s = m_context.state;
    if (!s.setup.isConversationHistoryEnabled()) return;
    std::vector<ConversationTranscriptEntry> transcript = s.transcript.conversationTranscript();
    // Finds the first row that starts later, so equal start times keep their order of arrival:
    // with rows at 10:00, 10:05 and 10:05, a new one at 10:05 goes to index 3. This needs the
    // transcript to be sorted by start time already.
    const auto at = std::upper_bound(transcript.begin(), transcript.end(), entry.startedAt(),
                                     [](const QDateTime& time, const ConversationTranscriptEntry& row) { return time < row.startedAt(); });
    transcript.insert(at, entry);
    s.transcript.conversationTranscript = std::move(transcript);
    persistConversationTranscriptEntry(entry);
    logConversationHistoryDiagnostic(entry, std::nullopt);
}

// Writes the id, the states and the text lengths of an entry, but not its text.
void TranscriptEditing::logConversationHistoryDiagnostic(const ConversationTranscriptEntry& entry, const std::optional<QString>& failureReason) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    QString state;
    switch (entry.translationStatus()) {
    case ConversationTranscriptTranslationStatus::pending: state = QStringLiteral("pending"); break;
    case ConversationTranscriptTranslationStatus::completed: state = QStringLiteral("completed"); break;
    case ConversationTranscriptTranslationStatus::failed: state = QStringLiteral("failed"); break;
    }
    // Lengths are counted in graphemes, so a letter with a combining accent counts as one
    // character.
    const QString line = QStringLiteral("event=history_entry_") + state + QStringLiteral(" trace=") +
                         entry.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" speaker=") +
                         (entry.speaker() == ConversationParticipant::local ? QStringLiteral("local") : QStringLiteral("partner")) +
                         QStringLiteral(" translation_requested=") + (entry.translationRequested() ? QStringLiteral("true") : QStringLiteral("false")) +
                         QStringLiteral(" original_character_count=") + QString::number(Text::graphemeCount(entry.originalText())) +
                         QStringLiteral(" translated_character_count=") + QString::number(Text::graphemeCount(entry.translatedText())) +
                         QStringLiteral(" reason=") + failureReason.value_or(QStringLiteral("none"));
    PlaybackDiagnostics::log(entry.translationStatus() == ConversationTranscriptTranslationStatus::failed ? PlaybackDiagnostics::Level::error
                                                                                                          : PlaybackDiagnostics::Level::info,
                             line);
}

// The qualified name is needed: inside the class the member hides the free function, and the
// unqualified call would not match its parameters.
void TranscriptEditing::recordTranscriptLoadRevision(const ConversationTranscriptEntry& entry) {
    ombrelo::recordTranscriptLoadRevision(m_context.state.transcript, entry);
}

// Saves one entry without touching what is shown, so a caller that changes the transcript does
// that first.
void TranscriptEditing::persistConversationTranscriptEntry(const ConversationTranscriptEntry& entry) {
    ViewModelState& s = m_context.state;
    if (!s.setup.isConversationHistoryEnabled()) return;
    // Has an effect only while a transcript load runs: the load then merges this entry over what
    // it read from the file.
    recordTranscriptLoadRevision(entry);
    s.transcript.transcriptPersistence->scheduleAppend(entry);
    const auto runtimeID = s.live.runtimeConversationSession ? std::optional(s.live.runtimeConversationSession->id) : std::nullopt;
    const auto selectedID = s.library.selectedConversationSession() ? std::optional(s.library.selectedConversationSession()->id) : std::nullopt;
    // The revision counts only when the live session was persisted and is the one selected. Two
    // missing ids compare equal too, so in that case the persisted flag alone decides.
    if (s.live.runtimeConversationSessionWasPersisted && runtimeID == selectedID) ++s.live.runtimeConversationTranscriptRevision;
}

void TranscriptEditing::correctConversationTranscriptEntry(const QUuid& entryID, const QString& originalText) {
    // The clock is held by shared pointer and the text by value, so the transform depends on
    // nothing that belongs to the caller.
    const std::shared_ptr<Clock> clock = m_context.services.clock;
    reviseConversationTranscriptEntry(entryID, QStringLiteral("Transcript corrected. Earlier results now need regeneration."),
                                      QStringLiteral("transcript correction"),
                                      [clock, originalText](const ConversationTranscriptEntry& entry) {
                                          return entry.correctingOriginalText(originalText, clock->now());
                                      });
}

// Takes the same path as a correction, but its transform is given no edit time.
void TranscriptEditing::labelConversationTranscriptEntrySpeaker(const QUuid& entryID, const std::optional<QString>& label) {
    reviseConversationTranscriptEntry(entryID, QStringLiteral("Speaker label saved. Earlier results now need regeneration."),
                                      QStringLiteral("speaker label"),
                                      [label](const ConversationTranscriptEntry& entry) { return entry.labelingSpeaker(label); });
}

// Shared path of corrections and labels. It checks, shows the edit, raises the record's revision
// and schedules the write in one go, without suspending; only the waiting is left to saveRevision.
void TranscriptEditing::reviseConversationTranscriptEntry(
    const QUuid& entryID, const QString& successMessage, const QString& failureAction,
    const std::function<ConversationTranscriptEntry(const ConversationTranscriptEntry&)>& transform) {
    ViewModelState& s = m_context.state;
    if (s.live.isRunning() || !canMutateConversationTranscript()) {
        const QString wait = QStringLiteral("Wait for the work result to finish before editing the transcript.");
        // Picks the message by cause: a summary in progress or a busy workspace gate asks the user
        // to wait for the result, while any other block with an idle gate points to the end of the
        // session.
        if (s.outcome.isSummarizing())
            s.setStatus(StatusColor::orange, wait);
        else if (s.library.sessionWorkspaceOperationGate.isIdle())
            s.setStatus(StatusColor::orange, QStringLiteral("Transcript edits are available after the session ends."));
        else
            s.setStatus(StatusColor::orange, wait);
        return;
    }
    if (!s.library.selectedConversationSession()) return;
    std::vector<ConversationTranscriptEntry> transcript = s.transcript.conversationTranscript();
    const auto found = std::find_if(transcript.begin(), transcript.end(), [&](const auto& entry) { return entry.id() == entryID; });
    // An id that is no longer in the transcript ends the edit without a message.
    if (found == transcript.end()) return;

    const ConversationTranscriptEntry after = transform(*found);
    // An edit that changes nothing must not raise the revision or start a save.
    if (after == *found) return;
    // The old entry is copied here, before it is overwritten through the iterator below. The
    // working record stays empty until it is derived from the previous one.
    Revision revision{entryID, *found, after, *s.library.selectedConversationSession(), {}, s.transcript.transcriptPersistence,
                      successMessage, failureAction};

    *found = revision.after;
    // Copied rather than moved, since the same list is handed to the writer below.
    s.transcript.conversationTranscript = transcript;
    revision.workingRecord = revision.previousRecord;
    // Two quick edits build on each other: from revision 4 the first stores 5, and the second,
    // started before that save ends, takes 5 as its previous record and stores 6.
    ++revision.workingRecord.transcriptRevision;
    revision.workingRecord.updatedAt = m_context.services.clock->now();
    s.library.selectedConversationSession = revision.workingRecord;
    revision.writer->scheduleSave(std::move(transcript));

    const OwnerGuard guard = m_context.guard;
    TranscriptEditing* self = this;
    std::shared_ptr<TaskHandle> previous = m_lastRevisionSave;
    // The earlier handle is captured by value, so this task still knows whom to wait for once the
    // member holds its own handle.
    m_lastRevisionSave = m_context.guard.startTask([guard, self, revision, previous](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> saving = self->saveRevision(revision, previous);
        co_await guard(std::move(saving));
    });
}

// Waits its turn, writes the transcript and then the record, and ends by either refreshing the
// index row or taking the change back. Errors from the writer or the store become the status
// message and do not leave the coroutine.
QCoro::Task<> TranscriptEditing::saveRevision(Revision revision, std::shared_ptr<TaskHandle> previous) {
    const OwnerGuard guard = m_context.guard;
    // An own reference keeps the store alive across the suspensions below.
    const std::shared_ptr<TranscriptSessionStore> store = m_store;
    // Empty for the first revision, which has nobody to wait for. An earlier save that failed has
    // finished its rollback by the time this wait ends.
    if (previous) {
        QCoro::Task<> waiting = previous->completion();
        co_await guard(std::move(waiting));
    }

    std::optional<QString> failure;
    try {
        // The file goes before the record: if the flush throws, updateSession is skipped and the
        // store gets no revision number whose entries were not written.
        QCoro::Task<> flushing = revision.writer->flush();
        co_await guard(std::move(flushing));
        QCoro::Task<> updating = store->updateSession(revision.workingRecord);
        co_await guard(std::move(updating));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    ViewModelState& s = m_context.state;
    // A function and not a stored flag, because the selection can change at each co_await and has
    // to be asked again after it.
    const auto selectedIsOurs = [&s, &revision] {
        return s.library.selectedConversationSession() && s.library.selectedConversationSession()->id == revision.workingRecord.id;
    };

    if (!failure) {
        // The artifacts and work items read below belong to the selected session, so with another
        // one selected they would give this record the wrong counts.
        if (!selectedIsOurs()) co_return;
        qint64 open = 0;
        for (const WorkItem& item : s.review.conversationWorkItems())
            if (item.isOpen()) ++open;
        // The callback is optional; without it the save still counts as a success.
        if (m_upsert) m_upsert(revision.workingRecord.indexEntry(!completedArtifacts().empty(), open));
        s.setStatus(StatusColor::green, revision.successMessage);
        co_return;
    }

    // Only this change goes back: the entry returns to its earlier text unless a later edit
    // replaced it, and the file is rewritten from what is shown then.
    std::vector<ConversationTranscriptEntry> restored = selectedIsOurs() ? s.transcript.conversationTranscript() : std::vector<ConversationTranscriptEntry>{};
    bool rolledBack = false;
    // With another session selected the list shown is not this one's, so nothing is searched and
    // the rollback stays off.
    if (selectedIsOurs()) {
        // The whole entry is compared, not just its id. If an entry went from A to B to C and
        // saving B fails while C is shown, it no longer equals B, and C stays.
        for (ConversationTranscriptEntry& entry : restored)
            if (entry.id() == revision.entryID && entry == revision.after) {
                entry = revision.before;
                rolledBack = true;
                break;
            }
    }
    // Kept apart from the first failure so that the message can name both.
    std::optional<QString> restoreFailure;
    if (rolledBack) {
        // A copy goes to the writer, as the list is still needed for the screen once the flush has
        // ended.
        revision.writer->scheduleSave(restored);
        try {
            QCoro::Task<> flushing = revision.writer->flush();
            co_await guard(std::move(flushing));
        } catch (const std::exception& error) {
            restoreFailure = describeError(error);
        }
    }
    // Asked again because the flush above suspended and the user may have selected another session
    // meanwhile.
    if (rolledBack && selectedIsOurs()) {
        s.transcript.conversationTranscript = std::move(restored);
        // The record goes back only while no later edit has replaced it.
        if (s.library.selectedConversationSession() == std::optional(revision.workingRecord))
            s.library.selectedConversationSession = revision.previousRecord;
    }
    // Reached only after a failure, so the optional holds a text here. The message appears
    // whichever session is selected by now.
    QString message = QStringLiteral("The ") + revision.failureAction + QStringLiteral(" could not be saved: ") + *failure + u'.';
    if (restoreFailure) message += QStringLiteral(" The previous transcript also could not be restored: ") + *restoreFailure;
    s.setStatus(StatusColor::red, message);
}

// Waiting for the last save is enough, since each one first waits for the one before it. An edit
// made after this call has picked its handle is not covered.
QCoro::Task<> TranscriptEditing::revisionSavesFinished() const {
    const OwnerGuard guard = m_context.guard;
    if (const std::shared_ptr<TaskHandle> last = m_lastRevisionSave) {
        QCoro::Task<> waiting = last->completion();
        co_await guard(std::move(waiting));
    }
}

// Empties the list, the file and the live conversation context, then resets the selected record.
// Unlike a correction it may run during a live session, provided canMutateConversationTranscript
// allows it.
void TranscriptEditing::clearConversationTranscript() {
    ViewModelState& s = m_context.state;
    if (!s.setup.isConversationHistoryEnabled()) return;
    if (!canMutateConversationTranscript()) {
        s.setStatus(StatusColor::orange, QStringLiteral("Wait for the current Session operation to finish before clearing the conversation."));
        return;
    }
    s.transcript.conversationTranscript = {};
    const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = s.transcript.transcriptPersistence;
    writer->scheduleSave({});
    const std::vector<ConversationSessionArtifact> completed = completedArtifacts();
    // Completed results outlive the transcript: the summary shown becomes the text of the first
    // one, or none if there is none.
    s.outcome.conversationSummary = completed.empty() ? std::nullopt : std::optional(completed.front().contentMarkdown);
    s.live.conversationContext = ConversationContext::empty();
    // The engine link can be null; then there are no reply suggestions to withdraw here.
    if (m_context.links.engine) {
        m_context.links.engine->cancelPendingReplySuggestion(true);
        m_context.links.engine->clearManualReplySuggestionActions();
    }

    // A copy of the selected record, changed below and then assigned back whole.
    if (std::optional<ConversationSessionRecord> record = s.library.selectedConversationSession()) {
        record->transcriptRevision = 0;
        // During a live session more phrases can follow, but the cleared beginning is gone, so the
        // coverage is partial; otherwise nothing is left to cover.
        record->transcriptCoverage = s.live.isRunning() ? ConversationTranscriptCoverage::partial : ConversationTranscriptCoverage::none;
        record->updatedAt = m_context.services.clock->now();
        s.library.selectedConversationSession = record;
        // The live session keeps a record of its own. When both are the same session, it must take
        // the reset too, or its old revision number would live on.
        if (s.live.runtimeConversationSession && s.live.runtimeConversationSession->id == record->id) {
            s.live.runtimeConversationSession = record;
            s.live.runtimeConversationTranscriptIsPartial = true;
            s.live.runtimeConversationTranscriptRevision = 0;
        }
        // Clearing the transcript closes no work item: the row keeps its count of open ones.
        qint64 open = 0;
        bool listed = false;
        const ConversationSessionList& sessions = s.library.conversationSessions();
        if (const std::optional<std::size_t> row = sessions.indexOf(record->id)) {
            open = sessions.openActionItemCount(*row);
            listed = true;
        }
        // A session missing from the list has no stored count, so its open items are counted from
        // the work items loaded for review.
        if (!listed)
            for (const WorkItem& item : s.review.conversationWorkItems())
                if (item.isOpen()) ++open;
        const bool hasArtifacts = !completed.empty();
        const OwnerGuard guard = m_context.guard;
        TranscriptEditing* self = this;
        // The record, the artifact flag and the open count are fixed before the task starts, so a
        // later change of selection cannot mix another session's values into this index row.
        const ConversationSessionRecord working = *record;
        m_context.guard.startTask([guard, self, writer, working, hasArtifacts, open](CancellationToken) -> QCoro::Task<> {
            const std::shared_ptr<TranscriptSessionStore> store = self->m_store;
            std::optional<QString> failure;
            try {
                // Same order as in saveRevision, file before record.
                QCoro::Task<> flushing = writer->flush();
                co_await guard(std::move(flushing));
                QCoro::Task<> updating = store->updateSession(working);
                co_await guard(std::move(updating));
            } catch (const std::exception& error) {
                failure = describeError(error);
            }
            // A failed clear goes to the common persistence failure handling; the entries are not
            // put back here.
            if (failure) {
                self->m_context.state.handleTranscriptPersistenceFailure(*failure);
                co_return;
            }
            if (self->m_upsert) self->m_upsert(working.indexEntry(hasArtifacts, open));
        });
    }

    if (s.live.isRunning())
        s.setStatus(StatusColor::green, QStringLiteral("Conversation cleared. Listening for the next phrase."));
    else
        s.setStatus(StatusColor::secondary, QStringLiteral("Conversation cleared."));
}

} // namespace ombrelo
