/*
 * Builds the view model's transcript, profile, library, marker and search families and joins them
 * through callbacks. The order matters: profiles capture the transcript loader, the library
 * captures both, and editing and search take the library. Lifecycle, draft, setup and review must
 * exist beforehand, because the hooks copy their raw pointers, and those objects have to live as
 * long as the hooks may be called. The library comes either from the given factory or from the
 * code here, and only the second case sets m_sessionLibrary.
 */
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionMarkers.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptExport.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

namespace ombrelo {

namespace {

// Transcript edits save the selected session's record through the view model's session store.
class StoreTranscriptSessionStore final : public TranscriptSessionStore {
public:
    explicit StoreTranscriptSessionStore(std::shared_ptr<WorkSessionStore> store) : m_store(std::move(store)) {}
    QCoro::Task<> updateSession(ConversationSessionRecord record) override {
        // The local copy lives in the coroutine's frame, so the store survives until the save ends
        // even if this object is destroyed while it is suspended.
        const auto store = m_store;
        QCoro::Task<> updating = store->updateSession(std::move(record));
        co_await std::move(updating);
    }

private:
    std::shared_ptr<WorkSessionStore> m_store;
};

} // namespace

void TranslatorViewModel::buildSessionFamilies(const NeighbourFamilyFactories::Factory<SessionLibraryFamily>& libraryFactory) {
    const std::shared_ptr<WorkSessionStore> store = m_services.workSessionStore;
    // These raw pointers are taken once for all the hooks below. Replacing one of the owned
    // objects later would leave the hooks pointing at the old one.
    ApplicationLifecycle* lifecycle = m_lifecycle.get();
    SessionDraft* draft = m_draft.get();
    ConversationSetup* setup = m_setup.get();

    m_transcriptLoading = std::make_unique<TranscriptLoading>(
        m_context, store, [this](const QString& fileURL) { return makeTranscriptPersistence(fileURL); });
    // Taken after the loader is built; reading m_transcriptLoading earlier would put a null
    // pointer into the hooks.
    TranscriptLoading* loading = m_transcriptLoading.get();

    ConversationProfileHooks profileHooks;
    profileHooks.flushOutcomeReviewPersistence = [lifecycle] { return lifecycle->flushOutcomeReviewPersistence(); };
    profileHooks.cancelConversationTranscriptLoad = [loading] { loading->cancelConversationTranscriptLoad(); };
    profileHooks.startConversationTranscriptLoad = [loading] { loading->startConversationTranscriptLoad(); };
    profileHooks.makeLegacyProfileTranscriptPersistence = [loading](const QUuid& id) { return loading->makeLegacyProfileTranscriptPersistence(id); };
    ReviewOperationsFamily* review = m_review.get();
    profileHooks.clearOutcomeWorkspaceState = [review] { review->clearOutcomeWorkspaceState(); };
    profileHooks.removeProfileHistory = [](const QUuid& id) { ConversationTranscriptStorage::removeProfileHistory(id); };
    m_profiles = std::make_unique<ConversationProfiles>(m_context, *m_draft, std::move(profileHooks));
    ConversationProfiles* profiles = m_profiles.get();

    // An empty factory and one that returns null end the same way: m_library stays unset and the
    // library is built below.
    if (libraryFactory)
        if (std::shared_ptr<SessionLibraryFamily> family = libraryFactory(m_context)) m_library = std::move(family);
    if (!m_library) {
        SessionLibraryHooks hooks;
        hooks.flushOutcomeReviewPersistence = [lifecycle] { return lifecycle->flushOutcomeReviewPersistence(); };
        hooks.clearOutcomeWorkspaceState = [review] { review->clearOutcomeWorkspaceState(); };
        // The review call is synchronous; co_return only makes the lambda a coroutine, to fit the
        // hook's task type. It never suspends, so the reminders are cancelled before the task
        // finishes.
        hooks.cancelReminders = [review](std::vector<QUuid> workItemIDs) -> QCoro::Task<> {
            review->cancelLocalReminders(workItemIDs);
            co_return;
        };
        hooks.cancelConversationTranscriptLoad = [loading] { loading->cancelConversationTranscriptLoad(); };
        hooks.clearWorkSessionContinuityContext = [draft] { draft->clearWorkSessionContinuityContext(); };
        // The same loader call serves the profiles' hook above, so both families reach a profile's
        // transcript in one way.
        hooks.makeProfileTranscriptPersistence = [loading](const QUuid& id) { return loading->makeLegacyProfileTranscriptPersistence(id); };
        hooks.applySessionConfigurationDraft = [draft](const SessionConfigurationDraft& d, const ConversationProfile& p, bool persists) {
            return draft->applySessionConfigurationDraft(d, p, persists);
        };
        hooks.canEditConversationProfiles = [profiles] { return profiles->canEditConversationProfiles(); };
        // The lease is passed on unchanged, so the switch runs under the operation the library has
        // already begun and does not start one of its own.
        hooks.switchConversationProfile = [profiles](QUuid id, SessionWorkspaceOperationLease lease) {
            return profiles->switchConversationProfile(id, lease);
        };
        hooks.makeSessionTranscriptPersistence = [loading](const ConversationSessionRecord& record) { return loading->makeTranscriptPersistence(record); };
        hooks.applyOutcomeWorkspaceState = [review](const ConversationWorkSessionSnapshot& snapshot, const std::optional<QUuid>& preferredOutcomeID) {
            review->applyOutcomeWorkspaceState(snapshot, preferredOutcomeID);
        };
        hooks.normalizeAndSaveConversationContextNote = [setup] { setup->normalizeAndSaveConversationContextNote(); };
        ViewModelContext* context = &m_context;
        // The engine link is read when the hook runs, unlike the captured pointers above, so the
        // engine may be set or replaced after this wiring. It must be set by the time of the call.
        hooks.toggle = [context] { return context->links.engine->toggle(); };
        m_sessionLibrary = std::make_shared<SessionLibrary>(
            m_context, std::make_shared<CoordinatorFamilyStore>(store, m_services.workSessionPersistence, m_services.workItemPersistence), std::move(hooks));
        // Both members share one object: m_library holds it as the family interface,
        // m_sessionLibrary as the concrete type that editing and search use below.
        m_library = m_sessionLibrary;
    }
    // Null when the factory supplied the library. For example, if libraryFactory returns a family,
    // m_library is set and the block above is skipped, so m_sessionLibrary is still empty. A
    // transcript edit then updates no index entry, and opening a search hit returns at once.
    SessionLibrary* library = m_sessionLibrary.get();

    m_transcriptEditing = std::make_unique<TranscriptEditing>(m_context, std::make_shared<StoreTranscriptSessionStore>(store),
                                                              [library](const ConversationSessionIndexEntry& entry) {
                                                                  // Keeps the library's index in step with an edited
                                                                  // session. The null check is needed for a library
                                                                  // that came from the factory.
                                                                  if (library) library->upsertConversationSessionIndex(entry);
                                                              });
    m_transcriptExport = std::make_unique<TranscriptExport>(m_context);
    m_markers = std::make_unique<SessionMarkers>(m_context, store);
    // Search knows only this callback and not the library, so opening a hit goes through the
    // library's own way of opening a session.
    m_search = std::make_unique<SessionSearch>(m_context, store, [library](QUuid id) -> QCoro::Task<> {
        if (!library) co_return;
        QCoro::Task<> opening = library->openConversationSession(id, std::nullopt, false);
        co_await std::move(opening);
    });
}

} // namespace ombrelo
