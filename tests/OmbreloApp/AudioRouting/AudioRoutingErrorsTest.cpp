/*
 * Checks the sentences, codes and report identities of the audio routing errors, with no audio
 * device involved. TranslationRoutingError is tested over its full case list, then for single
 * sentences, comparison and advice that depends on a process-wide switch.
 * PhysicalAudioDeviceSwitchError is tested for the two inner errors it carries and for having no
 * report identity.
 */
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace ombrelo;

TEST(TranslationRoutingError, CodesRunFrom1001InCaseOrderUnderOneDomain) {
    // Counts up once per case, so a gap, a repeated code or a changed order fails. With 1001 for
    // the first case, 1001 + 8 = 1009 makes passThroughLifecycleConflict the ninth.
    int expected = 1001;
    for (auto kase : kAllTranslationRoutingErrorCases) {
        const TranslationRoutingError error(kase);
        const auto identity = error.appErrorIdentity();
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->first, QStringLiteral("dev.ombrelo.audio-routing"));
        EXPECT_EQ(identity->second, expected++);
        // An error built from a bare case shows and reports the same sentence. One that adds
        // details of the machine, such as the client's lock failure, has to keep them out of the
        // report text.
        EXPECT_EQ(error.privacySafeErrorMessage(), error.errorDescription());
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    // The loop does not name any case, so both ends of the range are pinned by name as well.
    EXPECT_EQ(TranslationRoutingError::virtualAudioDevicesUnavailable().code(), 1001);
    EXPECT_EQ(TranslationRoutingError::passThroughLifecycleConflict().code(), 1009);
}

TEST(TranslationRoutingError, FixedSentencesAndEqualityByCase) {
    EXPECT_EQ(TranslationRoutingError::physicalMicrophoneUnavailable().errorDescription(),
              QStringLiteral("Select a physical microphone in the app, then press Start again."));
    EXPECT_EQ(TranslationRoutingError::physicalSpeakerUnavailable().errorDescription(),
              QStringLiteral("Select physical speakers in the app, then press Start again."));
    EXPECT_TRUE(TranslationRoutingError::audioOwnershipUnavailable() == TranslationRoutingError::audioOwnershipUnavailable());
    EXPECT_FALSE(TranslationRoutingError::audioOwnershipUnavailable() == TranslationRoutingError::installedDevicesUnavailable());
    // No sentence names the other platform.
    for (auto kase : kAllTranslationRoutingErrorCases) {
        const QString text = TranslationRoutingError::userFacingMessage(kase);
        // The search is case-sensitive, so "Mac" does not cover "macOS" and both are needed.
        EXPECT_FALSE(text.contains(QStringLiteral("macOS")) || text.contains(QStringLiteral("Mac")) ||
                     text.contains(QStringLiteral("CoreAudio")))
            << text.toStdString();
    }
}

// Advice that fits where the program runs and what the machine lacks; the case (and so the
// report identity) stays the one the start rules name.
TEST(TranslationRoutingError, AdviceFitsTheBuildFolderAndAMachineWithoutDevices) {
    EXPECT_TRUE(TranslationRoutingError::installedDevicesUnavailable().errorDescription().contains(QStringLiteral("Reinstall the package")));
    // The switch is static and holds for the whole process. It is turned back before the checks,
    // or later tests in the same run would read the build folder's advice.
    TranslationRoutingError::setRunsFromBuildFolder(true);
    const QString fromBuild = TranslationRoutingError::installedDevicesUnavailable().errorDescription();
    TranslationRoutingError::setRunsFromBuildFolder(false);
    EXPECT_TRUE(fromBuild.contains(QStringLiteral("scripts/virtual-audio up"))) << fromBuild.toStdString();
    EXPECT_FALSE(fromBuild.contains(QStringLiteral("Reinstall")));

    const auto speaker = TranslationRoutingError::noPhysicalSpeakerFound();
    EXPECT_EQ(speaker.kind(), TranslationRoutingErrorCase::physicalSpeakerUnavailable);
    EXPECT_EQ(speaker.code(), TranslationRoutingError::physicalSpeakerUnavailable().code());
    EXPECT_EQ(speaker.errorDescription(), QStringLiteral("No physical speaker found. Connect speakers or headphones, then press Start again."));
    EXPECT_EQ(TranslationRoutingError::noPhysicalMicrophoneFound().kind(), TranslationRoutingErrorCase::physicalMicrophoneUnavailable);
}

TEST(PhysicalAudioDeviceSwitchError, CarriesSwitchThenRollbackErrorAndNoIdentity) {
    const auto switchError = AppErrorReport::SourceError::capturing(std::runtime_error("device vanished"));
    const auto rollbackError = AppErrorReport::SourceError::capturing(std::runtime_error("old device busy"));
    const auto microphone = PhysicalAudioDeviceSwitchError::microphoneRollbackFailed(switchError, rollbackError);
    // The switch error fills %1 and the rollback error %2, and the sources below keep that order.
    // Passing both to one arg() call leaves a "%1" inside a message untouched.
    EXPECT_EQ(microphone.errorDescription(),
              QStringLiteral("The physical microphone could not be switched (%1), and the previous microphone could not be restored (%2).")
                  .arg(switchError.message(), rollbackError.message()));
    ASSERT_EQ(microphone.appErrorSources().size(), 2u);
    EXPECT_EQ(microphone.appErrorSources()[0], switchError);
    EXPECT_EQ(microphone.appErrorSources()[1], rollbackError);
    // A cast from the base class looks at the object's real type, so null means that the class
    // does not implement the identity interface.
    EXPECT_EQ(dynamic_cast<const AppErrorIdentityProviding*>(static_cast<const std::exception*>(&microphone)), nullptr);

    const auto speaker = PhysicalAudioDeviceSwitchError::speakerRollbackFailed(switchError, rollbackError);
    EXPECT_TRUE(speaker.errorDescription().startsWith(QStringLiteral("The audio devices could not be applied (")));
    EXPECT_TRUE(speaker.errorDescription().endsWith(QStringLiteral("), and the previous speaker could not be restored (") +
                                                    rollbackError.message() + QStringLiteral(").")));
}
