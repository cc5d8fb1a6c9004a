#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace ombrelo {

class AuthenticationManager;
class TranslatorViewModel;

// The view-model reads and calls of the conversation workspace, bound in one place. One left
// empty does nothing (reads answer false or none).
struct WorkspaceOperations {
    // Reads the view model computes.
    std::function<bool()> canClearConversationTranscript;
    std::function<bool()> canCorrectConversationTranscriptEntries;
    std::function<bool()> requiresServerTranslation;
    std::function<bool()> canRequestManualReplySuggestion;
    std::function<bool()> canSpeakReplySuggestion;
    std::function<bool()> isCurrentWorkOutcomeCurrent;
    std::function<int()> overriddenFieldCount;
    // The review strip's reads of outcome generation (status, counts and maintenance are filled by the caller).
    std::function<void(ReviewStripInput&)> fillReviewStrip;
    // Why a session cannot start now; the session controls provide it.
    std::function<std::optional<QString>()> translationBlockingMessage;

    // Calls.
    std::function<void(ConversationSessionMode)> selectConversationSessionMode;
    std::function<void(bool)> setConversationOverlayEnabled;
    std::function<void()> exportConversationTranscript;
    std::function<void()> clearConversationTranscript;
    std::function<void(QString, ConversationSessionMarkerKind)> addConversationSessionQuickNote;
    std::function<void(QUuid)> deleteConversationSessionMarker;
    std::function<void(QUuid, ConversationSessionMarkerKind)> toggleConversationSessionMarker;
    std::function<void(QUuid, QString)> correctConversationTranscriptEntry;
    std::function<void(QUuid, std::optional<QString>)> labelConversationTranscriptEntrySpeaker;
    std::function<void()> speakReplySuggestion;
    // Clears the shown suggestion unless it is being spoken or matched.
    std::function<void()> dismissReplySuggestion;
    std::function<void(QUuid)> requestReplySuggestion;
    // Runs the primary outcome action's generation (the confirmation is the window's).
    std::function<void()> summarizeConversation;
    std::function<void(QUuid)> showConversationSessionArtifact;
    std::function<void(QUrl)> openURL;

    // The program's: bound to the given view model, which must outlive the operations.
    static WorkspaceOperations forViewModel(TranslatorViewModel& viewModel);
};

} // namespace ombrelo
