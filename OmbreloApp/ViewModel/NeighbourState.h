/*
 * Keeps the view model's state in separate structs for the live conversation, audio routing,
 * outcome generation and reviews. Fields wrapped in Published are bound to the publisher given to
 * the struct's constructor; the others are plain members, and writing them announces nothing by
 * itself. The structs hold data and enforce no relation between their fields, so code that changes
 * one field must also update those that depend on it.
 */
#pragma once

// State that the live conversation engine, audio routing, outcome generation and the review
// operations keep on the view model. The core reads some of it; each family adds the rest of
// its own fields here when it is built.

#include "OmbreloApp/ViewModel/CachedOutcomeRecoveryReceipt.h"
#include "OmbreloApp/ViewModel/PassThroughRoute.h"
#include "OmbreloApp/ViewModel/Published.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Backend/TranslationService.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Speech/SpeechSegmentTimingTracker.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// A forward declaration is enough here, because the structs hold the handle only through
// shared_ptr, which accepts an incomplete type.
class TaskHandle;

// Why suggested replies are not offered just now.
enum class ReplySuggestionNoticeKind { temporaryFailure };

// The Published fields are what screens observe; the plain ones below them are the session's
// bookkeeping. The struct refers to its publisher without owning it, so the publisher must outlive
// it.
struct LiveConversationState {
    explicit LiveConversationState(ObjectWillChangePublisher& p) : publisher(p) {}
    // Must stay declared before the Published members: members are initialised in declaration
    // order, and their initialisers bind to this reference.
    ObjectWillChangePublisher& publisher;

    Published<float> inputLevel{publisher, 0.0f};
    Published<bool> isRunning{publisher, false};
    Published<qint64> queuedPhraseCount{publisher, 0};
    Published<std::optional<ReplySuggestion>> replySuggestion{publisher};
    Published<bool> isReplySuggestionUsed{publisher, false};
    Published<std::optional<QString>> replySuggestionNotice{publisher};
    Published<bool> isReplySuggestionLoading{publisher, false};
    Published<std::optional<ReplySuggestionRoute>> pendingReplySuggestionRoute{publisher};
    Published<std::optional<QUuid>> replySuggestionSourceEntryID{publisher};
    Published<QSet<QUuid>> manualReplySuggestionEntryIDs{publisher};
    Published<bool> isReplySuggestionPlaybackPending{publisher, false};
    // Sent after any input of the engine's two suggestion capabilities (request one by hand,
    // speak the shown one) is stored: published or not, so a screen re-reads both then.
    ObjectWillChangePublisher suggestionCapabilitiesChanged;

    std::shared_ptr<TranslationService> translationService;
    // Starts as a fresh random id, so it is not null even before a conversation has begun.
    QUuid sessionID = QUuid::createUuid();
    std::optional<ConversationSessionRecord> runtimeConversationSession;
    bool runtimeConversationSessionWasPersisted = false;
    bool runtimeConversationTranscriptIsPartial = false;
    // While this session is running and selected, OutcomeCurrency reads this number instead of the
    // revision in the session record, so it must keep up with the transcript. A value behind the
    // entry count is raised to that count there.
    int runtimeConversationTranscriptRevision = 0;
    ConversationContext conversationContext = ConversationContext::empty();
    // Empty means that no token is held, which stays distinct from every token value, zero
    // included.
    std::optional<std::int64_t> localSpeechToken;
    std::optional<std::int64_t> partnerSpeechToken;
    // A set, because more than one earlier token can be held beside the single current one.
    QSet<std::int64_t> retiringLocalSpeechTokens;
    bool isLocalSpeechRestartPendingAfterDrain = false;
    // Each side has its own tracker, so the timing of one speaker's segments does not mix with the
    // other's.
    SpeechSegmentTimingTracker localSegmentTiming;
    SpeechSegmentTimingTracker partnerSegmentTiming;
    bool isCommittingSpeechForStop = false;
    bool isFinishingBacklog = false;
    std::optional<std::int64_t> backlogLocalSpeechToken;
    std::optional<std::int64_t> backlogPartnerSpeechToken;
    int queueHighWaterMark = 0;
    std::optional<ReplySuggestionNoticeKind> replySuggestionNoticeKind;
    std::optional<ConversationSessionMode> activeSessionMode;
    // TranslationJob carries a modeRevision of the same type. A number can tell a switch away and
    // back from no switch at all, which comparing the mode alone cannot.
    std::uint64_t activeSessionModeRevision = 0;
};

// What applying the original-audio pass-through in the foreground left wrong, per direction.
struct ForegroundPassThroughApplyResult {
    // A null pointer means that this direction reported no error.
    std::exception_ptr outgoingError;
    std::exception_ptr incomingError;

    // The incoming direction's error first, then the outgoing one's.
    std::vector<std::exception_ptr> errors() const {
        // Null errors are left out, so positions do not name a direction: if only the outgoing
        // side failed, its error is element 0. With no errors the list is empty. Read the two
        // fields when the direction matters.
        std::vector<std::exception_ptr> present;
        if (incomingError) present.push_back(incomingError);
        if (outgoingError) present.push_back(outgoingError);
        return present;
    }
};

// Device lists, selections and status flags are Published for the screens; the devices and routes
// in use and the task handles are plain. As in the other structs, the publisher reference comes
// first because the members after it are initialised from it.
struct AudioRoutingState {
    explicit AudioRoutingState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<bool> isOutgoingMuted{publisher, false};
    Published<bool> isBusy{publisher, false};
    Published<bool> isConversationModeSwitching{publisher, false};
    Published<std::vector<AudioDeviceInfo>> physicalInputDevices{publisher};
    Published<std::vector<AudioDeviceInfo>> physicalOutputDevices{publisher};
    Published<std::optional<AudioDeviceInfo>> systemDefaultInputDevice{publisher};
    Published<std::optional<AudioDeviceInfo>> systemDefaultOutputDevice{publisher};
    // Holds an id and not a device, so it can name a device that is no longer in the list. Empty
    // means no selection and differs from id 0.
    Published<std::optional<std::uint32_t>> selectedPhysicalInputDeviceID{publisher};
    Published<std::optional<std::uint32_t>> selectedPhysicalOutputDeviceID{publisher};
    Published<bool> backgroundAudioHelperNeedsApproval{publisher, false};
    Published<bool> backgroundAudioHelperRegistrationFailed{publisher, false};
    // The last look for the program's own devices (OmbriAI Mic and Speaker) found none.
    Published<bool> virtualAudioDevicesMissing{publisher, false};

    std::optional<AudioDeviceInfo> virtualMicrophoneDevice;
    std::optional<AudioDeviceInfo> virtualSpeakerDevice;
    std::optional<AudioDeviceInfo> chatMicrophoneDevice;
    std::optional<AudioDeviceInfo> chatSpeakerDevice;
    std::optional<AudioDeviceInfo> physicalInputDevice;
    std::optional<AudioDeviceInfo> physicalOutputDevice;
    // One route per direction, each empty on its own, so one direction can be recorded as active
    // without the other.
    std::optional<PassThroughRoute> activeOutgoingPassThroughRoute;
    std::optional<PassThroughRoute> activeIncomingPassThroughRoute;
    std::shared_ptr<TaskHandle> backgroundHandoffTask;
    std::shared_ptr<TaskHandle> audioDeviceLoadTask;
    // A counter beside the handle lets a load that was suspended tell whether a newer one has
    // taken its place, provided each start or invalidation changes it.
    std::uint64_t audioDeviceLoadGeneration = 0;
    bool didInitializeAudio = false;
};

// The result and its request state. A bundle being present does not make it current:
// OutcomeCurrency compares it with the selected session and transcript each time.
struct OutcomeGenerationState {
    explicit OutcomeGenerationState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<QString> summaryPrompt{publisher};
    Published<std::optional<QString>> conversationSummary{publisher};
    // While true, canPublishCurrentOutcome refuses, even if the outcome shown is still current.
    Published<bool> isSummarizing{publisher, false};
    Published<ConversationSessionOutputType> summaryOutputType{publisher, ConversationSessionOutputType::conciseSummary};
    Published<std::optional<WorkOutcomeBundle>> currentWorkOutcome{publisher};
    Published<OutcomeRecoveryReceiptCache> outcomeRecoveryReceiptCache{publisher};

    std::optional<QUuid> summaryRequestID;
    std::shared_ptr<TaskHandle> outcomeRecoveryReceiptCacheTask;
    std::uint64_t outcomeRecoveryReceiptCacheGeneration = 0;
    OutcomeRecoveryReceiptSeeds outcomeRecoveryReceiptCacheSeeds;
};

// A reminder the user opened: the work item and session it asks the application to show.
struct LocalWorkReminderNavigation {
    QUuid workItemID;
    QUuid sessionID;

    // Both ids must match, so the same work item reached through another session is a different
    // navigation.
    friend bool operator==(const LocalWorkReminderNavigation&, const LocalWorkReminderNavigation&) = default;
};

// The shown review, the work-item lists and their tasks. The counts and flags are stored
// separately from the collections they describe, so they do not follow a change to those by
// themselves.
struct ReviewState {
    explicit ReviewState(ObjectWillChangePublisher& p) : publisher(p) {}
    ObjectWillChangePublisher& publisher;

    Published<std::optional<OutcomeReviewRecord>> currentOutcomeReview{publisher};
    Published<std::vector<WorkItem>> conversationWorkItems{publisher};
    Published<std::vector<WorkItemIndexEntry>> workItemIndex{publisher};
    Published<std::vector<PendingOutcomeReviewIndexEntry>> pendingOutcomeReviewIndex{publisher};
    Published<int> workInboxAttentionCount{publisher, 0};
    Published<QSet<QUuid>> workInboxSessionIDs{publisher};
    Published<QSet<QUuid>> scheduledReminderWorkItemIDs{publisher};
    Published<std::optional<LocalWorkReminderNavigation>> pendingLocalReminderNavigation{publisher};
    Published<std::uint64_t> workInboxProjectionRevision{publisher, 0};
    // Starts true, unlike the other flags, so the empty index before the first load reads as
    // loading and not as having no items.
    Published<bool> isWorkItemIndexLoading{publisher, true};
    Published<bool> isOutcomeReviewSaving{publisher, false};
    Published<bool> canUndoOutcomeReview{publisher, false};
    Published<std::vector<WorkItemIndexEntry>> pendingLocalReminderOfferItems{publisher};

    QSet<QUuid> pendingOutcomeReviewSessionIDs;
    // A set holds a session once however often it is inserted, so it cannot count two overlapping
    // mutations of one session.
    QSet<QUuid> activeWorkItemMutationSessionIDs;
    std::vector<OutcomeReviewRecord> conversationOutcomeReviews;
    std::shared_ptr<TaskHandle> outcomeReviewSaveTask;
    // canUndoOutcomeReview is not computed from this stack; code that pushes or pops must set the
    // flag too.
    std::vector<OutcomeReviewRecord> outcomeReviewUndoStack;
    std::shared_ptr<TaskHandle> workInboxAttentionCountTask;
    std::uint64_t workInboxAttentionCountGeneration = 0;
};

} // namespace ombrelo
