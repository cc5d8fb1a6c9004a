#pragma once

#include "OmbreloApp/ViewModel/CoreState.h"
#include "OmbreloApp/ViewModel/NeighbourState.h"

namespace ombrelo {

// Every stored property of the view model, grouped by the family that owns it.
struct ViewModelState {
    ObjectWillChangePublisher objectWillChange;

    StatusLineState status{objectWillChange};
    ConversationSetupState setup{objectWillChange};
    ProfileState profiles{objectWillChange};
    SessionLibraryState library{objectWillChange};
    TranscriptState transcript{objectWillChange};
    SessionDraftState draft{objectWillChange};
    LifecycleState lifecycle;
    LiveConversationState live{objectWillChange};
    AudioRoutingState routing{objectWillChange};
    OutcomeGenerationState outcome{objectWillChange};
    ReviewState review{objectWillChange};

    // The colour first, then the message.
    void setStatus(StatusColor color, const QString& message) {
        status.statusColor = color;
        status.statusMessage = message;
    }

    // The one report of a transcript that could not be written or read; it stays on screen.
    void handleTranscriptPersistenceFailure(const QString& message) {
        setStatus(StatusColor::orange, QStringLiteral("Transcript is visible but could not be saved: ") + message);
    }
};

} // namespace ombrelo
