/*
 * Checks the context attached to error reports and user reports, and two helpers that read the app
 * version and a server error code. The contexts are built from the view model's state at the time
 * of the call, so the tests change the state and ask again.
 */
#include "../ViewModelHarness.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using test::ViewModelHarness;

TEST(ReportContexts, ErrorReportsNameDevicesOnlyUnderDetailedDiagnosticsUserReportsAlways) {
    ViewModelHarness h;
    TranslatorViewModel& viewModel = h.launch();
    ViewModelState& s = h.state();

    AppErrorReport::ContextDetails idle = viewModel.reports().appErrorReportContext();
    EXPECT_FALSE(idle.isRunning);
    EXPECT_EQ(idle.queuedPhraseCount, 0);
    EXPECT_TRUE(idle.historyEnabled);
    EXPECT_EQ(idle.audioBackend, QStringLiteral("installed-devices"));
    // No device is chosen yet, and the JSON leaves the key out altogether instead of writing an
    // empty value.
    EXPECT_FALSE(idle.toJson().contains(QStringLiteral("input_device_name")));
    EXPECT_FALSE(viewModel.reports().appUserReportContext().inputDeviceName);

    s.live.isRunning = true;
    s.live.queuedPhraseCount = 3;
    s.routing.physicalInputDevice = AudioDeviceInfo{1, "USB Mic", "usb"};
    s.routing.physicalOutputDevice = AudioDeviceInfo{2, "Headphones", "phones"};
    // Error reports name the devices only in the detailed round; user reports name them in both.
    for (bool detailed : {false, true}) {
        s.setup.isDetailedDiagnosticsEnabled = detailed;
        const auto error = viewModel.reports().appErrorReportContext();
        EXPECT_TRUE(error.isRunning);
        EXPECT_EQ(error.queuedPhraseCount, 3);
        EXPECT_EQ(error.inputDeviceName, detailed ? std::optional<QString>("USB Mic") : std::nullopt);
        EXPECT_EQ(error.outputDeviceName, detailed ? std::optional<QString>("Headphones") : std::nullopt);
        const auto user = viewModel.reports().appUserReportContext();
        EXPECT_EQ(user.inputDeviceName, QStringLiteral("USB Mic"));
        EXPECT_EQ(user.outputDeviceName, QStringLiteral("Headphones"));
    }
    // Compared with the value before, so the check does not depend on whether the app starts
    // muted.
    const bool before = viewModel.reports().appErrorReportContext().isOutgoingMuted;
    s.routing.isOutgoingMuted = !before;
    EXPECT_NE(viewModel.reports().appErrorReportContext().isOutgoingMuted, before);
}

TEST(ReportContexts, ShortVersionAndServerErrorCode) {
    EXPECT_EQ(ReportContexts::currentAppShortVersion(BundleInfo(QJsonObject{{"OMRVersion", "2.4"}})), "2.4");
    // The version must be a JSON string: the number 2.4 counts as unknown, just like a missing
    // key.
    EXPECT_EQ(ReportContexts::currentAppShortVersion(BundleInfo(QJsonObject{{"OMRVersion", 2.4}})), "unknown");
    EXPECT_EQ(ReportContexts::currentAppShortVersion(BundleInfo(QJsonObject{})), "unknown");

    // A generic lambda, so each error is wrapped with its own concrete type, which the lookup
    // needs to recognise it.
    const auto code = [](auto error) { return ReportContexts::serverErrorCode(std::make_exception_ptr(error)); };
    EXPECT_EQ(code(ServerAPIError::rejected(409, QStringLiteral("conflict"), std::nullopt, std::nullopt, true)), QStringLiteral("conflict"));
    // A rejection without a code gives nullopt; the HTTP status 500 is not used in its place.
    EXPECT_EQ(code(ServerAPIError::rejected(500, std::nullopt, std::nullopt, std::nullopt, true)), std::nullopt);
    EXPECT_EQ(code(ServerAPIError::invalidResponse()), std::nullopt);
    EXPECT_EQ(code(ServerAPIError::accessRestricted(403, AIServiceAccess{}, std::nullopt, true)), std::nullopt);
    // An exception that is no server error gives nullopt too, and is not rethrown to the caller.
    EXPECT_EQ(code(CancellationError()), std::nullopt);
}
