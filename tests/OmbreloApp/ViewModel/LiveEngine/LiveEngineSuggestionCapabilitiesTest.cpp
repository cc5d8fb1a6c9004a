/*
 * Checks that the two suggestion capabilities, requesting a suggestion and speaking one, are
 * announced after a change to their inputs can already be read. A test brings a harness session to
 * where the capability holds, attaches the recorder and only then changes an input, so
 * announcements from the setup stay out of the record. The last recorded pair is then compared
 * with the expected value.
 */
#include "LiveEngineHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// What the two capabilities read at each announcement: a screen that re-reads them then must see
// the new values, published inputs and the engine's own slots alike.
struct CapabilityAnnouncements {
    // The callback captures this object's address, so a recorder has to stay where it was built
    // until its destructor unsubscribes.
    explicit CapabilityAnnouncements(LiveEngineHarness& harness) : h(harness) {
        id = h.state().live.suggestionCapabilitiesChanged.subscribe([this] {
            seen.push_back({h.live->canRequestManualReplySuggestion(), h.live->canSpeakReplySuggestion()});
        });
    }
    ~CapabilityAnnouncements() { h.state().live.suggestionCapabilitiesChanged.unsubscribe(id); }

    // Held by reference: declare the harness before the recorder, so that reverse destruction
    // unsubscribes while the state still exists.
    LiveEngineHarness& h;
    int id = 0;
    // One pair per announcement, in order: first is requesting, second is speaking.
    std::vector<std::pair<bool, bool>> seen;
};

} // namespace

TEST(LiveEngineSuggestionCapabilities, EveryInputOfSpeakingASuggestionIsAnnouncedOnceItIsStored) {
    struct Case {
        const char* name;
        std::function<void(LiveEngineHarness&)> change;
    };
    const std::vector<Case> cases{
        {"outgoing muted", [](LiveEngineHarness& h) { h.state().routing.isOutgoingMuted = true; }},
        {"audio operation", [](LiveEngineHarness& h) { h.state().routing.isBusy = true; }},
        {"mode switch", [](LiveEngineHarness& h) { h.state().routing.isConversationModeSwitching = true; }},
        {"playback pending", [](LiveEngineHarness& h) { h.state().live.isReplySuggestionPlaybackPending = true; }},
        {"used", [](LiveEngineHarness& h) { h.state().live.isReplySuggestionUsed = true; }},
        {"cleared", [](LiveEngineHarness& h) { h.live->setActiveReplySuggestion(std::nullopt, false, std::nullopt); }},
        {"local playback paused", [](LiveEngineHarness& h) {
             // This case changes no flag by hand. The queued failure hits the playback of the
             // phrase, so the change comes about while runUntilIdle works.
             h.output->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.audio"), 1, QStringLiteral("gone"))));
             h.say(SpeechChannel::local, QStringLiteral("fails"));
             runUntilIdle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEngineHarness h;
        h.startSession();
        h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
        // Without this the false expected below would prove nothing.
        ASSERT_TRUE(h.live->canSpeakReplySuggestion());
        CapabilityAnnouncements announcements(h);
        c.change(h);
        ASSERT_FALSE(announcements.seen.empty());
        // Looks at the last pair, since a change may announce more than once. Muting announced too
        // early would have recorded true here.
        EXPECT_FALSE(announcements.seen.back().second) << "the announcement came before the value was stored";
        EXPECT_FALSE(h.live->canSpeakReplySuggestion());
    }
}

TEST(LiveEngineSuggestionCapabilities, RequestingBySuggestionsSettingAndRunningRequestIsAnnounced) {
    LiveEngineHarness h;
    h.translation->answer = FakeTranslationService::classifiedForAReply;
    h.startSession();
    const QUuid entry = h.say(SpeechChannel::partner, QStringLiteral("What do you think?")).traceID;
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(h.state().live.manualReplySuggestionEntryIDs().contains(entry));
    CapabilityAnnouncements announcements(h);

    // Automatic suggestions rule out manual requests, so switching them on gives false and
    // switching them off gives true again.
    h.state().setup.isReplySuggestionsEnabled = true;
    ASSERT_FALSE(announcements.seen.empty());
    EXPECT_FALSE(announcements.seen.back().first);
    h.state().setup.isReplySuggestionsEnabled = false;
    EXPECT_TRUE(announcements.seen.back().first);

    // The request's own task slot decides it too, and is announced when it fills and empties.
    h.translation->gate.hold = true;
    // Nothing is run between this call and the checks, so the slot has to fill within the call
    // itself.
    h.live->requestReplySuggestion(entry);
    EXPECT_FALSE(announcements.seen.back().first);
    EXPECT_FALSE(h.live->canRequestManualReplySuggestion());
    h.translation->gate.hold = false;
    h.translation->gate.releaseAll();
    runUntilIdle();
    EXPECT_TRUE(announcements.seen.back().first);
    EXPECT_TRUE(h.live->canRequestManualReplySuggestion());
}
