/*
 * Assembles the view model and the live conversation engine around fakes and gives tests a few
 * steps to drive them. launchEngine() fills the engine's dependencies with the fakes held here, so
 * a test can script a fake beforehand and read its records afterwards. startSession() launches if
 * needed, and say() then hands phrases straight to the engine without any audio. The loop advances
 * when a helper such as runUntilIdle() or settleUntil() runs it, while transcript flushes end on a
 * queue of their own and have to be waited for.
 */
#pragma once

#include "LiveEngineFakes.h"
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"
#include "OmbreloApp/ViewModel/Composition/ViewModelCoreAdapter.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

// Placed in Qt's namespace so that GoogleTest finds it by argument-dependent lookup and prints a
// QString as quoted text. The macros keep that true for a Qt built with a custom namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace ombrelo::test {

// The real view model with the real engine on scripted neighbours, a manual clock and the loop
// driven by hand.
class LiveEngineHarness : public ViewModelHarness {
public:
    // Done in the constructor so that the platform carries a server address by the time
    // launchEngine() builds the services from it. It is a loopback address, so it points at no
    // outside server.
    LiveEngineHarness() { platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://127.0.0.1:9")); }
    // A test may end with tasks still waiting at a gate. Holding is switched off before the
    // release, so that a released task does not stop at the next gate call, and the loop then runs
    // the tasks out while the fakes still exist. The diagnostics override is set through a static
    // call and would otherwise carry over into the next test.
    ~LiveEngineHarness() {
        translation->gate.hold = false;
        translation->gate.releaseAll();
        output->gate.hold = false;
        output->gate.releaseAll();
        runUntilIdle();
        PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    }

    // Must run before live or liveRouting is used, as both are filled by the engine factory. Tests
    // that change settings ahead of the session call it themselves; startSession() skips it when a
    // view model exists. The factories capture this harness, so it has to outlive the view model.
    TranslatorViewModel& launchEngine() {
        NeighbourFamilyFactories families;
        families.engine = [this](ViewModelContext& context) {
            liveRouting = std::make_shared<FakeLiveRouting>(context);
            LiveConversationEngine::Dependencies deps;
            deps.localRecognizer = localRecognizer;
            deps.partnerRecognizer = partnerRecognizer;
            deps.speechOutput = output;
            deps.routing = liveRouting;
            deps.store = sessions;
            deps.account = account;
            deps.outcome = outcomeOperations;
            deps.core = core;
            deps.ratingPrompt = words;
            // Ignores the configuration and returns the one shared fake, so gates and failures can
            // be scripted before the session asks for its service. The token and the pacing
            // callback are kept for tests to inspect or call.
            deps.makeTranslationService = [this](const ServerConfiguration&, const QString& token, auto pacing) {
                tokensUsed << token;
                pacingCallback = pacing;
                return translation;
            };
            deps.requestRequiredPermissions = [this]() -> QCoro::Task<> {
                if (permissionHook) permissionHook(); // the prompt is open meanwhile
                // Looked at after the hook, so the hook itself may set a failure. It is thrown
                // inside the coroutine and so reaches the engine when the task is awaited.
                if (permissionFailure) std::rethrow_exception(*permissionFailure);
                co_return;
            };
            live = std::make_shared<LiveConversationEngine>(context, deps);
            return live;
        };
        families.routing = [this](ViewModelContext& context) { return routing = std::make_shared<RecordingRouting>(context); };
        families.outcome = [this](ViewModelContext&) { return outcome; };
        families.review = [this](ViewModelContext&) { return review; };
        families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        // The adapter is handed to the engine before the view model exists, so the two can be
        // joined only here, ahead of settle().
        core->bind(*viewModel);
        settle();
        return *viewModel;
    }

    void toggle() {
        // The lambda keeps its own shared pointer, so the engine stays alive for the whole toggle.
        const auto task = startTask([engine = live](CancellationToken) { return engine->toggle(); });
        runUntilIdle();
        // Transcript flushes finish on the writer's own queue.
        EXPECT_TRUE(waitUntil([&] { return task->isFinished(); }));
        runUntilIdle();
    }
    // Launches and starts a session; the session runs when this returns.
    void startSession() {
        if (!viewModel) launchEngine();
        toggle();
        // A failed start prints the state flags and the fakes' call lists, which show how far it
        // came. The fatal assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(state().live.isRunning()) << state().status.statusMessage().toStdString() << " busy=" << state().routing.isBusy()
                                              << " summarizing=" << state().outcome.isSummarizing() << " archive=" << state().library.isConversationSessionArchiveLoading()
                                              << " calls=" << liveRouting->calls.join(',').toStdString() << " store=" << sessions->calls.join(',').toStdString()
                                              << " terminating=" << state().lifecycle.isTerminating << " inactive=" << state().lifecycle.isConsoleSessionInactive;
    }
    // A one-language session runs with a suggestion of the same words on show.
    void startOneLanguageSessionWithSuggestion() {
        // The settings are written before startSession() could launch anything, so callers launch
        // the engine first.
        state().setup.targetLanguage = state().setup.sourceLanguage();
        state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
        startSession();
        live->setActiveReplySuggestion(FakeTranslationService::suggestion(QStringLiteral("Được"), QStringLiteral("Được")), false,
                                       QUuid::createUuid());
    }
    // The same toggle() starts and stops, so this may be called only while a session runs.
    void stopSession() {
        toggle();
        ASSERT_FALSE(state().live.isRunning());
    }

    // Runs the loop until the condition holds; transcript flushes finish on their own queue.
    bool settleUntil(const std::function<bool()>& condition) {
        const bool held = waitUntil([&] {
            runUntilIdle();
            return condition();
        });
        // Runs what was queued behind the condition as well. The result is the one from before
        // this last run.
        runUntilIdle();
        return held;
    }

    // A final event of the running recogniser on that side, handed in as the recogniser would.
    SequencedSpeechTranscriptEvent say(SpeechChannel channel, const QString& text, bool completes = true) {
        // The returned event's traceID is also the id of the transcript entry, which is how tests
        // find the phrase again with entry().
        FakeRecognizer& recognizer = channel == SpeechChannel::local ? *localRecognizer : *partnerRecognizer;
        const SequencedSpeechTranscriptEvent event = recognizer.event(text, completes);
        live->handleFinalTranscriptEvent(event, channel);
        return event;
    }

    std::vector<ConversationTranscriptEntry> transcript() { return state().transcript.conversationTranscript(); }
    // Returns a copy, so a result fetched earlier does not show later changes; call it again after
    // the loop has run.
    std::optional<ConversationTranscriptEntry> entry(const QUuid& id) {
        for (const ConversationTranscriptEntry& e : transcript())
            if (e.id() == id) return e;
        return std::nullopt;
    }

    std::shared_ptr<FakeRecognizer> localRecognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeRecognizer> partnerRecognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeSpeechOutput> output = std::make_shared<FakeSpeechOutput>();
    std::shared_ptr<FakeLiveRouting> liveRouting;
    std::shared_ptr<FakeSessionStore> sessions = std::make_shared<FakeSessionStore>(roots.path() + QStringLiteral("/sessions"));
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<FakeOutcomeOperations> outcomeOperations = std::make_shared<FakeOutcomeOperations>();
    // Built from sessions, so it must stay declared below it: members are initialised in the order
    // of their declaration.
    std::shared_ptr<ViewModelCoreAdapter> core = std::make_shared<ViewModelCoreAdapter>(sessions);
    std::shared_ptr<RecordingWordCounter> words = std::make_shared<RecordingWordCounter>();
    std::shared_ptr<FakeTranslationService> translation = std::make_shared<FakeTranslationService>();
    std::shared_ptr<LiveConversationEngine> live;
    std::optional<std::exception_ptr> permissionFailure;
    std::function<void()> permissionHook;
    std::function<void(const QUuid&, int, int, bool)> pacingCallback;
    QStringList tokensUsed;
};

inline constexpr TranslationDirection kOutgoing = TranslationDirection::localToPartner;
inline constexpr TranslationDirection kIncoming = TranslationDirection::partnerToLocal;

} // namespace ombrelo::test
