/*
 * Decides which profile name is shown, when profiles may be edited or switched, and carries out
 * the switch. selectConversationProfile checks the state, takes a lease on the workspace gate,
 * sets the switching flag and starts switchConversationProfile as a task. That coroutine flushes
 * pending work, stores the new choice, and only then replaces the published state and applies the
 * target's settings. Lease and flag are held together until the switch ends, and
 * canEditConversationProfiles refuses meanwhile.
 */
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// A selected session shows the profile it would continue with, or the name stored in its record if
// that profile is no longer in the list. While a conversation runs, the selection is ignored and
// the active profile counts.
QString ConversationProfiles::displayedConversationProfileName() const {
    const ViewModelState& s = m_context.state;
    if (!s.live.isRunning() && s.library.selectedConversationSession()) {
        const ConversationSessionRecord& record = *s.library.selectedConversationSession();
        for (const ConversationProfile& profile : s.profiles.conversationProfiles())
            if (profile.id == record.continuationProfileID()) return profile.name;
        return record.continuationProfileNameSnapshot();
    }
    const std::optional<ConversationProfile> active = s.profiles.activeConversationProfile();
    return active ? active->name : QStringLiteral("General");
}

// One busy condition is enough to refuse. A switch in progress meets two of them, as it sets the
// flag and holds the gate.
bool ConversationProfiles::canEditConversationProfiles() const {
    const ViewModelState& s = m_context.state;
    return s.profiles.isConversationProfileStorageAvailable && !s.live.isRunning() && !s.routing.isBusy() && !s.outcome.isSummarizing() &&
           !s.lifecycle.isTerminating && !s.profiles.isConversationProfileSwitching() && s.library.sessionWorkspaceOperationGate.isIdle();
}

bool ConversationProfiles::canSwitchConversationProfile() const {
    return canEditConversationProfiles() && !m_context.state.library.selectedConversationSession();
}

// True means that the profile is already active or that a switch was started, not that it has
// finished: the task can still abort and leave the old profile active. False comes with a status,
// except when the gate gives no lease.
bool ConversationProfiles::selectConversationProfile(const QUuid& profileID) {
    ViewModelState& s = m_context.state;
    if (profileID == s.profiles.activeConversationProfileID()) return true;
    if (!canSwitchConversationProfile()) {
        if (s.library.selectedConversationSession())
            s.setStatus(StatusColor::orange,
                        InterfaceLanguageManager::shared().localized(QStringLiteral("Choose New session before switching profiles.")));
        else
            s.setStatus(StatusColor::orange, QStringLiteral("Stop the current session before changing profiles."));
        return false;
    }
    const std::optional<SessionWorkspaceOperationLease> lease =
        s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::switchProfile, std::nullopt);
    if (!lease) return false;
    s.profiles.isConversationProfileSwitching = true;
    const OwnerGuard guard = m_context.guard;
    ConversationProfiles* self = this;
    const SessionWorkspaceOperationLease held = *lease;
    m_context.guard.startTask([guard, self, profileID, held](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> switching = self->switchConversationProfile(profileID, held);
        co_await guard(std::move(switching));
    });
    return true;
}

// Up to persistConversationProfiles the profile list, the active profile and the shown
// conversation are not replaced here, so an early return leaves the old profile active. After that
// call there is no co_await, so the replacement runs through without a suspension.
QCoro::Task<> ConversationProfiles::switchConversationProfile(QUuid targetID, SessionWorkspaceOperationLease lease) {
    ViewModelState& s = m_context.state;
    const OwnerGuard guard = m_context.guard;
    // The early returns below all go through this. Otherwise the gate would stay taken and the
    // flag set, and canEditConversationProfiles would refuse from then on.
    const auto abort = [&s, &lease] {
        s.library.sessionWorkspaceOperationGate.release(lease);
        s.profiles.isConversationProfileSwitching = false;
    };
    // Asked again after each flush, since a conversation, a summary or a quit may have begun while
    // the coroutine was suspended.
    const auto stillAllowed = [&s, &lease](bool checksSelection) {
        return s.library.sessionWorkspaceOperationGate.owns(lease) && s.profiles.isConversationProfileSwitching() && !s.live.isRunning() &&
               !s.routing.isBusy() && !s.outcome.isSummarizing() && !s.lifecycle.isTerminating &&
               (!checksSelection || !s.library.selectedConversationSession());
    };

    if (!s.library.sessionWorkspaceOperationGate.owns(lease) || !s.profiles.isConversationProfileSwitching() ||
        !s.profiles.isConversationProfileStorageAvailable || !stillAllowed(true)) {
        abort();
        co_return;
    }
    // A copy, not a pointer: the published list may be replaced during the waits below, and target
    // is still read at the end.
    std::optional<ConversationProfile> target;
    for (const ConversationProfile& profile : s.profiles.conversationProfiles())
        if (profile.id == targetID) {
            target = profile;
            break;
        }
    if (!target) {
        abort();
        co_return;
    }
    if (m_hooks.flushOutcomeReviewPersistence) {
        QCoro::Task<bool> flushing = m_hooks.flushOutcomeReviewPersistence();
        const bool flushed = co_await guard(std::move(flushing));
        if (!flushed) {
            abort();
            co_return;
        }
    }

    if (!stillAllowed(true)) {
        abort();
        co_return;
    }
    // Made while the old profile is still active, so that its setup can be carried over to the
    // target. The check above has ruled out a selected session, so outgoing stays empty only when
    // no profile is active.
    std::optional<SessionConfigurationDraft> outgoing;
    if (!s.library.selectedConversationSession())
        if (const std::optional<ConversationProfile> active = s.profiles.activeConversationProfile())
            outgoing = m_draft.makeSessionConfigurationDraft(*active, m_context.services.clock->now());
    // If the flush or the save below fails, the load is started again when history is enabled,
    // because the old profile then stays active.
    if (m_hooks.cancelConversationTranscriptLoad) m_hooks.cancelConversationTranscriptLoad();
    std::optional<QString> flushFailure;
    try {
        if (const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = s.transcript.transcriptPersistence) {
            QCoro::Task<> flushing = writer->flush();
            co_await guard(std::move(flushing));
        }
    } catch (const std::exception& error) {
        flushFailure = describeError(error);
    }
    if (flushFailure) {
        s.handleTranscriptPersistenceFailure(*flushFailure);
        if (s.setup.isConversationHistoryEnabled() && m_hooks.startConversationTranscriptLoad) m_hooks.startConversationTranscriptLoad();
        abort();
        co_return;
    }

    if (!stillAllowed(false)) {
        abort();
        co_return;
    }
    const QDateTime now = m_context.services.clock->now();
    // The edit goes to a copy that is published after the save. A failed save therefore leaves the
    // old lastUsedAt and the old active profile in the state.
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    for (ConversationProfile& profile : profiles)
        if (profile.id == targetID) profile.lastUsedAt = now;
    if (!persistConversationProfiles(profiles, targetID)) {
        if (s.setup.isConversationHistoryEnabled() && m_hooks.startConversationTranscriptLoad) m_hooks.startConversationTranscriptLoad();
        abort();
        co_return;
    }

    // A published value announces its change as it is assigned, so screens can be called in the
    // middle of this sequence. The switching flag is still set then, which keeps edits and a
    // second switch refused.
    s.profiles.conversationProfiles = std::move(profiles);
    s.profiles.activeConversationProfileID = targetID;
    s.transcript.conversationTranscript = {};
    s.outcome.conversationSummary = std::nullopt;
    s.live.conversationContext = ConversationContext::empty();
    if (m_context.links.engine) {
        m_context.links.engine->cancelPendingReplySuggestion(true);
        m_context.links.engine->clearManualReplySuggestionActions();
    }
    s.library.selectedConversationSession = std::nullopt;
    s.library.conversationSessionMarkers = {};
    s.library.conversationSessionArtifacts = {}; // its observer refreshes the receipt cache
    if (m_hooks.clearOutcomeWorkspaceState) m_hooks.clearOutcomeWorkspaceState();
    // Without an outgoing draft the target starts from an empty one, so continuity context from
    // before is dropped.
    if (!outgoing) m_draft.clearWorkSessionContinuityContext();
    if (m_hooks.makeLegacyProfileTranscriptPersistence) s.transcript.transcriptPersistence = m_hooks.makeLegacyProfileTranscriptPersistence(targetID);

    // With an outgoing draft the current setup moves over to the target. Otherwise a blank draft
    // gets a new id and the same moment for both of its times.
    const SessionConfigurationDraft incoming =
        outgoing ? outgoing->rebased(targetID, now)
                 : SessionConfigurationDraft(QUuid::createUuid(), SessionConfigurationDraft::currentSchemaVersion, targetID, SessionBrief{},
                                             SessionConfigurationOverrides{}, now, now);
    // If the draft is not applied, the profile's own settings are used. The switching flag is
    // still set here, so applyConversationProfileSettings starts no transcript load.
    if (!m_draft.applySessionConfigurationDraft(incoming, *target, true)) applyConversationProfileSettings(*target);
    s.setStatus(StatusColor::green, QStringLiteral("Using ") + target->name + u'.');
    s.library.sessionWorkspaceOperationGate.release(lease);
    s.profiles.isConversationProfileSwitching = false;
}

// Copies a profile into the setup and the session draft, and stores the mode and the two switches
// as options. Languages and mode come out of setup.prepared, so they may differ from what the
// profile holds.
void ConversationProfiles::applyConversationProfileSettings(const ConversationProfile& profile) {
    ViewModelState& s = m_context.state;
    auto& setup = s.setup;
    // The profile keeps its languages; what is prepared can be heard.
    const ConversationLanguagePolicy::ConversationLanguages languages = setup.prepared(
        {profile.sourceLanguage, profile.targetLanguage, profile.transcriptTranslationLanguage, profile.sessionMode});
    // Equal source and partner languages count as monolingual, and the lastBilingual values are
    // then left alone. For example, after Portuguese with English, a profile with Portuguese on
    // both sides keeps English as the last partner and updates only the last monolingual
    // transcript language.
    const bool same = languages.source == languages.partner;
    const ConversationSessionMode mode = languages.mode;
    // Read before the mode is assigned below; later the comparison that decides on the routing
    // update would find no difference.
    const ConversationSessionMode previous = setup.conversationSessionMode();
    if (!same) setup.lastBilingualPartnerLanguage = languages.partner;
    setup.sourceLanguage = languages.source;
    setup.targetLanguage = languages.partner;
    setup.transcriptTranslationLanguage = languages.transcriptTranslation;
    if (same) setup.lastMonolingualTranscriptLanguage = setup.transcriptTranslationLanguage();
    setup.conversationContextNote = profile.conversationContextNote;
    setup.conversationSessionMode = mode;
    if (!same) setup.lastBilingualSessionMode = mode;
    setup.isFastTranslationResponseEnabled = profile.isFastTranslationResponseEnabled;
    setup.isContextualTranscriptCorrectionEnabled = profile.isContextualTranscriptCorrectionEnabled;
    s.draft.workSessionPurpose = profile.resolvedDefaultSessionPurpose();
    s.draft.workSessionPreferredOutputType = profile.resolvedPreferredSessionOutputType();
    s.draft.replySuggestionIntent = profile.resolvedDefaultReplySuggestionIntent();
    s.draft.replySuggestionTone = profile.resolvedDefaultReplySuggestionTone();
    if (!s.library.selectedConversationSession()) s.outcome.summaryOutputType = s.draft.workSessionPreferredOutputType();

    AppOptionStorage& options = *m_context.services.optionStorage;
    options.saveConversationSessionMode(mode);
    options.saveFastTranslationResponseEnabled(profile.isFastTranslationResponseEnabled);
    options.saveContextualTranscriptCorrectionEnabled(profile.isContextualTranscriptCorrectionEnabled);

    // This mode brings conversation history with it: if history is off, it is turned on and that
    // choice is stored too.
    if (mode == ConversationSessionMode::originalAudioWithTranscript && !setup.isConversationHistoryEnabled()) {
        setup.isConversationHistoryEnabled = true;
        options.saveConversationHistoryEnabled(true);
        if (!s.profiles.isConversationProfileSwitching() && m_hooks.startConversationTranscriptLoad) m_hooks.startConversationTranscriptLoad();
    }
    // The routing update runs as its own task and its answer is dropped, so an update that reports
    // false does not undo the settings.
    if (mode != previous && m_context.links.routing) {
        const OwnerGuard guard = m_context.guard;
        AudioRoutingFamily* routing = m_context.links.routing;
        m_context.guard.startTask([guard, routing](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<bool> update =
                routing->applyBackgroundIdleAudioConfiguration(QStringLiteral("conversation_profile_selection"), std::nullopt, std::nullopt);
            (void)co_await guard(std::move(update));
        });
    }
}

} // namespace ombrelo
