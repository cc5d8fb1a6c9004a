// The session start: checks, configuration or resume, the translation client, the audio, the
// session record, the recognisers; and the unwind of a start that fails or is no longer wanted.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Sessions/SessionConfigurationResolver.h"

namespace ombrelo {

// Carried by reference through the steps of one start, each filling in what later ones need. It
// lives in start()'s coroutine frame, so the references stay valid while a step is suspended.
struct LiveConversationEngine::StartValues {
    // The access token the start began with; canContinueStarting compares it with the current one
    // after each long wait.
    QString token;
    std::optional<ResolvedSessionConfigurationSnapshot> resolved;
    // Its presence is what marks a resume: the later steps test this and not the library's
    // selection, which changes during the start.
    std::optional<ConversationWorkSessionSnapshot> snapshot;
    bool savesTranslation = false;
    bool usesInstalledDevices = false;
    // The session selected before this start took the selection over, kept so that rollBackStart
    // can open it again.
    std::optional<QUuid> previousSelection;
    // Empty until makeStartRecord has run; the steps after it dereference it without a test.
    std::optional<ConversationSessionRecord> record;
};

namespace {
// A start step that failed and goes to the failure exit with its error.
struct StartFailure {
    // Holds the original exception, so the failure exit shows and reports that one and not this
    // wrapper.
    std::exception_ptr error;
};
} // namespace

// Asked again after waits, because the user may sign out, the app may quit or the console session
// may change meanwhile. A missing token compares unequal to the saved one, so signing out ends the
// start, as does a changed token.
bool LiveConversationEngine::canContinueStarting(const QString& token) const {
    const ViewModelState& s = state();
    return !s.lifecycle.isTerminating && !s.lifecycle.isConsoleSessionInactive && !s.live.isRunning() &&
           m_deps.account->accessToken() == token;
}

// Builds a draft from the active profile and validates it, throwing when there is no profile or
// the draft does not resolve.
ResolvedSessionConfigurationSnapshot LiveConversationEngine::resolveCurrentSessionConfiguration(const QDateTime& now, bool persistsDraft) {
    const std::optional<ConversationProfile> profile = state().profiles.activeConversationProfile();
    if (!profile) throw SessionConfigurationResolutionError::profileMismatch();
    const SessionConfigurationDraft draft = m_deps.core->makeSessionConfigurationDraft(*profile, now);
    // The draft is stored before it is resolved, so settings that turn out invalid are still kept
    // for the user to correct.
    if (persistsDraft) {
        m_context.services.sessionConfigurationDraftStorage->save(draft);
        state().draft.sessionConfigurationDraft = draft;
    }
    return SessionConfigurationResolver::resolve(draft, *profile, now);
}

QCoro::Task<std::optional<ConversationWorkSessionSnapshot>> LiveConversationEngine::selectedConversationSessionSnapshotForResume() {
    const std::optional<ConversationSessionRecord> selected = state().library.selectedConversationSession();
    if (!selected) co_return std::nullopt;
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = state().transcript.transcriptPersistence;
    // Entries still waiting to be written must reach the file before it is read, or the resumed
    // transcript would lack its latest ones.
    if (writer) {
        QCoro::Task<> flushing = writer->flush();
        co_await guard(std::move(flushing));
    }
    QCoro::Task<ConversationWorkSessionSnapshot> loading = m_deps.store->loadSession(selected->id, selected->profileID);
    co_return co_await guard(std::move(loading));
}

// Moves the setup, library, transcript and outcome state over to the selected session. Until the
// profiles have been persisted only local copies change, so both refusals leave the setup as it
// was.
bool LiveConversationEngine::applyConversationSessionResumeConfiguration(const ConversationWorkSessionSnapshot& snapshot,
                                                                         const std::optional<QUuid>& replacementProfileID) {
    ViewModelState& s = state();
    // A profile chosen as a replacement takes precedence over the one the session's record names
    // for its continuation.
    const QUuid profileID = replacementProfileID.value_or(snapshot.record.continuationProfileID());
    std::vector<ConversationProfile> profiles = s.profiles.conversationProfiles();
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const ConversationProfile& p) { return p.id == profileID; });
    if (found == profiles.end()) {
        s.setStatus(StatusColor::orange, QStringLiteral("The Profile used by this Session is no longer available. Choose another Profile to "
                                                        "continue; its saved transcript and results remain unchanged."));
        return false;
    }
    found->lastUsedAt = m_context.services.clock->now();
    const ConversationProfile profile = *found;
    // Saved before the state is assigned, so a failed save cannot leave an active profile in
    // memory that storage does not have.
    if (!m_deps.core->persistConversationProfiles(profiles, profileID)) return false;
    s.profiles.conversationProfiles = profiles;
    s.profiles.activeConversationProfileID = profileID;
    s.setup.conversationContextNote = profile.conversationContextNote;
    if (!s.setup.isNormalizingConversationContextNote) m_deps.core->normalizeAndSaveConversationContextNote();

    ConversationSetupState& setup = s.setup;
    AppOptionStorage& options = *m_context.services.optionStorage;
    std::optional<AppLanguage> transcript = setup.transcriptTranslationLanguage();
    // A transcript translation is kept only in a monolingual setup and only into another language.
    // With English as the source, German stays and English is dropped; in a bilingual setup
    // whatever was chosen is dropped.
    if (!(setup.isMonolingual() && transcript && *transcript != setup.sourceLanguage())) transcript.reset();
    setup.transcriptTranslationLanguage = transcript;
    options.saveTranscriptTranslationLanguage(transcript);
    m_deps.core->scheduleSessionConfigurationDraftPersistence();
    ConversationSessionMode mode = setup.conversationSessionMode();
    // Translated voice has nothing to translate between speakers of one language, and
    // checkStartAvailability would refuse it, so the mode falls back to original audio.
    if (mode == ConversationSessionMode::translatedVoice && setup.isMonolingual()) mode = ConversationSessionMode::originalAudioWithTranscript;
    setup.conversationSessionMode = mode;
    m_deps.core->scheduleSessionConfigurationDraftPersistence();
    // The last choices are remembered separately for monolingual and bilingual use, so resuming
    // one kind leaves the memory of the other untouched.
    if (setup.isMonolingual()) {
        setup.lastMonolingualTranscriptLanguage = setup.transcriptTranslationLanguage();
    } else {
        setup.lastBilingualPartnerLanguage = setup.targetLanguage();
        setup.lastBilingualSessionMode = setup.conversationSessionMode();
    }
    options.saveConversationSessionMode(setup.conversationSessionMode());
    options.saveFastTranslationResponseEnabled(setup.isFastTranslationResponseEnabled());
    options.saveContextualTranscriptCorrectionEnabled(setup.isContextualTranscriptCorrectionEnabled());
    // Resuming turns history on in the stored options as well, so it stays on after this session.
    if (!setup.isConversationHistoryEnabled()) {
        setup.isConversationHistoryEnabled = true;
        options.saveConversationHistoryEnabled(true);
    }

    s.library.selectedConversationSession = snapshot.record;
    s.library.conversationSessionMarkers = snapshot.markers;
    s.library.conversationSessionArtifacts = snapshot.artifacts;
    m_deps.core->scheduleOutcomeRecoveryReceiptCacheRefresh();
    s.transcript.conversationTranscript = snapshot.transcript;
    std::optional<QString> summary;
    std::optional<ConversationSessionOutputType> completedType;
    std::optional<ConversationSessionOutputType> unfinishedType;
    std::optional<QUuid> unfinishedRequest;
    // The first completed artifact supplies the summary and its type; the first unfinished one
    // supplies a type and request ID. For unfinished A with r1, completed B, unfinished C with r2,
    // the summary and type come from B and the request ID is r1.
    for (const ConversationSessionArtifact& artifact : snapshot.artifacts) {
        if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) {
            if (!summary) summary = artifact.contentMarkdown;
            if (!completedType) completedType = artifact.type;
        } else if (!unfinishedType) {
            unfinishedType = artifact.type;
            unfinishedRequest = artifact.requestID;
        }
    }
    s.outcome.conversationSummary = summary;
    // A completed type wins, then an unfinished one, and the draft's preference applies only when
    // the session has no artifacts.
    s.outcome.summaryOutputType = completedType.value_or(unfinishedType.value_or(s.draft.workSessionPreferredOutputType()));
    s.outcome.summaryRequestID = unfinishedRequest;
    // From here new transcript entries belong to the resumed session's file, not to the one
    // selected before.
    s.transcript.transcriptPersistence = makeTranscriptPersistence(snapshot.record);
    // Suggestions still pending refer to the conversation just replaced.
    cancelPendingReplySuggestion(true);
    clearManualReplySuggestionActions();
    return true;
}

ConversationContext LiveConversationEngine::streamingConversationContext(const std::vector<ConversationTranscriptEntry>& entries) {
    ConversationContext context = ConversationContext::empty();
    // At most the last four entries are used: ten entries start at index 6 and take 6 to 9. The
    // size test is needed because subtracting 4 from a smaller unsigned size would wrap round.
    const std::size_t first = entries.size() > 4 ? entries.size() - 4 : 0;
    for (std::size_t i = first; i < entries.size(); ++i) {
        const ConversationTranscriptEntry& e = entries[i];
        // Added from oldest to newest, so the latest turn ends up last. The two limits are applied
        // at each append.
        context = context.appendingStreamingSegment(
            ConversationTurn{e.speaker(), e.originalLanguage(), e.translatedLanguage(), e.originalText(), e.translatedText()},
            ConversationContext::streamingTurnLimit, ConversationContext::streamingTextLimit);
    }
    return context;
}

// Receives the translation service's pacing reports. When no retry follows, the attempt number is
// one ahead of the retries made, so attempt 4 is logged as 3 attempted retries.
void LiveConversationEngine::logPacing(const QUuid& requestID, int attempt, int delaySeconds, bool willRetry) const {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    if (willRetry)
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("translation_pacing_retry"),
                                   {{QStringLiteral("request_trace"), Json::uuidString(requestID)},
                                    {QStringLiteral("retry_attempt"), attempt},
                                    {QStringLiteral("retry_delay_seconds"), delaySeconds}});
    else
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_pacing_retry_exhausted"),
                                   {{QStringLiteral("request_trace"), Json::uuidString(requestID)},
                                    {QStringLiteral("attempted_retries"), attempt - 1},
                                    {QStringLiteral("retry_after_seconds"), delaySeconds}});
}

// Ends every start that set the busy flag, whether it succeeded, failed or was dropped. The flag
// stays set while a background handoff is pending, and a session that is not running gives up its
// mode so that the setup's counts again.
void LiveConversationEngine::finishStart() {
    if (!state().routing.backgroundHandoffTask) state().routing.isBusy = false;
    if (!state().live.isRunning()) state().live.activeSessionMode.reset();
}

// Runs the checks, closes a leftover session, carries out the start and shows what failed. The
// early returns come before the busy flag is set, so they need no finishStart.
QCoro::Task<> LiveConversationEngine::start() {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    // A handoff still under way would compete for the audio this start is about to claim. The
    // local copy of the handle keeps it alive during the wait.
    if (const std::shared_ptr<TaskHandle> handoff = s.routing.backgroundHandoffTask) {
        QCoro::Task<> ending = handoff->completion();
        co_await guard(std::move(ending));
    }
    // Tested after the wait, since the app may have begun to quit or to summarise in the meantime.
    // These cases end without a message.
    if (s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive || s.outcome.isSummarizing()) co_return;
    if (s.library.isConversationSessionArchiveLoading() || s.transcript.isConversationTranscriptLoading()) {
        s.setStatus(StatusColor::orange, QStringLiteral("Wait for saved sessions to finish loading before starting."));
        co_return;
    }
    StartValues values;
    const std::optional<QString> token = m_deps.account->accessToken();
    if (!token) {
        showError(QStringLiteral("Sign in with Google before starting a conversation session."));
        co_return;
    }
    values.token = *token;
    // Pending outcome review changes are flushed before the start can replace the outcome state
    // they belong to; if that does not succeed, the start ends here.
    QCoro::Task<bool> flushing = m_deps.core->flushOutcomeReviewPersistence();
    const bool flushed = co_await guard(std::move(flushing));
    if (!flushed) co_return;

    s.routing.isBusy = true;
    std::exception_ptr failure;
    bool runsFailureExit = false;
    try {
        // A session that ended in an error is closed before a new one can replace its record.
        if (s.live.runtimeConversationSession && !s.live.isRunning()) {
            // Taken before closing, because finalizeRuntimeConversationSession makes the closed
            // record the selected one. With nothing selected before, that would send the start
            // down the resume path.
            const std::optional<ConversationSessionRecord> selected = s.library.selectedConversationSession();
            // Also read beforehand, as closing resets the running record. If the user had selected
            // this very session, the selection is left on its updated record and the start resumes
            // it.
            const QUuid closedID = s.live.runtimeConversationSession->id;
            QCoro::Task<> closing = finalizeRuntimeConversationSession(ConversationWorkSessionStatus::interrupted, m_context.services.clock->now());
            co_await guard(std::move(closing));
            // Closing it must not turn a new session into a resume of the closed one.
            if (!selected || selected->id != closedID) s.library.selectedConversationSession = selected;
        }
        QCoro::Task<> starting = startAfterPreparation(values);
        co_await guard(std::move(starting));
    } catch (const StartFailure& start) {
        failure = start.error;
        runsFailureExit = true;
    } catch (...) {
        // When the owner is gone this leaves the coroutine at once, so neither the error display
        // nor finishStart touches its state.
        rethrowIfOwnerGone();
        failure = std::current_exception();
        runsFailureExit = true;
    }
    if (runsFailureExit) showError(failure, QStringLiteral("start_translation_session"), AppErrorCategory::audio);
    finishStart();
}

// The part of a start that runs with the busy flag set. Returns normally on a silent or shown end;
// throws StartFailure for the failure exit.
QCoro::Task<> LiveConversationEngine::startAfterPreparation(StartValues& values) {
    const OwnerGuard guard = m_context.guard;
    // Must finish first: resuming changes the profile, languages and mode that the following
    // checks and steps read.
    QCoro::Task<bool> configuring = loadStartConfiguration(values);
    if (!co_await guard(std::move(configuring))) co_return;
    // Read after the configuration, because a resume may have changed the mode. It affects only
    // the wording of the final status line.
    values.savesTranslation = m_deps.core->requiresServerTranslation();
    if (!checkStartAvailability()) co_return;
    beginLiveSession(values);
    QCoro::Task<bool> claiming = acquireStartAudio(values);
    if (!co_await guard(std::move(claiming))) co_return;
    QCoro::Task<bool> preparing = prepareStartAudioDevices(values);
    if (!co_await guard(std::move(preparing))) co_return;
    makeStartRecord(values);
    QCoro::Task<> writing = writeStartRecord(values);
    co_await guard(std::move(writing));
    completeStart(values);
}

// The settings the session runs with: the current ones for a new session, the selected session's
// own for a resume (applied to the setup first). False when the start ends here.
QCoro::Task<bool> LiveConversationEngine::loadStartConfiguration(StartValues& values) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    // Decided once, before anything is loaded, from whether a session is selected.
    const bool isResume = s.library.selectedConversationSession().has_value();

    if (!isResume) {
        try {
            values.resolved = resolveCurrentSessionConfiguration(m_context.services.clock->now(), true);
        } catch (...) {
            s.setStatus(StatusColor::red, QStringLiteral("Session settings are not valid: ") + describeError(std::current_exception()));
            co_return false;
        }
    }
    // Ends quietly, as the user has signed out or the app is closing; there is no failure to show.
    if (!canContinueStarting(values.token)) co_return false;
    if (m_deps.account->isServerUnderMaintenance()) {
        s.setStatus(StatusColor::orange, ServerAPIError::maintenanceMessage);
        co_return false;
    }
    {
        std::exception_ptr loadFailure;
        try {
            // Gives nothing when no session is selected, so a new session passes through here
            // without a snapshot.
            QCoro::Task<std::optional<ConversationWorkSessionSnapshot>> loading = selectedConversationSessionSnapshotForResume();
            values.snapshot = co_await guard(std::move(loading));
        } catch (...) {
            rethrowIfOwnerGone();
            loadFailure = std::current_exception();
        }
        if (loadFailure) {
            s.setStatus(StatusColor::red, QStringLiteral("The selected session could not be opened: ") + describeError(loadFailure));
            co_return false;
        }
    }
    if (values.snapshot) {
        if (!applyConversationSessionResumeConfiguration(*values.snapshot, s.profiles.selectedSessionReplacementProfileID)) co_return false;
        try {
            // Resolved only after the session's profile and setup have been applied, since it
            // reads both. False keeps this from overwriting the stored draft of a new session.
            values.resolved = resolveCurrentSessionConfiguration(m_context.services.clock->now(), false);
        } catch (...) {
            s.setStatus(StatusColor::red, QStringLiteral("Session settings are not valid: ") + describeError(std::current_exception()));
            co_return false;
        }
    }
    co_return true;
}

// Whether the account and the chosen languages and mode allow a session now; shows why not.
bool LiveConversationEngine::checkStartAvailability() {
    ViewModelState& s = state();
    // An access state that is not known yet does not block the start; only a known restriction
    // does.
    if (const std::optional<AIServiceAccess> access = m_deps.account->aiServiceAccess(); access && access->isRestricted()) {
        s.setStatus(StatusColor::orange, m_deps.account->userFacingMessage(*access));
        return false;
    }
    const auto& supported = s.setup.supportedLanguages();
    const auto isSupported = [&](const AppLanguage& language) {
        return std::find(supported.begin(), supported.end(), language) != supported.end();
    };
    const std::optional<AppLanguage> transcriptLanguage = s.setup.transcriptTranslationLanguage();
    // Both spoken languages must be supported, but the transcript language counts only when one is
    // set.
    if (!isSupported(s.setup.sourceLanguage()) || !isSupported(s.setup.targetLanguage()) ||
        (transcriptLanguage && !isSupported(*transcriptLanguage))) {
        showError(QStringLiteral("The selected language configuration is not currently available."));
        return false;
    }
    if (!m_deps.core->supportsConversationSessionMode(s.setup.conversationSessionMode())) {
        showError(QStringLiteral("Use Original audio when both participants speak the same language."));
        return false;
    }
    return true;
}

// The new session's identity, mode, translation client and conversation context; nothing written yet.
void LiveConversationEngine::beginLiveSession(const StartValues& values) {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    // Loads both sides' models off the main thread while the audio is prepared, so the first
    // sentence is not held up by a cold decoder.
    if (const auto& recognition = m_context.services.speechRecognition) {
        recognition->prepare(s.setup.sourceLanguage().localeIdentifier());
        recognition->prepare(s.setup.targetLanguage().localeIdentifier());
    }

    clearBacklogState();
    live.queueHighWaterMark = 0;
    live.sessionID = QUuid::createUuid();
    ++live.activeSessionModeRevision;
    // From now on effectiveSessionMode returns this copy, so later changes to the setup do not
    // alter the session being started.
    live.activeSessionMode = s.setup.conversationSessionMode();
    announceSuggestionCapabilities();

    std::optional<ServerConfiguration> configuration;
    try {
        configuration = ServerConfiguration::fromRuntime(m_context.services.environment, m_context.services.bundleInfo.values());
    } catch (...) {
        throw StartFailure{std::current_exception()};
    }
    // The callback is handed to a service that the engine's own state keeps. A weak pointer stops
    // it from holding the engine alive, and a late report then finds nothing to log to.
    const std::weak_ptr<LiveConversationEngine> weak = weak_from_this();
    live.translationService = m_deps.makeTranslationService(*configuration, values.token, [weak](const QUuid& id, int attempt, int delay, bool retry) {
        if (const auto engine = weak.lock()) engine->logPacing(id, attempt, delay, retry);
    });
    // Logs and clears what the last session left. It also empties the conversation context, so the
    // resumed turns have to be added after it.
    resetQueuesAndContext();
    if (values.snapshot) live.conversationContext = streamingConversationContext(values.snapshot->transcript);
}

// The helper's registration, the permissions and the audio's ownership (with the installed devices'
// heartbeat). False when the start is no longer wanted; what was claimed is handed back first.
QCoro::Task<bool> LiveConversationEngine::acquireStartAudio(StartValues& values) {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    values.usesInstalledDevices = m_context.services.runtimeConfiguration.backend == VirtualAudioRuntimeConfiguration::Backend::installedDevices;
    if (values.usesInstalledDevices) {
        QCoro::Task<> registering = m_deps.routing->registerBackgroundAudioHelper();
        co_await guard(std::move(registering));
    }
    {
        // A permission that was refused goes to the failure exit. The exception is kept in a
        // variable so that the owner check can run first, on the exception as thrown.
        std::exception_ptr permission;
        try {
            QCoro::Task<> asking = m_deps.requestRequiredPermissions();
            co_await guard(std::move(asking));
        } catch (...) {
            rethrowIfOwnerGone();
            permission = std::current_exception();
        }
        if (permission) throw StartFailure{permission};
    }
    // Permission prompts can stay open for a long time, so the start is checked again. No audio is
    // claimed yet, so there is none to hand back.
    if (!canContinueStarting(values.token)) {
        live.translationService.reset();
        co_return false;
    }
    QCoro::Task<bool> claiming = m_deps.routing->claimAudioOwnership();
    const bool claimed = co_await guard(std::move(claiming));
    // Tested before the claim's result, so a start no longer wanted ends quietly even when the
    // claim failed. Audio that was claimed goes back to the background first.
    if (!canContinueStarting(values.token)) {
        if (claimed) {
            QCoro::Task<BackgroundAudioHandoffResult> handingOff =
                m_deps.routing->handoffForegroundAudioToBackground(QStringLiteral("translation_start_cancelled"));
            (void)co_await guard(std::move(handingOff));
        }
        co_return false;
    }
    if (!claimed) throw StartFailure{std::make_exception_ptr(m_deps.routing->audioOwnershipFailure())};
    if (values.usesInstalledDevices) {
        // Follows the claim and applies only to installed devices. If they do not become
        // available, the start fails with a routing error.
        QCoro::Task<bool> heartbeat = m_deps.routing->startAvailabilityHeartbeat();
        const bool available = co_await guard(std::move(heartbeat));
        if (!available) throw StartFailure{std::make_exception_ptr(TranslationRoutingError::installedDevicesUnavailable())};
    }
    co_return true;
}

// The virtual devices, their status and the physical devices, in turn. False when the start is no
// longer wanted after one of them; the audio is then handed back to the background.
QCoro::Task<bool> LiveConversationEngine::prepareStartAudioDevices(const StartValues& values) {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    // Turns an error of the awaited step into a StartFailure, but lets a vanished owner through.
    // Both lambda coroutines reach their captures through the closure object, so each must be
    // awaited before this function returns, as is done below.
    const auto awaitStep = [&](QCoro::Task<> step) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await guard(std::move(step));
        } catch (...) {
            rethrowIfOwnerGone();
            error = std::current_exception();
        }
        if (error) throw StartFailure{error};
    };
    // Used by all three cancellation points, each with its own reason, so the log can show how far
    // the start had come.
    const auto cancelWithHandoff = [&](QString reason) -> QCoro::Task<> {
        live.translationService.reset();
        QCoro::Task<BackgroundAudioHandoffResult> handingOff = m_deps.routing->handoffForegroundAudioToBackground(std::move(reason));
        (void)co_await guard(std::move(handingOff));
    };
    {
        // The devices are prepared before their status is read, because startSpeechServices later
        // needs the virtual speaker from the routing state.
        QCoro::Task<> step = awaitStep(m_deps.routing->prepareVirtualAudioDevices());
        co_await guard(std::move(step));
    }
    // Repeated after each step, since each may suspend long enough for a sign-out or shutdown to
    // end the start.
    if (!canContinueStarting(values.token)) {
        QCoro::Task<> handingOff = cancelWithHandoff(QStringLiteral("translation_start_cancelled_after_virtual_prepare"));
        co_await guard(std::move(handingOff));
        co_return false;
    }
    {
        QCoro::Task<> step = awaitStep(m_deps.routing->updateVirtualAudioStatus());
        co_await guard(std::move(step));
    }
    if (!canContinueStarting(values.token)) {
        QCoro::Task<> handingOff = cancelWithHandoff(QStringLiteral("translation_start_cancelled_after_virtual_status"));
        co_await guard(std::move(handingOff));
        co_return false;
    }
    {
        QCoro::Task<> step = awaitStep(m_deps.routing->refreshPhysicalAudioDevices());
        co_await guard(std::move(step));
    }
    if (!canContinueStarting(values.token)) {
        QCoro::Task<> handingOff = cancelWithHandoff(QStringLiteral("translation_start_cancelled_after_physical_refresh"));
        co_await guard(std::move(handingOff));
        co_return false;
    }
    co_return true;
}

// The audio path of the session's mode, and its record made (new or resumed) as the running one.
// Nothing is written before this point, so a failure here only ends the start.
void LiveConversationEngine::makeStartRecord(StartValues& values) {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    try {
        // Resolves the physical devices again after the refresh, because startSpeechServices and
        // the status line read the results.
        updatePhysicalAudioStatus();
        // Original audio needs the pass-through running, while translated voice needs it stopped
        // so that the untranslated voices are not heard beside the translation.
        if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) {
            const PassThroughRoute route = m_deps.routing->currentPassThroughRoute();
            const ForegroundPassThroughApplyResult applied =
                applyForegroundPassThrough(route, !s.routing.isOutgoingMuted(), QStringLiteral("original_audio_session_start"));
            // One failed direction fails the whole start, even if the other was applied.
            if (const auto errors = applied.errors(); !errors.empty()) std::rethrow_exception(errors.front());
        } else {
            AudioDevicePassThroughService& passThrough = *m_context.services.passThroughService;
            // The handlers go first, so no captured audio is delivered while the streams stop. The
            // two stored routes are then cleared to match the stopped service.
            passThrough.clearSpeechCaptureHandlers();
            passThrough.stop(QStringLiteral("translation_start"));
            s.routing.activeOutgoingPassThroughRoute.reset();
            s.routing.activeIncomingPassThroughRoute.reset();
            logBypassState(QStringLiteral("foreground_bypass_stopped"), QStringLiteral("translation_start"));
            // The partner's first phrase should not wait for the virtual microphone's stream to open;
            // when it cannot open now, the first phrase opens it and reports what fails.
            if (const auto& microphone = s.routing.virtualMicrophoneDevice) {
                try {
                    m_deps.speechOutput->prepareVirtualMicrophone(*microphone);
                } catch (...) {
                    Log::warning(QStringLiteral("virtual_microphone_prepare_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
                }
            }
        }
        // Recorded before writeStartRecord puts the new session in its place.
        if (const auto& selected = s.library.selectedConversationSession()) values.previousSelection = selected->id;
        if (!values.snapshot) s.outcome.summaryOutputType = s.draft.workSessionPreferredOutputType();
        const QDateTime now = m_context.services.clock->now();
        if (!values.snapshot) {
            values.record = makeRuntimeConversationSession(now, values.resolved);
        } else {
            // The resumed record is built from the resolved configuration, so a missing one must
            // stop here before it is dereferenced.
            if (!values.resolved) throw SessionConfigurationResolutionError::profileMismatch();
            values.record = values.snapshot->record.resumed(*values.resolved, now);
        }
    } catch (...) {
        throw StartFailure{std::current_exception()};
    }
    // A new session starts at 0. A resume takes the larger of the entry count and the stored
    // revision, so it does not step back: 12 entries with revision 9 give 12, with revision 30
    // they give 30.
    qint64 revision = 0;
    if (values.snapshot)
        revision = std::max<qint64>(static_cast<qint64>(values.snapshot->transcript.size()), values.snapshot->record.transcriptRevision);
    values.record->transcriptRevision = revision;
    live.runtimeConversationSession = values.record;
    // Becomes true only once the store has the record; finalising and rolling back both use it to
    // decide whether there is anything to update or delete.
    live.runtimeConversationSessionWasPersisted = false;
    // Gaps in an earlier part cannot be filled by going on, so a resume of anything but a full
    // transcript stays partial to the end.
    live.runtimeConversationTranscriptIsPartial =
        values.snapshot && values.snapshot->record.transcriptCoverage != ConversationTranscriptCoverage::full;
    live.runtimeConversationTranscriptRevision = static_cast<int>(revision);
}

// The record written and shown with its transcript and outcomes, and the recognisers started.
// From here the record is written: a failure rolls the start back, record included.
QCoro::Task<> LiveConversationEngine::writeStartRecord(StartValues& values) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    std::exception_ptr rollback;
    try {
        // A load still under way could otherwise finish later and put another session's transcript
        // over the one set below.
        cancelConversationTranscriptLoad();
        // The writer is replaced further down, so what it still holds for the earlier session is
        // written out first.
        if (const auto writer = s.transcript.transcriptPersistence) {
            QCoro::Task<> flushing = writer->flush();
            co_await guard(std::move(flushing));
        }
        // A resumed session already has a stored record to update; a new one has to be created.
        if (values.snapshot) {
            QCoro::Task<> writing = m_deps.store->updateSession(*values.record);
            co_await guard(std::move(writing));
        } else {
            QCoro::Task<> writing = m_deps.store->createSession(*values.record);
            co_await guard(std::move(writing));
        }
        // Set directly after the write, so a failure in the steps below makes the rollback delete
        // the new record.
        live.runtimeConversationSessionWasPersisted = true;
        s.transcript.transcriptPersistence = makeTranscriptPersistence(*values.record);
        s.library.selectedConversationSession = values.record;
        // A new session gets empty lists, or the markers and artifacts of the one selected before
        // would appear under it.
        s.library.conversationSessionMarkers = values.snapshot ? values.snapshot->markers : std::vector<ConversationSessionMarker>{};
        s.library.conversationSessionArtifacts = values.snapshot ? values.snapshot->artifacts : std::vector<ConversationSessionArtifact>{};
        m_deps.core->scheduleOutcomeRecoveryReceiptCacheRefresh();
        s.transcript.conversationTranscript = values.snapshot ? values.snapshot->transcript : std::vector<ConversationTranscriptEntry>{};
        if (values.snapshot) {
            m_deps.outcome->applyOutcomeWorkspaceState(*values.snapshot, std::nullopt);
        } else {
            s.outcome.conversationSummary = std::nullopt;
            s.outcome.summaryRequestID.reset();
            m_deps.outcome->clearOutcomeWorkspaceState();
        }
        // Comes last, so that the first recognised speech finds the record, the transcript and its
        // writer already in place.
        startSpeechServices();
    } catch (...) {
        rethrowIfOwnerGone();
        // Kept for use after the handler, because C++ does not allow co_await inside a catch block
        // and the rollback has to be awaited.
        rollback = std::current_exception();
    }
    if (rollback) {
        QCoro::Task<> rollingBack = rollBackStart(values, rollback);
        co_await guard(std::move(rollingBack));
        // Thrown again once the rollback is done, so start() shows the original error and not one
        // from the undoing.
        throw StartFailure{rollback};
    }
}

// The session runs: its draft gone, its row in the index and the status line saying so.
void LiveConversationEngine::completeStart(const StartValues& values) {
    ViewModelState& s = state();
    // Set first: finishStart then keeps the session's mode, and canContinueStarting turns down a
    // further start.
    s.live.isRunning = true;
    // Only a new session uses up the draft. A resume did not write one, so a stored draft is left
    // for later.
    if (!values.snapshot) {
        try {
            m_context.services.sessionConfigurationDraftStorage->remove();
        } catch (...) {
            // The session starts all the same; the stale draft is only offered again.
            Log::error(QStringLiteral("session_draft_remove_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
        }
    }
    s.library.selectedConversationSession = values.record;
    bool hasArtifacts = false;
    if (values.snapshot)
        for (const ConversationSessionArtifact& artifact : values.snapshot->artifacts)
            hasArtifacts = hasArtifacts || artifact.generationStatus == ConversationSessionArtifactStatus::completed;
    // The index gets its row only now, when the recognisers run; a start that failed earlier does
    // not reach this line.
    upsertConversationSessionIndex(values.record->indexEntry(hasArtifacts, 0));
    logBypassState(QStringLiteral("translation_audio_started"), QStringLiteral("start_complete"));
    // Orange tells a muted microphone apart from a session that is live in both directions.
    s.setStatus(s.routing.isOutgoingMuted() ? StatusColor::orange : StatusColor::green, startedStatusText(values.savesTranslation));
}

// Names the devices in use, with generic words for those not resolved. Translated voice shows the
// devices alone; original audio first says which directions are live and what is saved to History.
QString LiveConversationEngine::startedStatusText(bool savesTranslation) const {
    const AudioRoutingState& r = state().routing;
    const auto name = [](const std::optional<AudioDeviceInfo>& device, const char* fallback) {
        return device ? device->name : QString::fromUtf8(fallback);
    };
    const QString devices = QStringLiteral("Using ") + name(r.physicalInputDevice, "system microphone") + QStringLiteral(" and ") +
                            name(r.physicalOutputDevice, "system speaker") + QStringLiteral(". Set chat mic to ") +
                            name(r.chatMicrophoneDevice, "OmbriAI Mic") + QStringLiteral(" and speaker to ") +
                            name(r.chatSpeakerDevice, "OmbriAI Speaker") + QStringLiteral(".");
    const QString history = savesTranslation ? QStringLiteral("Transcription and translation are saved to History.")
                                             : QStringLiteral("Transcription is saved to History without translation.");
    const bool muted = r.isOutgoingMuted();
    if (effectiveSessionMode() == ConversationSessionMode::translatedVoice)
        return muted ? QStringLiteral("Outgoing microphone is muted. ") + devices : devices;
    return (muted ? QStringLiteral("Original incoming audio is live; outgoing microphone is muted. ")
                  : QStringLiteral("Original audio is live in both directions. ")) +
           history + u' ' + devices;
}

// Either result may be empty. The status text then uses a generic name, while startSpeechServices
// refuses a missing microphone if it has to open one.
void LiveConversationEngine::updatePhysicalAudioStatus() {
    AudioRoutingState& r = state().routing;
    r.physicalInputDevice = m_deps.routing->resolvedPhysicalInputDevice(r.selectedPhysicalInputDeviceID());
    r.physicalOutputDevice = m_deps.routing->resolvedPhysicalOutputDevice(r.selectedPhysicalOutputDeviceID());
}

// Applies the route to each direction separately and returns the errors instead of throwing them,
// so the caller decides whether one failed direction matters.
ForegroundPassThroughApplyResult LiveConversationEngine::applyForegroundPassThrough(const PassThroughRoute& route, bool enablesOutgoing,
                                                                                    const QString& reason) {
    ForegroundPassThroughApplyResult result;
    const ViewModelState& s = state();
    // Compares activeSessionMode itself, so original audio merely chosen in the setup does not
    // qualify. The refusal is reported for incoming audio, and for outgoing only if that was
    // requested.
    if (s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive ||
        s.live.activeSessionMode != ConversationSessionMode::originalAudioWithTranscript) {
        result.incomingError = std::make_exception_ptr(TranslationRoutingError::passThroughLifecycleConflict());
        if (enablesOutgoing) result.outgoingError = result.incomingError;
        return result;
    }
    try {
        // A failure here is noted and outgoing audio is still tried, so one broken device does not
        // silence both directions.
        m_deps.routing->switchIncomingPassThrough(route);
    } catch (...) {
        result.incomingError = std::current_exception();
        m_deps.routing->logBypassError(QStringLiteral("bypass_incoming_apply_failed"), result.incomingError);
    }
    if (enablesOutgoing) {
        try {
            m_deps.routing->switchOutgoingPassThrough(route);
        } catch (...) {
            result.outgoingError = std::current_exception();
            m_deps.routing->logBypassError(QStringLiteral("bypass_outgoing_apply_failed"), result.outgoingError);
        }
    } else {
        // Stopped explicitly because it may still be running from before; the stored route is
        // cleared so the state does not show one in use.
        m_context.services.passThroughService->stopOutgoing(reason);
        state().routing.activeOutgoingPassThroughRoute.reset();
    }
    logBypassState(QStringLiteral("foreground_bypass_applied"), reason);
    return result;
}

// Starts both recognisers or leaves neither running. Translated voice listens to the devices
// directly, whereas original audio feeds the recognisers from the pass-through; a muted microphone
// leaves the local side out in both modes.
void LiveConversationEngine::startSpeechServices() {
    ViewModelState& s = state();
    const std::optional<AudioDeviceInfo> speakerTap = s.routing.virtualSpeakerDevice;
    if (!speakerTap) throw TranslationRoutingError::virtualMicrophoneUnavailable();
    const std::optional<ConversationProfile> profile = s.profiles.activeConversationProfile();
    // Without an active profile there are no special terms, and recognition starts with an empty
    // list.
    const auto terms = [&](const AppLanguage& language) { return profile ? profile->recognitionTerms(language) : QStringList(); };
    const SpeechRecognitionCommitPolicy policy = SpeechRecognitionCommitPolicy::translatedVoice(s.setup.isFastTranslationResponseEnabled());
    LiveSpeechRecognizer& local = *m_deps.localRecognizer;
    LiveSpeechRecognizer& partner = *m_deps.partnerRecognizer;
    LiveConversationState& live = s.live;
    // Undoes the local start when the partner side fails, and does nothing if it was muted. The
    // token is dropped before stopping, so the recogniser no longer counts as current while it
    // ends.
    const auto stopLocal = [&] {
        if (!live.localSpeechToken) return;
        live.localSpeechToken.reset();
        (void)local.stop(false);
    };

    if (effectiveSessionMode() == ConversationSessionMode::translatedVoice) {
        if (s.routing.isOutgoingMuted()) {
            live.localSpeechToken.reset();
        } else {
            // Required only in this branch: a muted session can start without a physical
            // microphone.
            if (!s.routing.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
            live.localSpeechToken = local.start(s.setup.sourceLanguage(), *s.routing.physicalInputDevice, policy, false,
                                                terms(s.setup.sourceLanguage()));
        }
        try {
            live.partnerSpeechToken = partner.start(s.setup.targetLanguage(), *speakerTap, policy,
                                                    s.setup.isReplySuggestionsEnabled() || s.setup.isConversationHistoryEnabled(),
                                                    terms(s.setup.targetLanguage()));
        } catch (...) {
            // The local recogniser is already listening, so it is stopped before the error goes on
            // to the rollback.
            stopLocal();
            throw;
        }
        return;
    }
    AudioDevicePassThroughService& passThrough = *m_context.services.passThroughService;
    // Handlers from an earlier session must not deliver audio while the recognisers are being set
    // up.
    passThrough.clearSpeechCaptureHandlers();
    if (s.routing.isOutgoingMuted()) live.localSpeechToken.reset();
    else live.localSpeechToken = local.startExternalAudio(s.setup.sourceLanguage(), terms(s.setup.sourceLanguage()));
    try {
        live.partnerSpeechToken = partner.startExternalAudio(s.setup.targetLanguage(), terms(s.setup.targetLanguage()));
    } catch (...) {
        passThrough.clearSpeechCaptureHandlers();
        stopLocal();
        throw;
    }
    // Installed last, when the recognisers can take the captured audio; before that there would be
    // nothing ready to receive it.
    m_deps.routing->installPassThroughSpeechCaptureHandlers();
}

// Withdraws a pending load together with its bookkeeping. The loading flag has to be cleared too,
// because start() refuses to run while it is set.
void LiveConversationEngine::cancelConversationTranscriptLoad() {
    TranscriptState& t = state().transcript;
    // Raised even without a task, so a load begun earlier can be recognised as outdated if it
    // still delivers a result.
    ++t.transcriptLoadGeneration;
    if (t.transcriptLoadTask) {
        t.transcriptLoadTask->cancel();
        t.transcriptLoadTask.reset();
    }
    t.transcriptLoadRevisionOrder.clear();
    t.transcriptLoadRevisions.clear();
    t.isConversationTranscriptLoading = false;
}

// Stops capture, recognition and playback without suspending. The handlers are cleared first so
// that no further audio reaches recognisers being stopped, and the tokens are dropped before the
// stop calls.
void LiveConversationEngine::releaseActiveAudioResourcesNow() {
    if (const auto& passThrough = m_context.services.passThroughService) passThrough->clearSpeechCaptureHandlers();
    state().live.localSpeechToken.reset();
    state().live.partnerSpeechToken.reset();
    (void)m_deps.localRecognizer->stop(false);
    (void)m_deps.partnerRecognizer->stop(false);
    m_deps.speechOutput->stopLocalPlayer(QStringLiteral("release_active_resources"));
    m_deps.speechOutput->stopVirtualPlayer(QStringLiteral("release_active_resources"));
}

QCoro::Task<> LiveConversationEngine::rollBackStart(StartValues& values, std::exception_ptr) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    // The rollback goes on past a failed step; the log says what it may have left behind.
    const QUuid sessionID = values.snapshot ? values.snapshot->record.id : values.record->id;
    // Reads the exception in flight, so it has to be called from inside a catch block.
    const auto logFailedStep = [sessionID](const char* step) {
        Log::warning(QStringLiteral("session_start_rollback_failed"), {{QStringLiteral("step"), QString::fromUtf8(step)},
                                                                      {QStringLiteral("session"), Json::uuidString(sessionID)},
                                                                      {QStringLiteral("error"), describeError(std::current_exception())}});
    };
    // Done before the first await, so the microphone and players are not left active while the
    // store is working.
    releaseActiveAudioResourcesNow();
    if (values.snapshot) {
        try {
            // Puts the record back as it was before the resume, replacing the one marked as
            // running again.
            QCoro::Task<> writing = m_deps.store->updateSession(values.snapshot->record);
            co_await guard(std::move(writing));
        } catch (...) {
            rethrowIfOwnerGone();
            logFailedStep("restore_record");
        }
        s.library.selectedConversationSession = values.snapshot->record;
        s.library.conversationSessionMarkers = values.snapshot->markers;
        s.library.conversationSessionArtifacts = values.snapshot->artifacts;
        m_deps.core->scheduleOutcomeRecoveryReceiptCacheRefresh();
        s.transcript.conversationTranscript = values.snapshot->transcript;
        std::optional<QString> summary;
        // Only the first completed artifact is shown, the same choice as when the session was
        // applied for the resume.
        for (const ConversationSessionArtifact& artifact : values.snapshot->artifacts)
            if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) {
                summary = artifact.contentMarkdown;
                break;
            }
        s.outcome.conversationSummary = summary;
        m_deps.outcome->applyOutcomeWorkspaceState(*values.snapshot, std::nullopt);
        // Binds the transcript writer to the restored record again.
        s.transcript.transcriptPersistence = makeTranscriptPersistence(values.snapshot->record);
    } else if (s.live.runtimeConversationSessionWasPersisted) {
        // Only a new record that reached the store is deleted. If creating it failed, the flag is
        // still false and there is nothing to remove.
        try {
            QCoro::Task<> deleting = m_deps.store->deleteSession(values.record->id, values.record->profileID);
            co_await guard(std::move(deleting));
        } catch (...) {
            rethrowIfOwnerGone();
            logFailedStep("delete_record");
        }
    }
    // Cleared after the branch above, which still needs the persisted flag. Left in place, the
    // record would be closed as an interrupted session at the next start.
    s.live.runtimeConversationSession.reset();
    s.live.runtimeConversationSessionWasPersisted = false;
    s.live.runtimeConversationTranscriptIsPartial = false;
    s.live.runtimeConversationTranscriptRevision = 0;

    // The stored index is preferred, as it reflects what the steps above achieved. If it cannot be
    // read, the session's entry is taken out of the list in memory instead.
    std::optional<std::vector<ConversationSessionIndexEntry>> index;
    try {
        QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = m_deps.store->loadIndex();
        index = co_await guard(std::move(loading));
    } catch (...) {
        rethrowIfOwnerGone();
        logFailedStep("reload_index");
    }
    if (index) {
        s.library.conversationSessions = *index;
    } else {
        ConversationSessionList sessions = s.library.conversationSessions();
        sessions.eraseSession(values.record->id);
        s.library.conversationSessions = std::move(sessions);
    }

    if (values.snapshot) {
        bool hasArtifacts = false;
        for (const ConversationSessionArtifact& artifact : values.snapshot->artifacts)
            hasArtifacts = hasArtifacts || artifact.generationStatus == ConversationSessionArtifactStatus::completed;
        // Puts the resumed session's entry back with its original values, which also covers the
        // case where it was just erased from the list.
        upsertConversationSessionIndex(values.snapshot->record.indexEntry(hasArtifacts, 0));
    } else if (!values.previousSelection) {
        // Nothing was selected before the start, so the library, transcript and outcome are left
        // empty.
        s.library.selectedConversationSession = std::nullopt;
        s.library.conversationSessionMarkers = {};
        s.library.conversationSessionArtifacts = {};
        m_deps.core->scheduleOutcomeRecoveryReceiptCacheRefresh();
        s.transcript.conversationTranscript = {};
        s.outcome.conversationSummary = std::nullopt;
        m_deps.outcome->clearOutcomeWorkspaceState();
    } else {
        // The earlier selection is loaded anew, because the start has already replaced its
        // transcript, markers and artifacts in memory.
        QCoro::Task<> opening = m_deps.core->openConversationSession(*values.previousSelection, std::nullopt, true);
        co_await guard(std::move(opening));
    }
}

} // namespace ombrelo
