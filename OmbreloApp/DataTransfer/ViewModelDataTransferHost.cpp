/*
 * Carries the calls of an export or import over to the view model's state, services and
 * sub-objects. Reads and switches go straight to the state, while work on stored sessions is
 * awaited through the services. For an import, applyImportedState swaps the live state in one
 * synchronous pass, and refreshAfterImport then fills the session and work-item lists from the
 * stores. That second step expects the imported data to be stored already, since it reads the
 * stores and not the import file.
 */
#include "OmbreloApp/DataTransfer/ViewModelDataTransferHost.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

namespace ombrelo {

ViewModelDataTransferHost::ViewModelDataTransferHost(TranslatorViewModel& viewModel)
    : m_viewModel(viewModel), m_templateWriter(std::make_shared<SerialExecutor>(QStringLiteral("dev.ombrelo.data-transfer-templates"))) {}

ViewModelDataTransferHost::~ViewModelDataTransferHost() = default;

OwnerGuard ViewModelDataTransferHost::guard() const { return m_viewModel.guard(); }

bool ViewModelDataTransferHost::canEditConversationProfiles() const { return m_viewModel.profiles().canEditConversationProfiles(); }

void ViewModelDataTransferHost::setBusy(bool busy) { m_viewModel.state().routing.isBusy = busy; }

StatusColor ViewModelDataTransferHost::statusColor() const { return m_viewModel.state().status.statusColor(); }

QString ViewModelDataTransferHost::statusMessage() const { return m_viewModel.state().status.statusMessage(); }

void ViewModelDataTransferHost::setStatus(StatusColor color, const QString& message) { m_viewModel.state().setStatus(color, message); }

// Copies the fields without awaiting anything in between, so the profiles, the active ID and the
// switches belong to the same moment and later edits do not reach the snapshot.
DataTransferSnapshot ViewModelDataTransferHost::snapshot() const {
    const ViewModelState& s = m_viewModel.state();
    DataTransferSnapshot snapshot;
    snapshot.profiles = s.profiles.conversationProfiles();
    snapshot.activeProfileID = s.profiles.activeConversationProfileID();
    snapshot.isConversationOverlayEnabled = s.setup.isConversationOverlayEnabled();
    snapshot.conversationOverlayPosition = s.setup.conversationOverlayPosition();
    snapshot.isReplySuggestionsEnabled = s.setup.isReplySuggestionsEnabled();
    return snapshot;
}

QCoro::Task<bool> ViewModelDataTransferHost::flushOutcomeReviewPersistence() {
    QCoro::Task<bool> flushing = m_viewModel.lifecycle().flushOutcomeReviewPersistence();
    co_return co_await std::move(flushing);
}

void ViewModelDataTransferHost::cancelConversationTranscriptLoad() { m_viewModel.transcriptLoading().cancelConversationTranscriptLoad(); }

QCoro::Task<> ViewModelDataTransferHost::flushTranscript() {
    // The local shared pointer keeps this coordinator alive until its flush ends, even if
    // applyImportedState puts another one into the state meanwhile.
    const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = m_viewModel.state().transcript.transcriptPersistence;
    // Without a coordinator there is nothing to flush, which counts as success.
    if (!writer) co_return;
    QCoro::Task<> flushing = writer->flush();
    co_await std::move(flushing);
}

QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> ViewModelDataTransferHost::loadAllSessions() {
    const auto store = m_viewModel.services().workSessionPersistence;
    QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loading = store->loadAllSessions();
    co_return co_await std::move(loading);
}

void ViewModelDataTransferHost::saveProfiles(const ConversationProfileLibrary& library) { m_viewModel.services().profileStorage->save(library); }

QCoro::Task<> ViewModelDataTransferHost::saveTemplates(OutcomeTemplateLibrary library) {
    const std::shared_ptr<OutcomeTemplateStorage> storage = m_viewModel.services().outcomeTemplateStorage;
    // The lambda owns its copy of the library and a share of the storage, so the save on the
    // worker touches neither the view model nor this coroutine's frame.
    QFuture<void> saving = m_templateWriter->submit([storage, library] { storage->save(library); });
    co_await saving;
}

QCoro::Task<ConversationWorkSessionImportResult> ViewModelDataTransferHost::importSessions(std::vector<ConversationWorkSessionSnapshot> snapshots) {
    const auto store = m_viewModel.services().workSessionPersistence;
    QCoro::Task<ConversationWorkSessionImportResult> importing = store->importSessions(std::move(snapshots));
    co_return co_await std::move(importing);
}

void ViewModelDataTransferHost::applyImportedState(const ConversationProfileLibrary& library, const ConversationProfile& active,
                                                   const PortableAppSettings& settings) {
    TranslatorViewModel& vm = m_viewModel;
    ViewModelState& s = vm.state();
    AppOptionStorage& options = *vm.services().optionStorage;

    // The switching flag stays up while the state is replaced piece by piece and comes down at the
    // very end, so code that checks it can tell a half-replaced state from a finished one.
    s.profiles.isConversationProfileSwitching = true;
    s.profiles.conversationProfiles = library.profiles;
    s.profiles.activeConversationProfileID = library.activeProfileID;
    // The transcript, summary, context, selected session, markers and artifacts belong to the
    // conversation that was open before the import. They are emptied here so that none of them
    // shows under an imported profile; refreshAfterImport opens a session again later.
    s.transcript.conversationTranscript = {};
    s.outcome.conversationSummary = std::nullopt;
    s.live.conversationContext = ConversationContext::empty();
    vm.engine().cancelPendingReplySuggestion(true);
    vm.engine().clearManualReplySuggestionActions();
    s.library.selectedConversationSession = std::nullopt;
    s.library.conversationSessionMarkers = {};
    s.library.conversationSessionArtifacts = {};
    vm.outcome().scheduleOutcomeRecoveryReceiptCacheRefresh();
    vm.review().clearOutcomeWorkspaceState();
    // Later transcript writes must go to the imported active profile, so the coordinator tied to
    // the earlier one is replaced before the profile's settings are applied.
    s.transcript.transcriptPersistence = vm.transcriptLoading().makeLegacyProfileTranscriptPersistence(active.id);
    vm.profiles().applyConversationProfileSettings(active);

    // History is turned on whatever the import holds; the settings passed in are not consulted for
    // it.
    s.setup.isConversationHistoryEnabled = true;
    options.saveConversationHistoryEnabled(true);
    s.setup.isConversationOverlayEnabled = settings.isConversationOverlayEnabled;
    // Each option is saved from the state just assigned, which keeps the stored value equal to the
    // live one.
    options.saveConversationOverlayEnabled(s.setup.isConversationOverlayEnabled());
    s.setup.conversationOverlayPosition = settings.conversationOverlayPosition;
    options.saveConversationOverlayPosition(s.setup.conversationOverlayPosition());
    // Suggestions start from off, live and stored. If the file has them on, they are switched on
    // through the setup object and not by plain assignment, so its own enabling steps run; if the
    // file has them off, the stored false stands.
    s.setup.isReplySuggestionsEnabled = false;
    options.saveReplySuggestionsEnabled(false);
    if (settings.isReplySuggestionsEnabled) vm.setup().setReplySuggestionsEnabled(true);

    // Read after both switches have been settled, so the partner service follows the imported
    // values. Either switch being on is enough.
    if (const std::shared_ptr<SpeechTranscriptionService> partner = vm.services().partnerSpeechService)
        partner->setPreservesFinalSegmentForCompletedUtterance(s.setup.isReplySuggestionsEnabled() || s.setup.isConversationHistoryEnabled());
    s.profiles.isConversationProfileSwitching = false;
}

QCoro::Task<> ViewModelDataTransferHost::refreshAfterImport(std::vector<ConversationProfile> profiles, QUuid activeProfileID) {
    TranslatorViewModel& vm = m_viewModel;
    // Each await below goes through this guard, which is what lets the code after it keep using vm
    // and s. The two stores are held as shared pointers taken before the first await.
    const OwnerGuard guard = vm.guard();
    const std::shared_ptr<WorkSessionStore> store = vm.services().workSessionStore;
    const std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems = vm.services().workItemPersistence;
    // Migration runs one profile at a time and before the index is loaded, so that the lists read
    // below can include what it wrote.
    for (const ConversationProfile& profile : profiles) {
        QCoro::Task<> migrating = store->migrateLegacyProfileHistoryIfNeeded(profile);
        co_await guard(std::move(migrating));
    }
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadingIndex = store->loadIndex();
    std::vector<ConversationSessionIndexEntry> index = co_await guard(std::move(loadingIndex));
    ViewModelState& s = vm.state();
    // Copied and not moved like the two lists below, because the last loop still walks the local
    // index. That loop is also unaffected if opening a session changes the list in the state.
    s.library.conversationSessions = index;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadingItems = workItems->loadIndex();
    std::vector<WorkItemIndexEntry> items = co_await guard(std::move(loadingItems));
    s.review.workItemIndex = std::move(items);
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadingPending = workItems->loadPendingReviewIndex();
    std::vector<PendingOutcomeReviewIndexEntry> pending = co_await guard(std::move(loadingPending));
    s.review.pendingOutcomeReviewIndex = std::move(pending);
    s.review.isWorkItemIndexLoading = false;
    // Opens the first entry of the active profile and stops. With entries of profiles B, A, A and
    // A active, the second entry is opened; with no entry of A, none is.
    for (const ConversationSessionIndexEntry& entry : index) {
        if (entry.profileID != activeProfileID) continue;
        if (SessionLibrary* library = vm.sessionLibrary()) {
            QCoro::Task<> opening = library->openConversationSession(entry.sessionID, std::nullopt, true);
            co_await guard(std::move(opening));
        }
        break;
    }
}

} // namespace ombrelo
