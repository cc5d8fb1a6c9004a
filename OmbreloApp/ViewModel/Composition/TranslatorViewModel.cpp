#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionMarkers.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/Composition/StandInFamilies.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptExport.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"

namespace ombrelo {

namespace {
template <typename Family>
std::shared_ptr<Family> make(const NeighbourFamilyFactories::Factory<Family>& factory, ViewModelContext& context,
                             std::function<std::shared_ptr<Family>()> standIn) {
    if (factory)
        if (std::shared_ptr<Family> family = factory(context)) return family;
    return standIn();
}

// The review family opens a work item's session through the library built after it.
QCoro::Task<> openThroughLibrary(TranslatorViewModel* viewModel, QUuid sessionID, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace) {
    SessionLibrary* library = viewModel->sessionLibrary();
    if (!library) co_return;
    QCoro::Task<> opening = library->openConversationSession(sessionID, preferredOutcomeID, allowsBusyWorkspace);
    co_await std::move(opening);
}
} // namespace

TranslatorViewModel::TranslatorViewModel(ViewModelServices services, NeighbourFamilyFactories neighbours)
    : m_services(std::move(services)) {
    if (!m_services.clock) m_services.clock = Clock::system();
    if (!m_services.errorReporter) m_services.errorReporter = std::make_shared<SharedErrorReporting>();

    m_setup = std::make_unique<ConversationSetup>(m_context);
    m_draft = std::make_unique<SessionDraft>(m_context);
    m_lifecycle = std::make_unique<ApplicationLifecycle>(m_context);
    m_engine = make<LiveConversationEngineFamily>(
        neighbours.engine, m_context, [this] { return std::make_shared<IdleLiveConversationEngine>(m_context); });
    m_routing = make<AudioRoutingFamily>(neighbours.routing, m_context,
                                                           [this] { return std::make_shared<IdleAudioRouting>(m_context); });
    m_outcome = make<OutcomeGenerationFamily>(neighbours.outcome, m_context, [this] { return buildOutcomeGeneration(); });
    m_review = make<ReviewOperationsFamily>(neighbours.review, m_context, [this] {
        ReviewOperationsDependencies deps = ReviewOperations::dependencies(m_services);
        deps.openConversationSession = [this](QUuid id, std::optional<QUuid> outcome, bool busy) {
            return openThroughLibrary(this, id, outcome, busy);
        };
        return std::make_shared<ReviewOperations>(m_context, std::move(deps));
    });
    buildSessionFamilies(neighbours.library);
    m_links = {m_draft.get(), m_setup.get(), m_library.get(), m_engine.get(), m_routing.get(), m_outcome.get(), m_review.get()};

    installObservers();
    construct();
}

TranslatorViewModel::~TranslatorViewModel() {
    // Posted work is dropped and awaits resume into OwnerGone from here on, before any member goes.
    m_ownerLifetime.end();
}

ReviewOperations* TranslatorViewModel::reviewOperations() noexcept { return dynamic_cast<ReviewOperations*>(m_review.get()); }

std::shared_ptr<ConversationTranscriptPersistenceCoordinator> TranslatorViewModel::makeTranscriptPersistence(const QString& fileURL) {
    auto coordinator = std::make_shared<ConversationTranscriptPersistenceCoordinator>(fileURL);
    const OwnerGuard guard = m_context.guard;
    ViewModelState* state = &m_state;
    coordinator->setFailureHandler([guard, state](const QString& message) {
        guard.post([state, message] { state->handleTranscriptPersistenceFailure(message); });
    });
    return coordinator;
}

void TranslatorViewModel::installObservers() {
    ViewModelState& s = m_state;
    AppOptionStorage& options = *m_services.optionStorage;
    SessionDraftPersistence& draft = *m_draft;
    const auto saveDraft = [&draft] { draft.scheduleSessionConfigurationDraftPersistence(); };

    // The languages the start restores from the profile are stored once the catalogue has checked
    // them: storing them before would write the file twice on every start whose profile names a
    // language the recognisers lack.
    const bool* restoring = &m_isRestoringProfile;
    using SaveLanguage = void (AppOptionStorage::*)(const AppLanguage&);
    for (const auto& [property, save] : {std::pair<Published<AppLanguage>*, SaveLanguage>{&s.setup.sourceLanguage, &AppOptionStorage::saveSourceLanguage},
                                         {&s.setup.targetLanguage, &AppOptionStorage::saveTargetLanguage}}) {
        property->setObserver([&options, property = property, save = save, saveDraft, restoring] {
            if (*restoring) return;
            (options.*save)((*property)());
            saveDraft();
        });
    }
    s.setup.transcriptTranslationLanguage.setObserver([&s, &options, saveDraft, restoring] {
        if (*restoring) return;
        options.saveTranscriptTranslationLanguage(s.setup.transcriptTranslationLanguage());
        saveDraft();
    });
    s.routing.isOutgoingMuted.setObserver([&s, &options] {
        options.saveOutgoingMuted(s.routing.isOutgoingMuted());
        s.live.suggestionCapabilitiesChanged.send();
    });
    s.setup.isDetailedDiagnosticsEnabled.setObserver(
        [&s, &options] { options.saveDetailedDiagnosticsEnabled(s.setup.isDetailedDiagnosticsEnabled()); });
    ConversationSetup& setup = *m_setup;
    s.setup.conversationContextNote.setObserver([&s, &setup] {
        if (!s.setup.isNormalizingConversationContextNote) setup.normalizeAndSaveConversationContextNote();
    });
    OutcomeGenerationFamily& outcome = *m_outcome;
    s.library.conversationSessionArtifacts.setObserver([&outcome] { outcome.scheduleOutcomeRecoveryReceiptCacheRefresh(); });
    ReviewOperationsFamily& review = *m_review;
    const std::shared_ptr<Clock> clock = m_services.clock;
    s.review.workItemIndex.setObserver([&s, &review, clock] {
        s.review.workInboxProjectionRevision = s.review.workInboxProjectionRevision() + 1;
        review.scheduleWorkInboxAttentionCountRefresh(clock->now());
    });
    s.review.pendingOutcomeReviewIndex.setObserver([&s, &review, clock] {
        QSet<QUuid> sessions;
        for (const PendingOutcomeReviewIndexEntry& entry : s.review.pendingOutcomeReviewIndex()) sessions.insert(entry.sessionID);
        s.review.pendingOutcomeReviewSessionIDs = sessions;
        s.review.workInboxProjectionRevision = s.review.workInboxProjectionRevision() + 1;
        review.scheduleWorkInboxAttentionCountRefresh(clock->now());
    });

    // Each input of the suggestion capabilities announces itself once stored.
    ObjectWillChangePublisher& capabilities = s.live.suggestionCapabilitiesChanged;
    const auto announceCapabilities = [&capabilities] { capabilities.send(); };
    s.setup.conversationSessionMode.setObserver([saveDraft, announceCapabilities] {
        saveDraft();
        announceCapabilities();
    });
    s.setup.isFastTranslationResponseEnabled.setObserver(saveDraft);
    s.setup.isContextualTranscriptCorrectionEnabled.setObserver(saveDraft);
    s.draft.workSessionTitle.setObserver(saveDraft);
    s.draft.workSessionObjective.setObserver(saveDraft);
    s.draft.workSessionParticipantLabel.setObserver(saveDraft);
    s.draft.workSessionContextAppendix.setObserver(saveDraft);
    s.draft.workSessionPurpose.setObserver(saveDraft);
    s.draft.workSessionPreferredOutputType.setObserver(saveDraft);
    s.draft.replySuggestionIntent.setObserver(saveDraft);
    s.draft.replySuggestionTone.setObserver(saveDraft);
    s.draft.workSessionGenerationTiming.setObserver(saveDraft);

    // A catalogue that came while a conversation ran is reconciled once it is over, on a later turn
    // so that the stop that cleared the flag finishes first.
    const OwnerGuard guard = m_context.guard;
    const auto reconcileWhenIdle = [&s, &setup, guard] {
        if (!s.setup.isLanguageCatalogReconciliationDeferred) return;
        guard.post([&setup] { setup.reconcileDeferredLanguageCatalog(); });
    };
    const auto reconcileAndAnnounce = [reconcileWhenIdle, announceCapabilities] {
        reconcileWhenIdle();
        announceCapabilities();
    };
    s.live.isRunning.setObserver(reconcileAndAnnounce);
    s.routing.isBusy.setObserver(reconcileAndAnnounce);
    s.routing.isConversationModeSwitching.setObserver(announceCapabilities);
    s.setup.isReplySuggestionsEnabled.setObserver(announceCapabilities);
    s.live.isReplySuggestionPlaybackPending.setObserver(announceCapabilities);
    s.live.isReplySuggestionUsed.setObserver(announceCapabilities);
    s.live.replySuggestion.setObserver(announceCapabilities);
}

} // namespace ombrelo
