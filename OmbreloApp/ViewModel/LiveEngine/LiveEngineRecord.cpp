// The work-session record of the running conversation: built at start, bound to its transcript
// file, listed in the session index and finalised with its status and coverage.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/StableMergeSort.h"

namespace ombrelo {

// Builds an active record with a new random ID on each call, so call it once per session. The
// resolved configuration supplies the settings if there is one; otherwise they are read from the
// current profile, setup and draft.
ConversationSessionRecord LiveConversationEngine::makeRuntimeConversationSession(
    const QDateTime& startedAt, const std::optional<ResolvedSessionConfigurationSnapshot>& configuration) const {
    const ViewModelState& s = state();
    const SessionDraftState& draft = s.draft;
    // The continuity fields still come from the draft in this branch, while the configuration
    // itself is stored as the record's last field.
    if (configuration) {
        const ResolvedSessionConfigurationSnapshot& c = *configuration;
        return ConversationSessionRecord(
            QUuid::createUuid(), ConversationSessionRecord::currentSchemaVersion, c.profileID, c.profileNameSnapshot, c.title, c.purpose,
            c.objective, c.participantLabel, ConversationWorkSessionStatus::active, startedAt, std::nullopt, std::nullopt, std::nullopt,
            c.sourceLocale, c.targetLocale, c.transcriptTranslationLocale, c.sessionMode, std::nullopt, c.outputType,
            c.replySuggestionIntent, c.replySuggestionTone, draft.workSessionContinuitySourceSessionID(),
            draft.workSessionContinuitySourceTitle(), draft.workSessionContinuityContextPreview(), 0, ConversationTranscriptCoverage::full,
            std::nullopt, configuration);
    }
    // With no active profile the name falls back to "General", and the record carries no
    // configuration snapshot.
    const std::optional<ConversationProfile> profile = s.profiles.activeConversationProfile();
    const std::optional<AppLanguage>& transcript = s.setup.transcriptTranslationLanguage();
    return ConversationSessionRecord(
        QUuid::createUuid(), ConversationSessionRecord::currentSchemaVersion, s.profiles.activeConversationProfileID(),
        profile ? profile->name : QStringLiteral("General"), draft.workSessionTitle(), draft.workSessionPurpose(),
        draft.workSessionObjective(), draft.workSessionParticipantLabel(), ConversationWorkSessionStatus::active, startedAt, std::nullopt,
        std::nullopt, std::nullopt, s.setup.sourceLanguage().localeIdentifier(), s.setup.targetLanguage().localeIdentifier(),
        transcript ? std::optional<QString>(transcript->localeIdentifier()) : std::nullopt, s.setup.conversationSessionMode(), std::nullopt,
        draft.workSessionPreferredOutputType(), draft.replySuggestionIntent(), draft.replySuggestionTone(),
        draft.workSessionContinuitySourceSessionID(), draft.workSessionContinuitySourceTitle(), draft.workSessionContinuityContextPreview(), 0,
        ConversationTranscriptCoverage::full, std::nullopt, std::nullopt);
}

// The file is chosen by profile and session ID, so a coordinator serves one session. Code that
// makes another session current must replace it, or new entries would go to the earlier
// transcript.
std::shared_ptr<ConversationTranscriptPersistenceCoordinator> LiveConversationEngine::makeTranscriptPersistence(
    const ConversationSessionRecord& record) {
    return m_deps.core->makeTranscriptPersistence(m_deps.store->transcriptFileURL(record.profileID, record.id));
}

// The list is changed in a copy and assigned back whole, so the published list goes from the old
// state to the new one in a single step.
void LiveConversationEngine::upsertConversationSessionIndex(const ConversationSessionIndexEntry& entry) {
    ConversationSessionList sessions = state().library.conversationSessions();
    sessions.upsertInLibraryOrder(entry);
    state().library.conversationSessions = std::move(sessions);
}

// Closes the running record once and does nothing when there is none. The parameters are taken by
// value because they must outlive the suspension.
QCoro::Task<> LiveConversationEngine::finalizeRuntimeConversationSession(ConversationWorkSessionStatus status, QDateTime endedAt) {
    LiveConversationState& live = state().live;
    if (!live.runtimeConversationSession) co_return;
    const OwnerGuard guard = m_context.guard;
    ConversationSessionRecord record = *live.runtimeConversationSession;
    record.status = status;
    // A clock set back during the session must not give an end before the start: a start at
    // 10:00:05 and an end at 10:00:03 store 10:00:05. updatedAt keeps the time as given.
    record.endedAt = endedAt < record.startedAt ? record.startedAt : endedAt;
    record.updatedAt = endedAt;
    record.lastMode = state().setup.conversationSessionMode();
    record.transcriptRevision = live.runtimeConversationTranscriptRevision;
    // The partial flag is tested first, because a transcript with entries can still have gaps.
    // Full needs both a written record and at least one entry, so a stored session in which nobody
    // spoke ends with none.
    if (live.runtimeConversationTranscriptIsPartial) record.transcriptCoverage = ConversationTranscriptCoverage::partial;
    else if (live.runtimeConversationSessionWasPersisted && !state().transcript.conversationTranscript().empty())
        record.transcriptCoverage = ConversationTranscriptCoverage::full;
    else record.transcriptCoverage = ConversationTranscriptCoverage::none;
    // Read before the reset below clears it, since it decides whether the store has a record to
    // update.
    const bool persisted = live.runtimeConversationSessionWasPersisted;
    // Cleared before the write, so a second finalisation meanwhile finds nothing to do.
    live.runtimeConversationSession.reset();
    live.runtimeConversationSessionWasPersisted = false;
    live.runtimeConversationTranscriptIsPartial = false;
    live.runtimeConversationTranscriptRevision = 0;
    // A record that was not written has nothing in the store to update, so the selection and the
    // index stay as they are.
    if (!persisted) co_return;

    std::exception_ptr failure;
    try {
        QCoro::Task<> writing = m_deps.store->updateSession(record);
        co_await guard(std::move(writing));
    } catch (...) {
        // Comes first in the handler so that a vanished owner is not taken for a failed write,
        // which would go on to touch its state.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        // The running record is already cleared, so this failure is shown and not retried. The
        // selection and index entry keep their earlier values.
        state().setStatus(StatusColor::orange,
                          QStringLiteral("The conversation stopped, but its session details could not be finalized: ") + describeError(failure));
        co_return;
    }
    state().library.selectedConversationSession = record;
    const auto& artifacts = state().library.conversationSessionArtifacts();
    // The index entry notes results only when one is completed; pending or failed ones do not
    // count.
    const bool hasArtifacts = std::any_of(artifacts.begin(), artifacts.end(), [](const ConversationSessionArtifact& artifact) {
        return artifact.generationStatus == ConversationSessionArtifactStatus::completed;
    });
    upsertConversationSessionIndex(record.indexEntry(hasArtifacts, 0));
}

} // namespace ombrelo
