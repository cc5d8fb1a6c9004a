/*
 * Drives CaptionsOverlayVisibility against a recording overlay, so the tests see each show and
 * hide it asks for, in order. The rule joins two inputs, the account being signed in and the
 * conversation overlay option, and asks for the panel only when both hold. Changes reach the
 * overlay once the event loop has run, so runUntilIdle comes before the expectations on them,
 * while reapply acts within the call itself.
 */
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayVisibility.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

class RecordingCaptionsOverlay final : public CaptionsOverlayControl {
public:
    void show(TranslatorViewModel&, InterfaceLanguageManager&) override { calls << QStringLiteral("show"); }
    void hide() override { calls << QStringLiteral("hide"); }
    QStringList calls;
};

class CaptionsOverlayVisibilityTest : public ::testing::Test, public test::WindowFixture {};

} // namespace

TEST_F(CaptionsOverlayVisibilityTest, ThePanelShowsOnlyWhileSignedInWithTheOptionOnAndFollowsEachChange) {
    RecordingCaptionsOverlay overlay;
    CaptionsOverlayVisibility visibility(*vm.viewModel, *account.manager, InterfaceLanguageManager::shared(), overlay);
    vm.viewModel->setup().setConversationOverlayEnabled(true);
    // The option has just been turned on and evaluate runs before the loop does. The two together
    // must still end in a single hide, not one for each trigger.
    visibility.evaluate();
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls, QStringList{QStringLiteral("hide")}) << "nobody is signed in";

    account.signedIn();
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("show"));

    vm.viewModel->setup().setConversationOverlayEnabled(false);
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("hide"));
    // The count is compared rather than the last entry, because a repeated hide would leave last()
    // the same and go unnoticed.
    const qsizetype calls = overlay.calls.size();
    vm.state().setStatus(StatusColor::blue, QStringLiteral("Unrelated"));
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls.size(), calls) << "an unchanged rule calls nothing";

    vm.viewModel->setup().setConversationOverlayEnabled(true);
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("show"));
    account.signOut();
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("hide"));
}

TEST_F(CaptionsOverlayVisibilityTest, TheWindowShowingAgainBringsBackThePanelItHidWhileTheRuleHolds) {
    RecordingCaptionsOverlay overlay;
    CaptionsOverlayVisibility visibility(*vm.viewModel, *account.manager, InterfaceLanguageManager::shared(), overlay);
    account.signedIn();
    vm.viewModel->setup().setConversationOverlayEnabled(true);
    test::runUntilIdle();
    ASSERT_EQ(overlay.calls.last(), QStringLiteral("show"));

    // The window's close hid the panel behind the rule's back; its next appearance shows it again.
    overlay.hide();
    visibility.reapply();
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("show"));

    vm.viewModel->setup().setConversationOverlayEnabled(false);
    test::runUntilIdle();
    // Emptied so that the comparison sees only what reapply adds. It repeats the current verdict
    // even when that has not changed, here one hide.
    overlay.calls.clear();
    visibility.reapply();
    EXPECT_EQ(overlay.calls, QStringList{QStringLiteral("hide")}) << "an option turned off stays off";
}
