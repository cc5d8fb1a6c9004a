// Audio routing outlives the view model whenever someone else holds it (the composition, the
// engine): its pending work ends without touching the view model (AddressSanitizer reports any read).

#include "AudioRoutingHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

TEST(AudioRoutingLifetime, ADeviceLoadThatResumesAfterTheViewModelHasGoneTouchesNothing) {
    AudioRoutingHarness h;
    h.launchRouting();
    h.microphoneGate.hold = true;
    QCoro::Task<> reloading = h.audioRouting->reloadAudioDevices();
    ASSERT_TRUE(h.settleUntil([&] { return h.microphoneGate.waitingCount() == 1; })) << h.state().status.statusMessage().toStdString();
    ASSERT_FALSE(reloading.isReady());
    const qsizetype idleConfigurations = h.helper->calls.count(QStringLiteral("idle"));

    h.viewModel.reset();
    h.microphoneGate.releaseAll();
    EXPECT_TRUE(waitUntil([&] {
        runUntilIdle();
        return reloading.isReady();
    }));
    EXPECT_EQ(h.helper->calls.count(QStringLiteral("idle")), idleConfigurations); // nothing was handed to the helper
}

TEST(AudioRoutingLifetime, AHandOffThatEndsAfterTheViewModelHasGoneTouchesNothing) {
    AudioRoutingHarness h;
    h.startRoutedSession();
    h.helper->releaseGate.hold = true;
    bool released = false;
    h.helper->onRelease = [&] { released = true; };
    h.audioRouting->prepareForInactiveState(true); // the console went to another user: the helper takes over
    ASSERT_TRUE(h.settleUntil([&] { return h.helper->calls.contains(QStringLiteral("release")); }));
    const QStringList before = h.helper->calls;

    h.viewModel.reset();
    h.helper->releaseGate.releaseAll();
    runUntilIdle();
    EXPECT_TRUE(released);                   // the helper went on; the foreground had nothing left to prepare
    EXPECT_EQ(h.helper->calls, before);      // and the hand-off asked nothing more of it
}
