/*
 * Gathers the view model's actions into one table of callables, so that dialogs and sheets can
 * start them without knowing which part of the view model does the work. Most callables hold just
 * a pointer to the view model and find the part they need at the time of the call. The parts that
 * may be absent are tested twice: once here, to decide whether to bind at all, and again in each
 * call. Export and import instead share one transfer object, which they keep alive themselves.
 */
#include "OmbreloApp/Ui/Window/WindowOperations.h"

#include "OmbreloApp/DataTransfer/ViewModelDataTransferHost.h"
#include "OmbreloApp/Ui/Window/WidgetDataTransferDialogs.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

namespace ombrelo {

WindowOperations WindowOperations::forViewModel(TranslatorViewModel& viewModel) {
    // The lambdas copy this pointer, so none of them refers to this function's frame after it
    // returns.
    TranslatorViewModel* vm = &viewModel;
    WindowOperations operations;
    operations.applyCalendarMeetingToSessionDraft = [vm](const CalendarMeeting& meeting) {
        return vm->draft().applyCalendarMeetingToSessionDraft(meeting);
    };
    operations.openConversationSessionSearchResult = [vm](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
        // The captured pointer lives in the lambda object, not in the coroutine's frame. It is
        // read here, before the first suspension; after the await only the frame's own task is
        // used.
        QCoro::Task<bool> opening = vm->search().openConversationSessionSearchResult(std::move(result));
        co_return co_await std::move(opening);
    };
    operations.summarizeConversation = [vm](bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) -> QCoro::Task<> {
        QCoro::Task<> summarizing = vm->outcome().summarizeConversation(explicitlyStartNewAfterTerminal, expectedSessionID);
        co_await std::move(summarizing);
    };
    // Decided once: if the part is null now, these three stay empty in the returned table even
    // when it appears later.
    if (vm->outcomeGeneration()) {
        operations.showConversationSessionArtifact = [vm](QUuid artifactID) {
            if (OutcomeGeneration* outcomes = vm->outcomeGeneration()) outcomes->showConversationSessionArtifact(artifactID);
        };
        operations.completedConversationSessionArtifacts = [vm] {
            OutcomeGeneration* outcomes = vm->outcomeGeneration();
            // Without the part the answer is an empty list, the same as when nothing has been
            // completed.
            return outcomes ? outcomes->completedConversationSessionArtifacts() : std::vector<ConversationSessionArtifact>();
        };
        operations.artifactMatchesSelectedConversationTranscript = [vm](const ConversationSessionArtifact& artifact) {
            OutcomeGeneration* outcomes = vm->outcomeGeneration();
            return outcomes && outcomes->artifactMatchesSelectedConversationTranscript(artifact);
        };
    }
    if (vm->sessionLibrary()) {
        operations.resumeSelectedConversationSession = [vm](QUuid profileID) -> QCoro::Task<> {
            SessionLibrary* library = vm->sessionLibrary();
            // The task then simply finishes, so the awaiting caller sees no difference from a
            // completed resume.
            if (!library) co_return;
            QCoro::Task<> resuming = library->resumeSelectedConversationSession(profileID);
            co_await std::move(resuming);
        };
        operations.selectedConversationSessionMissingProfileName = [vm]() -> std::optional<QString> {
            SessionLibrary* library = vm->sessionLibrary();
            return library ? library->selectedConversationSessionMissingProfileName() : std::nullopt;
        };
        operations.prepareFollowUpConversationSession = [vm](WorkItemIndexEntry entry, bool includesItemContext) -> QCoro::Task<bool> {
            SessionLibrary* library = vm->sessionLibrary();
            if (!library) co_return false;
            QCoro::Task<bool> preparing = library->prepareFollowUpConversationSession(std::move(entry), includesItemContext);
            co_return co_await std::move(preparing);
        };
    }
    if (vm->reviewOperations()) {
        operations.schedulePendingLocalReminderOffer = [vm] {
            if (ReviewOperations* review = vm->reviewOperations()) review->schedulePendingLocalReminderOffer();
        };
        operations.dismissLocalReminderOffer = [vm] {
            if (ReviewOperations* review = vm->reviewOperations()) review->dismissLocalReminderOffer();
        };
    }
    ConfigurationTransfer::Dependencies transferDependencies;
    transferDependencies.host = std::make_shared<ViewModelDataTransferHost>(viewModel);
    // The panel and the clock are read from the services once, here, not at each export or import.
    transferDependencies.panel = viewModel.services().savePanel;
    transferDependencies.dialogs = std::make_shared<WidgetDataTransferDialogs>();
    transferDependencies.clock = viewModel.services().clock;
    // Shared because std::function needs copyable callables: every copy of the table works on this
    // same transfer.
    const auto transfer = std::make_shared<ConfigurationTransfer>(std::move(transferDependencies));
    operations.exportAppConfiguration = [transfer](QString interfaceLanguage, bool includeSessions, bool encrypt,
                                                   std::optional<OutcomeTemplateLibrary> templates) -> QCoro::Task<bool> {
        // A reference in the coroutine's own frame: the transfer outlives the suspended export
        // even if all copies of the table are destroyed meanwhile.
        const std::shared_ptr<ConfigurationTransfer> keep = transfer;
        QCoro::Task<bool> exporting = keep->exportAppConfiguration(std::move(interfaceLanguage), includeSessions, encrypt, std::move(templates));
        co_return co_await std::move(exporting);
    };
    operations.importAppConfiguration = [transfer](OutcomeTemplateLibrary current) -> QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> {
        // Holds the transfer through the import for the same reason.
        const std::shared_ptr<ConfigurationTransfer> keep = transfer;
        QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> importing = keep->importAppConfiguration(std::move(current));
        co_return co_await std::move(importing);
    };
    return operations;
}

} // namespace ombrelo
