// The engine outlives the view model whenever someone else holds it (the composition, a task):
// work it had pending ends without touching the view model (AddressSanitizer reports any read).

#include "LiveEngineHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

TEST(LiveEngineLifetime, PlaybackThatEndsAfterTheViewModelHasGoneTouchesNothing) {
    // Both players: the partner's voice on the local speaker, the user's into the virtual microphone.
    for (const SpeechChannel channel : {SpeechChannel::partner, SpeechChannel::local}) {
        LiveEngineHarness h;
        h.startSession();
        h.output->gate.hold = true;
        h.say(channel, QStringLiteral("hello"));
        ASSERT_TRUE(h.settleUntil([&] { return !h.output->spoken.empty(); }));

        h.viewModel.reset();
        h.output->gate.releaseAll();
        runUntilIdle();
        EXPECT_EQ(h.output->spoken.size(), 1u); // nothing further was played
    }
}

TEST(LiveEngineLifetime, AStartThatResumesAfterTheViewModelHasGoneEndsWithoutTouchingIt) {
    LiveEngineHarness h;
    h.launchEngine();
    bool prompted = false;
    h.permissionHook = [&] {
        prompted = true;
        h.viewModel.reset(); // the window closes while the permission prompt is open
    };
    const auto task = startTask([engine = h.live](CancellationToken) { return engine->toggle(); });
    EXPECT_TRUE(h.settleUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(h.sessions->calls.isEmpty()); // no record was created for a view model that has gone
    EXPECT_FALSE(h.liveRouting->calls.contains(QStringLiteral("claim")));
}
