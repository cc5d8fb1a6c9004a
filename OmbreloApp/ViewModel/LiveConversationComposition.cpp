/*
 * Wires the live conversation together by giving the view model factories for its routing and
 * engine families. Both factories share one routing object, and the engine gets it together with
 * the recognisers, speech output, store, account and translation service. install creates the core
 * adapter that the engine uses, and bind later connects that adapter to the finished view model,
 * so install has to come first.
 */
#include "OmbreloApp/ViewModel/LiveConversationComposition.h"

#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QDir>

namespace ombrelo {

namespace {

// Outcome generation and the review workspace, until they are built: nothing to generate, and an
// empty workspace.
class IdleOutcomeOperations final : public LiveOutcomeOperations {
public:
    explicit IdleOutcomeOperations(ViewModelContext& context) : m_context(context) {}
    QCoro::Task<> summarizeConversation(bool, std::optional<QUuid>) override { co_return; }
    void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot&, std::optional<QUuid>) override {}
    // Unlike the two overrides above, this one has an effect. The undo stack and its flag are
    // cleared together, so undo is not offered with nothing to undo.
    void clearOutcomeWorkspaceState() override {
        ViewModelState& s = m_context.state;
        s.outcome.currentWorkOutcome = std::nullopt;
        s.review.currentOutcomeReview = std::nullopt;
        s.review.conversationWorkItems = {};
        s.review.outcomeReviewUndoStack.clear();
        s.review.canUndoOutcomeReview = false;
    }

private:
    ViewModelContext& m_context;
};

} // namespace

void LiveConversationComposition::install(NeighbourFamilyFactories& families) {
    m_core = std::make_shared<ViewModelCoreAdapter>(m_inputs.store);
    // The factories capture this, so the composition must still exist when they are called.
    families.routing = [this](ViewModelContext& context) {
        if (!m_routing) m_routing = std::make_shared<ForegroundAudioRouting>(context, m_inputs.deviceQueries, m_inputs.deviceManager);
        return m_routing;
    };
    families.engine = [this](ViewModelContext& context) {
        // Repeated from the routing factory so that the two can run in either order: whichever
        // comes first creates the object and the other reuses it.
        if (!m_routing) m_routing = std::make_shared<ForegroundAudioRouting>(context, m_inputs.deviceQueries, m_inputs.deviceManager);
        LiveConversationEngine::Dependencies deps;
        deps.localRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.localSpeechService);
        deps.partnerRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.partnerSpeechService);
        deps.speechOutput = std::make_shared<TextToSpeechOutput>(context.services.textToSpeechService);
        deps.routing = m_routing;
        deps.store = m_inputs.store;
        // Without an account in the inputs the engine gets a SharedAccount of its own.
        deps.account = m_inputs.account ? m_inputs.account : std::make_shared<SharedAccount>();
        deps.outcome = std::make_shared<IdleOutcomeOperations>(context);
        deps.core = m_core;
        deps.ratingPrompt = m_inputs.ratingPrompt;
        deps.makeTranslationService = serverTranslationServiceFactory(m_inputs.transport);
        // The hardware pointer is copied so that the permission request keeps it alive and does
        // not depend on the context.
        const std::shared_ptr<AudioHardware> hardware = context.services.audioHardware;
        deps.requestRequiredPermissions = [hardware]() -> QCoro::Task<> {
            QCoro::Task<> asking = PermissionManager::requestRequiredPermissions(hardware);
            co_await std::move(asking);
        };
        m_engine = std::make_shared<LiveConversationEngine>(context, std::move(deps));
        // Engine and routing need each other. Routing goes in through the dependencies, and the
        // engine can be handed back just here, once it exists.
        m_routing->setEngine(m_engine);
        return m_engine;
    };
}

// Needs the adapter made by install; before that m_core is null.
void LiveConversationComposition::bind(TranslatorViewModel& viewModel) { m_core->bind(viewModel); }

} // namespace ombrelo
