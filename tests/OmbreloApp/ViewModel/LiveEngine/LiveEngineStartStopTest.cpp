/*
 * Covers the edges of a session's life: resuming a stored session, refusals before the audio is
 * claimed, muted starts, writing and closing the record, and stops that come from the user, a
 * restriction or maintenance. The resume tests run one session to its end, replace its stored
 * snapshot and start again, since a start resumes the selected session. The forced stops are
 * provoked by a failure set for the next translation; they finish in work of their own, so the
 * tests wait until the session is neither running nor busy.
 */
#include "LiveEngineHarness.h"

#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/RunBlocking.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// The minute is added to a fixed base time, so entries lie in the order of their numbers: minute 3
// is 180,000 ms after the base. The translation is the text with "T " in front and is marked
// completed, so the entry counts as finished.
ConversationTranscriptEntry savedEntry(const QString& text, ConversationParticipant speaker, int minute) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + minute * 60'000, Qt::UTC);
    return ConversationTranscriptEntry(QUuid::createUuid(), speaker, std::nullopt, at, at, AppLanguage::vietnamese(), text, std::nullopt,
                                       std::nullopt, AppLanguage::english(), QStringLiteral("T ") + text,
                                       ConversationTranscriptTranslationStatus::completed, true);
}

// The ID and the request ID are new on each call, so two artifacts of one session can be told
// apart by their request; title and time are fixed.
ConversationSessionArtifact artifact(const QUuid& sessionID, ConversationSessionOutputType type, ConversationSessionArtifactStatus status,
                                     const QString& content) {
    return ConversationSessionArtifact(QUuid::createUuid(), sessionID, type, QStringLiteral("Output"), content, std::nullopt, 0, std::nullopt,
                                       QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), status, QUuid::createUuid());
}

// Runs one session to its end, so that it is stored and selected; returns its finalised record.
ConversationSessionRecord runOneSession(LiveEngineHarness& h) {
    h.startSession();
    // The ID is read before the stop, which clears the runtime session; the record stored under it
    // afterwards is the finalised one.
    const QUuid id = h.state().live.runtimeConversationSession->id;
    h.stopSession();
    return h.sessions->records.at(id);
}

} // namespace

// A resume rebuilds the state from the stored snapshot: the transcript and its coverage, the
// results and the conversation context all have to match what is put into the store here.
TEST(LiveEngineStart, ASavedSessionIsResumedWithItsWorkspaceContextAndRevision) {
    LiveEngineHarness h;
    const ConversationSessionRecord saved = runOneSession(h);
    std::vector<ConversationTranscriptEntry> transcript;
    for (int i = 0; i < 10; ++i)
        transcript.push_back(savedEntry(QStringLiteral("line %1").arg(i), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local, i));
    // The stored revision of 3 lies behind the ten entries, so the resumed session has to count on
    // from 10 and not from 3.
    ConversationSessionRecord stored = saved;
    stored.transcriptRevision = 3;
    stored.transcriptCoverage = ConversationTranscriptCoverage::partial;
    // The failed result stands first and the completed one second. The shown summary and its type
    // come from the completed one, while the request ID comes from the failed one, so the two are
    // picked separately.
    const auto failed = artifact(saved.id, ConversationSessionOutputType::meetingNotes, ConversationSessionArtifactStatus::failed, QString());
    const auto completed =
        artifact(saved.id, ConversationSessionOutputType::followUpEmail, ConversationSessionArtifactStatus::completed, QStringLiteral("Dear"));
    h.sessions->snapshots.insert_or_assign(saved.id, ConversationWorkSessionSnapshot(stored, transcript, {}, {failed, completed}, {}, {}));
    h.state().setup.isConversationHistoryEnabled = false;

    h.startSession();
    const auto& live = h.state().live;
    ASSERT_TRUE(live.runtimeConversationSession);
    EXPECT_EQ(live.runtimeConversationSession->id, saved.id); // the same session goes on
    EXPECT_EQ(live.runtimeConversationSession->status, ConversationWorkSessionStatus::active);
    EXPECT_EQ(live.runtimeConversationTranscriptRevision, 10); // more entries than the stored revision
    EXPECT_TRUE(live.runtimeConversationTranscriptIsPartial);
    EXPECT_TRUE(h.state().setup.isConversationHistoryEnabled()); // a resumed session keeps its history
    EXPECT_EQ(h.transcript().size(), 10u);
    EXPECT_EQ(h.state().outcome.conversationSummary(), QStringLiteral("Dear"));
    EXPECT_EQ(h.state().outcome.summaryOutputType(), ConversationSessionOutputType::followUpEmail);
    EXPECT_EQ(h.state().outcome.summaryRequestID, failed.requestID);
    EXPECT_TRUE(h.outcomeOperations->calls.contains("applyWorkspace:" + saved.id.toString()));
    // The context holds the last four turns only.
    const auto& turns = live.conversationContext.recentTurns();
    // Ten entries numbered 0 to 9 leave 6, 7, 8 and 9.
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns.front().sourceText, QStringLiteral("line 6"));
    EXPECT_EQ(turns.back().sourceText, QStringLiteral("line 9"));
    EXPECT_EQ(h.sessions->records.at(saved.id).status, ConversationWorkSessionStatus::active);
}

// The resume is refused before anything is changed: the stored record still says completed, the
// active profile is the one from before, and no profile is added in place of the lost one.
TEST(LiveEngineStart, AResumeWhoseProfileIsGoneStopsWithTheProfileMessageAndChangesNothing) {
    LiveEngineHarness h;
    const ConversationSessionRecord saved = runOneSession(h);
    ConversationSessionRecord orphan = saved;
    orphan.profileID = QUuid::createUuid();
    // The profile ID stands both in the record and in its resolved configuration; the two are
    // changed together so that neither leads back to a known profile.
    if (orphan.resolvedConfiguration) orphan.resolvedConfiguration->profileID = orphan.profileID;
    h.sessions->snapshots.insert_or_assign(saved.id, ConversationWorkSessionSnapshot(orphan, {}, {}, {}, {}, {}));
    const QUuid activeBefore = h.state().profiles.activeConversationProfileID();
    const auto profilesBefore = h.state().profiles.conversationProfiles().size();

    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("The Profile used by this Session is no longer available. Choose another "
                                                               "Profile to continue; its saved transcript and results remain unchanged."));
    EXPECT_EQ(h.state().profiles.activeConversationProfileID(), activeBefore);
    EXPECT_EQ(h.state().profiles.conversationProfiles().size(), profilesBefore);
    EXPECT_EQ(h.sessions->records.at(saved.id).status, ConversationWorkSessionStatus::completed);
    EXPECT_FALSE(h.state().routing.isBusy());
}

// A new session with one language in translated voice is refused, as the table in the next test
// shows; a resumed one is moved to original audio and started. The mode changes in the setup as
// well as in the running session, and the transcript translation language is cleared.
TEST(LiveEngineStart, AResumeInOneLanguageSwitchesTranslatedVoiceToOriginalAudio) {
    LiveEngineHarness h;
    const ConversationSessionRecord saved = runOneSession(h);
    h.sessions->snapshots.insert_or_assign(saved.id, ConversationWorkSessionSnapshot(saved, {}, {}, {}, {}, {}));
    h.state().setup.targetLanguage = h.state().setup.sourceLanguage();
    h.state().setup.transcriptTranslationLanguage = h.state().setup.sourceLanguage(); // the same language is no translation
    h.state().setup.conversationSessionMode = ConversationSessionMode::translatedVoice;
    h.startSession();
    EXPECT_EQ(h.state().setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_FALSE(h.state().setup.transcriptTranslationLanguage());
    EXPECT_EQ(h.state().live.activeSessionMode, ConversationSessionMode::originalAudioWithTranscript);
}

// These starts end before the claim, so there must be neither a routing call with "claim" in its
// name nor a record. The case for loading sessions is orange and, unlike the red ones about
// languages, does not speak of returning the audio.
TEST(LiveEngineStart, RefusalsBeforeTheAudioIsTouchedShowTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(LiveEngineHarness&)> arrange;
        QString status;
        StatusColor color;
    };
    const std::vector<Case> cases{
        {"one language in translated voice",
         [](LiveEngineHarness& h) {
             // Both settings are needed for the refusal: one language is accepted with original
             // audio, and translated voice is accepted with two.
             h.state().setup.targetLanguage = h.state().setup.sourceLanguage();
             h.state().setup.conversationSessionMode = ConversationSessionMode::translatedVoice;
         },
         QStringLiteral("Use Original audio when both participants speak the same language. Returning original audio to the background helper."),
         StatusColor::red},
        {"no active profile", [](LiveEngineHarness& h) { h.state().profiles.activeConversationProfileID = QUuid::createUuid(); },
         QStringLiteral("Session settings are not valid: The Session draft does not belong to the selected profile."), StatusColor::red},
        {"saved sessions loading", [](LiveEngineHarness& h) { h.state().library.isConversationSessionArchiveLoading = true; },
         QStringLiteral("Wait for saved sessions to finish loading before starting."), StatusColor::orange},
        {"transcript language gone",
         [](LiveEngineHarness& h) {
             // Source and target are left as they are; a transcript language that is not supported
             // is enough to refuse the start.
             h.state().setup.transcriptTranslationLanguage = AppLanguage(QStringLiteral("de-DE"));
         },
         QStringLiteral("The selected language configuration is not currently available. Returning original audio to the background helper."),
         StatusColor::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEngineHarness h;
        h.launchEngine();
        c.arrange(h);
        h.toggle();
        EXPECT_FALSE(h.state().live.isRunning());
        EXPECT_EQ(h.state().status.statusMessage().toStdString(), c.status.toStdString());
        EXPECT_EQ(h.state().status.statusColor(), c.color);
        EXPECT_TRUE(h.liveRouting->calls.filter("claim").isEmpty()); // nothing claimed
        EXPECT_TRUE(h.sessions->records.empty());
    }
}

// The account is looked at again once the permission prompt has been answered. Nothing has been
// claimed at that point, so unlike a sign-out during the claim there is nothing to hand back; no
// backend client is kept either, and the status line stays as it was.
TEST(LiveEngineStart, ASignOutDuringThePermissionPromptEndsTheStartWithNoClaimAndNoClient) {
    LiveEngineHarness h;
    h.launchEngine();
    const QString before = h.state().status.statusMessage();
    h.permissionHook = [&] { h.account->token.reset(); };
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_FALSE(h.state().live.translationService);
    EXPECT_TRUE(h.liveRouting->calls.filter("claim").isEmpty());
    EXPECT_EQ(h.state().status.statusMessage(), before);
    EXPECT_FALSE(h.state().routing.isBusy());
}

// Registering the helper and the heartbeat belong to the backend that the harness uses unless told
// otherwise. With the two values in the loop a session starts without either call; with the
// default one, a heartbeat that fails is enough to refuse the start.
TEST(LiveEngineStart, OnlyTheInstalledDevicesBackendRegistersTheHelperAndStartsTheHeartbeat) {
    for (const char* backend : {"activated-devices", "none"}) {
        SCOPED_TRACE(backend);
        LiveEngineHarness h;
        h.platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QString::fromLatin1(backend)}});
        h.startSession();
        EXPECT_TRUE(h.liveRouting->calls.filter("register").isEmpty());
        EXPECT_TRUE(h.liveRouting->calls.filter("heartbeat").isEmpty());
    }
    LiveEngineHarness h;
    h.launchEngine();
    h.liveRouting->heartbeat = false;
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("OmbriAI audio is not available yet. Reinstall the package or restart the sound "
                                                               "server, then choose OmbriAI Mic/Speaker in the chat app. Returning original "
                                                               "audio to the background helper."));
}

// A muted start is still a start: the partner's side runs with its token, while the user's side
// gets neither a recogniser call nor an outgoing route. The first words of the status depend on
// the mode and the device names follow after "Using", so the comparison stops at that prefix.
TEST(LiveEngineStart, AMutedStartRunsNoLocalRecogniserAndSaysSo) {
    struct Case {
        ConversationSessionMode mode;
        QString prefix;
    };
    for (const Case& c : {Case{ConversationSessionMode::translatedVoice, QStringLiteral("Outgoing microphone is muted. Using ")},
                          Case{ConversationSessionMode::originalAudioWithTranscript,
                               QStringLiteral("Original incoming audio is live; outgoing microphone is muted. Transcription and translation "
                                              "are saved to History. Using ")}}) {
        SCOPED_TRACE(toWire(c.mode).toStdString());
        LiveEngineHarness h;
        h.launchEngine();
        h.state().setup.conversationSessionMode = c.mode;
        h.state().routing.isOutgoingMuted = true;
        h.startSession();
        EXPECT_FALSE(h.state().live.localSpeechToken);
        EXPECT_TRUE(h.state().live.partnerSpeechToken);
        EXPECT_TRUE(h.localRecognizer->calls.isEmpty());
        EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
        EXPECT_TRUE(h.state().status.statusMessage().startsWith(c.prefix)) << h.state().status.statusMessage().toStdString();
        // Original audio: only the incoming route runs.
        EXPECT_EQ(h.liveRouting->calls.contains("outgoing"), false);
        EXPECT_FALSE(h.state().routing.activeOutgoingPassThroughRoute);
    }
}

TEST(LiveEngineStart, ATranslatedVoiceStartWithoutAMicrophoneOrSpeakerTapFails) {
    {
        LiveEngineHarness h;
        h.launchEngine();
        h.liveRouting->microphone.reset();
        h.toggle();
        EXPECT_FALSE(h.state().live.isRunning());
        EXPECT_EQ(h.state().status.statusMessage(),
                  QStringLiteral("Select a physical microphone in the app, then press Start again. Returning original audio to the background helper."));
        EXPECT_TRUE(h.sessions->records.empty()); // failed before anything was written
    }
}

// The rollback of a resumed session differs from that of a new one. Its record existed before, so
// it is put back as it was and not deleted, and the selection, the transcript and the summary are
// again those of the stored session.
TEST(LiveEngineStart, AResumedSessionThatFailsToStartKeepsItsStoredRecordAndWorkspace) {
    LiveEngineHarness h;
    const ConversationSessionRecord previous = runOneSession(h);
    const std::vector<ConversationTranscriptEntry> transcript{savedEntry(QStringLiteral("kept"), ConversationParticipant::local, 0)};
    const auto completed =
        artifact(previous.id, ConversationSessionOutputType::conciseSummary, ConversationSessionArtifactStatus::completed, QStringLiteral("Sum"));
    h.sessions->snapshots.insert_or_assign(previous.id, ConversationWorkSessionSnapshot(previous, transcript, {}, {completed}, {}, {}));
    // This failure comes late in the start, after the resumed session has been made active, so the
    // completed status checked below has to be restored by the rollback.
    h.partnerRecognizer->startFailure = std::make_exception_ptr(AppError(QStringLiteral("test.speech"), 1, QStringLiteral("No recogniser.")));
    h.sessions->indexFailure = QStringLiteral("index unreadable");
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_FALSE(h.state().live.runtimeConversationSession);
    ASSERT_TRUE(h.state().library.selectedConversationSession());
    EXPECT_EQ(h.state().library.selectedConversationSession()->id, previous.id);
    EXPECT_EQ(h.state().library.selectedConversationSession()->status, ConversationWorkSessionStatus::completed);
    EXPECT_EQ(h.sessions->records.at(previous.id).status, ConversationWorkSessionStatus::completed); // written back unchanged
    EXPECT_EQ(h.transcript().size(), 1u);
    EXPECT_EQ(h.state().outcome.conversationSummary(), QStringLiteral("Sum"));
    // The list could not be reloaded; the resumed session's row is back all the same.
    const auto& rows = h.state().library.conversationSessions();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ConversationSessionIndexEntry& row) { return row.sessionID == previous.id; }));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("No recogniser. Returning original audio to the background helper."));
    EXPECT_FALSE(h.localRecognizer->running);
}

// The callback gets the request, the attempt, the delay in seconds and whether a retry follows.
// With a retry it writes one line per attempt; without one it writes a single exhausted line,
// whose number of attempted retries is one less than the attempt: 9 gives 8.
TEST(LiveEngineStart, PacedRequestsWriteRetryLinesAndOneExhaustedLine) {
    LiveEngineHarness h;
    h.startSession();
    ASSERT_TRUE(h.pacingCallback); // what the engine handed to the session's backend client
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    const QUuid request = QUuid::createUuid();
    for (int attempt = 1; attempt <= 8; ++attempt) h.pacingCallback(request, attempt, 2, true);
    h.pacingCallback(request, 9, 4, false);
    // The space after the event name keeps the exhausted line, which begins with the same words,
    // out of the count.
    EXPECT_EQ(log.lines().filter(QStringLiteral("event=translation_pacing_retry ")).size(), 8);
    EXPECT_TRUE(log.contains(QStringLiteral("event=translation_pacing_retry request_trace=") + Json::uuidString(request) +
                             QStringLiteral(" retry_attempt=1 retry_delay_seconds=2")));
    EXPECT_TRUE(log.contains(QStringLiteral("event=translation_pacing_retry_exhausted request_trace=") + Json::uuidString(request) +
                             QStringLiteral(" attempted_retries=8 retry_after_seconds=4")));
    // With diagnostics off the same call must write nothing, so the number of lines stays as it
    // was.
    PlaybackDiagnostics::setOverrideForTesting(false);
    const auto before = log.lines().size();
    h.pacingCallback(request, 1, 2, true);
    EXPECT_EQ(log.lines().size(), before);
}

// Finalising takes the runtime session out of the state, which leaves a second call with nothing
// to write. That rule lets more than one path ask for the end of the same session.
TEST(LiveEngineRecord, FinalisingWritesOnlyAPersistedRecordOnceWithItsEndAndCoverage) {
    LiveEngineHarness h;
    h.startSession();
    const ConversationSessionRecord running = *h.state().live.runtimeConversationSession;
    // The given end lies one hour before the start, so endedAt is held at startedAt, while
    // updatedAt takes the given time as it is.
    const QDateTime early = running.startedAt.addSecs(-3600);
    runBlocking(h.live->finalizeRuntimeConversationSession(ConversationWorkSessionStatus::interrupted, early));
    const ConversationSessionRecord written = h.sessions->records.at(running.id);
    EXPECT_EQ(written.status, ConversationWorkSessionStatus::interrupted);
    EXPECT_EQ(written.endedAt, running.startedAt);
    EXPECT_EQ(written.updatedAt, early);
    EXPECT_EQ(written.transcriptCoverage, ConversationTranscriptCoverage::none); // nothing was said
    EXPECT_FALSE(h.state().live.runtimeConversationSession);
    const auto writes = h.sessions->calls.size();
    runBlocking(h.live->finalizeRuntimeConversationSession(ConversationWorkSessionStatus::completed, early));
    EXPECT_EQ(h.sessions->calls.size(), writes); // the second finds nothing

    // A record that never reached the store is dropped without a write.
    ConversationSessionRecord unsaved = h.live->makeRuntimeConversationSession(h.clock->now(), std::nullopt);
    // The runtime session is set by hand with its persisted flag off. The flag decides whether the
    // store is touched: no call is made, the runtime session is dropped all the same, and the
    // selection stays as it was.
    h.state().live.runtimeConversationSession = unsaved;
    h.state().live.runtimeConversationSessionWasPersisted = false;
    const auto selected = h.state().library.selectedConversationSession();
    runBlocking(h.live->finalizeRuntimeConversationSession(ConversationWorkSessionStatus::completed, h.clock->now()));
    EXPECT_EQ(h.sessions->calls.size(), writes);
    EXPECT_FALSE(h.state().live.runtimeConversationSession);
    EXPECT_EQ(h.state().library.selectedConversationSession(), selected);
}

// The active profile ID points at no known profile. The record keeps that ID but takes "General"
// as its name, as there is no profile to copy one from.
TEST(LiveEngineRecord, ARecordWithoutProfileIsGeneralAndTheListOrdersTiesByUpperCaseID) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().profiles.activeConversationProfileID = QUuid::createUuid();
    const ConversationSessionRecord record = h.live->makeRuntimeConversationSession(h.clock->now(), std::nullopt);
    EXPECT_EQ(record.profileNameSnapshot, QStringLiteral("General"));
    EXPECT_EQ(record.profileID, h.state().profiles.activeConversationProfileID());
    EXPECT_EQ(record.status, ConversationWorkSessionStatus::active);

    h.state().library.conversationSessions = std::vector<ConversationSessionIndexEntry>{};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QUuid lower = QUuid::fromString(QStringLiteral("0a000000-0000-0000-0000-000000000000"));
    const QUuid upper = QUuid::fromString(QStringLiteral("0B000000-0000-0000-0000-000000000000"));
    ConversationSessionRecord a = record, b = record, later = record;
    a.id = upper;
    a.startedAt = at;
    b.id = lower;
    b.startedAt = at;
    later.id = QUuid::createUuid();
    later.startedAt = at.addSecs(60);
    // The rows go in as 0B, 0A, later and must come out as later, 0A, 0B: the newest start comes
    // first, and rows with the same start are ordered by the text of their ID.
    for (const ConversationSessionRecord& r : {a, b, later}) h.live->upsertConversationSessionIndex(r.indexEntry(false, 0));
    h.live->upsertConversationSessionIndex(a.indexEntry(true, 0)); // replaced in place
    const auto& rows = h.state().library.conversationSessions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].sessionID, later.id);
    EXPECT_EQ(rows[1].sessionID, lower);
    EXPECT_EQ(rows[2].sessionID, upper);
}

// Three conditions must hold together: the timing is after the stop, something was said, and
// history is on. The first case has all three; the other cases each lack one.
TEST(LiveEngineStop, AnOutcomeIsGeneratedAfterTheStopOnlyWhenTheSessionAskedForItAndSaidSomething) {
    struct Case {
        const char* name;
        OutcomeGenerationTiming timing;
        bool speaks;
        bool history;
        bool generates;
    };
    for (const Case& c : {Case{"chosen for the session", OutcomeGenerationTiming::afterStop, true, true, true},
                          Case{"nothing said", OutcomeGenerationTiming::afterStop, false, true, false},
                          Case{"history off", OutcomeGenerationTiming::afterStop, true, false, false},
                          Case{"manual", OutcomeGenerationTiming::manual, true, true, false}}) {
        SCOPED_TRACE(c.name);
        LiveEngineHarness h;
        h.launchEngine();
        h.state().draft.workSessionGenerationTiming = c.timing;
        h.state().setup.isConversationHistoryEnabled = c.history;
        h.startSession();
        const QUuid id = h.state().live.runtimeConversationSession->id;
        if (c.speaks) {
            h.say(SpeechChannel::local, QStringLiteral("hello"));
            // The phrase is carried through translation first, so that the stop finds a finished
            // entry and not a pending one.
            runUntilIdle();
        }
        h.stopSession();
        runUntilIdle();
        EXPECT_EQ(h.outcomeOperations->calls.contains("summarize:" + id.toString()), c.generates) << h.outcomeOperations->calls.join(',').toStdString();
    }
}

// The forty-eight phrases start the drain, and the held gate keeps it from getting anywhere. A
// stop by the user does not wait for it: the drain ends, its two tokens are cleared, the hand-off
// says manual_stop and not queue_backpressure_stop, and the waiting phrases are written as failed
// entries, which keeps their original text.
TEST(LiveEngineStop, AStopDuringTheBacklogDrainEndsItAndEveryQueuedPhraseBecomesAFailedEntry) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    for (int i = 0; i < 48; ++i) h.say(SpeechChannel::partner, QStringLiteral("phrase %1").arg(i));
    ASSERT_TRUE(h.state().live.isFinishingBacklog);
    h.stopSession();
    EXPECT_FALSE(h.state().live.isFinishingBacklog);
    EXPECT_FALSE(h.state().live.backlogLocalSpeechToken);
    EXPECT_FALSE(h.state().live.backlogPartnerSpeechToken);
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:manual_stop"});
    EXPECT_EQ(h.transcript().size(), 48u);
    for (const ConversationTranscriptEntry& entry : h.transcript())
        EXPECT_EQ(entry.translationStatus(), ConversationTranscriptTranslationStatus::failed);
}

// Original audio is used because its entries exist as pending from the moment of speaking, and the
// held gate keeps them so. Naming the partner limits the marking to that side.
TEST(LiveEngineStop, PendingEntriesOfOneSideCanBeFailedAlone) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.translation->gate.hold = true;
    h.startSession();
    const auto mine = h.say(SpeechChannel::local, QStringLiteral("mine"));
    const auto theirs = h.say(SpeechChannel::partner, QStringLiteral("theirs"));
    h.live->markPendingConversationTranscriptEntriesFailed(ConversationParticipant::partner);
    EXPECT_EQ(h.entry(theirs.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::failed);
    EXPECT_EQ(h.entry(mine.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::pending);
}

// The error comes from a translation, yet the session does not end as it does on a network error:
// the hand-off is manual_stop and not session_error, nothing is reported and the status is orange.
// The stop itself must leave the maintenance text in place.
TEST(LiveEngineStop, MaintenanceStopsTheRunningSessionAndKeepsItsMessage) {
    LiveEngineHarness h;
    h.startSession();
    h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.maintenance"), 503, QStringLiteral("maintenance"))));
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.isBusy() && !h.state().live.isRunning(); }));
    EXPECT_EQ(h.state().status.statusMessage(), ServerAPIError::maintenanceMessage);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_TRUE(h.errors->submissions.empty());
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:manual_stop"});
}

// The status line said the service was unavailable for maintenance; once maintenance ends it says
// so no longer, while any later message is left as it is.
TEST(LiveEngineStop, TheMaintenanceMessageGoesWhenMaintenanceEnds) {
    LiveEngineHarness h;
    h.startSession();
    h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.maintenance"), 503, QStringLiteral("maintenance"))));
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    ASSERT_TRUE(h.settleUntil([&] { return !h.state().routing.isBusy() && !h.state().live.isRunning(); }));
    // The end of maintenance resets the line while it still shows the maintenance text, which is
    // why the same call with false changes it the first time and leaves the export error alone the
    // second time.
    h.live->followServerMaintenance(true); // still under maintenance
    EXPECT_EQ(h.state().status.statusMessage(), ServerAPIError::maintenanceMessage);
    h.live->followServerMaintenance(false);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::secondary);

    h.state().setStatus(StatusColor::red, QStringLiteral("Could not export conversation: disk full"));
    h.live->followServerMaintenance(false);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Could not export conversation: disk full"));
}

// Maintenance found while audio routing is busy (a device load, a switch): the stop waits for the
// busy state to end instead of being dropped, and the session does not run on.
TEST(LiveEngineStop, AForcedStopWaitsUntilRoutingIsNoLongerBusy) {
    LiveEngineHarness h;
    h.startSession();
    // Busy is set by hand after the start, in place of real routing work. The failure is noticed
    // and marks the account, but the session has to keep running, with no hand-off, for as long as
    // this flag stays set.
    h.state().routing.isBusy = true;
    h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.maintenance"), 503, QStringLiteral("maintenance"))));
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    h.settleUntil([&] { return h.account->maintenance; });
    EXPECT_TRUE(h.state().live.isRunning());
    EXPECT_TRUE(h.liveRouting->handoffs().isEmpty());

    h.state().routing.isBusy = false;
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.isBusy() && !h.state().live.isRunning(); }));
    EXPECT_EQ(h.state().status.statusMessage(), ServerAPIError::maintenanceMessage);
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:manual_stop"});
}

// The return value says whether the error was a restriction and has been dealt with: true for the
// lock, false for an ordinary error, which is left to the caller.
TEST(LiveEngineStop, ARestrictionWhileNothingRunsOnlyUpdatesTheStatusAndTheAccount) {
    LiveEngineHarness h;
    h.launchEngine();
    const AIServiceAccess locked{AIServiceAccess::Status::temporarilyLocked, {}};
    EXPECT_TRUE(h.live->handleAIServiceRestrictionIfNeeded(std::make_exception_ptr(ServerAPIError::accessRestricted(403, locked, std::nullopt, true))));
    EXPECT_FALSE(h.live->handleAIServiceRestrictionIfNeeded(std::make_exception_ptr(AppError(QStringLiteral("x"), 1, QStringLiteral("y")))));
    // A stop started by this restriction would run here and show up as a hand-off.
    runUntilIdle();
    EXPECT_TRUE(h.account->access);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_TRUE(h.liveRouting->handoffs().isEmpty());
}

// A hand-off task in the state is enough to keep the toggle from starting: no routing call is made
// at all, so a new claim cannot overlap with the audio being given back.
TEST(LiveEngineStop, TheToggleWaitsOutAPendingHandOff) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().routing.backgroundHandoffTask = std::make_shared<TaskHandle>();
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_TRUE(h.liveRouting->calls.isEmpty());
    h.state().routing.backgroundHandoffTask = nullptr;
}
