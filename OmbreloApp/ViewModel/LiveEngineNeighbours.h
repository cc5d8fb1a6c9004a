#pragma once

// What the live conversation engine needs of its neighbours: the recognisers and the speech output
// it drives, audio routing and the helper link, the saved-session store, the account, outcome
// generation, the review workspace, the rating prompt and the operations of the view-model core.
// Each is a small interface; the application's adapters and the tests' fakes implement them.

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/ViewModel/NeighbourState.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloCore/Backend/AIServiceAccess.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Backend/TranslationService.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Model/ConversationTranscriptPersistenceCoordinator.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"
#include "OmbreloCore/Speech/SpeechRecognitionPolicies.h"

#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// One side's recogniser, as the engine starts, stops and steers it.
class LiveSpeechRecognizer {
public:
    using Token = std::int64_t;
    virtual ~LiveSpeechRecognizer() = default;
    // Each returns the new lifecycle token; on failure nothing keeps running.
    virtual Token start(const AppLanguage& language, const AudioDeviceInfo& inputDevice, SpeechRecognitionCommitPolicy policy,
                        bool preservesFinalSegmentForCompletedUtterance, const QStringList& contextualStrings) = 0;
    virtual Token startExternalAudio(const AppLanguage& language, const QStringList& contextualStrings) = 0;
    // The lifecycle's closing event when asked to commit; the caller delivers it.
    virtual std::optional<SequencedSpeechTranscriptEvent> stop(bool commitPendingTranscript) = 0;
    virtual void setInputSuppressed(bool suppressed) = 0;
    // For the following commits of the running recognition.
    virtual void setCommitPolicy(SpeechRecognitionCommitPolicy policy) = 0;
    virtual void setPreservesFinalSegmentForCompletedUtterance(bool preserves) = 0;
};

// Where a translated phrase is spoken.
struct LiveSpeechRoute {
    enum class Kind { localDevice, virtualMicrophone };
    Kind kind = Kind::localDevice;
    AudioDeviceInfo device;
};

class LiveSpeechOutput {
public:
    virtual ~LiveSpeechOutput() = default;
    // Returns when played, or when a player was stopped; throws what the output throws.
    virtual QCoro::Task<> speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid traceID, CancellationToken token) = 0;
    virtual void stopLocalPlayer(const QString& reason) = 0;
    virtual void stopVirtualPlayer(const QString& reason) = 0;
    // Opens the virtual microphone's stream ahead of a session's first phrase; throws when it cannot.
    virtual void prepareVirtualMicrophone(const AudioDeviceInfo& device) { (void)device; }
};

// What the engine calls of audio routing and the helper link. Main thread.
class LiveAudioRouting {
public:
    virtual ~LiveAudioRouting() = default;

    virtual QCoro::Task<> registerBackgroundAudioHelper() = 0;
    // Claims the audio from the background helper and takes the ownership lock.
    virtual QCoro::Task<bool> claimAudioOwnership() = 0;
    // Why the last claim failed, as the user reads it (the lock's cause, or who holds it).
    virtual TranslationRoutingError audioOwnershipFailure() const { return TranslationRoutingError::audioOwnershipUnavailable(); }
    // The availability heartbeat of the installed-devices backend; false when its first assertion failed.
    virtual QCoro::Task<bool> startAvailabilityHeartbeat() = 0;
    // Each throws a TranslationRoutingError when the devices are not ready.
    virtual QCoro::Task<> prepareVirtualAudioDevices() = 0;
    virtual QCoro::Task<> updateVirtualAudioStatus() = 0;
    // Queries and publishes the physical devices, lists and selections; throws when the query fails.
    virtual QCoro::Task<> refreshPhysicalAudioDevices() = 0;
    virtual AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<std::uint32_t> selectedID) = 0;  // throws
    virtual AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<std::uint32_t> selectedID) = 0; // throws
    virtual PassThroughRoute currentPassThroughRoute() = 0;                                            // throws
    virtual void switchIncomingPassThrough(const PassThroughRoute& route) = 0;                         // throws
    virtual void switchOutgoingPassThrough(const PassThroughRoute& route) = 0;                         // throws
    virtual void logBypassError(const QString& event, std::exception_ptr error) = 0;
    virtual void installPassThroughSpeechCaptureHandlers() = 0;
    virtual void invalidateAudioDeviceLoad() = 0;
    virtual QCoro::Task<BackgroundAudioHandoffResult> handoffForegroundAudioToBackground(QString reason) = 0;
    virtual void updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult result) = 0;
    // Hands the audio to the helper in a task of its own, which keeps isBusy until it ends.
    virtual void scheduleBackgroundAudioHandoff(const QString& reason) = 0;
    // Whether a background helper serves this copy and so takes the audio back after a session.
    virtual bool hasBackgroundAudioHelper() const { return true; }
    // Starts local recognition again after a microphone switch, or defers it; throws when it fails.
    virtual void restartLocalSpeechAfterDeviceSwitchOrDefer() = 0;
};

// The signed-in account.
class LiveAccount {
public:
    virtual ~LiveAccount() = default;
    virtual std::optional<QString> accessToken() const = 0;
    virtual std::optional<qint64> userID() const = 0;
    virtual bool isServerUnderMaintenance() const = 0;
    virtual std::optional<AIServiceAccess> aiServiceAccess() const = 0;
    virtual void applyAIServiceAccess(const AIServiceAccess& access) = 0;
    // True, with the maintenance state recorded, when the error is the backend's maintenance answer.
    virtual bool handleMaintenanceResponse(std::exception_ptr error) = 0;
    virtual QString userFacingMessage(const AIServiceAccess& access) const = 0;
};

// Outcome generation, the review workspace and the saved-session library, as the engine reaches them.
class LiveOutcomeOperations {
public:
    virtual ~LiveOutcomeOperations() = default;
    virtual QCoro::Task<> summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) = 0;
    virtual void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, std::optional<QUuid> preferredOutcomeID) = 0;
    virtual void clearOutcomeWorkspaceState() = 0;
};

// The operations of the view-model core that the engine calls. Main thread.
class LiveCoreOperations {
public:
    virtual ~LiveCoreOperations() = default;
    // Inserts in start order, persists and logs; nothing while history is off.
    virtual void appendConversationTranscriptEntry(const ConversationTranscriptEntry& entry) = 0;
    virtual void persistConversationTranscriptEntry(const ConversationTranscriptEntry& entry) = 0;
    virtual void logConversationHistoryDiagnostic(const ConversationTranscriptEntry& entry, const std::optional<QString>& failureReason) = 0;
    virtual QCoro::Task<bool> flushOutcomeReviewPersistence() = 0;
    virtual SessionConfigurationDraft makeSessionConfigurationDraft(const ConversationProfile& profile, const QDateTime& now) = 0;
    virtual bool persistConversationProfiles(const std::vector<ConversationProfile>& profiles, const QUuid& activeID) = 0;
    virtual void normalizeAndSaveConversationContextNote() = 0;
    virtual void scheduleSessionConfigurationDraftPersistence() = 0;
    virtual void scheduleOutcomeRecoveryReceiptCacheRefresh() = 0;
    virtual QCoro::Task<> openConversationSession(QUuid sessionID, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace) = 0;
    virtual bool requiresServerTranslation() const = 0;
    virtual bool supportsConversationSessionMode(ConversationSessionMode mode) const = 0;
    virtual std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeTranscriptPersistence(const QString& fileURL) = 0;
};

// The rating prompt's bookkeeping of translated words (per signed-in user).
class RatingPromptWordCounting {
public:
    virtual ~RatingPromptWordCounting() = default;
    virtual void recordTranslatedWords(qint64 words, qint64 userID) = 0;
};

// Makes the backend client of a session: its configuration, the start's token and the callback
// that reports paced requests (called on any thread).
using TranslationServiceFactory = std::function<std::shared_ptr<TranslationService>(
    const ServerConfiguration& configuration, const QString& accessToken, std::function<void(const QUuid&, int, int, bool)> pacing)>;

} // namespace ombrelo
