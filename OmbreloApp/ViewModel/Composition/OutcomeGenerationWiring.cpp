/*
 * Builds the outcome generation family from the view model's services and ties it to the lifecycle
 * and the session library through callbacks. m_lifecycle must exist already, as its raw pointer is
 * captured once.
 */
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

namespace ombrelo {

std::shared_ptr<OutcomeGeneration> TranslatorViewModel::buildOutcomeGeneration() {
    OutcomeGeneration::Dependencies dependencies;
    dependencies.transport = m_services.httpTransport;
    dependencies.accessToken = m_services.backendAccessToken;
    if (!dependencies.accessToken) {
        // Looks the manager up on each call, so a later sign-in or sign-out is seen; with no
        // manager installed there is no token.
        dependencies.accessToken = []() -> std::optional<QString> {
            const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
            return manager ? manager->accessToken() : std::nullopt;
        };
    }
    ApplicationLifecycle* lifecycle = m_lifecycle.get();
    dependencies.flushOutcomeReviewPersistence = [lifecycle] { return lifecycle->flushOutcomeReviewPersistence(); };
    // The library is built after this family; it is looked up when a result lands.
    dependencies.upsertConversationSessionIndex = [this](const ConversationSessionIndexEntry& entry) {
        // m_sessionLibrary stays null when a factory supplies the library, and the entry is then
        // dropped.
        if (m_sessionLibrary) m_sessionLibrary->upsertConversationSessionIndex(entry);
    };
    m_outcomeGeneration = std::make_shared<OutcomeGeneration>(m_context, std::move(dependencies));
    return m_outcomeGeneration;
}

} // namespace ombrelo
