/*
 * Gives the view-model tests fakes that do no real work but leave a trace of what was asked of
 * them. Calls end up as short strings, counters or typed lists that a test reads after driving the
 * view model. Some fakes also change the shared state, so that code waiting for a flag or a list
 * can go on. The session store goes furthest: its asynchronous calls pass a scripted step first,
 * which lets a test hold or fail them, and only then touch the data in memory.
 */
#pragma once

// Recording stand-ins for the families and services the view-model core reaches through its
// interfaces.

#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/SessionLibraryFamily.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloApp/ViewModel/ViewModelErrorReporting.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "support/ScriptedCalls.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <map>

#include <qcoro/qcorofuture.h>
#include <exception>
#include <functional>
#include <vector>

namespace ombrelo::test {

class RecordingEngine final : public LiveConversationEngineFamily {
public:
    // Holds the calls in the order they were made, so one comparison checks both which calls came
    // and their sequence.
    QStringList calls;
    // Only two names exist: whatever is not the local channel is recorded as "partner".
    static QString channelName(SpeechChannel channel) { return channel == SpeechChannel::local ? "local" : "partner"; }

    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) override {
        // A local event with sequence 7 becomes "final:local:7". The text of the transcript is not
        // recorded.
        calls << QStringLiteral("final:%1:%2").arg(channelName(channel)).arg(event.sequence);
    }
    void speechStarted(SpeechChannel channel) override { calls << "speechStarted:" + channelName(channel); }
    void recognitionFinished(SpeechChannel channel) override { calls << "recognitionFinished:" + channelName(channel); }
    void showError(const QString& message) override { calls << "showError:" + message; }
    // The flag is written as a number, so turning suggestions on gives "applyReplySuggestions:1"
    // and turning them off gives a 0.
    void applyReplySuggestionsEnabled(bool enabled) override { calls << QStringLiteral("applyReplySuggestions:%1").arg(enabled); }
    void cancelPendingReplySuggestion(bool clear) override { calls << QStringLiteral("cancelPendingReplySuggestion:%1").arg(clear); }
    void clearManualReplySuggestionActions() override { calls << "clearManual"; }
    QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus status, QDateTime) override {
        // The status is recorded as its enum number, so a test that spells the string out depends
        // on the order of the enumerators. The time passed in is dropped.
        calls << QStringLiteral("finalize:%1").arg(static_cast<int>(status));
        co_return;
    }
    QCoro::Task<> toggle() override {
        calls << "toggle";
        co_return;
    }
};

class RecordingRouting final : public AudioRoutingFamily {
public:
    explicit RecordingRouting(ViewModelContext& context) : context(context) {}
    // Held by reference and used in later calls, so the context must outlive this object.
    ViewModelContext& context;
    QStringList calls;
    bool holdsOwnership = false;

    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool>, std::optional<QString>) override {
        // QCoro tasks start running when they are called, so the reason is recorded even if the
        // caller does not await the result.
        calls << "idle:" + reason;
        co_return true;
    }
    QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode mode) override {
        calls << "switch:" + toWire(mode);
        co_return;
    }
    void prepareForInactiveState(bool handsOff) override { calls << QStringLiteral("inactive:%1").arg(handsOff); }
    QCoro::Task<> loadInitialAudioDevices() override {
        calls << "loadDevices";
        co_return;
    }
    // Keeps the order of a hand-off visible: first its reason, then whatever `prepare` records,
    // then the release. A test can thus prove that preparation happened before the audio was given
    // up.
    QCoro::Task<> handoffForegroundAudioToBackground(QString reason, std::function<void()> prepare) override {
        calls << "handoff:" + reason;
        // An empty function is allowed and skipped; calling it would throw.
        if (prepare) prepare();
        // The same word is recorded by relinquishAvailabilityHeartbeat(), so the list does not
        // tell the two sources apart.
        calls << "relinquish";
        co_return;
    }
    // The device ids are fixed, but the mute flag is read from the state at the time of the call,
    // so a change made by a test shows in the next configuration.
    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const override {
        return {QStringLiteral("mic"), QStringLiteral("speaker"), context.state.routing.isOutgoingMuted()};
    }
    bool holdsAudioOwnership() const override { return holdsOwnership; }
    QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override {
        // A missing device id is written as "-", giving for example "send:mic:-". Passing both
        // values to one arg() call fills them in together, so a percent sign in the first is not
        // taken as a placeholder for the second.
        calls << QStringLiteral("send:%1:%2").arg(configuration.physicalInputDeviceUID.value_or("-"), configuration.physicalOutputDeviceUID.value_or("-"));
        co_return true;
    }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        calls << "relinquish";
        co_return;
    }
    bool callingAppRouteAvailable = false;
    bool isCallingAppAudioRouteAvailable() const override { return callingAppRouteAvailable; }
    // Decides how turning the service on ends. With true, the need for approval is cleared in the
    // state as well; with false, the state is left as it was and the caller gets false.
    bool turnsOn = true;
    QCoro::Task<bool> turnOnBackgroundAudioService() override {
        calls << "turnOn";
        if (turnsOn) context.state.routing.backgroundAudioHelperNeedsApproval = false;
        co_return turnsOn;
    }
    // Returns whole entries with the "idle:" part still on them. The filter matches text anywhere
    // in an entry, not only at its start.
    QStringList idleReasons() const { return calls.filter(QStringLiteral("idle:")); }
};

class CountingOutcome final : public OutcomeGenerationFamily {
public:
    int refreshes = 0;
    QStringList calls;
    QList<QUuid> acknowledgements;
    void scheduleOutcomeRecoveryReceiptCacheRefresh() override { ++refreshes; }
    QCoro::Task<> summarizeConversation(bool, std::optional<QUuid> sessionID) override {
        // Without a session id, the text of the null id is recorded, so the entry is present in
        // either case.
        calls << "summarize:" + sessionID.value_or(QUuid()).toString();
        co_return;
    }
    void retryOutcomeAcknowledgement(const QUuid& requestID) override {
        calls << "acknowledge:" + requestID.toString();
        // Kept as a typed id beside the string, so a test can compare ids without dealing with
        // their text form.
        acknowledgements << requestID;
    }
};

// Counts badge recounts and records the workspace calls; bound to a state, it also fills and empties
// the session's work items and reviews.
class CountingReview final : public ReviewOperationsFamily {
public:
    int recounts = 0;
    int applications = 0;
    int clearings = 0;
    std::vector<QUuid> cancelledReminders;
    // Not owned and null by default. Unbound, the fake only counts; a test that needs the lists
    // filled has to bind a state that outlives it.
    ViewModelState* state = nullptr;
    void scheduleWorkInboxAttentionCountRefresh(const QDateTime&) override { ++recounts; }
    void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, const std::optional<QUuid>&) override {
        // Counted before the state is checked, so the number is right for an unbound fake too.
        ++applications;
        if (!state) return;
        // Replaces both lists with those of the snapshot, so nothing from a previously shown
        // session remains.
        state->review.conversationWorkItems = snapshot.workItems;
        state->review.conversationOutcomeReviews = snapshot.outcomeReviews;
    }
    void clearOutcomeWorkspaceState() override {
        ++clearings;
        if (!state) return;
        // Besides the two lists filled by applyOutcomeWorkspaceState(), this also drops the
        // current outcome and review and ends a save in progress, as those belong to the session
        // being left.
        state->outcome.currentWorkOutcome = std::nullopt;
        state->review.currentOutcomeReview = std::nullopt;
        state->review.conversationWorkItems = {};
        state->review.conversationOutcomeReviews.clear();
        state->review.isOutcomeReviewSaving = false;
    }
    // Ids from several calls are collected in one list, in order and with repeats, so the list
    // shows what was cancelled but not in how many calls.
    void cancelLocalReminders(const std::vector<QUuid>& ids) override { cancelledReminders.insert(cancelledReminders.end(), ids.begin(), ids.end()); }
    bool isCurrentWorkOutcomeCurrent() const override { return false; }
};

// Finishes the archive load on a later turn, as a real load would.
class InstantLibrary final : public SessionLibraryFamily {
public:
    explicit InstantLibrary(ViewModelContext& context) : context(context) {}
    ViewModelContext& context;
    void startConversationSessionArchiveLoad() override {
        // The posted function keeps a pointer to the library state and not to this fake, so the
        // state has to be there when it runs.
        SessionLibraryState* library = &context.state.library;
        // Until the posted function runs, the flag stays as it was, so a test can still observe
        // the loading phase. No sessions are filled in; only the flag changes.
        context.guard.post([library] { library->isConversationSessionArchiveLoading = false; });
    }
};

class RecordingErrorReporter final : public ViewModelErrorReporting {
public:
    struct Submission {
        // Four strings in a row: the braces in submit() must list them in this same order, since
        // swapped values would still compile.
        QString operation, category, severity, message;
        bool detailed;
        AppErrorReport::ContextDetails context;
    };
    std::vector<Submission> submissions;
    void submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity, bool detailed,
                const AppErrorReport::ContextDetails& context) override {
        // The error is turned into its message right away, so tests compare text and need not
        // rethrow the exception.
        submissions.push_back({operation, toWire(category), toWire(severity), describeError(error), detailed, context});
    }
};

// A scripted session store: every call is recorded by name, may be held until released and may
// fail with a set message; sessions live in memory.
class RecordingWorkSessionStore final : public WorkSessionStore, public ScriptedCalls {
public:
    std::map<QUuid, ConversationWorkSessionSnapshot> sessions;
    // Independent of `sessions`: creating or deleting a session does not touch it, so a test that
    // needs both has to fill both.
    std::vector<ConversationSessionIndexEntry> index;
    std::vector<std::pair<std::vector<OutcomeReviewRecord>, QUuid>> saved; // outcome reviews
    std::vector<std::pair<std::vector<ConversationSessionMarker>, QUuid>> savedMarkers;
    std::vector<ConversationSessionRecord> updatedRecords;
    std::optional<QString> failure; // of saveOutcomeReviews
    std::function<ConversationSessionSearchResponse(const QString&)> searchAnswer;

    // The pattern shared by the asynchronous methods here: the step records the name and is
    // awaited before anything else, so a held call has had no effect yet. The inner block ends the
    // life of the step's task before the method goes on.
    QCoro::Task<> recoverInterruptedSessions() override { { QCoro::Task<> stepping = step(QStringLiteral("recover")); co_await std::move(stepping); } }
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override {
        { QCoro::Task<> stepping = step(QStringLiteral("migrate:") + profile.name); co_await std::move(stepping); }
    }
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override {
        { QCoro::Task<> stepping = step(QStringLiteral("loadIndex")); co_await std::move(stepping); }
        // Copied after the step, so entries added while the call was held are part of the answer.
        co_return std::vector<ConversationSessionIndexEntry>(index);
    }
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid>) override {
        { QCoro::Task<> stepping = step(QStringLiteral("loadSession")); co_await std::move(stepping); }
        // The lookup also comes after the step: a session removed while the call was held is
        // reported as missing. The error code 2 sets this apart from the failure of
        // saveOutcomeReviews(), which uses 1.
        const auto found = sessions.find(sessionID);
        if (found == sessions.end()) throw AppError(QStringLiteral("test.store"), 2, QStringLiteral("No such session."));
        co_return found->second;
    }
    QCoro::Task<> createSession(ConversationSessionRecord record) override {
        { QCoro::Task<> stepping = step(QStringLiteral("createSession")); co_await std::move(stepping); }
        // The id is copied first because the record is moved into the snapshot on the next line.
        const QUuid id = record.id;
        // Creating an id a second time replaces the stored session and with it any artifacts saved
        // so far.
        sessions.insert_or_assign(id, ConversationWorkSessionSnapshot(std::move(record), {}, {}, {}, {}, {}));
    }
    QCoro::Task<> updateSession(ConversationSessionRecord record) override {
        { QCoro::Task<> stepping = step(QStringLiteral("updateSession")); co_await std::move(stepping); }
        // Only noted here. The snapshot in `sessions` keeps its old record, so a later
        // loadSession() does not show the update.
        updatedRecords.push_back(record);
    }
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid, QUuid sessionID, QString title, QDateTime updatedAt) override {
        { QCoro::Task<> stepping = step(QStringLiteral("rename")); co_await std::move(stepping); }
        // Works on a copy: the caller gets the new title and time, while the stored session stays
        // as it was. An unknown id makes at() throw std::out_of_range, not the AppError of
        // loadSession().
        ConversationSessionRecord record = sessions.at(sessionID).record;
        record.title = title;
        record.updatedAt = updatedAt;
        co_return record;
    }
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid) override {
        { QCoro::Task<> stepping = step(QStringLiteral("delete")); co_await std::move(stepping); }
        // Deleting an unknown id does nothing and raises no error.
        sessions.erase(sessionID);
    }
    QCoro::Task<> saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record) override {
        { QCoro::Task<> stepping = step(QStringLiteral("saveMarkers")); co_await std::move(stepping); }
        // Kept as a pair of markers and session id, one for each save, so repeated saves stay
        // apart. The stored snapshot is not changed.
        savedMarkers.emplace_back(std::move(markers), record.id);
    }
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override {
        { QCoro::Task<> stepping = step(QStringLiteral("saveOutcomeReviews")); co_await std::move(stepping); }
        // Read after the step, so a test can set the failure while the call is held. It is thrown
        // before anything is added, which leaves `saved` with the successful calls only.
        if (failure) throw AppError(QStringLiteral("test.store"), 1, *failure);
        saved.emplace_back(std::move(reviews), record.id);
        co_return;
    }
    QCoro::Task<> saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record) override {
        { QCoro::Task<> stepping = step(QStringLiteral("saveArtifacts")); co_await std::move(stepping); }
        // Unlike markers and reviews, artifacts do go into the stored session, so a later load
        // returns them. For an unknown session they are dropped without an error.
        if (auto found = sessions.find(record.id); found != sessions.end()) found->second.artifacts = std::move(artifacts);
    }
    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const override {
        // Yields root/profile/session/transcript.jsonl with both ids free of braces. This call
        // only builds the text: it is not recorded as a step and creates no folder.
        return root + u'/' + profileID.toString(QUuid::WithoutBraces) + u'/' + sessionID.toString(QUuid::WithoutBraces) +
               QStringLiteral("/transcript.jsonl");
    }
    QCoro::Task<ConversationSessionSearchResponse> search(QString query, int limit, CancellationToken) override {
        { QCoro::Task<> stepping = step(QStringLiteral("search:") + QString::number(limit)); co_await std::move(stepping); }
        // The limit appears in the recorded name, as in "search:20", but does not shorten the
        // answer. Without a `searchAnswer` the response is empty, and the cancellation token is
        // not looked at.
        co_return searchAnswer ? searchAnswer(query) : ConversationSessionSearchResponse::empty();
    }

    QString root; // where transcriptFileURL points
};

} // namespace ombrelo::test
