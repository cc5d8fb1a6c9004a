// The audio routing family joined to the view model and the live engine, on simulated audio
// hardware: device switching with its rollbacks, the mute of a running session, the mode switch,
// the hand-off to the helper and the inactive state.
#include "AudioRoutingHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;
using Mode = ConversationSessionMode;

namespace {

// Keeps the order of submission, so comparing with a one-element list proves both which operation
// was reported and that nothing else was.
QStringList operations(const RecordingErrorReporter& errors) {
    QStringList names;
    for (const auto& submission : errors.submissions) names << submission.operation;
    return names;
}

// Packs the error as an exception_ptr without throwing it, so it can be queued in a fake and
// raised later. The text matters because tests look for it inside the status message.
std::exception_ptr failure(const char* text) { return std::make_exception_ptr(AppError(QStringLiteral("test.audio"), 7, QString::fromUtf8(text))); }

} // namespace

// Follows the first load from the view model down to the helper: devices are found, defaults
// chosen, and the idle configuration sent, all without a session.
TEST(AudioRoutingFamily, TheViewModelUsesTheRoutingFamilyForItsAudio) {
    AudioRoutingHarness h;
    h.launchRouting();
    // The cast brings both sides to the same base type, so this compares object identity and shows
    // that the view model holds this very instance and not a second one.
    EXPECT_EQ(&h.viewModel->routing(), static_cast<AudioRoutingFamily*>(h.audioRouting.get()));
    h.state().routing.didInitializeAudio = true;
    h.run([&] { return h.viewModel->routing().loadInitialAudioDevices(); });
    // The preflight made the virtual devices known, the load published and chose the defaults.
    EXPECT_TRUE(h.viewModel->routing().isCallingAppAudioRouteAvailable());
    EXPECT_EQ(h.state().routing.physicalInputDevices().size(), 2u);
    EXPECT_EQ(h.state().routing.physicalInputDevice, h.device(h.deskMic));
    EXPECT_EQ(h.state().routing.physicalOutputDevice, h.device(h.deskSpeaker));
    // The load registers the helper, and so does the idle configuration it sends.
    EXPECT_EQ(h.helper->calls, (QStringList{"register", "register", "idle"}));
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Original audio is managed by the background helper and activates when a calling app uses the virtual devices."));
    EXPECT_FALSE(h.state().routing.isBusy());
}

// In original audio the microphone feeds two consumers, the pass-through route and the recogniser.
// A switch has to move both and keep the session running.
TEST(AudioRoutingFamily, MicrophoneSwitchInOriginalAudioMovesTheRouteAndTheRecogniser) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    ASSERT_TRUE(h.reads(h.deskMic));
    // Copied before the switch, because the fake's running value changes when recognition restarts
    // and is compared with this one at the end.
    const auto firstRun = h.local->running;
    h.local->pendingText = QStringLiteral("just before the switch");

    h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
    // Checked before the event loop runs, so the route and the status change inside the call
    // itself. What runUntilIdle lets through is the work queued behind it.
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Using Headset Mic as the physical microphone."));
    runUntilIdle();

    // One reader of one microphone: the old route stopped before the new one runs.
    EXPECT_FALSE(h.reads(h.deskMic));
    EXPECT_TRUE(h.reads(h.headsetMic));
    EXPECT_EQ(h.state().routing.physicalInputDevice, h.device(h.headsetMic));
    EXPECT_EQ(h.state().routing.selectedPhysicalInputDeviceID(), std::optional<AudioDeviceID>(h.headsetMic));
    // The setting holds the device's UID string, while the state works with the numeric
    // AudioDeviceID. The two must name the same device.
    EXPECT_EQ(h.storedString("Ombrelo.options.physicalInputDeviceUID"), QStringLiteral("headset-mic"));
    EXPECT_EQ(h.state().routing.activeOutgoingPassThroughRoute->physicalMicrophone, h.device(h.headsetMic));
    // What was pending was committed from the old run; the new run starts once the old has drained.
    EXPECT_TRUE(h.local->calls.contains(QStringLiteral("stop:1")));
    // The token comes back only when the replacement run has started, which may take several turns
    // of the event loop, hence the wait instead of a direct check.
    EXPECT_TRUE(h.settleUntil([&] { return h.state().live.localSpeechToken.has_value(); }));
    EXPECT_NE(h.local->running, firstRun);
    // No old token may be left waiting to drain, since a restart is held back until the old run
    // has delivered.
    EXPECT_TRUE(h.state().live.retiringLocalSpeechTokens.isEmpty());
    EXPECT_TRUE(h.state().live.isRunning());
}

// Covers both levels of failure. If only the new route fails, the old microphone is restored and
// the session goes on with a warning. If the restore fails as well, the session ends and the
// helper gets the audio.
TEST(AudioRoutingFamily, MicrophoneSwitchFailuresRollBackOrEndTheSession) {
    struct Case {
        const char* name;
        bool newRouteFails;
        bool restoreFails;
        bool sessionRuns;
        // Device IDs belong to a harness that doesn't exist yet when the table is built, so each
        // row carries a captureless lambda that picks the ID from the harness later.
        AudioDeviceID (*readsAfter)(const AudioRoutingHarness&);
        QString statusStart;
    };
    const std::vector<Case> cases = {
        {"new route fails, old restored", true, false, true, [](const AudioRoutingHarness& h) { return h.deskMic; },
         QStringLiteral("Could not switch the physical microphone: ")},
        {"new route and restore fail", true, true, false, [](const AudioRoutingHarness&) { return AudioDeviceID(0); },
         QStringLiteral("The physical microphone could not be switched (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRoutingHarness h;
        h.startRoutedSession();
        // The failures are set after the session has started. The desk microphone is already
        // running by then, so a failure on it affects the attempt to restore it and not the setup.
        if (c.newRouteFails) h.hardware->failAlways(SimulatedAudioHardware::Operation::startDeviceCallback, h.headsetMic, -50);
        if (c.restoreFails) h.hardware->failAlways(SimulatedAudioHardware::Operation::startDeviceCallback, h.deskMic, -51);

        h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
        runUntilIdle();

        EXPECT_EQ(h.state().live.isRunning(), c.sessionRuns);
        EXPECT_TRUE(h.state().status.statusMessage().startsWith(c.statusStart)) << h.state().status.statusMessage().toStdString();
        EXPECT_FALSE(h.reads(h.headsetMic));
        // The desk microphone was in use as the system default, without an explicit choice. A
        // failed switch must leave it that way, with nothing selected and no UID stored, or the
        // next load would pick the headset.
        EXPECT_EQ(h.state().routing.selectedPhysicalInputDeviceID(), std::nullopt); // still the default
        EXPECT_FALSE(h.storedString("Ombrelo.options.physicalInputDeviceUID").has_value());
        // readsAfter is called in this branch alone, so the zero ID in the second row is a filler
        // that no check reads.
        if (c.sessionRuns) {
            EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
            EXPECT_TRUE(h.reads(c.readsAfter(h)));
            EXPECT_EQ(h.state().routing.physicalInputDevice, h.device(h.deskMic));
            EXPECT_EQ(operations(*h.errors), (QStringList{"switch_physical_microphone"}));
        } else {
            EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
            EXPECT_TRUE(h.state().status.statusMessage().endsWith(QStringLiteral(" Returning original audio to the background helper.")));
            // The session error hands the audio back; the foreground drives nothing any more.
            EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.backgroundHandoffTask; }));
            // Both sides of the hand-off are checked: the foreground pass-through has stopped and
            // the helper has been told to take over.
            EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
            EXPECT_TRUE(h.helper->calls.contains(QStringLiteral("release")));
        }
    }
}

// In translated voice the microphone belongs to the recogniser and there is no pass-through route,
// so a switch means stopping recognition and starting it on the other device. The rollback is one
// more start, on the old device.
TEST(AudioRoutingFamily, MicrophoneSwitchInTranslatedVoiceRestartsRecognitionOrRollsBack) {
    struct Case {
        const char* name;
        // One entry is used up by each start attempt. With one failure the headset start throws
        // and the desk microphone start succeeds. With two, both throw and the session ends.
        std::vector<std::exception_ptr> startFailures;
        bool sessionRuns;
        QString microphoneInUse;
    };
    const std::vector<Case> cases = {
        {"restart on the new device", {}, true, QStringLiteral("Headset Mic")},
        {"new device refused, old one restarted", {failure("The headset is busy.")}, true, QStringLiteral("Desk Mic")},
        {"new and old refused", {failure("The headset is busy."), failure("The desk mic is gone.")}, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRoutingHarness h;
        h.startRoutedSession(Mode::translatedVoice);
        ASSERT_EQ(h.local->starts(), QStringList{QStringLiteral("start:Desk Mic")});
        // Queued after the session is up, because its own first start on the desk microphone would
        // otherwise consume the first failure.
        for (const auto& f : c.startFailures) h.local->startFailures.push_back(f);

        h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
        runUntilIdle();

        EXPECT_EQ(h.state().live.isRunning(), c.sessionRuns) << h.state().status.statusMessage().toStdString();
        // The message gives the first failure, the headset's, in parentheses. The remaining checks
        // describe a running session, so this case stops here.
        if (!c.sessionRuns) {
            EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("The physical microphone could not be switched (The headset is busy.)")))
                << h.state().status.statusMessage().toStdString();
            continue;
        }
        EXPECT_EQ(h.state().routing.physicalInputDevice->name, c.microphoneInUse);
        // The last start decides which microphone is live. In the rollback case the list goes on
        // past the refused headset, and its final entry is the desk microphone again.
        EXPECT_EQ(h.local->starts().back(), QStringLiteral("start:") + c.microphoneInUse);
        EXPECT_TRUE(h.state().live.localSpeechToken.has_value());
        // No pass-through in translated voice.
        EXPECT_FALSE(h.reads(h.headsetMic));
    }
}

// Holds the old run open by hand to see the state between stop and restart: the session has no
// current token, the old token is retiring and a restart is pending.
TEST(AudioRoutingFamily, RecognitionRestartsOnTheNewMicrophoneOnceTheOldRunHasDelivered) {
    AudioRoutingHarness h;
    h.startRoutedSession(Mode::translatedVoice);
    // Saved now because the late event further down must carry the token of the run that is being
    // replaced.
    const std::int64_t oldRun = *h.local->running;
    h.local->pendingText = QStringLiteral("right before the switch");
    // Stopping normally closes the run at once in this fake. Turned off, the run stays open until
    // the test delivers the closing event itself.
    h.local->stopClosesLifecycle = false;

    h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
    // The old run still owes its last result: the restart waits for it.
    EXPECT_TRUE(h.state().live.isLocalSpeechRestartPendingAfterDrain);
    EXPECT_FALSE(h.state().live.localSpeechToken);
    // The one start is the session's own, so the headset hasn't been opened yet.
    EXPECT_EQ(h.local->starts().size(), 1);
    // Membership in this set is what lets the late result through: its token is no longer the
    // current one, but it is still expected.
    EXPECT_TRUE(h.state().live.retiringLocalSpeechTokens.contains(oldRun));

    // Its closing result arrives late and is still accepted; then the new run starts.
    h.live->handleFinalTranscriptEvent(SequencedSpeechTranscriptEvent(oldRun, 1, std::nullopt, true, true, QUuid::createUuid(), false),
                                       SpeechChannel::local);
    // No event loop turn lies between the closing event and these checks, so handling that event
    // must itself clear the flag and start the new run.
    EXPECT_FALSE(h.state().live.isLocalSpeechRestartPendingAfterDrain);
    EXPECT_EQ(h.local->starts().back(), QStringLiteral("start:Headset Mic"));
    EXPECT_TRUE(h.state().live.localSpeechToken);
    // What was pending at the switch goes through the pipeline like any result.
    EXPECT_TRUE(h.settleUntil([&] {
        for (const auto& entry : h.transcript())
            if (entry.originalText() == QStringLiteral("right before the switch")) return true;
        return false;
    }));
}

// Two situations in which a choice is remembered but there is no outgoing route to move: a running
// session that is muted, and no session at all, where the helper gets the new configuration
// instead.
TEST(AudioRoutingFamily, MicrophoneChoiceWhileMutedOrIdleTouchesNoRoute) {
    {
        AudioRoutingHarness h;
        h.startRoutedSession();
        h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
        ASSERT_TRUE(h.state().routing.isOutgoingMuted());
        // Comparing the whole call list with this snapshot proves that a choice made while muted
        // neither stops nor starts the recogniser.
        const QStringList before = h.local->calls;
        h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
        runUntilIdle();
        EXPECT_EQ(h.state().routing.physicalInputDevice, h.device(h.headsetMic));
        EXPECT_EQ(h.storedString("Ombrelo.options.physicalInputDeviceUID"), QStringLiteral("headset-mic"));
        EXPECT_EQ(h.local->calls, before);
        EXPECT_FALSE(h.reads(h.headsetMic));
    }
    {
        AudioRoutingHarness h;
        h.launchRouting();
        h.run([&] { return h.viewModel->routing().loadInitialAudioDevices(); });
        // Loading the devices has already sent a configuration. Clearing the list makes the count
        // of one below belong to the microphone choice alone.
        h.helper->applied.clear();
        h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
        // An interim message, visible until the queued work has reached the helper. It has to be
        // read before runUntilIdle.
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Applying the microphone to background original audio..."));
        runUntilIdle();
        ASSERT_EQ(h.helper->applied.size(), 1u);
        EXPECT_EQ(h.helper->applied.back().physicalInputDeviceUID, QStringLiteral("headset-mic"));
        // Back to the system default: the stored UID goes and the helper follows the default.
        h.audioRouting->selectPhysicalInputDevice(std::nullopt);
        runUntilIdle();
        EXPECT_FALSE(h.storedString("Ombrelo.options.physicalInputDeviceUID").has_value());
        EXPECT_EQ(h.state().routing.physicalInputDevice, h.device(h.deskMic));
        // The state holds the resolved desk microphone, but the configuration carries no UID.
        // Sending the resolved one would pin the helper to that device.
        EXPECT_EQ(h.helper->applied.back().physicalInputDeviceUID, std::nullopt);
        // The speaker likewise; and a mode chosen while idle is only stored and handed on.
        h.audioRouting->selectPhysicalOutputDevice(h.headphones);
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Applying the speaker to background original audio..."));
        runUntilIdle();
        EXPECT_EQ(h.helper->applied.back().physicalOutputDeviceUID, QStringLiteral("headphones"));
        // Taken as a baseline so that the mode change is shown to send exactly one more
        // configuration.
        const std::size_t sent = h.helper->applied.size();
        h.viewModel->setup().selectConversationSessionMode(Mode::translatedVoice);
        runUntilIdle();
        EXPECT_EQ(h.state().setup.conversationSessionMode(), Mode::translatedVoice);
        EXPECT_EQ(h.helper->applied.size(), sent + 1);
        // The chosen mode and the active mode are separate values. With no session running, the
        // choice changes and the active mode stays empty.
        EXPECT_FALSE(h.state().live.activeSessionMode);
        EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
    }
}

// The speaker is moved differently in each mode: in original audio the incoming pass-through is
// rebuilt on the new device, and in translated voice the local output is pointed at it.
TEST(AudioRoutingFamily, SpeakerSwitchByMode) {
    {
        AudioRoutingHarness h;
        h.startRoutedSession();
        h.audioRouting->selectPhysicalOutputDevice(h.headphones);
        runUntilIdle();
        EXPECT_TRUE(h.plays(h.headphones));
        EXPECT_FALSE(h.plays(h.deskSpeaker));
        EXPECT_TRUE(h.reads(h.deskMic)); // the outgoing direction is not touched
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Using Headphones as the physical speaker."));
        EXPECT_EQ(h.storedString("Ombrelo.options.physicalOutputDeviceUID"), QStringLiteral("headphones"));
    }
    {
        AudioRoutingHarness h;
        h.startRoutedSession(Mode::translatedVoice);
        // One refusal is armed, so the first selection fails and rolls back, and the identical
        // second selection succeeds.
        h.outputRouteFailures = 1;
        h.audioRouting->selectPhysicalOutputDevice(h.headphones);
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Could not switch the physical speaker: The speaker refused the stream."));
        EXPECT_EQ(h.state().routing.physicalOutputDevice, h.device(h.deskSpeaker));
        h.audioRouting->selectPhysicalOutputDevice(h.headphones);
        // The list holds a single entry after two attempts, so the refused one isn't in it.
        EXPECT_EQ(h.localOutputRoutes, std::vector<AudioDeviceID>{h.headphones});
        EXPECT_EQ(h.state().routing.physicalOutputDevice, h.device(h.headphones));
        EXPECT_TRUE(h.state().live.isRunning());
    }
}

// A reload can change both devices of a live session at once. If the microphone can't follow, the
// speaker must go back too, or the session would run on a mix of old and new devices.
TEST(AudioRoutingFamily, ReloadedDevicesAppliedToARunningSessionRollTheSpeakerBack) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    // The user had picked the headset and the headphones; a reload finds them again.
    h.defaults->setString(QStringLiteral("Ombrelo.options.physicalInputDeviceUID"), QStringLiteral("headset-mic"));
    h.defaults->setString(QStringLiteral("Ombrelo.options.physicalOutputDeviceUID"), QStringLiteral("headphones"));
    // Only the headset is made to fail. The headphones could start, which is why the checks below
    // look at the speaker as well as the microphone.
    h.hardware->failAlways(SimulatedAudioHardware::Operation::startDeviceCallback, h.headsetMic, -50);
    h.run([&] { return h.viewModel->routing().reloadAudioDevices(); });

    EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("Audio devices reloaded, but the active route could not be applied: ")))
        << h.state().status.statusMessage().toStdString();
    EXPECT_TRUE(h.state().live.isRunning());
    EXPECT_TRUE(h.reads(h.deskMic));
    EXPECT_TRUE(h.plays(h.deskSpeaker));
    EXPECT_FALSE(h.plays(h.headphones));
    EXPECT_EQ(h.state().routing.physicalOutputDevice, h.device(h.deskSpeaker));
    EXPECT_FALSE(h.state().routing.isBusy());

    // Nothing is written to the settings again before the second reload, yet it finds the headset
    // and headphones. The rollback therefore undid the routes and kept the stored choices.
    h.hardware->clearFailures();
    h.run([&] { return h.viewModel->routing().reloadAudioDevices(); });
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Audio devices reloaded and applied. Using Headset Mic and Headphones."));
    EXPECT_TRUE(h.reads(h.headsetMic));
    EXPECT_TRUE(h.plays(h.headphones));
}

// Muting closes the outgoing direction alone. What stays on the incoming side depends on the mode,
// so the expectations are computed from it.
TEST(AudioRoutingFamily, MuteOfARunningSession) {
    struct Case {
        Mode mode;
        QString muted;
        QString unmuted;
    };
    const std::vector<Case> cases = {
        {Mode::originalAudioWithTranscript, QStringLiteral("Original incoming audio remains live. Outgoing microphone is muted."),
         QStringLiteral("Original audio is live. Transcription and translation are saved to History.")},
        {Mode::translatedVoice, QStringLiteral("Outgoing microphone muted. Partner audio remains active."),
         QStringLiteral("Outgoing microphone unmuted. Listening for your speech.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toWire(c.mode).toStdString());
        AudioRoutingHarness h;
        h.startRoutedSession(c.mode);
        // Pass-through routes exist only in original audio. The flag therefore serves as the
        // expected value wherever a device is checked for a live route.
        const bool original = c.mode == Mode::originalAudioWithTranscript;
        h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
        EXPECT_TRUE(h.state().routing.isOutgoingMuted());
        EXPECT_EQ(h.defaults->boolean(QStringLiteral("Ombrelo.options.isOutgoingMuted")), std::optional(true));
        EXPECT_EQ(h.state().status.statusMessage(), c.muted);
        EXPECT_FALSE(h.state().live.localSpeechToken);
        // A mute stops the recogniser with 0, whereas a microphone switch in original audio stops
        // it with 1 and commits the pending text.
        EXPECT_TRUE(h.local->calls.contains(QStringLiteral("stop:0")));
        EXPECT_FALSE(h.reads(h.deskMic));
        EXPECT_FALSE(h.state().routing.activeOutgoingPassThroughRoute);
        EXPECT_EQ(h.plays(h.deskSpeaker), original); // the partner stays audible
        EXPECT_EQ(h.state().routing.activeIncomingPassThroughRoute.has_value(), original);
        // The virtual output is stopped with the mute as its reason, so speech already on its way
        // to the calling app doesn't go on after the microphone is muted.
        EXPECT_TRUE(h.output->stops.contains(QStringLiteral("virtual:outgoing_muted")));
        EXPECT_FALSE(h.state().routing.isBusy());

        h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
        EXPECT_FALSE(h.state().routing.isOutgoingMuted());
        EXPECT_EQ(h.state().status.statusMessage(), c.unmuted);
        EXPECT_TRUE(h.state().live.localSpeechToken);
        // In translated voice the desk microphone isn't read by a pass-through even after
        // unmuting; the recogniser's new token is the sign that it is in use.
        EXPECT_EQ(h.reads(h.deskMic), original);
    }
}

// Unmuting has to succeed as a whole. When any part fails, the session keeps running but stays
// muted, and the outgoing route is left empty.
TEST(AudioRoutingFamily, UnmuteThatCannotStartLeavesTheMicrophoneMuted) {
    struct Case {
        const char* name;
        // Applied between mute and unmute, so the session starts and mutes normally and the
        // breakage meets the unmute alone.
        std::function<void(AudioRoutingHarness&)> breakIt;
        QString error;
    };
    const std::vector<Case> cases = {
        {"virtual devices gone", [](AudioRoutingHarness& h) { h.state().routing.virtualMicrophoneDevice.reset(); },
         TranslationRoutingError::virtualAudioDevicesUnavailable().message()},
        {"recogniser refuses", [](AudioRoutingHarness& h) { h.local->startFailures.push_back(failure("No recogniser.")); },
         QStringLiteral("No recogniser.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRoutingHarness h;
        h.startRoutedSession();
        h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
        c.breakIt(h);
        h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
        EXPECT_TRUE(h.state().routing.isOutgoingMuted());
        EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
        // The fixed prefix is followed by the cause's own message, for example "Could not unmute
        // outgoing microphone: No recogniser."
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Could not unmute outgoing microphone: ") + c.error);
        // A pass-through started before the recogniser failed is stopped again.
        EXPECT_FALSE(h.reads(h.deskMic));
        EXPECT_FALSE(h.state().routing.activeOutgoingPassThroughRoute);
        EXPECT_EQ(operations(*h.errors), QStringList{QStringLiteral("unmute_outgoing_microphone")});
        EXPECT_TRUE(h.state().live.isRunning());
    }
}

// Goes from translated voice to original audio while running: the pass-through graph comes up,
// recognition restarts on it, and speech from before the switch is kept.
TEST(AudioRoutingFamily, ModeSwitchOfARunningSession) {
    AudioRoutingHarness h;
    h.startRoutedSession(Mode::translatedVoice);
    EXPECT_FALSE(h.reads(h.deskMic));
    h.local->pendingText = QStringLiteral("said before the switch");
    // The revision must grow by exactly one for a completed switch, so the value before it is
    // needed.
    const std::uint64_t revision = h.state().live.activeSessionModeRevision;

    h.viewModel->setup().selectConversationSessionMode(Mode::originalAudioWithTranscript);
    // The flag is raised inside the call, before any queued work runs, and its fall marks the end
    // of the switch.
    EXPECT_TRUE(h.state().routing.isConversationModeSwitching());
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.isConversationModeSwitching(); }));

    EXPECT_EQ(h.state().live.activeSessionMode, Mode::originalAudioWithTranscript);
    EXPECT_EQ(h.state().setup.conversationSessionMode(), Mode::originalAudioWithTranscript);
    EXPECT_EQ(h.state().live.activeSessionModeRevision, revision + 1);
    EXPECT_TRUE(h.reads(h.deskMic));
    EXPECT_TRUE(h.plays(h.deskSpeaker));
    // filter matches substrings, so this counts every recorded call that mentions startExternal,
    // the start used with the pass-through graph. A second one would mean recognition was started
    // twice.
    EXPECT_EQ(h.local->calls.filter(QStringLiteral("startExternal")).size(), 1);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::green);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Original audio is live. Transcription and translation are saved to History."));
    EXPECT_FALSE(h.state().routing.isBusy());
    // The text held when the user switched was delivered, not dropped.
    bool delivered = false;
    // The flag is or-ed with its earlier value, so a match isn't lost when later entries differ.
    for (const auto& entry : h.transcript()) delivered = delivered || entry.originalText() == QStringLiteral("said before the switch");
    EXPECT_TRUE(delivered);
}

// The session is left either in its old mode or stopped, and not halfway between the two. In both
// cases the chosen mode returns to translated voice.
TEST(AudioRoutingFamily, ModeSwitchThatFailsRollsBackOrStopsTheSession) {
    struct Case {
        const char* name;
        bool restoreFails;
    };
    for (const Case& c : {Case{"rolled back", false}, Case{"rollback fails too", true}}) {
        SCOPED_TRACE(c.name);
        AudioRoutingHarness h;
        h.startRoutedSession(Mode::translatedVoice);
        // The original-audio graph cannot read the microphone.
        h.hardware->failAlways(SimulatedAudioHardware::Operation::startDeviceCallback, h.deskMic, -50);
        // The hardware failure is armed after the session has started and hits the microphone
        // callback, which translated voice doesn't use. Rolling back therefore still works unless
        // the recogniser is made to fail as well.
        if (c.restoreFails) {
            // ...and the recognisers cannot start again in translated voice.
            h.local->startFailures = {failure("No recogniser.")};
        }
        h.viewModel->setup().selectConversationSessionMode(Mode::originalAudioWithTranscript);
        EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.isConversationModeSwitching(); }));
        // The selection is put back even when the session is lost, so the setup shows the mode
        // that was last in effect.
        EXPECT_EQ(h.state().setup.conversationSessionMode(), Mode::translatedVoice);
        EXPECT_FALSE(h.reads(h.deskMic));
        EXPECT_FALSE(h.state().routing.isBusy());
        if (!c.restoreFails) {
            EXPECT_TRUE(h.state().live.isRunning());
            EXPECT_EQ(h.state().live.activeSessionMode, Mode::translatedVoice);
            EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
            EXPECT_TRUE(h.state().status.statusMessage().startsWith(
                QStringLiteral("Could not switch to Original audio. Translated voice remains active: ")))
                << h.state().status.statusMessage().toStdString();
            EXPECT_EQ(operations(*h.errors), QStringList{QStringLiteral("switch_conversation_mode")});
            EXPECT_TRUE(h.state().live.localSpeechToken);
        } else {
            EXPECT_FALSE(h.state().live.isRunning());
            EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("The session could not switch to Original audio (")))
                << h.state().status.statusMessage().toStdString();
            // Checks for the report without fixing the whole list, since ending the session may
            // add reports of its own.
            EXPECT_TRUE(operations(*h.errors).contains(QStringLiteral("switch_conversation_mode")));
        }
    }
}

// The foreground and the helper must not drive the devices together, so the order is tested from
// inside the release and not from the state afterwards.
TEST(AudioRoutingFamily, StopHandsTheAudioToTheHelperAfterTheForegroundLetsGo) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    ASSERT_TRUE(h.helper->holds);
    // Three outcomes can be told apart: empty if the release didn't happen, true if it came too
    // early, and false if the foreground had already stopped. Comparing with optional(false)
    // accepts the last alone.
    std::optional<bool> foregroundRanAtRelease;
    h.helper->calls.clear();
    // The helper takes over only once the foreground's pass-through has stopped.
    h.helper->onRelease = [&] { foregroundRanAtRelease = h.viewModel->services().passThroughService->isRunning(); };
    h.toggle();
    EXPECT_EQ(foregroundRanAtRelease, std::optional(false));
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_TRUE(h.helper->calls.contains(QStringLiteral("release")));
    EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
    EXPECT_FALSE(h.reads(h.deskMic));
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Original audio is managed by the background helper and activates when a calling app uses the virtual devices."));
}

// The counterpart of the previous test: without the lock there is nothing to release, and the
// status mustn't claim that the helper manages the audio.
TEST(AudioRoutingFamily, StopWithoutTheLockSaysNothingAboutTheHelper) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    h.helper->holds = false; // another path gave the lock up
    h.helper->calls.clear();
    h.toggle();
    EXPECT_FALSE(h.helper->calls.contains(QStringLiteral("release")));
    EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::secondary);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Audio stopped."));
}

// Losing the console is not a hand-off. Everything in the foreground stops within the call, the
// helper hears nothing, and routing requests are ignored until the console returns.
TEST(AudioRoutingFamily, ConsoleSwitchStopsTheForegroundWithoutTheHelperAndReloadsOnReturn) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    h.helper->calls.clear();
    h.viewModel->lifecycle().setConsoleSessionActive(false);
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
    EXPECT_FALSE(h.state().routing.activeOutgoingPassThroughRoute);
    EXPECT_FALSE(h.state().routing.activeIncomingPassThroughRoute);
    EXPECT_FALSE(h.state().routing.isBusy());
    // Runs whatever is still queued first, since a release scheduled for later would otherwise
    // slip past the empty-list check.
    runUntilIdle();
    EXPECT_TRUE(h.helper->calls.isEmpty());
    // While inactive nothing routes.
    h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
    h.run([&] { return h.audioRouting->toggleOutgoingMute(); });
    // The toggle changed nothing: the session started unmuted and still is.
    EXPECT_FALSE(h.state().routing.isOutgoingMuted());

    h.viewModel->lifecycle().setConsoleSessionActive(true);
    // An idle configuration reaching the helper is the sign that the return has reloaded the
    // devices and got as far as sending them on.
    EXPECT_TRUE(h.settleUntil([&] { return h.helper->calls.contains(QStringLiteral("idle")); }));
    EXPECT_FALSE(h.state().routing.isBusy());
}

// Signing out hands over in a background task. Until it ends the routing counts as busy, and that
// task also guards against a second hand-off.
TEST(AudioRoutingFamily, SignOutHandsTheAudioToTheHelperOnce) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    h.helper->calls.clear();
    h.live->prepareForSignedOutState();
    // Read before the event loop runs, while the task is still pending.
    EXPECT_TRUE(h.state().routing.backgroundHandoffTask);
    EXPECT_TRUE(h.state().routing.isBusy());
    // A second hand-off while one runs is dropped.
    h.audioRouting->scheduleBackgroundAudioHandoff(QStringLiteral("session_error"));
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.backgroundHandoffTask; }));
    // Two hand-offs were requested, one by signing out and one directly, but the helper sees a
    // single release.
    EXPECT_EQ(h.helper->calls.filter(QStringLiteral("release")).size(), 1);
    EXPECT_FALSE(h.state().routing.isBusy());
    EXPECT_FALSE(h.viewModel->services().passThroughService->isRunning());
    EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("Signed out. ")));
}

// Quitting uses the same order as stopping, foreground first, and then also gives up the lock,
// after which the terminating flag keeps routes from being opened.
TEST(AudioRoutingFamily, QuitHandsTheHeldAudioToTheHelperAfterStoppingEverything) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    std::optional<bool> foregroundRanAtRelease;
    h.helper->onRelease = [&] { foregroundRanAtRelease = h.viewModel->services().passThroughService->isRunning(); };
    h.run([&] { return h.viewModel->lifecycle().prepareForTerminationAndHandoff(); });
    EXPECT_TRUE(h.state().lifecycle.isTerminating);
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(foregroundRanAtRelease, std::optional(false));
    EXPECT_TRUE(h.helper->calls.contains(QStringLiteral("relinquish")));
    EXPECT_FALSE(h.helper->holds);
    // Once quitting, nothing routes again.
    h.audioRouting->selectPhysicalInputDevice(h.headsetMic);
    EXPECT_FALSE(h.reads(h.headsetMic));
    // The choice itself is refused, not just its route, so no selection is left behind.
    EXPECT_EQ(h.state().routing.selectedPhysicalInputDeviceID(), std::nullopt);
}

// A playback failure pauses the incoming queue and keeps the phrase. Choosing another speaker must
// resume that queue without further action by the user.
TEST(AudioRoutingFamily, APartnerPhrasePausedByAFailedSpeakerPlaysOnTheNewSpeaker) {
    AudioRoutingHarness h;
    h.startRoutedSession(Mode::translatedVoice);
    // A single failure is queued, so the first attempt pauses playback and the attempt after the
    // speaker change can succeed.
    h.output->failures.push_back(failure("The speaker went away."));
    h.live->handleFinalTranscriptEvent(h.partner->event(QStringLiteral("see you tomorrow")), SpeechChannel::partner);
    ASSERT_TRUE(h.settleUntil([&] { return h.live->isPlaybackPaused(kIncoming); })) << h.state().status.statusMessage().toStdString();
    // A baseline taken while paused. A larger count afterwards means that speech was attempted
    // again because of the new speaker.
    const std::size_t attempts = h.output->spoken.size();

    h.audioRouting->selectPhysicalOutputDevice(h.headphones);
    EXPECT_TRUE(h.settleUntil([&] { return h.output->spoken.size() > attempts; }));
    EXPECT_FALSE(h.live->isPlaybackPaused(kIncoming));
    EXPECT_EQ(h.localOutputRoutes, std::vector<AudioDeviceID>{h.headphones});
}
