#pragma once

#include "OmbreloApp/ViewModel/ForegroundAudioRouting.h"
#include "OmbreloApp/ViewModel/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/LiveEngineAdapters.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"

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
    };

    explicit LiveConversationComposition(Inputs inputs) : m_inputs(std::move(inputs)) {}

    // Adds the engine and audio routing to the view model's families (before it is built).
    void install(NeighbourFamilyFactories& families);
    // Connects what needs the finished view model.
    void bind(TranslatorViewModel& viewModel);

    const std::shared_ptr<LiveConversationEngine>& engine() const { return m_engine; }
    const std::shared_ptr<ForegroundAudioRouting>& routing() const { return m_routing; }

private:
    Inputs m_inputs;
    std::shared_ptr<ViewModelCoreAdapter> m_core;
    std::shared_ptr<ForegroundAudioRouting> m_routing;
    std::shared_ptr<LiveConversationEngine> m_engine;
};

} // namespace ombrelo
