#pragma once

#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/Composition/ViewModelCoreAdapter.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

namespace ombrelo {

// The live engine on the application's real services, and the foreground audio routing beside
// it: what the program builds, and what its end-to-end tests build the same way.
class LiveConversationComposition {
public:
    struct Inputs {
        std::shared_ptr<HttpTransport> transport;                // the backend client's
        std::shared_ptr<LiveSessionStore> store;                 // the saved-session store
        std::shared_ptr<AudioDeviceQueryService> deviceQueries;  // the process's one query service
        std::shared_ptr<VirtualAudioDeviceManager> deviceManager;
        std::shared_ptr<RatingPromptWordCounting> ratingPrompt;  // none: words are not counted
        std::shared_ptr<LiveAccount> account;                    // none: the process's account manager
        // The helper client (none: one for a build without the helper, holding only the
        // ownership lock) and what makes the virtual devices (none: nothing can).
        std::shared_ptr<BackgroundAudioHelperClient> helperClient{};
        std::shared_ptr<VirtualAudioDriverActivator> driverActivator{};
    };

    explicit LiveConversationComposition(Inputs inputs) : m_inputs(std::move(inputs)) {}

    // Adds the engine and audio routing to the view model's families (before it is built).
    void install(NeighbourFamilyFactories& families);
    // Connects what needs the finished view model.
    void bind(TranslatorViewModel& viewModel);

    const std::shared_ptr<LiveConversationEngine>& engine() const { return m_engine; }
    const std::shared_ptr<AudioRouting>& routing() const { return m_routing; }

private:
    std::shared_ptr<AudioRouting> ensureRouting(ViewModelContext& context);

    Inputs m_inputs;
    std::shared_ptr<ViewModelCoreAdapter> m_core;
    std::shared_ptr<LiveSpeechRecognizer> m_localRecognizer;
    std::shared_ptr<LiveSpeechRecognizer> m_partnerRecognizer;
    std::shared_ptr<LiveSpeechOutput> m_speechOutput;
    std::shared_ptr<AudioRouting> m_routing;
    std::shared_ptr<LiveConversationEngine> m_engine;
    std::unique_ptr<QObject> m_accountWatch; // the context of the account manager's connection
};

} // namespace ombrelo
