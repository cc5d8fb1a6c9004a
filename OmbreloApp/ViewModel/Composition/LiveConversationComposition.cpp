/*
 * Builds the live engine and the audio routing around one shared set of recognisers and one speech
 * output, and offers both to the view model as factories. install only stores the factories, so
 * routing and engine come into being when the view model calls them. Whichever factory runs first
 * creates the routing, and the engine factory then links the two in both directions. bind runs
 * last, once routing exists. The factories capture this object, so it has to outlive every call to
 * them.
 */
#include "OmbreloApp/ViewModel/Composition/LiveConversationComposition.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QDir>

namespace ombrelo {

namespace {

// Outcome generation and the review workspace through their families.
class FamilyOutcomeOperations final : public LiveOutcomeOperations {
public:
    explicit FamilyOutcomeOperations(ViewModelContext& context) : m_context(context) {}
    QCoro::Task<> summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) override {
        // The link is read on each call, so this object can be built before the outcome family is
        // set. While there is none, the request ends without a result or an error.
        OutcomeGenerationFamily* outcome = m_context.links.outcome;
        if (!outcome) co_return;
        QCoro::Task<> summarizing = outcome->summarizeConversation(explicitlyStartNewAfterTerminal, expectedSessionID);
        co_await std::move(summarizing);
    }
    void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, std::optional<QUuid> preferredOutcomeID) override {
        m_context.links.review->applyOutcomeWorkspaceState(snapshot, preferredOutcomeID);
    }
    void clearOutcomeWorkspaceState() override { m_context.links.review->clearOutcomeWorkspaceState(); }

private:
    // Held by reference, so the context must outlive the engine that owns this object.
    ViewModelContext& m_context;
};

} // namespace

// Creates the routing on the first call and returns the same object afterwards, so a context
// passed to a later call is not used.
std::shared_ptr<AudioRouting> LiveConversationComposition::ensureRouting(ViewModelContext& context) {
    if (m_routing) return m_routing;
    m_localRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.localSpeechService);
    m_partnerRecognizer = std::make_shared<SpeechTranscriptionRecognizer>(context.services.partnerSpeechService);
    m_speechOutput = std::make_shared<TextToSpeechOutput>(context.services.textToSpeechService);
    std::shared_ptr<BackgroundAudioHelperClient> client = m_inputs.helperClient;
    if (!client) {
        BackgroundAudioHelperClient::Dependencies none;
        none.bundleInfo = context.services.bundleInfo;
        client = std::make_shared<BackgroundAudioHelperClient>(BackgroundAudioHelperClient::installedDefaults(std::move(none)));
    }
    AudioRouting::Dependencies deps;
    // The application's one availability heartbeat.
    deps.helper = makeBackgroundAudioHelperLink(client, std::make_shared<VirtualAudioAvailabilityHeartbeat>(m_inputs.deviceManager));
    deps.driverActivator = m_inputs.driverActivator;
    // The same recogniser and output objects go to the engine later. With separate ones, routing
    // would stop or rebuild recognisers that the engine is not listening to.
    deps.localRecognizer = m_localRecognizer;
    deps.partnerRecognizer = m_partnerRecognizer;
    deps.speechOutput = m_speechOutput;
    m_routing = std::make_shared<AudioRouting>(context, std::move(deps));
    return m_routing;
}

void LiveConversationComposition::install(NeighbourFamilyFactories& families) {
    // Created here and not in a factory, because the engine factory copies this pointer before a
    // view model exists; bind fills it in later.
    m_core = std::make_shared<ViewModelCoreAdapter>(m_inputs.store);
    families.routing = [this](ViewModelContext& context) { return ensureRouting(context); };
    families.engine = [this](ViewModelContext& context) {
        // Called for its side effect: if this factory runs before the routing one, the
        // recognisers, the speech output and m_routing used below would still be null.
        ensureRouting(context);
        LiveConversationEngine::Dependencies deps;
        deps.localRecognizer = m_localRecognizer;
        deps.partnerRecognizer = m_partnerRecognizer;
        deps.speechOutput = m_speechOutput;
        deps.routing = m_routing;
        deps.store = m_inputs.store;
        deps.account = m_inputs.account ? m_inputs.account : std::make_shared<SharedAccount>();
        deps.outcome = std::make_shared<FamilyOutcomeOperations>(context);
        deps.core = m_core;
        deps.ratingPrompt = m_inputs.ratingPrompt;
        deps.makeTranslationService = serverTranslationServiceFactory(m_inputs.transport);
        const std::shared_ptr<AudioHardware> hardware = context.services.audioHardware;
        // The hardware pointer is captured by value, so the stored function keeps the hardware
        // alive and needs no context when it is called.
        deps.requestRequiredPermissions = [hardware]() -> QCoro::Task<> {
            QCoro::Task<> asking = PermissionManager::requestRequiredPermissions(hardware);
            co_await std::move(asking);
        };
        m_engine = std::make_shared<LiveConversationEngine>(context, std::move(deps));
        // The engine takes routing in its constructor, so routing can only learn of the engine
        // afterwards. This second half of the link has to follow the construction.
        m_routing->setEngine(m_engine);
        return m_engine;
    };
}

// Needs m_core from install and m_routing from a factory call; both are used without a check, so
// the view model must have been built from the installed families first.
void LiveConversationComposition::bind(TranslatorViewModel& viewModel) {
    m_core->bind(viewModel);
    m_routing->setLifecycle(&viewModel.lifecycle());
    // The process's account manager tells the engine when maintenance ends (a given account is a
    // test's, which calls the engine itself).
    AuthenticationManager* account = m_inputs.account ? nullptr : AuthenticationManager::sharedIfInstalled();
    if (!account || !m_engine) return;
    // This object is the connection's context: destroying it disconnects the lambda. A second bind
    // therefore replaces the earlier connection and does not add another.
    m_accountWatch = std::make_unique<QObject>();
    const OwnerGuard guard = viewModel.guard();
    // Weak, so that the connection does not keep the engine alive after its owners let go.
    const std::weak_ptr<LiveConversationEngine> engine = m_engine;
    // The raw account pointer cannot outlast its object here, since Qt drops the connection when
    // the sender is destroyed. The guard covers a view model that has gone while the manager lives
    // on.
    QObject::connect(account, &AuthenticationManager::isServerUnderMaintenanceChanged, m_accountWatch.get(), [guard, engine, account] {
        if (!guard.isAlive()) return;
        if (const auto live = engine.lock()) live->followServerMaintenance(account->isServerUnderMaintenance());
    });
}

} // namespace ombrelo
