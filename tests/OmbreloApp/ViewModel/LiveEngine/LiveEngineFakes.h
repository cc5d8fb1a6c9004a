/*
 * Each fake carries public fields that a test sets before or during a run, and most calls leave a
 * trace in a list such as `calls`, `spoken` or `stops` for the test to compare afterwards. Speech
 * output and the translation service share one path: record the call, throw the next queued
 * failure if there is one, then pass a `Gate` that may hold the call. The routing and store fakes
 * answer without suspending, and the routing fake also writes its results into the view model
 * context's state, where other code reads them. Recogniser tokens and sequence numbers tie each
 * event to the run that produced it.
 */
#pragma once

// Scripted neighbours of the live conversation engine: recognisers, speech output, audio routing,
// the session store, the account, outcome operations and the backend client. Calls can be held
// until a test releases them, so a test decides what happens while one is in flight.

#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <deque>
#include <map>

#include <qcoro/qcorofuture.h>

namespace ombrelo::test {

// Throws the first of the scripted failures, if any.
inline void throwNextFailure(std::deque<std::exception_ptr>& failures) {
    // The entry is removed before it is thrown, so one entry fails one call: with two queued, the
    // first two calls throw and the third goes through. Entries must not be null, since
    // `std::rethrow_exception` requires a real exception.
    if (failures.empty()) return;
    const std::exception_ptr failure = failures.front();
    failures.pop_front();
    std::rethrow_exception(failure);
}

// A call that waits until the test lets it go or its token is cancelled.
class Gate {
public:
    // Read once, when a call arrives. Clearing it later does not free calls that already wait;
    // those need `releaseOne`, `releaseAll` or a cancelled token.
    bool hold = false;

    QCoro::Task<> pass(CancellationToken token) {
        // An open gate does not suspend, yet a token that is already cancelled still throws, so a
        // cancelled call fails the same way whether or not the gate holds.
        if (!hold) {
            token.throwIfCancelled();
            co_return;
        }
        // Shared because both the waiting queue and the cancellation callback may finish it, and
        // either may still hold it after the other has let go.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        const QFuture<void> released = promise->future();
        m_waiting.push_back(promise);
        // Release and cancellation can reach the same promise, so the callback finishes it only if
        // the release has not done so. The registration is a named local to keep it in the
        // coroutine frame for the whole wait.
        CancellationRegistration registration = token.onCancelled([promise] {
            if (!promise->future().isFinished()) promise->finish();
        });
        co_await released;
        // The future finishes in the same way for a release and for a cancellation. This check
        // tells them apart and turns a cancellation into an exception; without it a cancelled call
        // would carry on as if released.
        token.throwIfCancelled();
    }
    // Lets the oldest waiting call go on; false when none waits.
    bool releaseOne() {
        // A cancelled call leaves its finished promise in the queue. Such entries are dropped
        // without counting as a release: with one cancelled and one waiting call queued, a single
        // `releaseOne` frees the second and returns true.
        while (!m_waiting.empty()) {
            auto promise = m_waiting.front();
            m_waiting.pop_front();
            if (promise->future().isFinished()) continue;
            promise->finish();
            return true;
        }
        return false;
    }
    void releaseAll() {
        // `hold` stays as it was, so calls that arrive after this still wait while it is true.
        while (releaseOne()) {
        }
    }
    std::size_t waitingCount() const {
        // The queue's size would count too many, because cancelled calls stay in it until a
        // release passes over them. With three held calls and one of them cancelled, this gives 2.
        return static_cast<std::size_t>(std::count_if(m_waiting.begin(), m_waiting.end(), [](const auto& p) { return !p->future().isFinished(); }));
    }

private:
    std::deque<std::shared_ptr<QPromise<void>>> m_waiting;
};

// A recogniser without audio. Either start opens a run with a fresh token, `event` builds that
// run's events for the test to deliver, and `stop` ends the run. The fake itself delivers nothing
// on its own.
class FakeRecognizer final : public LiveSpeechRecognizer {
public:
    // Keeps counting across stops, so a restarted recogniser gets 2 after 1 and an event from the
    // earlier run can be told from one of the new run.
    Token nextToken = 1;
    std::optional<Token> running;
    QStringList calls;
    // Used up by one committing stop. A stop without commit, or one with no run active, leaves it
    // for later.
    std::optional<QString> pendingText; // what a committing stop hands back
    // Shared by `event` and a committing `stop`, so the closing event follows on from the earlier
    // ones: after two events numbered 0 and 1, the stop's event is number 2.
    std::uint64_t nextSequence = 0;
    // Stays in force until the test clears it, unlike the queued failures of the speech output:
    // each start throws while it is set.
    std::optional<std::exception_ptr> startFailure;
    bool suppressed = false;
    // The full history in order, where `suppressed` holds just the latest value; a test can see a
    // brief switch on and off here.
    std::vector<bool> suppressions;
    std::optional<bool> preservesFinalSegment;
    // Empty until `setCommitPolicy` is called. The policy handed to `start` is not recorded here.
    std::optional<bool> fastResponses;

    Token start(const AppLanguage& language, const AudioDeviceInfo& device, SpeechRecognitionCommitPolicy,
                bool preserves, const QStringList&) override {
        // Thrown before anything is recorded, so a failed start adds nothing to `calls` and leaves
        // `running` and the token counter as they were.
        if (startFailure) std::rethrow_exception(*startFailure);
        calls << QStringLiteral("start:%1:%2").arg(language.localeIdentifier(), device.name);
        preservesFinalSegment = preserves;
        return begin();
    }
    Token startExternalAudio(const AppLanguage& language, const QStringList&) override {
        if (startFailure) std::rethrow_exception(*startFailure);
        calls << QStringLiteral("startExternal:%1").arg(language.localeIdentifier());
        return begin();
    }
    std::optional<SequencedSpeechTranscriptEvent> stop(bool commit) override {
        // The flag is written as a number: "stop:1" for a committing stop and "stop:0" for a
        // discarding one.
        calls << QStringLiteral("stop:%1").arg(commit);
        // The token is copied before the run is cleared because the final event must still carry
        // it. The run ends whether or not the stop commits, so a second stop returns nothing.
        const std::optional<Token> token = running;
        running.reset();
        if (!commit || !token) return std::nullopt;
        // A committing stop of an active run returns an event even when `pendingText` is empty. It
        // is marked as both closing and completing, the two flags `event` lets a test choose.
        SequencedSpeechTranscriptEvent event(*token, nextSequence++, pendingText, true, true, QUuid::createUuid(), false);
        pendingText.reset();
        return event;
    }
    void setInputSuppressed(bool value) override {
        suppressed = value;
        suppressions.push_back(value);
    }
    void setCommitPolicy(SpeechRecognitionCommitPolicy policy) override { fastResponses = !policy.waitsForFinalResult; }
    void setPreservesFinalSegmentForCompletedUtterance(bool preserves) override { preservesFinalSegment = preserves; }

    // The next final event of the running lifecycle.
    SequencedSpeechTranscriptEvent event(const QString& text, bool completes = true, bool closes = false) {
        // The event's constructor takes `closes` before `completes`, the reverse of this method's
        // parameters. With no run active the token comes from -1, while the tokens handed out
        // start at 1.
        return SequencedSpeechTranscriptEvent(running.value_or(-1), nextSequence++, text, closes, completes, QUuid::createUuid(), false);
    }

private:
    Token begin() {
        // Both starts come through here, so the new token and the reset of the sequence to 0 go
        // together.
        running = nextToken++;
        nextSequence = 0;
        return *running;
    }
};

class FakeSpeechOutput final : public LiveSpeechOutput {
public:
    // Of the route, just the kind is kept, which is enough to tell which way the speech was sent
    // but not to which device.
    struct Spoken {
        QString text;
        QString language;
        LiveSpeechRoute::Kind kind;
        QUuid trace;
    };
    std::vector<Spoken> spoken;
    Gate gate;
    std::deque<std::exception_ptr> failures; // the next calls throw these
    QStringList stops;

    QCoro::Task<> speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid trace, CancellationToken token) override {
        // Recorded first, so a call that then fails or is cancelled at the gate still appears in
        // `spoken`. A queued failure is thrown before the gate and so does not wait there.
        spoken.push_back({text, language.localeIdentifier(), route.kind, trace});
        throwNextFailure(failures);
        QCoro::Task<> passing = gate.pass(token);
        co_await std::move(passing);
    }
    // The stop is just noted, as "local:" or "virtual:" plus the reason. A `speak` held at the
    // gate goes on waiting until it is released or its token is cancelled.
    void stopLocalPlayer(const QString& reason) override { stops << "local:" + reason; }
    void stopVirtualPlayer(const QString& reason) override { stops << "virtual:" + reason; }
    QStringList preparedMicrophones;
    void prepareVirtualMicrophone(const AudioDeviceInfo& device) override { preparedMicrophones << device.name; }
};

// Audio routing that finds the four virtual devices and one physical pair at once.
class FakeLiveRouting final : public LiveAudioRouting {
public:
    explicit FakeLiveRouting(ViewModelContext& context) : context(context) {}
    // Held by reference, so the context must outlive this object. The routing methods change its
    // state directly, as a test can check there.
    ViewModelContext& context;
    QStringList calls;
    bool claims = true;
    bool heartbeat = true;
    // Remains set after it is thrown, so repeated refreshes fail until the test clears it.
    std::optional<std::exception_ptr> physicalFailure;
    // Emptying this or `speaker` makes the matching `resolvedPhysical...` call throw, which stands
    // for a machine with no such device chosen.
    std::optional<AudioDeviceInfo> microphone = AudioDeviceInfo{11, QStringLiteral("Desk Mic"), QStringLiteral("desk-mic")};
    std::optional<AudioDeviceInfo> speaker = AudioDeviceInfo{12, QStringLiteral("Desk Speaker"), QStringLiteral("desk-speaker")};
    BackgroundAudioHandoffResult handoffResult = BackgroundAudioHandoffResult::helperManagesOriginalAudio;
    std::function<void()> onClaim; // runs while the claim is "in flight"
    std::optional<std::exception_ptr> restartFailure;
    bool helperInstalled = true;
    bool hasBackgroundAudioHelper() const override { return helperInstalled; }

    QCoro::Task<> registerBackgroundAudioHelper() override {
        calls << "register";
        co_return;
    }
    QCoro::Task<bool> claimAudioOwnership() override {
        calls << "claim";
        // Runs before `claims` is read, so the callback can still change the answer of the claim
        // it interrupts.
        if (onClaim) onClaim();
        co_return claims;
    }
    QCoro::Task<bool> startAvailabilityHeartbeat() override {
        calls << "heartbeat";
        co_return heartbeat;
    }
    QCoro::Task<> prepareVirtualAudioDevices() override {
        calls << "prepareVirtual";
        co_return;
    }
    QCoro::Task<> updateVirtualAudioStatus() override {
        calls << "virtualStatus";
        // The virtual pair enters the state here and not in `prepareVirtualAudioDevices`, which
        // just records its call. Code that needs the two devices must have asked for the status
        // first.
        AudioRoutingState& r = context.state.routing;
        r.virtualMicrophoneDevice = AudioDeviceInfo{21, QStringLiteral("OmbriAI Mic Feed"), QStringLiteral("dev.ombrelo.mic-feed")};
        r.virtualSpeakerDevice = AudioDeviceInfo{22, QStringLiteral("OmbriAI Speaker Tap"), QStringLiteral("dev.ombrelo.speaker-tap")};
        co_return;
    }
    QCoro::Task<> refreshPhysicalAudioDevices() override {
        calls << "physical";
        if (physicalFailure) std::rethrow_exception(*physicalFailure);
        co_return;
    }
    AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<std::uint32_t>) override {
        // The preferred device number is ignored; the answer depends on the `microphone` field
        // alone.
        if (!microphone) throw AppError(QStringLiteral("test.routing"), 1, QStringLiteral("Select a physical microphone in the app, then press Start again."));
        return *microphone;
    }
    AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<std::uint32_t>) override {
        if (!speaker) throw AppError(QStringLiteral("test.routing"), 2, QStringLiteral("no speaker"));
        return *speaker;
    }
    PassThroughRoute currentPassThroughRoute() override {
        // Each of the four optionals must hold a device by now, as they are read without a check.
        // `updateVirtualAudioStatus` fills the virtual pair; this class does not write the
        // physical pair. The order is microphone, virtual microphone, virtual speaker, speaker.
        const AudioRoutingState& r = context.state.routing;
        return {*r.physicalInputDevice, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, *r.physicalOutputDevice};
    }
    void switchIncomingPassThrough(const PassThroughRoute& route) override {
        calls << "incoming";
        // The switch takes effect at once, so the state shows the route as active as soon as the
        // call returns.
        context.state.routing.activeIncomingPassThroughRoute = route;
    }
    void switchOutgoingPassThrough(const PassThroughRoute& route) override {
        calls << "outgoing";
        context.state.routing.activeOutgoingPassThroughRoute = route;
    }
    void logBypassError(const QString& event, std::exception_ptr) override { calls << "bypassError:" + event; }
    void installPassThroughSpeechCaptureHandlers() override { calls << "captureHandlers"; }
    void invalidateAudioDeviceLoad() override { calls << "invalidate"; }
    QCoro::Task<BackgroundAudioHandoffResult> handoffForegroundAudioToBackground(QString reason) override {
        calls << "handoff:" + reason;
        co_return handoffResult;
    }
    void updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult) override {
        calls << "idleStatus";
        // Sets the same green status whatever result is passed in, including when a test has
        // changed `handoffResult`.
        context.state.setStatus(StatusColor::green, QStringLiteral("Original audio is managed by the background helper."));
    }
    void scheduleBackgroundAudioHandoff(const QString& reason) override { calls << "scheduleHandoff:" + reason; }
    void restartLocalSpeechAfterDeviceSwitchOrDefer() override {
        calls << "restartLocal";
        // Recorded before the throw, so a test sees the attempt even when the restart fails.
        if (restartFailure) std::rethrow_exception(*restartFailure);
    }

    // The match is case-sensitive, so "scheduleHandoff:" entries, with their capital H, stay out
    // and the list holds handoffs that were carried out.
    QStringList handoffs() const { return calls.filter(QStringLiteral("handoff:")); }
};

// Keeps sessions in memory. `records` follows create, update and delete and feeds the index, while
// `loadSession` answers from `snapshots`, which none of the methods fill: a test must put a
// snapshot there before a session can be loaded.
class FakeSessionStore final : public LiveSessionStore {
public:
    explicit FakeSessionStore(QString folder) : folder(std::move(folder)) {}
    QString folder;
    std::map<QUuid, ConversationSessionRecord> records;
    std::map<QUuid, ConversationWorkSessionSnapshot> snapshots;
    QStringList calls;
    // Each holds the message of the error to throw and stays in force until cleared. The failing
    // call is still recorded, but `records` is left unchanged.
    std::optional<QString> createFailure, updateFailure, deleteFailure, indexFailure;

    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const override {
        // Builds the path without creating anything on disk. Both identifiers are written in lower
        // case without braces, as `folder/<profile>/<session>/transcript.jsonl`.
        return folder + u'/' + profileID.toString(QUuid::WithoutBraces).toLower() + u'/' + sessionID.toString(QUuid::WithoutBraces).toLower() +
               QStringLiteral("/transcript.jsonl");
    }
    QCoro::Task<> createSession(ConversationSessionRecord record) override {
        calls << "create";
        if (createFailure) throw AppError(QStringLiteral("test.store"), 1, *createFailure);
        records[record.id] = record;
        co_return;
    }
    QCoro::Task<> updateSession(ConversationSessionRecord record) override {
        calls << "update:" + toWire(record.status);
        if (updateFailure) throw AppError(QStringLiteral("test.store"), 2, *updateFailure);
        // An update of an unknown session adds it, since the assignment inserts a missing key. A
        // test that must tell the two apart should look for "create" in `calls`.
        records[record.id] = record;
        co_return;
    }
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid) override {
        calls << "delete";
        if (deleteFailure) throw AppError(QStringLiteral("test.store"), 5, *deleteFailure);
        // Deleting an unknown session succeeds quietly. A snapshot with the same identifier is
        // kept and can still be loaded.
        records.erase(sessionID);
        co_return;
    }
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid>) override {
        calls << "load";
        const auto found = snapshots.find(sessionID);
        if (found == snapshots.end()) throw AppError(QStringLiteral("test.store"), 3, QStringLiteral("The session is gone."));
        co_return found->second;
    }
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override {
        calls << "index";
        if (indexFailure) throw AppError(QStringLiteral("test.store"), 4, *indexFailure);
        std::vector<ConversationSessionIndexEntry> rows;
        // Rows come out in the map's order, by session identifier, and not in the order the
        // sessions were created.
        for (const auto& [id, record] : records) rows.push_back(record.indexEntry(false, 0));
        co_return rows;
    }
};

// Signed in by default, as user 7 with a token. Clearing `token` or `user` gives the signed-out
// case.
class FakeAccount final : public LiveAccount {
public:
    std::optional<QString> token = QStringLiteral("token-1");
    std::optional<qint64> user = 7;
    bool maintenance = false;
    std::optional<AIServiceAccess> access;
    int maintenanceResponses = 0;

    std::optional<QString> accessToken() const override { return token; }
    std::optional<qint64> userID() const override { return user; }
    bool isServerUnderMaintenance() const override { return maintenance; }
    std::optional<AIServiceAccess> aiServiceAccess() const override { return access; }
    void applyAIServiceAccess(const AIServiceAccess& value) override { access = value; }
    bool handleMaintenanceResponse(std::exception_ptr error) override {
        // An exception pointer must be rethrown to learn its type. An `AppError` of the domain
        // "test.maintenance" turns maintenance on, where it stays until the test resets it, and
        // returns true; a null pointer or another error gives false and goes no further.
        try {
            if (error) std::rethrow_exception(error);
        } catch (const AppError& e) {
            if (e.domain() == u"test.maintenance") {
                maintenance = true;
                ++maintenanceResponses;
                return true;
            }
        } catch (...) {
        }
        return false;
    }
    QString userFacingMessage(const AIServiceAccess&) const override { return QStringLiteral("AI access is temporarily paused. Try again later."); }
};

// An account signed in to the backend with the given bearer token.
inline std::shared_ptr<FakeAccount> signedIn(const char* token) {
    auto account = std::make_shared<FakeAccount>();
    account->token = QString::fromLatin1(token);
    account->user = 1;
    return account;
}

class FakeOutcomeOperations final : public LiveOutcomeOperations {
public:
    QStringList calls;
    QCoro::Task<> summarizeConversation(bool, std::optional<QUuid> sessionID) override {
        // A missing session identifier is recorded as the null one, so the entry still has an
        // identifier after the colon. Unlike the store's paths, identifiers here keep their
        // braces.
        calls << "summarize:" + sessionID.value_or(QUuid()).toString();
        co_return;
    }
    void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, std::optional<QUuid>) override {
        calls << "applyWorkspace:" + snapshot.record.id.toString();
    }
    void clearOutcomeWorkspaceState() override { calls << "clearWorkspace"; }
};

class RecordingWordCounter final : public RatingPromptWordCounting {
public:
    // Pairs of word count and user identifier, in call order; counts are not added up, so a phrase
    // counted twice shows as two entries.
    std::vector<std::pair<qint64, qint64>> recorded;
    void recordTranslatedWords(qint64 words, qint64 userID) override { recorded.emplace_back(words, userID); }
};

// The backend client: answers "[<target>] <text>" unless told otherwise; held calls wait.
class FakeTranslationService final : public TranslationService {
public:
    // One shape serves four kinds of request, so some fields change meaning. A "match" keeps the
    // suggested reply in `to`, and a "route" has the same language in `from` and `to`.
    struct Call {
        QString kind; // translate, match, route, resolve
        QString text;
        QString from, to;
        bool suggestReply = false, classify = false, forVoicePlayback = false;
        QUuid requestID;
        ConversationContext context;
    };
    std::vector<Call> calls;
    Gate gate;
    std::deque<std::exception_ptr> failures; // the next calls of any kind throw these
    // Used by `translate` and consulted after the gate, so a test can still set or replace it
    // while the call is held.
    std::function<TranslationResult(const Call&)> answer;
    bool matchAnswer = false;
    std::optional<ReplySuggestionInitiation> routeAnswer;
    std::optional<ReplySuggestionResolution> resolveAnswer;

    QCoro::Task<TranslationResult> translate(QString text, AppLanguage from, AppLanguage to, ConversationContext context, bool,
                                             bool forVoicePlayback, bool, bool suggestReply, bool classify, ReplySuggestionIntent,
                                             ReplySuggestionTone, std::vector<TranslationGlossaryEntry>, QUuid requestID,
                                             CancellationToken token) override {
        calls.push_back({QStringLiteral("translate"), text, from.localeIdentifier(), to.localeIdentifier(), suggestReply, classify,
                         forVoicePlayback, requestID, context});
        // Copied because further requests may arrive during the wait and make `calls` reallocate,
        // which would leave a reference into it dangling.
        const Call call = calls.back();
        QCoro::Task<> waiting = arrive(token);
        co_await std::move(waiting);
        if (answer) co_return answer(call);
        TranslationResult result;
        // The text "hello" going to en-GB becomes "[en-GB] hello". The word count is 2 for any
        // text, so expected totals follow the number of translations.
        result.translatedText = QStringLiteral("[%1] %2").arg(call.to, call.text);
        result.translatedSourceText = call.text;
        result.translatedWordCount = 2;
        co_return result;
    }
    QCoro::Task<ReplySuggestionResolution> resolveReplySuggestion(PendingReplySuggestion, QString sourceText, QString, AppLanguage from,
                                                                  AppLanguage to, ConversationContext context, bool, ReplySuggestionIntent,
                                                                  ReplySuggestionTone, std::vector<TranslationGlossaryEntry>, QUuid requestID,
                                                                  CancellationToken token) override {
        calls.push_back({QStringLiteral("resolve"), sourceText, from.localeIdentifier(), to.localeIdentifier(), false, false, false, requestID,
                         context});
        QCoro::Task<> waiting = arrive(token);
        co_await std::move(waiting);
        // Without a scripted answer the reply is the stock suggestion, whatever the source text
        // and languages were.
        co_return resolveAnswer.value_or(ReplySuggestionResolution{suggestion(), ReplySuggestionStatus::generated});
    }
    QCoro::Task<ReplySuggestionInitiation> requestReplySuggestion(QString text, AppLanguage language, ConversationContext context, bool,
                                                                  bool classifyOnly, ReplySuggestionIntent, ReplySuggestionTone,
                                                                  std::vector<TranslationGlossaryEntry>, QUuid requestID,
                                                                  CancellationToken token) override {
        calls.push_back({QStringLiteral("route"), text, language.localeIdentifier(), language.localeIdentifier(), !classifyOnly, classifyOnly,
                         false, requestID, context});
        QCoro::Task<> waiting = arrive(token);
        co_await std::move(waiting);
        // A scripted answer wins for both forms of the request. Otherwise a classifying call
        // reports that a reply is available and hands back a pending token, and a full call
        // returns the finished suggestion with nothing pending.
        if (routeAnswer) co_return *routeAnswer;
        if (classifyOnly)
            co_return ReplySuggestionInitiation{std::nullopt, ReplySuggestionStatus::available,
                                                PendingReplySuggestion{QStringLiteral("token"), ReplySuggestionRoute::standard}};
        co_return ReplySuggestionInitiation{suggestion(), ReplySuggestionStatus::generated, std::nullopt};
    }
    QCoro::Task<bool> matchesReplySuggestion(QString text, QString suggestedReply, AppLanguage language, QUuid requestID,
                                             CancellationToken token) override {
        // Recorded before the wait, so a test can see the request and change `matchAnswer` while
        // it is still held.
        calls.push_back({QStringLiteral("match"), text, language.localeIdentifier(), suggestedReply, false, false, false, requestID, {}});
        QCoro::Task<> waiting = arrive(token);
        co_await std::move(waiting);
        co_return matchAnswer;
    }

    // The phrase comes back as itself, classified as one a suggested reply may answer.
    static TranslationResult classifiedForAReply(const Call& call) {
        // Fits the `answer` field as it stands. The word count keeps its default here, unlike the
        // 2 of the standard answer.
        TranslationResult result;
        result.translatedText = call.text;
        result.translatedSourceText = call.text;
        result.replySuggestionStatus = ReplySuggestionStatus::available;
        result.pendingReplySuggestion = PendingReplySuggestion{QStringLiteral("t"), ReplySuggestionRoute::standard};
        return result;
    }
    static ReplySuggestion suggestion(const QString& local = QStringLiteral("Sounds good"),
                                      const QString& partner = QStringLiteral("Nghe hay đấy")) {
        return ReplySuggestion{local, partner, QStringLiteral("English"), QStringLiteral("Vietnamese"), {}};
    }
    std::vector<Call> callsOf(const QString& kind) const {
        // Returns copies in the order of arrival, so the list stays valid when later requests are
        // added to `calls`.
        std::vector<Call> out;
        for (const Call& call : calls)
            if (call.kind == kind) out.push_back(call);
        return out;
    }

private:
    QCoro::Task<> arrive(CancellationToken token) {
        // A failing call throws before it reaches the gate, so it does not show in `waitingCount`.
        // The callers record their request before coming here, which keeps failed and cancelled
        // requests visible in `calls`.
        throwNextFailure(failures);
        QCoro::Task<> passing = gate.pass(token);
        co_await std::move(passing);
    }
};

} // namespace ombrelo::test
