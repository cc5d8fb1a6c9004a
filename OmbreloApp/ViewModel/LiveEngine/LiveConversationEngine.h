/*
 * Declares the object that carries a live conversation from recognised speech to spoken
 * translation, with the state of its two directions. A final transcript event enters through
 * handleFinalTranscriptEvent, travels as a TranslationJob through the translation queue and goes
 * on as a PlaybackJob to speech output. Workers are coroutines that are handed the session id they
 * were started for, so that a late one can be told from a worker of the next session. The
 * view-model core and audio routing reach the same object through two separate interfaces.
 * Whatever the screens show lives in the ViewModelContext, which the engine refers to but does not
 * own.
 */
#pragma once

#include "OmbreloApp/ViewModel/AudioRouting/RoutingLiveEngine.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"
#include "OmbreloApp/ViewModel/LivePipelineRecords.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <QHash>
#include <QSet>
#include <map>
#include <memory>

namespace ombrelo {

// The live conversation: session start and stop, the two mirrored pipelines from recognised
// speech through translation to spoken output, suggested replies, the backlog limit and the
// pipeline's diagnostics. One family of the view model; everything runs on the main thread and
// every task re-checks the session after each suspension before it changes anything.
class LiveConversationEngine final : public LiveConversationEngineFamily,
                                     public RoutingLiveEngine,
                                     public std::enable_shared_from_this<LiveConversationEngine> {
public:
    // The engine shares ownership of these services and keeps the whole set for its lifetime, so a
    // service cannot disappear while a suspended task still needs it. Among the pointers,
    // ratingPrompt is the one declared as optional, so test it before use.
    struct Dependencies {
        std::shared_ptr<LiveSpeechRecognizer> localRecognizer;
        std::shared_ptr<LiveSpeechRecognizer> partnerRecognizer;
        std::shared_ptr<LiveSpeechOutput> speechOutput;
        std::shared_ptr<LiveAudioRouting> routing;
        std::shared_ptr<LiveSessionStore> store;
        std::shared_ptr<LiveAccount> account;
        std::shared_ptr<LiveOutcomeOperations> outcome;
        std::shared_ptr<LiveCoreOperations> core;
        std::shared_ptr<RatingPromptWordCounting> ratingPrompt; // none: translated words are not counted
        // A factory and not a ready service, because a translation service is bound to one server
        // configuration, one access token and one pacing callback, as
        // serverTranslationServiceFactory builds it. A changed token therefore needs a newly made
        // service.
        TranslationServiceFactory makeTranslationService;
        std::function<QCoro::Task<>()> requestRequiredPermissions; // throws PermissionError
    };

    static constexpr qint64 safeQueueLimit = 48;
    static constexpr int maximumPlaybackBatchCount = 3;
    static constexpr qint64 maximumPlaybackBatchCharacters = 600;
    // The unit is part of the type: the value can be added to a clock's time point directly, while
    // converting it to whole seconds needs an explicit cast and would cut 350 ms down to 0.
    static constexpr std::chrono::milliseconds localPlaybackEchoGuard{350};
    static constexpr int glossaryLimit = 8;
    static constexpr int manualReplySuggestionLimit = 20;
    static constexpr int classificationTaskLimit = 4;

    // The context is kept by reference and has to outlive the engine. The engine must be owned by
    // a shared_ptr before it hands out references to itself; inside this constructor
    // weak_from_this is still empty, so no task that relies on it can begin here.
    LiveConversationEngine(ViewModelContext& context, Dependencies dependencies);
    ~LiveConversationEngine() override;

    // --- what the view-model core calls ---
    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) override;
    void speechStarted(SpeechChannel channel) override;
    void recognitionFinished(SpeechChannel channel) override;
    void showError(const QString& message) override; // of both interfaces
    void applyReplySuggestionsEnabled(bool enabled) override;
    void cancelPendingReplySuggestion(bool clearSuggestion) override;
    void clearManualReplySuggestionActions() override;
    // The arguments come by value because a coroutine keeps such parameters in its own frame. A
    // reference parameter could dangle once the caller has moved on after the first suspension.
    QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus status, QDateTime endedAt) override;

    // --- the user's commands ---
    QCoro::Task<> toggle() override;
    void prepareForSignedOutState();
    bool canRequestManualReplySuggestion() const override;
    bool canSpeakReplySuggestion() const override;
    void speakReplySuggestion() override;
    void requestReplySuggestion(const QUuid& entryID) override;
    void setActiveReplySuggestion(std::optional<ReplySuggestion> suggestion, bool isUsed, std::optional<QUuid> sourceEntryID) override;

    // --- what audio routing and the other families call ---
    QCoro::Task<bool> stop(bool dueToBackpressure) override;
    // Being a plain function, it cannot wait for the tasks to end. A caller that must not overlap
    // with a cancelled run takes the handles from translationTask and playbackTask first and waits
    // on those.
    void cancelAllPipelineTasks();
    void tearDownPipeline();
    void resetQueuesAndContext();
    void releaseActiveAudioResourcesNow();
    void markPendingConversationTranscriptEntriesFailed(std::optional<ConversationParticipant> participant) override;
    void refreshQueuedPhraseCount() override;
    void finishBacklogIfReady() override;
    void resumePausedPlaybackQueue(TranslationDirection direction) override;
    // The plain entry to processPlaybackQueue, which is the coroutine that drains the queue. The
    // session id is handed along so that the loop belongs to the session it was started for.
    void processPlaybackIfNeeded(TranslationDirection direction, const QUuid& sessionID);
    // Empties a direction's queues (outgoing mute, mode switch): cancels its tasks first.
    void discardDirection(TranslationDirection direction, bool translationQueue, bool playbackQueue) override;
    // The engine's half of entering the inactive state (sign-out, console switch, quit): the
    // session ends at once, without a status text; audio routing then hands the audio on.
    void endSessionForInactiveState() override;
    // Audio routing's switches (mode, mute, devices) rebuild the graph through these.
    ForegroundPassThroughApplyResult applyForegroundPassThrough(const PassThroughRoute& route, bool enablesOutgoing,
                                                                const QString& reason) override;
    void startSpeechServices() override;
    void cancelConversationTranscriptLoad() override;
    // A direction's running tasks, so a caller that cancels them can wait for their end.
    std::shared_ptr<TaskHandle> translationTask(TranslationDirection d) const override { return direction(d).translationTask; }
    // Returns a copy of the handle, so it stays valid for a waiting caller even when the slot is
    // cleared or refilled meanwhile. It is null when the slot is empty.
    std::shared_ptr<TaskHandle> playbackTask(TranslationDirection d) const override { return direction(d).playbackTask; }
    // Forgets the ordering of one recogniser run's results (all runs when none is given).
    void forgetFinalTranscriptDeliveryStates(SpeechChannel channel, std::optional<std::int64_t> token = std::nullopt) override {
        // The reference matters: a copy of the hash would be changed and thrown away. With token 7
        // just the buffer of run 7 goes; without a token the whole hash of this channel is cleared
        // and the other channel keeps its own.
        auto& states = channel == SpeechChannel::local ? m_localFinalTranscriptDeliveryStates : m_partnerFinalTranscriptDeliveryStates;
        if (token) states.remove(*token);
        else states.clear();
    }
    bool handleAIServiceRestrictionIfNeeded(std::exception_ptr error) override;
    bool handleServerMaintenanceIfNeeded(std::exception_ptr error) override;
    // The account's maintenance state changed: once maintenance is over, the status line no longer
    // says the service is unavailable.
    void followServerMaintenance(bool underMaintenance);
    void logBypassState(const QString& event, const QString& reason) override;
    // This overload still has the exception, so operation and category can accompany it; the
    // QString overload starts from finished text.
    void showError(std::exception_ptr error, const QString& operation, AppErrorCategory category);
    void updateIdleStatus();
    void upsertConversationSessionIndex(const ConversationSessionIndexEntry& entry);
    // Builds the record from the time and configuration it is given and returns it by value. Being
    // const, it cannot store the record in an engine member, so keeping it is a separate step for
    // the caller.
    ConversationSessionRecord makeRuntimeConversationSession(const QDateTime& startedAt,
                                                             const std::optional<ResolvedSessionConfigurationSnapshot>& configuration) const;
    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeTranscriptPersistence(const ConversationSessionRecord& record);
    static ConversationContext streamingConversationContext(const std::vector<ConversationTranscriptEntry>& entries);
    QString effectiveConversationRequestContextNote() const;
    // An empty result means there is no target language for the direction, so test it before
    // reading the value.
    std::optional<AppLanguage> targetLanguage(TranslationDirection direction) const;

    // --- read access (screens, diagnostics, tests) ---
    const FIFOQueue<TranslationJob>& translationQueue(TranslationDirection direction) const;
    // This is a reference into the live queue, not a snapshot. Its content can change at each
    // suspension of the caller, so copy whatever has to survive a co_await.
    const FIFOQueue<PlaybackJob>& playbackQueue(TranslationDirection direction) const;
    const TranslationPipelineDiagnosticCounters& diagnostics(TranslationDirection direction) const;
    bool isProcessing(TranslationDirection direction) const;
    bool isPlaying(TranslationDirection direction) const;
    bool isPlaybackPaused(TranslationDirection direction) const;
    bool hasPendingOrActiveWork() const;
    bool hasPendingFinalTranscriptDelivery() const;
    // A filled slot counts as a running match even if the task in it has already ended. The slot
    // has to be reset for this to become false.
    bool hasReplySuggestionMatchTask() const override { return static_cast<bool>(m_replySuggestionMatchTask); }
    bool hasReplySuggestionTask() const { return static_cast<bool>(m_replySuggestionTask); }
    // Counts the entries of the hash, so a finished classification keeps occupying a place until
    // its entry is removed.
    qsizetype classificationTaskCount() const { return m_manualReplySuggestionClassificationTasks.size(); }
    const QHash<QUuid, ManualReplySuggestionRequest>& manualReplySuggestionRequests() const { return m_manualReplySuggestionRequests; }
    const std::vector<QUuid>& manualReplySuggestionEntryOrder() const { return m_manualReplySuggestionEntryOrder; }
    qsizetype activeRequestCount() const { return m_activeRequestIDs.size(); }
    ConversationSessionMode effectiveSessionMode() const;
    // Maps a monotonic point of the recognisers to wall time.
    QDateTime wallTime(SpeechTimePoint point) const;

private:
    // Everything one direction needs, held twice so that both pipelines can run the same code. The
    // flags are not derived from the task handles: code that changes a handle has to keep its flag
    // in step, and the other way round.
    struct DirectionState {
        FIFOQueue<TranslationJob> translationQueue;
        FIFOQueue<PlaybackJob> playbackQueue;
        TranslationPipelineDiagnosticCounters diagnostics;
        bool isProcessing = false;
        bool isPlaying = false;
        bool isPlaybackPaused = false;
        std::shared_ptr<TaskHandle> translationTask;
        std::shared_ptr<TaskHandle> playbackTask;
    };
    // Carries one recognised utterance by value through the suggestion tasks, with all that is
    // needed to commit it later. It holds no reference into recogniser or queue state, which may
    // have changed by the time a task resumes.
    struct MonolingualUtterance {
        QString text;
        AppLanguage language = AppLanguage::english();
        QUuid traceID;
        // The token names the recogniser run and sequence gives the place within that run.
        // Sequence numbers of different runs are not comparable, so the two travel together.
        std::int64_t lifecycleToken = 0;
        std::uint64_t sequence = 0;
        TranslationDirection direction = TranslationDirection::localToPartner;
        SpeechSegmentTimeRange timeRange{{}, {}};
        QUuid sessionID;
        bool continuesPrevious = false;
    };
    // Left incomplete here, which is enough because the members below take it by reference. The
    // steps of a start share one object, which has to live in a frame that outlasts each awaited
    // step.
    struct StartValues; // the working values of one start

    // partnerToLocal selects m_partner and anything else selects m_local. The const overload below
    // repeats this choice, and the two must agree, or readers and writers would look at different
    // queues.
    DirectionState& direction(TranslationDirection d) { return d == TranslationDirection::partnerToLocal ? m_partner : m_local; }
    const DirectionState& direction(TranslationDirection d) const {
        return d == TranslationDirection::partnerToLocal ? m_partner : m_local;
    }
    // Hands out a mutable reference from a const method, since the state belongs to the context. A
    // const method of the engine can therefore still change what the screens show.
    ViewModelState& state() const { return m_context.state; }
    bool debugLogging() const;
    void reportError(std::exception_ptr error, const QString& operation, AppErrorCategory category);
    // A task that runs only while the view model and the engine live.
    std::shared_ptr<TaskHandle> startEngineTask(std::function<QCoro::Task<>(LiveConversationEngine&, CancellationToken)> body);
    // Goes through the m_context reference, so the context object itself must still exist when
    // this is asked.
    bool isAlive() const { return m_context.isAlive(); }
    // After a task slot or a paused queue that decides a suggestion capability changed.
    void announceSuggestionCapabilities() { state().live.suggestionCapabilitiesChanged.send(); }

    // records and queues
    bool removeFirstJob(const QUuid& id, TranslationDirection d);
    // The queue can change while a batch is being spoken. expectedFirstID lets the caller name the
    // head it took the batch from; nullopt states no expectation.
    void removeFirstPlaybackJobs(std::ptrdiff_t count, const std::optional<QUuid>& expectedFirstID, TranslationDirection d);
    // Null when there is no job to take. The pointer leads into the queue and must not be kept
    // across a change of the queue or a suspension, which is why translateQueueHead receives its
    // job as a copy.
    const TranslationJob* nextJob(TranslationDirection d) const;
    void logAndResetPipelineDiagnostics(const QString& reason);

    // intake
    std::optional<std::int64_t>& speechToken(SpeechChannel channel);
    // Returns the slot itself, so callers can set or reset the token through the result, and an
    // empty slot means no token is recorded.
    std::optional<std::int64_t>& backlogToken(SpeechChannel channel);
    SpeechSegmentTimingTracker& segmentTiming(SpeechChannel channel);
    // Callers work on the stored hash. Inserting a run may move its elements, so do not hold a
    // reference to one buffer while adding another.
    QHash<std::int64_t, SequencedSpeechTranscriptBuffer>& deliveryStates(SpeechChannel channel);
    void logRejectedFinalTranscript(TranslationDirection d, const SequencedSpeechTranscriptEvent& event);
    void resumeLocalSpeechAfterRetiringDrainIfNeeded();

    // enqueue
    void enqueueTranslation(const QString& text, const QUuid& traceID, std::int64_t lifecycleToken, std::uint64_t sequence,
                            bool continuesPrevious, bool isCompleteUtterance, TranslationDirection d, const SpeechSegmentTimeRange& timeRange,
                            const QUuid& sessionID, bool allowsDuringBacklogDrain, bool defersBacklogCheck);
    void commitWithoutTranslation(const MonolingualUtterance& utterance);
    void appendConversationTranscriptEntry(const TranslationJob& job, const QString& translatedText,
                                           ConversationTranscriptTranslationStatus status);
    // The optional original text keeps "no new text supplied" apart from an empty string. The job
    // identifies the entry, so pass the same job the entry was appended with.
    void updateConversationTranscriptEntry(const TranslationJob& job, const std::optional<QString>& originalText,
                                           const QString& translatedText, ConversationTranscriptTranslationStatus status);
    void processQueueIfNeeded(TranslationDirection d, const QUuid& sessionID);
    std::vector<TranslationGlossaryEntry> glossary(const QString& text, const AppLanguage& from, const AppLanguage& to) const;
    ConversationContext requestContext() const;

    // workers
    QCoro::Task<> processTranslationQueue(TranslationDirection d, QUuid sessionID, CancellationToken token);
    // Incomplete at this point, which C++ allows even for a function that returns it by value; the
    // definition must be visible where such a function is defined or called.
    struct TranslationRequest; // one phrase on its way through the translation service
    // Two answers would not be enough: the worker has to tell apart that it must stop, that the
    // phrase is already committed, and that the suggestion was not used for this phrase.
    enum class SuggestedReplyMatch { stopsWorker, committed, notUsed };
    // It does not suspend, so its answer holds until the caller's next co_await. Ask again after
    // each one before touching the queues or the transcript.
    bool translationLoopHolds(TranslationDirection d, const QUuid& runSessionID, const CancellationToken& token) const;
    bool isFreshTranslation(const TranslationRequest& request) const;
    // Job, session id, token and service are all copies in the coroutine's frame. The job's queue
    // entry may be removed during the request, and the shared service stays alive until the answer
    // has been handled.
    QCoro::Task<bool> translateQueueHead(TranslationJob job, TranslationDirection d, QUuid runSessionID, CancellationToken token,
                                         std::shared_ptr<TranslationService> service);
    TranslationRequest beginTranslationRequest(TranslationJob job, TranslationDirection d, const QUuid& runSessionID,
                                               const CancellationToken& token, std::shared_ptr<TranslationService> service);
    // The request is taken by reference in a coroutine, so the caller has to keep it alive,
    // normally by awaiting the result in the frame that owns it.
    QCoro::Task<SuggestedReplyMatch> matchSuggestedReply(const TranslationRequest& request);
    void handleTranslationFailure(const TranslationRequest& request, std::exception_ptr failure);
    bool commitTranslation(const TranslationRequest& request, const TranslationResult& result);
    // The counter behind this takes a user id, but the account may have none and ratingPrompt may
    // be null, so both cases have to be settled before a count is passed on.
    void recordTranslatedWords(qint64 words);
    void enqueuePlayback(PlaybackJob job, TranslationDirection d);
    // Only selects: being const, it cannot take jobs off the queue. They remain there until
    // removeFirstPlaybackJobs removes them, so a batch that is interrupted is not lost by the
    // selection itself.
    std::optional<std::vector<PlaybackJob>> nextPlaybackBatch(TranslationDirection d) const;
    QCoro::Task<> processPlaybackQueue(TranslationDirection d, QUuid sessionID, CancellationToken token);
    QCoro::Task<> speak(QString text, TranslationJob job, QUuid traceID, CancellationToken token);
    // The flag tells the translation worker (true) from the playback worker (false). The session
    // id says whose loop is leaving, so that a late one need not be mistaken for its successor.
    void leaveLoop(TranslationDirection d, const QUuid& sessionID, bool translation);

    // start, stop and the record
    QCoro::Task<> start();
    QCoro::Task<> startAfterPreparation(StartValues& values);
    // The kind of reference shows a step's role: steps that take StartValues& may fill in values
    // for later ones, while those with a const reference, such as beginLiveSession and
    // completeStart, just read them.
    QCoro::Task<bool> loadStartConfiguration(StartValues& values);
    bool checkStartAvailability();
    void beginLiveSession(const StartValues& values);
    QCoro::Task<bool> acquireStartAudio(StartValues& values);
    QCoro::Task<bool> prepareStartAudioDevices(const StartValues& values);
    // Building the record does not suspend, while writeStartRecord does. Anything checked before
    // this call still holds after it, but needs a new check after the write.
    void makeStartRecord(StartValues& values);
    QCoro::Task<> writeStartRecord(StartValues& values);
    void completeStart(const StartValues& values);
    // The token is text here and not a CancellationToken, so it says nothing about whether a task
    // was cancelled.
    bool canContinueStarting(const QString& token) const;
    ResolvedSessionConfigurationSnapshot resolveCurrentSessionConfiguration(const QDateTime& now, bool persistsDraft);
    QCoro::Task<std::optional<ConversationWorkSessionSnapshot>> selectedConversationSessionSnapshotForResume();
    bool applyConversationSessionResumeConfiguration(const ConversationWorkSessionSnapshot& snapshot,
                                                     const std::optional<QUuid>& replacementProfileID);
    // The parameters follow the pacing callback given to the TranslationServiceFactory. Attempt
    // and delay are both int, so swapping them would compile without a word.
    void logPacing(const QUuid& requestID, int attempt, int delaySeconds, bool willRetry) const;
    void finishStart();
    // co_await is not allowed inside a catch handler. The failure is therefore carried out of the
    // handler as an exception_ptr, and this coroutine is awaited afterwards.
    QCoro::Task<> rollBackStart(StartValues& values, std::exception_ptr failure);
    void updatePhysicalAudioStatus();
    QString startedStatusText(bool savesTranslation) const;
    std::optional<QUuid> automaticOutcomeSessionID() const;
    void commitPendingSpeechBeforeStopping();
    QCoro::Task<> drainPendingFinalTranscriptCallbacksForStop();
    void clearBacklogState();
    void failQueuedJobs();
    void closeRecordAfterSessionError();
    QCoro::Task<bool> flushTranscript();
    void beginFinishingBacklogIfNeeded();
    void startForcedStop(const QString& message);
    // Resumes once audio routing is no longer busy (at once when it is not).
    QCoro::Task<> untilRoutingIdle();

    // suggestions
    bool shouldRequestReplySuggestion(ConversationParticipant p, bool isCompleteUtterance) const;
    bool shouldClassifyReplySuggestion(ConversationParticipant p, bool isCompleteUtterance) const;
    std::optional<ReplySuggestion> replySuggestionToMatch(ConversationParticipant p, bool isCompleteUtterance) const;
    // Takes the suggestion the caller worked with, because a newer one may have become active
    // while it was suspended, and that one must not be discarded in its place.
    void discardReplySuggestionIfActive(const ReplySuggestion& suggestion);
    void commitReplySuggestionUse(const ReplySuggestion& suggestion, const AppLanguage& source, const AppLanguage& target);
    void applyReplySuggestionResult(std::optional<ReplySuggestionStatus> status, std::optional<ReplySuggestion> suggestion,
                                    std::optional<QUuid> sourceEntryID);
    void updateLocalReplySuggestionCapturePolicy();
    // The service comes as a shared_ptr by value, so a follow-up request started from here can
    // keep it alive after the worker that made it has ended.
    void handleReplySuggestionResult(const TranslationResult& result, bool wasClassified, bool wasAutomaticallyRequested,
                                     const TranslationJob& job, const ConversationContext& context,
                                     const std::vector<TranslationGlossaryEntry>& glossary, std::shared_ptr<TranslationService> service);
    void beginPendingReplySuggestion(const PendingReplySuggestion& pending, const QString& sourceText, const QString& translatedText,
                                     const TranslationJob& job, const ConversationContext& context,
                                     const std::vector<TranslationGlossaryEntry>& glossary, std::shared_ptr<TranslationService> service);
    // An answer can be outdated in three ways: its task was cancelled, a newer request replaced
    // it, or the session changed. Each argument covers one of them, so pass the values captured
    // when the request began.
    bool isSuggestionAnswerWanted(const CancellationToken& token, const QUuid& requestID, const QUuid& sessionID) const;
    void applySuggestionFailure(std::exception_ptr error, const QString& message);
    void finishSuggestionRequest(const QUuid& requestID);
    // The request belongs in two containers, the hash by entry id and the order list. Change both
    // together, or the limit and the order would be judged on different sets.
    void registerManualReplySuggestion(ManualReplySuggestionRequest request);
    void beginMonolingualReplySuggestionMatch(MonolingualUtterance utterance, ReplySuggestion suggestion, bool defersBacklogCheck,
                                              std::shared_ptr<TranslationService> service);
    // Utterance, context and glossary are taken by value so they can be moved into the task, which
    // outlives this call.
    void beginMonolingualReplySuggestion(MonolingualUtterance utterance, ConversationContext context,
                                         std::vector<TranslationGlossaryEntry> glossary, std::shared_ptr<TranslationService> service);
    void beginMonolingualManualSuggestionClassification(MonolingualUtterance utterance, ConversationContext context,
                                                        std::vector<TranslationGlossaryEntry> glossary,
                                                        std::shared_ptr<TranslationService> service);

    // A reference cannot be reseated, so the engine stays with one view-model context for life.
    ViewModelContext& m_context;
    Dependencies m_deps;

    // m_local holds the state for localToPartner and m_partner that for partnerToLocal; go through
    // direction() instead of naming them, so that shared code serves both.
    DirectionState m_local;
    DirectionState m_partner;
    QSet<QUuid> m_activeRequestIDs;
    // One ordering buffer for each recogniser run, keyed by its token. Results of an old run thus
    // cannot fill a gap in the sequence of a new one.
    QHash<std::int64_t, SequencedSpeechTranscriptBuffer> m_localFinalTranscriptDeliveryStates;
    QHash<std::int64_t, SequencedSpeechTranscriptBuffer> m_partnerFinalTranscriptDeliveryStates;
    std::shared_ptr<TaskHandle> m_backlogStopTask;

    std::shared_ptr<TaskHandle> m_replySuggestionTask;
    std::shared_ptr<TaskHandle> m_replySuggestionMatchTask;
    // Held outside the task so that the engine can still reach the utterance when the task is
    // cancelled. Set and clear it together with m_replySuggestionMatchTask.
    std::optional<MonolingualUtterance> m_pendingMatchUtterance; // the utterance the match task holds
    // Identifies the request whose answer is awaited. An answer carrying another id belongs to a
    // request that has been replaced.
    std::optional<QUuid> m_pendingReplySuggestionRequestID;
    QHash<QUuid, ManualReplySuggestionRequest> m_manualReplySuggestionRequests;
    // QHash keeps no order, so the sequence of the entries is kept here. Its ids must match the
    // keys of the hash above.
    std::vector<QUuid> m_manualReplySuggestionEntryOrder;
    QHash<QUuid, std::shared_ptr<TaskHandle>> m_manualReplySuggestionClassificationTasks;
};

} // namespace ombrelo
