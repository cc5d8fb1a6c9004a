/*
 * Empties the workspace for a session that has not started yet, either blank or seeded from a work
 * item. The follow-up path looks the item up in the review index, moves to the profile it came
 * from if needed, runs the plain preparation and only then writes its own draft fields, because
 * that preparation resets some of them. Both paths work on the shared view-model state and answer
 * with a bool. Neither starts the live session.
 */
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"

#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloCore/WorkItems/WorkItemFollowUpDraft.h"

namespace ombrelo {

// Reads the active profile at the moment of the call, so a profile switch has to be finished
// first. Without the hook the current writer stays in place.
void SessionLibrary::rebindTranscriptToActiveProfile() {
    // With no session selected the transcript writes to the active profile's history; a writer
    // left on a session's file would let a later clear or append reach that saved session.
    if (m_hooks.makeProfileTranscriptPersistence)
        m_context.state.transcript.transcriptPersistence =
            m_hooks.makeProfileTranscriptPersistence(m_context.state.profiles.activeConversationProfileID());
}

// An installed hook replaces the fallback entirely: the three fields below are then not touched
// here.
void SessionLibrary::clearWorkSessionContinuityContext() {
    if (m_hooks.clearWorkSessionContinuityContext) return m_hooks.clearWorkSessionContinuityContext();
    ViewModelState& s = m_context.state;
    s.draft.workSessionContinuitySourceSessionID = std::nullopt;
    s.draft.workSessionContinuitySourceTitle = std::nullopt;
    s.draft.workSessionContinuityContextPreview = std::nullopt;
}

// Resets in-memory state only. The session store is not called, so the saved record stays as it is
// and can be opened again.
void SessionLibrary::clearSelectedWorkspace() {
    ViewModelState& s = m_context.state;
    s.library.selectedConversationSession = std::nullopt;
    s.library.conversationSessionMarkers = {};
    s.library.conversationSessionArtifacts = {}; // its observer refreshes the receipt cache
    if (m_hooks.clearOutcomeWorkspaceState) m_hooks.clearOutcomeWorkspaceState();
    s.transcript.conversationTranscript = {};
    s.outcome.conversationSummary = std::nullopt;
    // Opening a session may have put an unfinished artifact's request here; left in place, it
    // would tie the empty workspace to that earlier session.
    s.outcome.summaryRequestID = std::nullopt;
    rebindTranscriptToActiveProfile();
}

QCoro::Task<bool> SessionLibrary::prepareNewConversationSession() {
    ViewModelState& s = m_context.state;
    if (s.live.isRunning() || s.routing.isBusy() || s.profiles.isConversationProfileSwitching() ||
        !s.library.sessionWorkspaceOperationGate.isIdle() || s.library.isConversationSessionArchiveLoading())
        co_return false;
    // No suspension lies between the checks above and this line, so two calls on the main thread
    // cannot both pass. While the flush below is suspended, the flag makes selecting or resuming a
    // session refuse.
    s.routing.isBusy = true;
    const OwnerGuard guard = m_context.guard;
    // The flush comes before any clearing. If it answers false, the selected session and its
    // transcript are still in place and only the busy flag has to be undone.
    if (m_hooks.flushOutcomeReviewPersistence) {
        QCoro::Task<bool> flushing = m_hooks.flushOutcomeReviewPersistence();
        const bool flushed = co_await guard(std::move(flushing));
        if (!flushed) {
            s.routing.isBusy = false;
            co_return false;
        }
    }
    if (m_hooks.cancelConversationTranscriptLoad) m_hooks.cancelConversationTranscriptLoad();
    clearSelectedWorkspace();

    if (const std::optional<ConversationProfile> profile = s.profiles.activeConversationProfile();
        profile && m_hooks.applySessionConfigurationDraft) {
        // One clock reading serves both timestamps, so the blank draft does not look changed after
        // it was made.
        const QDateTime now = m_context.services.clock->now();
        const SessionConfigurationDraft blank(QUuid::createUuid(), SessionConfigurationDraft::currentSchemaVersion, profile->id,
                                              SessionBrief{}, SessionConfigurationOverrides{}, now, now);
        (void)m_hooks.applySessionConfigurationDraft(blank, *profile, true);
    }
    // Runs after the resolver and before the draft is persisted below, so the saved draft carries
    // no link to an earlier session.
    clearWorkSessionContinuityContext();
    // Read only after the resolver has run, so it follows the reset draft and not the session that
    // was just left.
    s.outcome.summaryOutputType = s.draft.workSessionPreferredOutputType();
    if (m_context.links.engine) {
        m_context.links.engine->cancelPendingReplySuggestion(true);
        m_context.links.engine->clearManualReplySuggestionActions();
    }
    if (m_context.links.draft) m_context.links.draft->persistSessionConfigurationDraft();
    s.setStatus(StatusColor::secondary, QStringLiteral("Ready for a new session."));
    s.routing.isBusy = false;
    co_return true;
}

// The passed row serves only as a key. Title, objective and the rest come from the matching row of
// the current index, so an outdated row cannot bring old text into the draft.
QCoro::Task<bool> SessionLibrary::prepareFollowUpConversationSession(WorkItemIndexEntry entry, bool includesItemContext) {
    ViewModelState& s = m_context.state;
    const OwnerGuard guard = m_context.guard;
    std::optional<WorkItemIndexEntry> source;
    for (const WorkItemIndexEntry& row : m_context.state.review.workItemIndex())
        if (row.workItemID == entry.workItemID && row.sessionID == entry.sessionID && row.profileID == entry.profileID) {
            // A copy, not a pointer, because the index may change while this coroutine is
            // suspended.
            source = row;
            break;
        }
    if (s.live.isRunning() || s.routing.isBusy() || s.library.isConversationSessionArchiveLoading() || !source) {
        s.setStatus(StatusColor::orange, QStringLiteral("The follow-up source is no longer available."));
        co_return false;
    }
    const WorkItemFollowUpDraft draft(*source, includesItemContext);

    if (s.profiles.activeConversationProfileID() != draft.sourceProfileID) {
        bool exists = false;
        for (const ConversationProfile& profile : s.profiles.conversationProfiles()) exists = exists || profile.id == draft.sourceProfileID;
        const bool canEdit = m_hooks.canEditConversationProfiles && m_hooks.canEditConversationProfiles();
        if (!canEdit || !exists || !m_hooks.switchConversationProfile) {
            s.setStatus(StatusColor::orange, QStringLiteral("The source profile is unavailable for this follow-up."));
            co_return false;
        }
        // The hook takes over the lease and the switching flag, so neither is released here. The
        // preparation further down refuses unless the gate is idle and the flag is clear.
        const std::optional<SessionWorkspaceOperationLease> lease =
            s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::switchProfile, std::nullopt);
        if (!lease) co_return false;
        s.profiles.isConversationProfileSwitching = true;
        QCoro::Task<> switching = m_hooks.switchConversationProfile(draft.sourceProfileID, *lease);
        co_await guard(std::move(switching));
        // The hook returns no result, so the active profile is what tells whether the switch took
        // place.
        if (s.profiles.activeConversationProfileID() != draft.sourceProfileID) co_return false;
    }

    // A refused preparation may leave no session selected, so its own answer decides.
    QCoro::Task<bool> preparing = prepareNewConversationSession();
    const bool prepared = co_await guard(std::move(preparing));
    if (!prepared || s.library.selectedConversationSession()) co_return false;

    // Must follow the preparation, which clears the continuity fields and may apply a blank draft
    // over the others.
    s.draft.workSessionTitle = draft.title;
    s.draft.workSessionObjective = draft.objective;
    s.draft.workSessionParticipantLabel = draft.participantLabel;
    s.draft.workSessionPurpose = draft.purpose;
    s.draft.workSessionSelectedWorkItemIDs = std::vector<QUuid>{source->workItemID};
    // One preview feeds two fields: if it is absent, the appendix becomes an empty string while
    // the continuity preview stays unset.
    s.draft.workSessionContextAppendix = draft.contextPreview.value_or(QString());
    s.draft.workSessionContinuitySourceSessionID = draft.sourceSessionID;
    s.draft.workSessionContinuitySourceTitle = draft.sourceSessionTitle;
    s.draft.workSessionContinuityContextPreview = draft.contextPreview;
    // The preparation has already persisted the blank draft, so the filled one needs a save of its
    // own.
    if (m_context.links.draft) m_context.links.draft->persistSessionConfigurationDraft();
    s.setStatus(StatusColor::green, QStringLiteral("Follow-up draft ready. Review it, then press Start when ready."));
    co_return true;
}

} // namespace ombrelo
