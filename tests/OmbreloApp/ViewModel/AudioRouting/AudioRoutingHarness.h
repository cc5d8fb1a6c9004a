/*
 * Sets up the app's view model so that tests can drive audio routing from outside. Tests script
 * the fakes through their public fields before an action and read the call logs after it. The
 * constructor prepares the devices, launchRouting assembles the view model around one shared
 * AudioRouting, and startRoutedSession switches a session on. Routing and engine get the same
 * recognisers and speech output, so one recogniser log holds the calls of both in order. The gates
 * stop a coroutine at a chosen point, so that a test can change state while it is suspended.
 */
#pragma once

#include "../LiveEngine/LiveEngineHarness.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"

#include <deque>

namespace ombrelo::test {

// A recogniser whose next starts can be made to fail one by one.
class SteppedRecognizer final : public LiveSpeechRecognizer {
public:
    // Rises by one for each start that succeeds; a start that throws uses up no token.
    Token nextToken = 1;
    // Set by begin and cleared by every stop, committing or not.
    std::optional<Token> running;
    QStringList calls;
    std::optional<QString> pendingText; // what a committing stop hands back
    // Each start takes one entry from the front. A null entry lets its start succeed, so {nullptr,
    // error} fails only the second start.
    std::deque<std::exception_ptr> startFailures;
    bool stopClosesLifecycle = true; // false: the stopped run still owes results

    Token start(const AppLanguage&, const AudioDeviceInfo& device, SpeechRecognitionCommitPolicy, bool, const QStringList&) override {
        // Must come first: a failing start then leaves calls, running and the token count as they
        // were.
        failNext();
        calls << QStringLiteral("start:%1").arg(device.name);
        return begin();
    }
    Token startExternalAudio(const AppLanguage&, const QStringList&) override {
        failNext();
        calls << QStringLiteral("startExternal");
        return begin();
    }
    // Hands back an event only for a committing stop of a running recogniser. A stop without
    // commit, or with no run, returns nothing and keeps pendingText for a later one.
    std::optional<SequencedSpeechTranscriptEvent> stop(bool commit) override {
        calls << QStringLiteral("stop:%1").arg(commit);
        // Copied before the reset because the final event still has to carry the token of the run
        // it ends.
        const std::optional<Token> token = running;
        running.reset();
        if (!commit || !token) return std::nullopt;
        // Continues the numbering of event(): after a start and one event with number 0, this one
        // gets 1. An unset pendingText is passed on as no text.
        SequencedSpeechTranscriptEvent event(*token, m_sequence++, pendingText, stopClosesLifecycle, true, QUuid::createUuid(), false);
        pendingText.reset();
        return event;
    }
    void setInputSuppressed(bool) override {}
    void setCommitPolicy(SpeechRecognitionCommitPolicy) override {}
    void setPreservesFinalSegmentForCompletedUtterance(bool) override {}

    // Makes a result of the current run for a test to deliver. Without a run it carries -1, which
    // matches no token counted up from 1. Unlike the event from stop, it never closes the
    // lifecycle.
    SequencedSpeechTranscriptEvent event(const QString& text) {
        return SequencedSpeechTranscriptEvent(running.value_or(-1), m_sequence++, text, false, true, QUuid::createUuid(), false);
    }
    // Matches by substring, so it returns both "start:<device>" and "startExternal" entries, and
    // no stops.
    QStringList starts() const { return calls.filter(QStringLiteral("start")); }

private:
    void failNext() {
        if (startFailures.empty()) return;
        // Taken off the queue before it is thrown, so that a retry meets the next entry and not
        // the same failure again.
        const std::exception_ptr failure = startFailures.front();
        startFailures.pop_front();
        if (failure) std::rethrow_exception(failure);
    }
    Token begin() {
        running = nextToken++;
        // Sequence numbers count within one run, so each new token begins again at 0.
        m_sequence = 0;
        return *running;
    }
    std::uint64_t m_sequence = 0;
};

// The background helper as the routing sees it.
class FakeHelperLink final : public BackgroundAudioHelperLink {
public:
    BackgroundAudioHelperRegistrationResult registration = BackgroundAudioHelperRegistrationResult::ready;
    // The answer to a claim. It is also copied into holds, so a refused claim ends any ownership
    // held before.
    bool claims = true;
    bool holds = false;
    bool applies = true;
    BackgroundAudioHandoffResult releaseResult = BackgroundAudioHandoffResult::helperManagesOriginalAudio;
    QStringList calls;
    // Configurations from both hand-offs and idle requests, in order, including those the helper
    // then refuses.
    std::vector<BackgroundIdleAudioConfiguration> applied;
    std::function<void()> onRelease; // runs when the helper takes over, after the foreground's preparation
    Gate releaseGate;                // holds a hand-off before the helper asks the foreground to prepare

    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerIfNeeded() override {
        calls << "register";
        co_return registration;
    }
    QCoro::Task<bool> claimAudioOwnership() override {
        calls << "claim";
        holds = claims;
        co_return claims;
    }
    QCoro::Task<bool> startAvailabilityHeartbeat() override {
        calls << "heartbeat";
        co_return true;
    }
    bool holdsOwnership() const override { return holds; }
    // Plays the hand-off in a fixed order: log, wait at the gate, let the foreground prepare, give
    // up ownership, then run onRelease.
    QCoro::Task<BackgroundAudioHandoffResult> releaseToBackgroundHelper(BackgroundIdleAudioConfiguration configuration,
                                                                        std::function<void()> prepare) override {
        // Logged before the gate, so that a test can wait for "release" in calls and know the
        // hand-off is under way while it is held.
        calls << "release";
        applied.push_back(configuration);
        QCoro::Task<> passing = releaseGate.pass(CancellationToken::none());
        co_await std::move(passing);
        // With an unavailable helper the foreground keeps its ownership, and neither prepare nor
        // onRelease runs.
        if (releaseResult != BackgroundAudioHandoffResult::helperUnavailable) {
            // Runs while holds is still true, so the preparation sees the foreground as owner.
            prepare();
            holds = false;
            if (onRelease) onRelease();
        }
        co_return releaseResult;
    }
    // Drops ownership at once, with no gate, no preparation and no onRelease.
    void releaseForegroundOwnershipWithoutHelper() override {
        calls << "releaseWithoutHelper";
        holds = false;
    }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override {
        calls << "idle";
        applied.push_back(configuration);
        co_return applies;
    }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        calls << "relinquish";
        co_return;
    }
};

// The real view model, engine and audio routing on simulated audio hardware: two microphones, two
// speakers and the virtual driver; scripted recognisers, speech output and helper.
class AudioRoutingHarness : public LiveEngineHarness {
public:
    AudioRoutingHarness() {
        // An unchecked cast, valid only while the base harness supplies a SimulatedAudioHardware.
        hardware = std::static_pointer_cast<SimulatedAudioHardware>(platform.audioHardware);
        driver = hardware->installVirtualDriver();
        const AudioStreamFormat format{48000, 1, AudioSampleFormat::float32, true};
        // The last two fields are the input and output formats: microphones fill only the first,
        // speakers only the second.
        deskMic = hardware->addDevice({QStringLiteral("Desk Mic"), QStringLiteral("desk-mic"), AudioTransportKind::builtIn, format, std::nullopt});
        headsetMic = hardware->addDevice({QStringLiteral("Headset Mic"), QStringLiteral("headset-mic"), AudioTransportKind::usb, format, std::nullopt});
        deskSpeaker = hardware->addDevice({QStringLiteral("Desk Speaker"), QStringLiteral("desk-speaker"), AudioTransportKind::builtIn, std::nullopt, format});
        headphones = hardware->addDevice({QStringLiteral("Headphones"), QStringLiteral("headphones"), AudioTransportKind::usb, std::nullopt, format});
        // The desk devices are the defaults, which leaves the headset and headphones as the ones
        // to switch to.
        hardware->setDefaultDevice(AudioScope::input, deskMic);
        hardware->setDefaultDevice(AudioScope::output, deskSpeaker);
        // Queries read the same simulated hardware, so a device added or removed there is what
        // they find. It has to be in place before launchRouting builds the services from platform.
        platform.audioDeviceQueries = std::make_shared<AudioDeviceQueryService>(std::make_shared<VirtualAudioDeviceManager>(hardware));
    }

    // Stores the profile first, then builds the view model and lets its startup work settle. Call
    // it once per harness, since audioRouting stays bound to the context it was created with.
    TranslatorViewModel& launchRouting(ConversationSessionMode mode = ConversationSessionMode::originalAudioWithTranscript) {
        ConversationProfile profile = ViewModelHarness::profile(QStringLiteral("Calls"), AppLanguage::english(), AppLanguage::vietnamese(),
                                                                std::nullopt, mode);
        storeProfiles({profile});
        NeighbourFamilyFactories families;
        // Both the routing and the engine factory go through here. Whichever runs first creates
        // the object and the other gets the same one, so their order doesn't matter.
        const auto ensureRouting = [this](ViewModelContext& context) {
            if (audioRouting) return audioRouting;
            AudioRouting::Dependencies deps;
            deps.helper = helper;
            deps.localRecognizer = local;
            deps.partnerRecognizer = partner;
            deps.speechOutput = output;
            deps.routeLocalOutputDevice = [this](AudioDeviceID device, const QString&) {
                // Refuses as many times as the counter says: with 2, two calls throw and the third
                // is recorded in localOutputRoutes.
                if (outputRouteFailures > 0) {
                    --outputRouteFailures;
                    throw AppError(QStringLiteral("test.output"), 1, QStringLiteral("The speaker refused the stream."));
                }
                localOutputRoutes.push_back(device);
            };
            deps.requestMicrophoneAccess = [this]() -> QCoro::Task<bool> {
                QCoro::Task<> passing = microphoneGate.pass(CancellationToken::none());
                co_await std::move(passing);
                // Read after the gate, so a test can still change the answer while the request is
                // held.
                co_return microphoneGranted;
            };
            audioRouting = std::make_shared<AudioRouting>(context, std::move(deps));
            return audioRouting;
        };
        families.routing = [ensureRouting](ViewModelContext& context) { return ensureRouting(context); };
        families.engine = [this, ensureRouting](ViewModelContext& context) {
            ensureRouting(context);
            LiveConversationEngine::Dependencies deps;
            deps.localRecognizer = local;
            deps.partnerRecognizer = partner;
            deps.speechOutput = output;
            deps.routing = audioRouting;
            deps.store = sessions;
            deps.account = account;
            deps.outcome = outcomeOperations;
            deps.core = core;
            deps.ratingPrompt = words;
            deps.makeTranslationService = [this](const ServerConfiguration&, const QString&, auto) { return translation; };
            deps.requestRequiredPermissions = []() -> QCoro::Task<> { co_return; };
            live = std::make_shared<LiveConversationEngine>(context, deps);
            // Engine and routing need each other. The engine takes the routing when it is
            // constructed, so the routing can learn of the engine only afterwards.
            audioRouting->setEngine(live);
            return live;
        };
        families.outcome = [this](ViewModelContext&) { return outcome; };
        families.review = [this](ViewModelContext&) { return review; };
        families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        core->bind(*viewModel);
        // The lifecycle belongs to the view model, so it can be connected only once that exists.
        audioRouting->setLifecycle(&viewModel->lifecycle());
        settle();
        return *viewModel;
    }

    // The mode counts only if nothing has been launched yet. The assertion leaves just this
    // function when it fails; the calling test goes on.
    void startRoutedSession(ConversationSessionMode mode = ConversationSessionMode::originalAudioWithTranscript) {
        if (!viewModel) launchRouting(mode);
        toggle();
        ASSERT_TRUE(state().live.isRunning()) << state().status.statusMessage().toStdString();
    }

    // Runs a task of the view model to its end.
    void run(std::function<QCoro::Task<>()> body) {
        const auto task = startTask([body](CancellationToken) { return body(); });
        EXPECT_TRUE(settleUntil([&] { return task->isFinished(); }));
    }

    // The id must belong to a device that is still present, because the lookup result is used
    // unchecked.
    AudioDeviceInfo device(AudioDeviceID id) const {
        const auto found = hardware->device(id);
        return AudioDeviceInfo{id, found->name, found->uid};
    }
    // Which physical microphones the foreground reads and which speakers it plays into.
    bool reads(AudioDeviceID microphone) const { return hardware->isRunning(microphone, AudioScope::input); }
    bool plays(AudioDeviceID speaker) const { return hardware->isRunning(speaker, AudioScope::output); }

    std::shared_ptr<SimulatedAudioHardware> hardware;
    SimulatedAudioHardware::VirtualDriver driver;
    AudioDeviceID deskMic = 0, headsetMic = 0, deskSpeaker = 0, headphones = 0;
    std::shared_ptr<SteppedRecognizer> local = std::make_shared<SteppedRecognizer>();
    std::shared_ptr<SteppedRecognizer> partner = std::make_shared<SteppedRecognizer>();
    std::shared_ptr<FakeHelperLink> helper = std::make_shared<FakeHelperLink>();
    // Held here as well as by the view model's side, so it survives viewModel.reset().
    std::shared_ptr<AudioRouting> audioRouting;
    std::vector<AudioDeviceID> localOutputRoutes;
    int outputRouteFailures = 0;
    bool microphoneGranted = true;
    Gate microphoneGate; // holds the microphone check of a device load
};

} // namespace ombrelo::test
