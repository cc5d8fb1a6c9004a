/*
 * Drives the virtual audio configuration readers and the activator against a scripted backend, so
 * each step of an activation happens when the test says so. The configuration tests feed one
 * bundle key at a time and check which raw values count and which fall back. The activator tests
 * follow one path: activate starts the backend, the test injects progress and an outcome by
 * request index, and the returned task then hands that outcome to the caller. Requests pile up in
 * the backend in order, so an index stays tied to its activation even after the outcome is out.
 */
#include "OmbreloAudioSupport/VirtualAudioDriver.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "Platform/Audio/ScriptedVirtualAudioDriver.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ombrelo;
using Backend = VirtualAudioRuntimeConfiguration::Backend;
using Progress = VirtualAudioDriverActivationProgress;
using Result = VirtualAudioDriverActivationResult;

namespace {

// An undefined value leaves the key out altogether, which is how the tables below express a
// missing key as opposed to one of the wrong type.
BundleInfo bundleWith(const QString& key, const QJsonValue& value) {
    QJsonObject values;
    if (!value.isUndefined()) values.insert(key, value);
    return BundleInfo(values);
}

// The 6 belongs to the wrapped source error. The activation error built around it reports its own
// code, 1002, which is what the tests below compare.
VirtualAudioDriverActivationError failure(const QString& message) {
    return VirtualAudioDriverActivationError::activationFailed(
        AppErrorReport::SourceError(QStringLiteral("PulseAudioError"), QStringLiteral("org.pulseaudio"), 6, message));
}

} // namespace

TEST(VirtualAudioRuntimeConfiguration, BackendKeyIsTrimmedAndCaseBlind) {
    // The whole text has to match after trimming and lowering: " Installed-Devices\n" becomes
    // "installed-devices", while "installed-devices1" matches nothing. Unknown text, empty text, a
    // number and a missing key all end at activatedDevices, so that is the default and none must
    // be asked for by name.
    const struct {
        QJsonValue value;
        Backend expected;
    } cases[] = {
        {QStringLiteral(" Installed-Devices\n"), Backend::installedDevices},
        {QStringLiteral("None"), Backend::none},
        {QStringLiteral("Activated-Devices"), Backend::activatedDevices},
        {QStringLiteral("installed-devices1"), Backend::activatedDevices},
        {QStringLiteral(""), Backend::activatedDevices},
        {42, Backend::activatedDevices},
        {QJsonValue::Undefined, Backend::activatedDevices},
    };
    for (const auto& c : cases) {
        const auto configuration = VirtualAudioRuntimeConfiguration::fromBundle(bundleWith(QStringLiteral("OMRVirtualAudioBackend"), c.value));
        EXPECT_EQ(configuration.backend, c.expected) << c.value.toVariant().toString().toStdString();
    }
    EXPECT_EQ(toWire(Backend::installedDevices), QStringLiteral("installed-devices"));
}

TEST(VirtualAudioDriverConfiguration, DownloadAddressNeedsTextThatParses) {
    const struct {
        QJsonValue value;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("  https://example.org/virtual-audio \n"), QStringLiteral("https://example.org/virtual-audio")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("not a url"), std::nullopt},
        {true, std::nullopt},
        {QJsonValue::Undefined, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto configuration =
            VirtualAudioDriverConfiguration::fromBundle(bundleWith(QStringLiteral("OMRVirtualAudioDriverDownloadURL"), c.value));
        // This has to be an ASSERT, because the comparison below dereferences downloadURL and may
        // only run when both sides agree that there is one.
        ASSERT_EQ(configuration.downloadURL.has_value(), c.expected.has_value()) << c.value.toVariant().toString().toStdString();
        if (c.expected) {
            EXPECT_EQ(configuration.downloadURL->toString(), *c.expected);
        }
    }
}

TEST(VirtualAudioDriverActivationError, CarriesIdentitySafeMessageAndSource) {
    const auto error = failure(QStringLiteral("Connection refused"));
    EXPECT_EQ(error.domain(), QStringLiteral("dev.ombrelo.virtual-audio-driver"));
    EXPECT_EQ(error.code(), 1002);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("The sound server could not activate OmbriAI Virtual Audio: Connection refused"));
    // The source's own words follow the colon in errorDescription but are left out here, so this
    // text stays the same whatever the sound server answered.
    EXPECT_EQ(error.privacySafeErrorMessage(), QStringLiteral("The sound server could not activate OmbriAI Virtual Audio."));
    EXPECT_EQ(error.appErrorIdentity(), std::make_pair(QStringLiteral("dev.ombrelo.virtual-audio-driver"), qint64(1002)));
    ASSERT_EQ(error.appErrorSources().size(), 1u);
    EXPECT_EQ(error.appErrorSources().front().message(), QStringLiteral("Connection refused"));
}

class VirtualAudioDriverActivatorTest : public ::testing::Test {
protected:
    // The fixture keeps its own handle to the backend to script it while the activator uses the
    // same object. It must stay declared above the activator, whose initialiser reads it.
    std::shared_ptr<ScriptedVirtualAudioDriver> backend = std::make_shared<ScriptedVirtualAudioDriver>();
    VirtualAudioDriverActivator activator{backend, {}};
};

TEST_F(VirtualAudioDriverActivatorTest, ReportsProgressThenTheResult) {
    std::vector<Progress> seen;
    auto task = activator.activate([&](Progress p) { seen.push_back(p); });
    // The backend has started although nobody has run the task yet: activate does its work at the
    // call, not at the first await.
    ASSERT_EQ(backend->startedCount(), 1);
    EXPECT_TRUE(activator.isActivating());
    backend->progress(0, Progress::replacingExistingExtension);
    backend->progress(0, Progress::waitingForUserApproval);
    // The outcome arrives before the task is run, so it has to be kept until the caller collects
    // it. The 0 is the index of the first backend request.
    backend->complete(0, Result::willCompleteAfterReboot);
    backend->complete(0, failure(QStringLiteral("late"))); // a later outcome changes nothing
    EXPECT_EQ(test::run(std::move(task)), Result::willCompleteAfterReboot);
    EXPECT_EQ(seen, (std::vector{Progress::replacingExistingExtension, Progress::waitingForUserApproval}));
    EXPECT_FALSE(activator.isActivating());
}

TEST_F(VirtualAudioDriverActivatorTest, FailureReachesTheCaller) {
    backend->completeImmediately(failure(QStringLiteral("No sound server could be reached")));
    const auto error = test::caught<VirtualAudioDriverActivationError>([&] { test::run(activator.activate()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_FALSE(activator.isActivating());
}

// A second activation while one is pending joins it: the backend runs once and both callers
// get the progress and the outcome, where the newer request used to orphan the first caller.
TEST_F(VirtualAudioDriverActivatorTest, SecondActivationWhilePendingJoinsAndBothCallersGetTheOutcome) {
    // Both passes use the same activator, so the second also shows that a finished activation
    // leaves nothing behind that the next one could join. Counts are therefore taken relative to
    // startedBefore.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        const int startedBefore = backend->startedCount();
        int firstProgress = 0, secondProgress = 0;
        auto first = activator.activate([&](Progress) { ++firstProgress; });
        auto second = activator.activate([&](Progress) { ++secondProgress; });
        ASSERT_EQ(backend->startedCount(), startedBefore + 1);
        // The joined call adds no request, so the last entry is the one both callers wait on.
        const std::size_t request = backend->requests().size() - 1;
        backend->progress(request, Progress::waitingForUserApproval);
        EXPECT_EQ(firstProgress, 1);
        EXPECT_EQ(secondProgress, 1);
        if (succeeds) {
            backend->complete(request, Result::completed);
            EXPECT_EQ(test::run(std::move(first)), Result::completed);
            EXPECT_EQ(test::run(std::move(second)), Result::completed);
        } else {
            backend->complete(request, failure(QStringLiteral("refused")));
            EXPECT_TRUE(test::caught<VirtualAudioDriverActivationError>([&] { test::run(std::move(first)); }));
            EXPECT_TRUE(test::caught<VirtualAudioDriverActivationError>([&] { test::run(std::move(second)); }));
        }
        EXPECT_FALSE(activator.isActivating());
    }
    // Once the outcome is out, the next call starts a fresh activation.
    auto again = activator.activate();
    // One start from each of the two passes above plus this one makes three.
    EXPECT_EQ(backend->startedCount(), 3);
    backend->complete(backend->requests().size() - 1, Result::completed);
    EXPECT_EQ(test::run(std::move(again)), Result::completed);
}

TEST(VirtualAudioDriverActivator, DestroyedWhilePendingEndsTheCallerWithCancellation) {
    auto backend = std::make_shared<ScriptedVirtualAudioDriver>();
    auto activator = std::make_unique<VirtualAudioDriverActivator>(backend, VirtualAudioDriverConfiguration{});
    auto task = activator->activate();
    // The task outlives the activator here. It must end with an exception, since a caller left
    // waiting for an outcome would never resume.
    activator.reset();
    EXPECT_TRUE(test::caught<CancellationError>([&] { test::run(std::move(task)); }));
    backend->complete(0, Result::completed); // the late outcome finds nobody and does no harm
}
