#pragma once

#include "OmbreloApp/ViewModel/ViewModelServices.h"
#include "OmbreloApp/ViewModel/ViewModelState.h"

#include <memory>

namespace ombrelo {

class AudioRoutingFamily;
class ConversationSetupControls;
class LiveConversationEngineFamily;
class OutcomeGenerationFamily;
class ReviewOperationsFamily;
class SessionDraftPersistence;
class SessionLibraryFamily;

// How one family reaches the others: each through its small interface only.
struct FamilyLinks {
    SessionDraftPersistence* draft = nullptr;
    ConversationSetupControls* setup = nullptr;
    SessionLibraryFamily* library = nullptr;
    LiveConversationEngineFamily* engine = nullptr;
    AudioRoutingFamily* routing = nullptr;
    OutcomeGenerationFamily* outcome = nullptr;
    ReviewOperationsFamily* review = nullptr;
};

// What every family is given: the shared state, the services, the other families, and a weak
// mark of the view model's life that tasks and callbacks test before they touch anything.
struct ViewModelContext {
    ViewModelState& state;
    ViewModelServices& services;
    FamilyLinks& links;
    std::weak_ptr<const bool> lifetime;

    bool isAlive() const { return !lifetime.expired(); }
};

} // namespace ombrelo
