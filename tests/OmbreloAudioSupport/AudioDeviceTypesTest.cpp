/*
 * Pins down the plain value types of audio routing: how device records compare, how four devices
 * become one route set, and which texts and identities the errors give. The tests build their
 * values by hand and compare the results, with no hardware, files or threads, so they share no
 * state and can run in any order. The message texts are compared as whole strings, so a change of
 * wording has to be made here as well.
 */
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <gtest/gtest.h>

using namespace ombrelo;

// Each variant differs from the first record in one field. A missing uid is a difference in
// itself, even when id and name agree.
TEST(AudioDeviceInfo, EqualOnlyWhenIdNameAndUidAgree) {
    const AudioDeviceInfo a{7, QStringLiteral("Desk Mic"), QStringLiteral("uid")};
    EXPECT_EQ(a, (AudioDeviceInfo{7, QStringLiteral("Desk Mic"), QStringLiteral("uid")}));
    EXPECT_NE(a, (AudioDeviceInfo{7, QStringLiteral("Desk Mic"), std::nullopt}));
    EXPECT_NE(a, (AudioDeviceInfo{8, QStringLiteral("Desk Mic"), QStringLiteral("uid")}));
}

// All four arguments have the same type, so a swapped pair would still compile. The order is chat
// microphone, chat speaker, feed, tap, and these checks are what ties each position to its
// accessor.
TEST(VirtualAudioRouteSet, HiddenDevicesAreTheSystemSideOnes) {
    const AudioDeviceInfo mic{1, QStringLiteral("Ombrelo Mic"), std::nullopt};
    const AudioDeviceInfo speaker{2, QStringLiteral("Ombrelo Speaker"), std::nullopt};
    const AudioDeviceInfo feed{3, QStringLiteral("OmbriAI Mic Feed"), QStringLiteral("dev.ombrelo.mic-feed")};
    const AudioDeviceInfo tap{4, QStringLiteral("OmbriAI Speaker Tap"), QStringLiteral("dev.ombrelo.speaker-tap")};
    const auto set = VirtualAudioRouteSet::separated(mic, speaker, feed, tap);
    EXPECT_EQ(set.microphoneDevice(), feed);
    EXPECT_EQ(set.speakerDevice(), tap);
    EXPECT_EQ(set.chatMicrophoneDevice(), mic);
    EXPECT_EQ(set.chatSpeakerDevice(), speaker);
    EXPECT_EQ(set.userFacingName(), QStringLiteral("Ombrelo Mic + Ombrelo Speaker"));
    // Only the tap's id changes, from 4 to 5, which shows that set equality reaches the last
    // device.
    EXPECT_NE(set, VirtualAudioRouteSet::separated(mic, speaker, feed, AudioDeviceInfo{5, tap.name, tap.uid}));
}

TEST(AudioDeviceRoutingError, DescriptionsCarryStatusAndDevices) {
    struct Case {
        AudioDeviceRoutingError error;
        QString description;
    };
    // The mismatch error takes the requested device first and the actual one second, so (73, 91)
    // reads as routed to 91 instead of 73. A status of 0 is still printed.
    const Case cases[] = {
        {AudioDeviceRoutingError::failedToRouteInput(7),
         QStringLiteral("Unable to capture audio from the virtual speaker. Audio system status: 7.")},
        {AudioDeviceRoutingError::failedToRouteOutput(-50),
         QStringLiteral("Unable to send audio directly to the virtual microphone. Audio system status: -50.")},
        {AudioDeviceRoutingError::failedToReadOutputRoute(0),
         QStringLiteral("Unable to verify the current audio output route. Audio system status: 0.")},
        {AudioDeviceRoutingError::outputRouteMismatch(73, 91),
         QStringLiteral("Refusing to play speech because the audio system routed output to device 91 instead of the requested "
                        "virtual device 73.")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.description);
    EXPECT_EQ(AudioDeviceRoutingError::failedToRouteOutput(-50), AudioDeviceRoutingError::failedToRouteOutput(-50));
    // The same status under two kinds of failure must stay unequal.
    EXPECT_FALSE(AudioDeviceRoutingError::failedToRouteOutput(-50) == AudioDeviceRoutingError::failedToRouteInput(-50));
}

TEST(AudioPassThroughError, MessagesAndIdentities) {
    // The operation text is placed straight after "Unable to", so callers must pass a phrase that
    // begins with a verb.
    const auto failed = AudioPassThroughError::audioDeviceOperationFailed(QStringLiteral("start speaker bypass input"), -50);
    EXPECT_EQ(failed.errorDescription(), QStringLiteral("Unable to start speaker bypass input. Audio system status: -50."));
    EXPECT_EQ(failed.privacySafeErrorMessage(), failed.errorDescription());
    EXPECT_EQ(failed.appErrorIdentity(), std::make_pair(QString::fromUtf8(kAudioStatusErrorDomain), qint64(-50)));

    // Zero is kept as a real status in both the text and the identity, not treated as absent.
    const auto zero = AudioPassThroughError::audioDeviceOperationFailed(QStringLiteral("read microphone bypass output format"), 0);
    EXPECT_TRUE(zero.errorDescription().endsWith(QStringLiteral("status: 0.")));
    EXPECT_EQ(zero.appErrorIdentity()->second, 0);

    EXPECT_EQ(AudioPassThroughError::invalidAudioFormat().errorDescription(),
              QStringLiteral("Unable to prepare an audio buffer for original-audio pass-through."));
    EXPECT_EQ(AudioPassThroughError::audioConverterUnavailable().errorDescription(),
              QStringLiteral("Unable to convert audio between the selected physical and virtual devices."));
    // These two kinds carry no status number, so there is no identity to report.
    EXPECT_FALSE(AudioPassThroughError::invalidAudioFormat().appErrorIdentity());
    EXPECT_FALSE(AudioPassThroughError::audioConverterUnavailable().appErrorIdentity());
}
