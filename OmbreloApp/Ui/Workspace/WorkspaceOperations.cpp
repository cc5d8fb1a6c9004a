/*
 * Fills a table of callable operations with lambdas that pass each query or action on to the part
 * of the view model that handles it, so the widgets need not know those parts. The lambdas hold a
 * plain pointer to the view model, which must therefore outlive the table. The engine and the
 * outcome generation are looked up at each call instead of when the table is built, so a later
 * change is noticed. Where either is absent, the queries that need it answer false and the actions
 * do nothing.
 */
#include "OmbreloApp/Ui/Workspace/WorkspaceOperations.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/ViewModel/Library/SessionMarkers.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptExport.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Desktop/Workspace.h"

namespace ombrelo {

WorkspaceOperations WorkspaceOperations::forViewModel(TranslatorViewModel& viewModel) {
    TranslatorViewModel* vm = &viewModel;
    // The program's engine; a stand-in (no live sessions) offers none of its operations.
    const auto engine = [vm]() -> LiveConversationEngine* { return dynamic_cast<LiveConversationEngine*>(&vm->engine()); };
    WorkspaceOperations operations;
    operations.canClearConversationTranscript = [vm] { return vm->transcript().canClearConversationTranscript(); };
    operations.canCorrectConversationTranscriptEntries = [vm] { return vm->transcript().canCorrectConversationTranscriptEntries(); };
    operations.requiresServerTranslation = [vm] { return vm->setup().requiresServerTranslation(); };
    // The lookup function is captured by copy, because the local one is gone once this function
    // has returned. The null test comes first, so without a live engine the answer is false and
    // the engine is never asked.
    operations.canRequestManualReplySuggestion = [engine] {
        LiveConversationEngine* live = engine();
        return live && live->canRequestManualReplySuggestion();
    };
    operations.canSpeakReplySuggestion = [engine] {
        LiveConversationEngine* live = engine();
        return live && live->canSpeakReplySuggestion();
    };
    // Without outcome generation there is no outcome that could be current, so the answer is
    // false.
    operations.isCurrentWorkOutcomeCurrent = [vm] {
        OutcomeGeneration* outcomes = vm->outcomeGeneration();
        return outcomes && outcomes->isCurrentWorkOutcomeCurrent();
    };
    operations.overriddenFieldCount = [vm] { return static_cast<int>(vm->draft().sessionConfigurationOverriddenFields().size()); };
    // Completes an input the caller has already begun. Without outcome generation only the
    // action's title is set, and the saved outputs, disposition and recovery message keep what the
    // caller gave them.
    operations.fillReviewStrip = [vm](ReviewStripInput& input) {
        OutcomeGeneration* outcomes = vm->outcomeGeneration();
        if (!outcomes) {
            input.primaryActionTitle = QStringLiteral("Create output");
            return;
        }
        // Outputs are appended in the order of the artifacts, so the list should arrive empty or
        // entries would appear twice. Each one also records whether it matches the selected
        // transcript.
        for (const ConversationSessionArtifact& artifact : outcomes->completedConversationSessionArtifacts())
            input.savedOutputs.push_back({interfaceDisplayName(artifact.type), outcomes->artifactMatchesSelectedConversationTranscript(artifact)});
        input.disposition = outcomes->outcomeGenerationRecoveryDisposition();
        input.recoveryMessage = outcomes->outcomeGenerationRecoveryMessage();
        input.primaryActionTitle = outcomes->outcomeGenerationPrimaryActionTitle();
    };
    operations.selectConversationSessionMode = [vm](ConversationSessionMode mode) { vm->setup().selectConversationSessionMode(mode); };
    operations.setConversationOverlayEnabled = [vm](bool enabled) { vm->setup().setConversationOverlayEnabled(enabled); };
    operations.exportConversationTranscript = [vm] { vm->transcriptExport().exportConversationTranscript(); };
    operations.clearConversationTranscript = [vm] { vm->transcript().clearConversationTranscript(); };
    operations.addConversationSessionQuickNote = [vm](const QString& text, ConversationSessionMarkerKind kind) {
        vm->markers().addConversationSessionQuickNote(text, kind);
    };
    operations.deleteConversationSessionMarker = [vm](const QUuid& id) { vm->markers().deleteConversationSessionMarker(id); };
    operations.toggleConversationSessionMarker = [vm](const QUuid& entryID, ConversationSessionMarkerKind kind) {
        vm->markers().toggleConversationSessionMarker(entryID, kind);
    };
    operations.correctConversationTranscriptEntry = [vm](const QUuid& entryID, const QString& text) {
        vm->transcript().correctConversationTranscriptEntry(entryID, text);
    };
    // The optional is passed on as it is, so "no label" stays distinct from an empty label.
    operations.labelConversationTranscriptEntrySpeaker = [vm](const QUuid& entryID, const std::optional<QString>& label) {
        vm->transcript().labelConversationTranscriptEntrySpeaker(entryID, label);
    };
    operations.speakReplySuggestion = [engine] {
        if (LiveConversationEngine* live = engine()) live->speakReplySuggestion();
    };
    // Clears the active suggestion, but not while its playback is pending or a match task exists;
    // the request is then silently dropped and the card stays. The engine is tested first because
    // the last condition and the call below both need it.
    operations.dismissReplySuggestion = [vm, engine] {
        LiveConversationEngine* live = engine();
        if (!live || vm->state().live.isReplySuggestionPlaybackPending() || live->hasReplySuggestionMatchTask()) return;
        live->setActiveReplySuggestion(std::nullopt, false, std::nullopt);
    };
    operations.requestReplySuggestion = [engine](const QUuid& entryID) {
        if (LiveConversationEngine* live = engine()) live->requestReplySuggestion(entryID);
    };
    // The summary runs as a task started through the view model's guard, so the caller gets no
    // result and does not wait for it to finish.
    operations.summarizeConversation = [vm] {
        const OwnerGuard guard = vm->guard();
        guard.startTask([vm](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<> summarizing = vm->outcome().summarizeConversation(false, std::nullopt);
            co_await std::move(summarizing);
        });
    };
    // The outcome generation is looked up when the user picks an output, so one that has gone
    // since the menu was filled leads to no call.
    operations.showConversationSessionArtifact = [vm](const QUuid& id) {
        if (OutcomeGeneration* outcomes = vm->outcomeGeneration()) outcomes->showConversationSessionArtifact(id);
    };
    // The workspace service is optional; without it, opening a link does nothing.
    operations.openURL = [vm](const QUrl& url) {
        if (vm->services().workspace) vm->services().workspace->openURL(url);
    };
    return operations;
}

} // namespace ombrelo
