/*
 * Brings a saved session into the workspace and lets it be continued, under another profile when
 * its own is gone. Selecting starts a task that takes the workspace lease, flushes pending work,
 * loads the snapshot, checks again that opening is still allowed and then applies everything
 * without a further suspension. The setup and draft fields are rebuilt from the record, with the
 * resolved configuration, the profile and fixed defaults filling the gaps. Resuming hands the
 * replacement profile to the live start through shared state.
 */
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"

#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

void SessionLibrary::selectConversationSession(const QUuid& id) {
    const ViewModelState& s = m_context.state;
    if (s.live.isRunning() || s.routing.isBusy() || s.profiles.isConversationProfileSwitching() ||
        !s.library.sessionWorkspaceOperationGate.isIdle() || s.library.isConversationSessionArchiveLoading())
        return;
    // Selecting the session that is already open does nothing, so its transcript and draft fields
    // are not loaded over again.
    if (s.library.selectedConversationSession() && s.library.selectedConversationSession()->id == id) return;
    const OwnerGuard guard = m_context.guard;
    SessionLibrary* self = this;
    // The id is captured by value because the reference parameter need not outlive this call,
    // while the task does.
    m_context.guard.startTask([guard, self, id](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> opening = self->openConversationSession(id, std::nullopt, false);
        co_await guard(std::move(opening));
    });
}

// Refusals at the top are silent and change nothing. The allowsBusyWorkspace argument waives the
// busy check alone, for a caller that has set that flag itself; a running session, termination,
// summarizing, a profile switch or another load still refuse.
QCoro::Task<> SessionLibrary::openConversationSession(QUuid id, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace) {
    ViewModelState& s = m_context.state;
    if (s.live.isRunning() || (s.routing.isBusy() && !allowsBusyWorkspace) || s.lifecycle.isTerminating || s.outcome.isSummarizing() ||
        s.profiles.isConversationProfileSwitching() || s.transcript.isConversationTranscriptLoading())
        co_return;
    // Once the lease is held, each early return below has to go through end(). Otherwise the gate
    // stays taken and the loading flag stays set, and later opens are refused.
    const std::optional<SessionWorkspaceOperationLease> lease =
        s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::openSession, id);
    if (!lease) co_return;
    if (m_hooks.cancelConversationTranscriptLoad) m_hooks.cancelConversationTranscriptLoad();
    s.transcript.isConversationTranscriptLoading = true;

    const OwnerGuard guard = m_context.guard;
    // This copy keeps the store alive for the whole load, independently of the library object.
    const std::shared_ptr<SessionLibraryStore> store = m_store;
    // Repeats the entry checks whose answer can change while the coroutine is suspended, and adds
    // that the lease is still this call's own. The loading flag is left out because this call set
    // it, and the busy flag because it may belong to the caller.
    const auto stillAllowed = [&s, &lease] {
        return s.library.sessionWorkspaceOperationGate.owns(*lease) && !s.live.isRunning() && !s.lifecycle.isTerminating &&
               !s.outcome.isSummarizing() && !s.profiles.isConversationProfileSwitching();
    };
    const auto end = [&s, &lease] {
        s.transcript.isConversationTranscriptLoading = false;
        s.library.sessionWorkspaceOperationGate.release(*lease);
    };

    // Stays true when no hook is installed, so a missing flush counts as success.
    bool flushed = true;
    if (m_hooks.flushOutcomeReviewPersistence) {
        QCoro::Task<bool> flushing = m_hooks.flushOutcomeReviewPersistence();
        flushed = co_await guard(std::move(flushing));
    }
    // Nothing has been replaced yet, so leaving here keeps the previous session on screen.
    if (!flushed || !stillAllowed()) {
        end();
        co_return;
    }

    std::optional<ConversationWorkSessionSnapshot> snapshot;
    std::optional<QString> failure;
    try {
        // The current writer may belong to the very session being opened; reading before its flush
        // could miss the latest transcript entries. The local pointer keeps the writer alive even
        // if the state gets another one meanwhile.
        if (const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = s.transcript.transcriptPersistence) {
            QCoro::Task<> flushing = writer->flush();
            co_await guard(std::move(flushing));
        }
        QCoro::Task<ConversationWorkSessionSnapshot> loading = store->loadSession(id);
        snapshot = co_await guard(std::move(loading));
    } catch (const std::exception& error) {
        // The handler only notes the text. Status and cleanup follow after the try block, and
        // since nothing has been applied, the earlier workspace remains.
        failure = describeError(error);
    }
    if (failure) {
        s.setStatus(StatusColor::red, QStringLiteral("The selected session could not be opened: ") + *failure);
        end();
        co_return;
    }
    // The load succeeded but conditions changed during it, for example a live session started. The
    // snapshot is dropped without a status message.
    if (!stillAllowed()) {
        end();
        co_return;
    }

    // From here to the end there is no suspension, so other main-thread tasks cannot run between
    // these assignments and see two sessions mixed. The reference stays valid because the snapshot
    // lives in this coroutine's frame.
    const ConversationSessionRecord& record = snapshot->record;
    applyConversationSessionReviewConfiguration(record);
    s.library.selectedConversationSession = record;
    // If the live side still holds this same session, its revision has to match the transcript
    // just loaded.
    if (s.live.runtimeConversationSession && s.live.runtimeConversationSession->id == id)
        s.live.runtimeConversationTranscriptRevision = static_cast<int>(record.transcriptRevision);
    s.library.conversationSessionMarkers = snapshot->markers;
    s.library.conversationSessionArtifacts = snapshot->artifacts; // its observer refreshes the receipt cache
    s.transcript.conversationTranscript = snapshot->transcript;

    // Takes the first artifact of each kind in snapshot order. With unfinished A, completed B and
    // completed C, the summary text and output type come from B, while the request ID below comes
    // from A.
    const ConversationSessionArtifact* completed = nullptr;
    const ConversationSessionArtifact* unfinished = nullptr;
    for (const ConversationSessionArtifact& artifact : snapshot->artifacts) {
        if (!completed && artifact.generationStatus == ConversationSessionArtifactStatus::completed) completed = &artifact;
        if (!unfinished && artifact.generationStatus != ConversationSessionArtifactStatus::completed) unfinished = &artifact;
    }
    s.outcome.conversationSummary = completed ? std::optional(completed->contentMarkdown) : std::nullopt;
    if (completed)
        s.outcome.summaryOutputType = completed->type;
    else if (unfinished)
        s.outcome.summaryOutputType = unfinished->type;
    else
        s.outcome.summaryOutputType = record.preferredOutputType.value_or(ConversationSessionOutputType::conciseSummary);
    // Set even when a completed summary is shown, so an unfinished request stays known beside the
    // older result.
    s.outcome.summaryRequestID = unfinished ? unfinished->requestID : std::nullopt;

    // The old writer was flushed before the load, so it can be replaced here without holding back
    // entries for the previous session.
    if (m_hooks.makeSessionTranscriptPersistence) s.transcript.transcriptPersistence = m_hooks.makeSessionTranscriptPersistence(record);
    if (m_hooks.applyOutcomeWorkspaceState) m_hooks.applyOutcomeWorkspaceState(*snapshot, preferredOutcomeID);
    if (m_context.links.engine) {
        m_context.links.engine->cancelPendingReplySuggestion(true);
        m_context.links.engine->clearManualReplySuggestionActions();
    }
    end();
}

// Each field takes the most specific source that has a value: the record or its resolved
// configuration first, then the profile, then a fixed default. The profile is looked up by the
// continuation ID, which is the one the session goes on with.
void SessionLibrary::applyConversationSessionReviewConfiguration(const ConversationSessionRecord& record) {
    ViewModelState& s = m_context.state;
    AppOptionStorage& options = *m_context.services.optionStorage;
    std::optional<ConversationProfile> profile;
    for (const ConversationProfile& candidate : s.profiles.conversationProfiles())
        if (candidate.id == record.continuationProfileID()) {
            profile = candidate;
            break;
        }
    const std::optional<ResolvedSessionConfigurationSnapshot>& resolved = record.resolvedConfiguration;
    // If the profile is no longer listed, the active one stays as it was, and
    // selectedConversationSessionNeedsReplacementProfile() answers true once the record is
    // selected.
    if (profile) s.profiles.activeConversationProfileID = profile->id;

    // The draft-carrying fields schedule the draft save through their observers. The record keeps
    // its languages; the session continues in what can be heard.
    const ConversationLanguagePolicy::ConversationLanguages languages = s.setup.prepared(
        {AppLanguage(record.sourceLocale), AppLanguage(record.targetLocale),
         record.transcriptTranslationLocale ? std::optional<AppLanguage>(AppLanguage(*record.transcriptTranslationLocale)) : std::nullopt,
         record.lastMode});
    const AppLanguage& source = languages.source;
    const AppLanguage& target = languages.partner;
    const std::optional<AppLanguage>& transcript = languages.transcriptTranslation;
    const ConversationSessionMode mode = languages.mode;
    s.setup.sourceLanguage = source;
    // Saves the value read back from the state, so the stored option matches what the state holds
    // after the assignment.
    options.saveSourceLanguage(s.setup.sourceLanguage());
    s.setup.targetLanguage = target;
    options.saveTargetLanguage(s.setup.targetLanguage());
    s.setup.transcriptTranslationLanguage = transcript;
    options.saveTranscriptTranslationLanguage(s.setup.transcriptTranslationLanguage());
    s.setup.conversationSessionMode = mode;

    s.setup.conversationContextNote = profile ? profile->conversationContextNote : QString();
    // Skipped while the flag is set, so a normalizing pass is not started again from inside
    // itself.
    if (!s.setup.isNormalizingConversationContextNote && m_hooks.normalizeAndSaveConversationContextNote)
        m_hooks.normalizeAndSaveConversationContextNote();

    // With neither a resolved configuration nor a profile, this switch and the next keep their
    // current values instead of falling back to a default.
    if (resolved)
        s.setup.isFastTranslationResponseEnabled = resolved->fastTranslationResponseEnabled;
    else if (profile)
        s.setup.isFastTranslationResponseEnabled = profile->isFastTranslationResponseEnabled;
    if (resolved)
        s.setup.isContextualTranscriptCorrectionEnabled = resolved->contextualTranscriptCorrectionEnabled;
    else if (profile)
        s.setup.isContextualTranscriptCorrectionEnabled = profile->isContextualTranscriptCorrectionEnabled;

    // Only one memory is updated. German to English remembers English as partner together with the
    // mode; English to English remembers just the transcript language and leaves the last
    // bilingual pair alone.
    if (source != target) {
        s.setup.lastBilingualPartnerLanguage = target;
        s.setup.lastBilingualSessionMode = mode;
    } else {
        s.setup.lastMonolingualTranscriptLanguage = transcript;
    }

    s.draft.workSessionTitle = record.title;
    s.draft.workSessionPurpose = record.purpose;
    s.draft.workSessionObjective = record.objective;
    s.draft.workSessionParticipantLabel = record.participantLabel;
    // For example, a record without an output type takes the profile's preferred one, and
    // conciseSummary if the profile is gone too.
    s.draft.workSessionPreferredOutputType = record.preferredOutputType.value_or(
        profile ? profile->resolvedPreferredSessionOutputType() : ConversationSessionOutputType::conciseSummary);
    s.draft.replySuggestionIntent =
        record.replySuggestionIntent.value_or(profile ? profile->resolvedDefaultReplySuggestionIntent() : ReplySuggestionIntent::answerDirectly);
    s.draft.replySuggestionTone =
        record.replySuggestionTone.value_or(profile ? profile->resolvedDefaultReplySuggestionTone() : ReplySuggestionTone::professional);
    // Without a resolved configuration this becomes empty, as does the work-item selection below,
    // so nothing carries over from the session shown before.
    s.draft.workSessionContextAppendix = resolved ? resolved->sessionContextAppendix.value_or(QString()) : QString();
    s.draft.workSessionGenerationTiming = resolved  ? resolved->generationTiming
                                          : profile ? profile->resolvedAutomationPreferences().outcomeGenerationTiming
                                                    : OutcomeGenerationTiming::manual;
    s.draft.workSessionSelectedWorkItemIDs = resolved ? resolved->selectedWorkItemIDs : std::vector<QUuid>{};
    // Copied even when unset, which also removes a link left by an earlier follow-up draft.
    s.draft.workSessionContinuitySourceSessionID = record.continuitySourceSessionID;
    s.draft.workSessionContinuitySourceTitle = record.continuitySourceTitle;
    s.draft.workSessionContinuityContextPreview = record.continuityContextPreview;
}

// Answers false when nothing is selected, so true implies a selection; the name lookup below
// relies on that.
bool SessionLibrary::selectedConversationSessionNeedsReplacementProfile() const {
    const ViewModelState& s = m_context.state;
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected) return false;
    for (const ConversationProfile& profile : s.profiles.conversationProfiles())
        if (profile.id == selected->continuationProfileID()) return false;
    return true;
}

std::optional<QString> SessionLibrary::selectedConversationSessionMissingProfileName() const {
    if (!selectedConversationSessionNeedsReplacementProfile()) return std::nullopt;
    // The dereference is covered by the check above. The name comes from the record's own snapshot
    // because the profile is not in the list to be asked.
    return m_context.state.library.selectedConversationSession()->continuationProfileNameSnapshot();
}

// Says nothing about the profile: a session whose profile is gone also gives true here and still
// needs a replacement chosen.
bool SessionLibrary::canResumeSelectedConversationSession() const {
    const ViewModelState& s = m_context.state;
    if (s.live.isRunning() || s.routing.isBusy() || s.library.isConversationSessionArchiveLoading() ||
        s.transcript.isConversationTranscriptLoading())
        return false;
    return s.library.selectedConversationSession().has_value();
}

// Meant only for a session whose profile is missing. It refuses if the session's own profile is
// still listed or if the chosen one is not.
QCoro::Task<> SessionLibrary::resumeSelectedConversationSession(QUuid replacementProfileID) {
    ViewModelState& s = m_context.state;
    bool known = false;
    for (const ConversationProfile& profile : s.profiles.conversationProfiles()) known = known || profile.id == replacementProfileID;
    if (!selectedConversationSessionNeedsReplacementProfile() || !known) {
        s.setStatus(StatusColor::orange, QStringLiteral("Choose an available Profile before continuing this Session."));
        co_return;
    }
    // The toggle hook takes no arguments, so the choice travels through the state. It is cleared
    // once the toggle returns, so that a later start does not pick it up.
    s.profiles.selectedSessionReplacementProfileID = replacementProfileID;
    const OwnerGuard guard = m_context.guard;
    if (m_hooks.toggle) {
        QCoro::Task<> toggling = m_hooks.toggle();
        co_await guard(std::move(toggling));
    }
    s.profiles.selectedSessionReplacementProfileID = std::nullopt;
}

} // namespace ombrelo
