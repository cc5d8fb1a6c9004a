#pragma once

#include "OmbreloApp/Concurrency/OwnerGuard.h"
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

// What every family is given: the shared state, the services, the other families, and the guard
// of the view model's life. Every await of a family goes through the guard
// (`co_await m_context.guard(std::move(task))`), every post and unstructured task too
// (`guard.post`, `guard.startTask`), so nothing resumes or runs into a view model that has gone.
struct ViewModelContext {
    ViewModelState& state;
    ViewModelServices& services;
    FamilyLinks& links;
    OwnerGuard guard;

    bool isAlive() const { return guard.isAlive(); }
};

} // namespace ombrelo
