/*
 * Runs outcome generation against a real session store and an in-process backend, so tests can
 * break one exchange or one save at a time. A run goes from the view model through the store
 * wrapper to disk and through the fake transport to a map of outcomes, and both ends keep a log
 * for the tests to read. Save a session first, then launch, then open it, and only then script
 * failures of the store, because each launch replaces the store wrapper. The fake backend lives as
 * long as the harness and keeps its scripts, requests and outcomes across launches.
 */
#pragma once

#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <deque>
#include <set>

namespace ombrelo::test {

inline QByteArray jsonBytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
// Bytes that are not a JSON object give an empty object, so a wrong body shows up as absent values
// and not as an exception.
inline QJsonObject jsonObject(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }
// Ids are written in upper case in JSON bodies, and in lower case as map keys and in paths.
// Comparisons have to bring both sides to one case first.
inline QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
inline QString lower(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// With neither code nor message the body is empty and not "{}", so the client has only the status
// to go by.
inline HttpResponse errorAnswer(int status, const QString& code, const QString& message = {}) {
    QJsonObject body;
    if (!code.isEmpty()) body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}});
    if (!message.isEmpty()) body.insert(QStringLiteral("message"), message);
    return HttpResponse{true, status, {}, body.isEmpty() ? QByteArray() : jsonBytes(body)};
}

// The outcome endpoints in process: a result per request id made on the first POST, read back by
// GET until it is acknowledged. A script per call kind overrides the next answers.
class FakeOutcomeBackend final : public HttpTransport {
public:
    enum class Call { create, read, acknowledge };
    // What happens to one call. The hook and the hold come first, then a failure, then a ready
    // answer. Only when neither of these two is set does the backend do its own work, after which
    // the answer can be lost or rewritten.
    struct Script {
        // The backend's state stays untouched: a scripted 200 to a create makes no outcome that a
        // later read could find.
        std::optional<HttpResponse> answer;            // instead of the backend's own
        // The request is recorded but not carried out, so a later read of it gets a 404, unlike
        // after a lost answer.
        std::exception_ptr failure;                    // thrown instead of an answer
        bool loseAnswer = false;                       // the work is done, the answer never arrives
        std::function<void(QJsonObject&)> rewrite;     // changes the backend's own answer
        std::function<void()> during;                  // runs while the call is in flight
        std::shared_ptr<QPromise<void>> hold;          // the answer waits until this finishes
    };

    // First in, first out for each kind of call. A script stays queued until a call of its kind
    // arrives, even if that happens in a later run.
    std::map<Call, std::deque<Script>> scripts;
    // Filled before the script is applied, so calls that fail or lose their answer are listed too.
    std::vector<HttpRequest> requests;
    std::map<QString, QJsonObject> outcomes; // by lower-case request id
    // Also by lower-case request id. An acknowledged outcome stays in the outcomes map, and this
    // set is what closes it for reading.
    std::set<QString> acknowledged;

    void next(Call call, Script script) { scripts[call].push_back(std::move(script)); }
    void answer(Call call, HttpResponse response) { next(call, Script{std::move(response), nullptr, false, {}, {}, {}}); }
    void fail(Call call, std::exception_ptr error) { next(call, Script{std::nullopt, std::move(error), false, {}, {}, {}}); }
    void loseAnswer(Call call) { next(call, Script{std::nullopt, nullptr, true, {}, {}, {}}); }
    void rewrite(Call call, std::function<void(QJsonObject&)> change) {
        next(call, Script{std::nullopt, nullptr, false, std::move(change), {}, {}});
    }
    void during(Call call, std::function<void()> action) { next(call, Script{std::nullopt, nullptr, false, {}, std::move(action), {}}); }
    // The next such call waits for release().
    void hold(Call call) {
        // The promise is shared by the queued script and this class, so release() reaches the call
        // whether or not it has started to wait. There is one slot: a second hold() before
        // release() takes over what release() finishes.
        m_held = std::make_shared<QPromise<void>>();
        m_held->start();
        next(call, Script{std::nullopt, nullptr, false, {}, {}, m_held});
    }
    void release() {
        // Without a held call this does nothing, and the reset makes a second release() do nothing
        // as well.
        if (m_held) m_held->finish();
        m_held.reset();
    }

    QStringList calls() const {
        QStringList out;
        // Method and path without the host, such as "POST /api/v2/outcomes", in the order the
        // calls were made.
        for (const HttpRequest& request : requests) out << QString::fromLatin1(request.method) + u' ' + request.url.path();
        return out;
    }
    // The request ids of the create calls, in order.
    QStringList createdIDs() const {
        // The ids keep the letter case the client sent, so callers lower them before building a
        // path.
        QStringList out;
        for (const HttpRequest& request : requests)
            if (request.method == "POST" && request.url.path().endsWith(QStringLiteral("/outcomes")))
                out << jsonObject(*request.body).value(QStringLiteral("request_id")).toString();
        return out;
    }

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation) override {
        // Checked before anything is recorded: a call that is already cancelled leaves no request
        // and uses up no script.
        cancellation.throwIfCancelled();
        requests.push_back(request);
        const QString path = request.url.path();
        // The suffix is tested first, as an acknowledgement is a POST too. Whatever is neither an
        // acknowledgement nor a GET counts as a create.
        const Call call = path.endsWith(QStringLiteral("/ack")) ? Call::acknowledge : request.method == "GET" ? Call::read : Call::create;
        Script script;
        // The script is taken off the queue before the call can suspend, so another call of the
        // same kind during a hold gets the next script and not this one.
        if (auto& queue = scripts[call]; !queue.empty()) {
            script = std::move(queue.front());
            queue.pop_front();
        }
        // Runs before the backend touches its own state, which lets a test change the app while
        // the request is still unanswered.
        if (script.during) script.during();
        if (script.hold) {
            // The wait comes before the failure and answer checks, so a held call can be given
            // either outcome once it is released.
            QFuture<void> released = script.hold->future();
            co_await released;
        }
        if (script.failure) std::rethrow_exception(script.failure);
        if (script.answer) co_return *script.answer;
        // Carried out before the loss is thrown. The outcome then exists on the backend, and a
        // later read can bring it back.
        HttpResponse response = handle(call, request);
        if (script.loseAnswer)
            throw HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("The connection was closed."));
        // Works on the parsed body and leaves the status alone, so a rewritten answer still
        // arrives with the status the backend gave it.
        if (script.rewrite) {
            QJsonObject body = jsonObject(response.body);
            script.rewrite(body);
            response.body = jsonBytes(body);
        }
        co_return response;
    }

private:
    std::shared_ptr<QPromise<void>> m_held;

    HttpResponse handle(Call call, const HttpRequest& request) {
        const QString path = request.url.path();
        if (call == Call::create) {
            const QJsonObject body = jsonObject(*request.body);
            const QString key = body.value(QStringLiteral("request_id")).toString().toLower();
            // Asked before the lookup of a stored outcome. An acknowledged outcome is still in the
            // map, and the other order would replay it.
            if (acknowledged.count(key)) return errorAnswer(409, ServerAPIError::outcomeResultAcknowledgedCode);
            const bool replayed = outcomes.count(key) > 0;
            // Made only once for each request id. A repeated create returns the same outcome with
            // the same outcome id and replayed set to true.
            if (!replayed) outcomes[key] = makeOutcome(body);
            return ok(QJsonObject{{QStringLiteral("request_id"), key.toUpper()},
                                  {QStringLiteral("replayed"), replayed},
                                  {QStringLiteral("outcome"), outcomes[key]}});
        }
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        // For "/api/v2/outcomes/ID/ack" the parts are api, v2, outcomes, ID and ack: five in all,
        // so size minus 2 is index 3, the id. Without "ack" there are four parts, and size minus 1
        // is index 3 again.
        const QString key = call == Call::acknowledge ? parts.value(parts.size() - 2) : parts.value(parts.size() - 1);
        if (call == Call::acknowledge) {
            if (!outcomes.count(key)) return errorAnswer(404, QStringLiteral("outcome_not_found"), QStringLiteral("No such outcome request."));
            // Inserting into a set makes a repeated acknowledgement succeed just like the first.
            acknowledged.insert(key);
            return ok(QJsonObject{{QStringLiteral("request_id"), key.toUpper()}, {QStringLiteral("acknowledged"), true}});
        }
        // The acknowledged set is checked first, so a known but acknowledged request gets a 409
        // and not its result; the 404 is left for ids that were never created.
        if (acknowledged.count(key)) return errorAnswer(409, ServerAPIError::outcomeResultAcknowledgedCode);
        if (!outcomes.count(key)) return errorAnswer(404, QStringLiteral("outcome_not_found"), QStringLiteral("No such outcome request."));
        return ok(QJsonObject{{QStringLiteral("request_id"), key.toUpper()},
                              {QStringLiteral("replayed"), false},
                              {QStringLiteral("outcome"), outcomes[key]}});
    }

    static HttpResponse ok(const QJsonObject& body) { return HttpResponse{true, 200, {}, jsonBytes(body)}; }

    // Request id, session id, revision and output type are copied from the request, so the plain
    // answer matches what was asked. Tests get a mismatch by rewriting one of these values. The
    // outcome id is new on each call, which means that two equal ids point to one stored outcome.
    static QJsonObject makeOutcome(const QJsonObject& request) {
        const QJsonObject source = request.value(QStringLiteral("source")).toObject();
        // The text depends on the request alone: a transcript array of three turns gives "Summary
        // of 3 turns.".
        const QString summary = QStringLiteral("Summary of %1 turns.").arg(request.value(QStringLiteral("transcript")).toArray().size());
        QJsonObject outcome{{QStringLiteral("schema_version"), 1},
                            {QStringLiteral("id"), upper(QUuid::createUuid())},
                            {QStringLiteral("request_id"), request.value(QStringLiteral("request_id"))},
                            {QStringLiteral("session_id"), source.value(QStringLiteral("session_id"))},
                            {QStringLiteral("source_transcript_revision"), source.value(QStringLiteral("transcript_revision"))},
                            {QStringLiteral("output_locale"), request.value(QStringLiteral("output_locale")).toString(QStringLiteral("en-US"))},
                            {QStringLiteral("template_id"), request.value(QStringLiteral("output_type"))},
                            {QStringLiteral("summary"), summary},
                            {QStringLiteral("decisions"), QJsonArray{}},
                            {QStringLiteral("action_items"), QJsonArray{}},
                            {QStringLiteral("open_questions"), QJsonArray{}},
                            {QStringLiteral("risks"), QJsonArray{}},
                            {QStringLiteral("rendered_document"), QStringLiteral("# Summary\n\n") + summary},
                            {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00.000Z")}};
        // Copied only when the request holds a string, so the field is left out and not sent as
        // null.
        if (source.value(QStringLiteral("source_through_at")).isString())
            outcome.insert(QStringLiteral("source_through_at"), source.value(QStringLiteral("source_through_at")));
        return outcome;
    }
};

// The families' door to the real session store, with scripted failures and a hook per call name.
class FaultyWorkSessionStore final : public WorkSessionStore {
public:
    // The inner store is built from persistence, which works because persistence is declared first
    // and so is initialized first. Both then share one coordinator, and data written directly
    // through it is seen by the app's store as well.
    explicit FaultyWorkSessionStore(const QString& folder)
        : persistence(std::make_shared<ConversationWorkSessionPersistenceCoordinator>(folder)),
          m_inner(std::make_shared<CoordinatorWorkSessionStore>(persistence, std::make_shared<ConversationSessionSearchService>(folder))) {}

    // Public so that tests can read and write sessions without touching the call log, the hooks or
    // the failures.
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence;
    // Only updateSession, saveOutcomeReviews and saveArtifacts are logged, as these are the calls
    // that go through pass().
    QStringList calls;
    std::map<QString, std::deque<QString>> failures; // by call name: the next such calls fail with these messages
    std::map<QString, std::function<void()>> before; // by call name: runs as such a call starts

    // Failures queue up, one for each later call of that name. A name that does not go through
    // pass() has no effect.
    void failNext(const QString& call, const QString& message) { failures[call].push_back(message); }

    QCoro::Task<> recoverInterruptedSessions() override { return m_inner->recoverInterruptedSessions(); }
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override {
        return m_inner->migrateLegacyProfileHistoryIfNeeded(std::move(profile));
    }
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override { return m_inner->loadIndex(); }
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid> profileID) override {
        return m_inner->loadSession(sessionID, profileID);
    }
    QCoro::Task<> createSession(ConversationSessionRecord record) override { return m_inner->createSession(std::move(record)); }
    QCoro::Task<> updateSession(ConversationSessionRecord record) override {
        // The shared pointer and the record are captured by value, because the work may still be
        // running after this function has returned.
        const auto inner = m_inner;
        return pass(QStringLiteral("updateSession"), [inner, record] { return inner->updateSession(record); });
    }
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override {
        return m_inner->renameSession(profileID, sessionID, std::move(title), std::move(updatedAt));
    }
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) override { return m_inner->deleteSession(sessionID, profileID); }
    QCoro::Task<> saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record) override {
        return m_inner->saveMarkers(std::move(markers), std::move(record));
    }
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override {
        const auto inner = m_inner;
        return pass(QStringLiteral("saveOutcomeReviews"), [inner, reviews, record] { return inner->saveOutcomeReviews(reviews, record); });
    }
    QCoro::Task<> saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record) override {
        // As with the other two scripted calls, the closure owns copies of all it needs and starts
        // the inner save only when pass() runs it.
        const auto inner = m_inner;
        return pass(QStringLiteral("saveArtifacts"), [inner, artifacts, record] { return inner->saveArtifacts(artifacts, record); });
    }
    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const override {
        return m_inner->transcriptFileURL(profileID, sessionID);
    }
    QCoro::Task<ConversationSessionSearchResponse> search(QString query, int limit, CancellationToken cancellation) override {
        return m_inner->search(std::move(query), limit, std::move(cancellation));
    }

private:
    // The call reaches the store only when no failure is scripted for it.
    QCoro::Task<> pass(QString call, std::function<QCoro::Task<>()> work) {
        // Logged before the hook runs, so a hook that counts calls already includes the one it
        // belongs to.
        calls << call;
        // Run before the failure queue is looked at. A hook can therefore call failNext() for the
        // very call it is hooked to, which is how tests fail the second save and let the first
        // through.
        if (auto hook = before.find(call); hook != before.end() && hook->second) hook->second();
        if (auto queue = failures.find(call); queue != failures.end() && !queue->second.empty()) {
            const QString message = queue->second.front();
            queue->second.pop_front();
            // Thrown before the work is started, so the data on disk stays as the last successful
            // save left it. The message is the text that tests expect on the status line.
            throw AppError(QStringLiteral("test.store"), 1, message);
        }
        QCoro::Task<> working = work();
        co_await std::move(working);
    }

    std::shared_ptr<CoordinatorWorkSessionStore> m_inner;
};

// The live engine's two handlers of an answer that is about the account or the service.
class HandlingEngine final : public LiveConversationEngineFamily {
public:
    // Keeps a reference, so the context has to outlive the engine.
    explicit HandlingEngine(ViewModelContext& context) : m_context(context) {}
    QStringList handled;

    // The calls from here to toggle() do nothing; outcome tests need only the two handlers below.
    void handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent&, SpeechChannel) override {}
    void speechStarted(SpeechChannel) override {}
    void recognitionFinished(SpeechChannel) override {}
    void showError(const QString&) override {}
    void applyReplySuggestionsEnabled(bool) override {}
    void cancelPendingReplySuggestion(bool) override {}
    void clearManualReplySuggestionActions() override {}
    QCoro::Task<> finalizeRuntimeConversationSession(ConversationWorkSessionStatus, QDateTime) override { co_return; }
    QCoro::Task<> toggle() override { co_return; }
    bool handleAIServiceRestrictionIfNeeded(std::exception_ptr error) override {
        // Rethrowing is how the type behind an exception_ptr is found out. A null pointer throws
        // nothing and falls through to false, as does an exception that is not a ServerAPIError.
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ServerAPIError& server) {
            // A server error of another kind is declined without touching the status, so that the
            // caller can treat it as an ordinary failure.
            if (server.kind() != ServerAPIError::Case::accessRestricted) return false;
            handled << QStringLiteral("access");
            // The handler sets the line itself and returns true for "dealt with". Tests find this
            // orange line at the end of the run and no error report beside it.
            m_context.state.setStatus(StatusColor::orange, QStringLiteral("AI access is paused."));
            return true;
        } catch (...) {
        }
        return false;
    }
    bool handleServerMaintenanceIfNeeded(std::exception_ptr error) override {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ServerAPIError& server) {
            // Matches, for example, a 503 with the code service_maintenance, which tests use.
            // Other server errors are declined and leave the status as it was.
            if (!server.isMaintenanceResponse()) return false;
            handled << QStringLiteral("maintenance");
            m_context.state.setStatus(StatusColor::orange, ServerAPIError::maintenanceMessage);
            return true;
        } catch (...) {
        }
        return false;
    }

private:
    ViewModelContext& m_context;
};

// The real view model and outcome generation on the real session store under a temporary data
// folder, with the backend given (in process by default) and a signed-in account.
class OutcomeGenerationHarness : public ViewModelHarness {
public:
    // The backend replaces the transport, so requests are answered in process and the base address
    // serves only to build URLs. The token is read through the harness at the time of each call,
    // so a test can change it after the launch.
    OutcomeGenerationHarness() {
        platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        platform.httpTransport = backend;
        platform.backendAccessToken = [this] { return token; };
    }
    // Work that is still queued may use the backend or the store. Draining it here happens while
    // these members still exist, as they are destroyed only after this body.
    ~OutcomeGenerationHarness() { runUntilIdle(); }

    QString sessionsFolder() const { return platform.dataFolder + QStringLiteral("/work-sessions"); }

    // A finished session of the General profile with `entries` utterances, saved as an earlier run left it.
    ConversationSessionRecord saveSession(int entries, qint64 transcriptRevision) {
        ConversationSessionRecord record;
        record.id = QUuid::createUuid();
        record.profileID = ConversationProfile::defaultProfileID();
        record.profileNameSnapshot = QStringLiteral("General");
        record.title = QStringLiteral("Weekly sync");
        record.status = ConversationWorkSessionStatus::completed;
        record.sourceLocale = QStringLiteral("en-US");
        record.targetLocale = QStringLiteral("vi-VN");
        record.startedAt = start();
        record.endedAt = start().addSecs(600);
        record.createdAt = start();
        record.updatedAt = start();
        record.transcriptRevision = transcriptRevision;
        // A coordinator of its own on the same folder, so a session can be saved before any view
        // model exists, and the next launch finds it on disk.
        ConversationWorkSessionPersistenceCoordinator store(sessionsFolder());
        run(store.createSession(record));
        std::vector<ConversationTranscriptEntry> transcript;
        // Speakers alternate, starting with the local one, and utterance i covers seconds 10i to
        // 10i + 4. Three entries give local at 0 to 4, partner at 10 to 14 and local at 20 to 24.
        for (int i = 0; i < entries; ++i)
            transcript.emplace_back(QUuid::createUuid(), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                    std::nullopt, start().addSecs(10 * i), start().addSecs(10 * i + 4), AppLanguage::english(),
                                    QStringLiteral("We agree on point %1.").arg(i), std::nullopt, std::nullopt, AppLanguage::vietnamese(),
                                    QStringLiteral("Dich %1").arg(i), ConversationTranscriptTranslationStatus::completed, true);
        // The transcript has a file of its own, written after the session is created. The revision
        // in the record is the caller's value and is not derived from the number of entries.
        ConversationTranscriptStorage(store.transcriptFileURL(record.profileID, record.id)).save(transcript);
        return record;
    }

    // Builds the view model with its own outcome generation; the start-up loads finish.
    TranslatorViewModel& launchOutcomes() {
        // The old view model goes first, and its queued work is drained while the old store is
        // still in place. Otherwise that work could run in the middle of the new launch.
        if (viewModel) {
            viewModel.reset();
            runUntilIdle();
        }
        // Call log, hooks and failures start empty with each launch, while the data on disk
        // remains. Anything scripted on the store before this point is lost.
        sessions = std::make_shared<FaultyWorkSessionStore>(sessionsFolder());
        platform.workSessionStore = sessions;
        NeighbourFamilyFactories families;
        // The assignment inside the return keeps a handle for the tests to the same engine the
        // view model gets.
        families.engine = [this](ViewModelContext& context) { return handlingEngine = std::make_shared<HandlingEngine>(context); };
        families.routing = [this](ViewModelContext& context) { return routing = std::make_shared<RecordingRouting>(context); };
        families.review = [this](ViewModelContext& context) {
            // The review double is one object used across launches, unlike the engine and the
            // routing, so it has to be pointed at the state of the new context each time.
            review->state = &context.state;
            return review;
        };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        // Start-up work finishes here, before a test can select a session or script the store.
        settle();
        return *viewModel;
    }

    // Opens the saved session in the workspace and waits for its transcript.
    void open(const QUuid& sessionID) {
        // Selecting only starts the loading. The wait below needs all three conditions, because
        // the session can be selected while its transcript is still on the way or the workspace
        // gate is still taken.
        viewModel->sessionLibrary()->selectConversationSession(sessionID);
        ASSERT_TRUE(waitUntil([&] {
            const auto& selected = state().library.selectedConversationSession();
            return selected && selected->id == sessionID && state().library.sessionWorkspaceOperationGate.isIdle() &&
                   !state().transcript.isConversationTranscriptLoading();
        }));
        settleCache();
    }

    // Runs one generation to its end.
    void summarize(bool explicitlyStartNew = false, std::optional<QUuid> expected = std::nullopt) {
        // Drives the event loop until the task ends. A test that has to act in the middle of a run
        // needs a during hook on the backend or a before hook on the store.
        run(viewModel->outcome().summarizeConversation(explicitlyStartNew, expected));
        // The action title depends on cached receipts, so the cache is settled before a test can
        // look at it.
        settleCache();
    }

    // Lets the receipt cache's refresh publish.
    void settleCache() {
        // The first pass lets a pending refresh start, the wait follows its task to the end, and
        // the last pass delivers what the finished task queued. Having no task at all counts as
        // finished.
        runUntilIdle();
        waitUntil([&] {
            const auto& task = state().outcome.outcomeRecoveryReceiptCacheTask;
            return !task || task->isFinished();
        });
        runUntilIdle();
    }

    OutcomeGeneration& outcomes() { return *viewModel->outcomeGeneration(); }
    std::vector<ConversationSessionArtifact> storedArtifacts(const QUuid& sessionID) {
        // Read from disk through the coordinator and not from the view model, so a test can
        // compare what is stored with what is shown. Needs a launch first, as the store does not
        // exist before that.
        return run(sessions->persistence->loadSession(sessionID, std::nullopt)).artifacts;
    }
    QString status() { return state().status.statusMessage(); }
    StatusColor color() { return state().status.statusColor(); }
    QStringList reportedOperations() const {
        // Operation names in the order they were submitted. The list is not reset by a launch, so
        // tests with several cases clear the submissions themselves.
        QStringList out;
        for (const auto& submission : errors->submissions) out << submission.operation;
        return out;
    }

    // A fixed instant in UTC, so the saved times do not depend on the clock or time zone of the
    // machine.
    static QDateTime start() { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC); }

    // Created with the harness, so it is ready when the constructor hands it to the platform, and
    // it stays the same object across launches.
    std::shared_ptr<FakeOutcomeBackend> backend = std::make_shared<FakeOutcomeBackend>();
    std::optional<QString> token = QStringLiteral("token-1");
    // Null until launchOutcomes() and replaced by each further launch, like the engine below; a
    // pointer copied earlier refers to the previous store.
    std::shared_ptr<FaultyWorkSessionStore> sessions;
    std::shared_ptr<HandlingEngine> handlingEngine;
};

} // namespace ombrelo::test
