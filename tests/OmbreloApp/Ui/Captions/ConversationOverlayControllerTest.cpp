/*
 * Runs the real controller, panel window and view against a live engine harness. State set in the
 * view model travels through the controller's snapshot to the drawn panel, and clicks travel back
 * to the view model. show binds the view model and hide lets go of it; in between, changes are
 * mirrored once the event loop has run, so the tests call settle before they read the result. The
 * dragged width lives in the harness's defaults, which outlive a controller.
 */
#include "../ScreenReaderActions.h"
#include "../../ViewModel/LiveEngine/LiveEngineHarness.h"
#include "CaptionsFixtures.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelCards.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelDocking.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelWindow.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayController.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayView.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

class ConversationOverlayControllerTest : public ::testing::Test {
protected:
    // The member initialisers have already built the controller when this body runs, so it exists
    // before the engine is launched and meets the view model only in show.
    ConversationOverlayControllerTest() { h.launchEngine(); }

    void show() {
        controller->show(*h.viewModel, InterfaceLanguageManager::shared());
        settle();
    }
    // The order matters: the event loop first carries pending changes into the snapshot, then the
    // view is made to draw them at once. Without the second step a test could read widgets from
    // the previous drawing. The view may not exist yet, so it is tested first.
    void settle() {
        runUntilIdle();
        if (controller->view()) controller->view()->renderNow();
    }
    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The result is dereferenced unchecked, and dockedFrame gives none for a screen without
    // height, so these tests need a primary screen with a usable area.
    QRect docked(ConversationOverlayPosition position, int width) const {
        return *CaptionsPanelDocking::dockedFrame(width, CaptionsPanelDocking::kMinimumWidth, CaptionsPanelDocking::kMaximumWidth, screen(), position);
    }
    // Looks inside the view, so it can be called only once show has created one.
    CaptionsSuggestionCard* card() const { return controller->view()->findChild<CaptionsSuggestionCard*>(); }
    // Starts a session showing a suggested reply that can be spoken.
    void runWithSuggestion() {
        h.startSession();
        h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
        settle();
        // Call show first: an unbound controller mirrors nothing, so its snapshot would not pick
        // up the suggestion. A failed ASSERT returns from this helper alone, not from the test
        // that called it.
        ASSERT_TRUE(controller->state().snapshot().canSpeakSuggestion);
    }

    LiveEngineHarness h;
    // Declared after the harness so that it is destroyed before it, while the view model and the
    // defaults it was given still exist.
    std::unique_ptr<ConversationOverlayController> controller = std::make_unique<ConversationOverlayController>(h.defaults);
};

} // namespace

TEST_F(ConversationOverlayControllerTest, ShowDocksAFloatingToolWindowThatTakesNoFocusAtTheViewModelsEdge) {
    show();
    CaptionsPanelWindow* panel = controller->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    const Qt::WindowFlags flags = panel->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The flag above keeps the window from taking focus later, and this attribute keeps it from
    // becoming active at the moment it is shown.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // An open panel must not keep the program running once its last ordinary window has closed.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(panel->parentWidget());
    EXPECT_EQ(panel->geometry(), docked(ConversationOverlayPosition::right, CaptionsPanelDocking::kDefaultWidth));
    EXPECT_EQ(controller->view()->accessibleName(), QStringLiteral("Floating conversation captions"));
    EXPECT_TRUE(controller->view()->dockButton(ConversationOverlayPosition::right)->isChecked());

    // A position chosen in the view model moves the shown panel to the other edge.
    h.viewModel->setup().setConversationOverlayPosition(ConversationOverlayPosition::left);
    settle();
    EXPECT_EQ(panel->geometry(), docked(ConversationOverlayPosition::left, CaptionsPanelDocking::kDefaultWidth));
    EXPECT_TRUE(controller->view()->dockButton(ConversationOverlayPosition::left)->isChecked());
    EXPECT_FALSE(controller->view()->dockButton(ConversationOverlayPosition::right)->isChecked());
}

TEST_F(ConversationOverlayControllerTest, AfterHideNothingIsMirroredUntilTheNextShowCopiesAndDocksAfresh) {
    // The program's desktop placement (every virtual desktop) runs before the panel is shown, each time.
    std::vector<bool> placedWhileVisible;
    controller->setDesktopPlacement([&](QWidget& panel) { placedWhileVisible.push_back(panel.isVisible()); });
    show();
    show();
    EXPECT_EQ(placedWhileVisible, std::vector<bool>{false}) << "once per appearance, before it shows";
    controller->hide();
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_FALSE(controller->boundViewModel());
    h.viewModel->setup().setConversationOverlayPosition(ConversationOverlayPosition::left);
    h.state().transcript.conversationTranscript = {caption(ConversationParticipant::partner, QStringLiteral("Later"))};
    settle();
    // The snapshot still holds what it had at hide, the right edge and no captions, although the
    // view model now says left and has one caption. The next show must fetch both.
    EXPECT_EQ(controller->state().snapshot().position, ConversationOverlayPosition::right);
    EXPECT_TRUE(controller->state().snapshot().entries.empty());

    CaptionsPanelWindow* panel = controller->panel();
    show();
    EXPECT_EQ(controller->panel(), panel) << "the panel is made once and kept";
    EXPECT_EQ(placedWhileVisible, (std::vector<bool>{false, false}));
    EXPECT_EQ(controller->state().snapshot().position, ConversationOverlayPosition::left);
    EXPECT_EQ(controller->state().snapshot().entries.size(), 1u);
    EXPECT_EQ(panel->geometry().x(), screen().x());
}

// Over a full-screen call the panel leaves the window manager's stacking (which keeps the call above
// every window it manages) and stays shown and docked; afterwards it is the manager's again, put on
// every desktop once more. A panel shown later while a call is full screen starts outside it.
TEST_F(ConversationOverlayControllerTest, OverAFullScreenWindowThePanelLeavesTheWindowManagersStackingUntilItEnds) {
    // Holds one entry for each placement, true if the panel was outside the window manager at that
    // moment. Desktop placement is a request to that manager, so a true entry would mean asking
    // for something it cannot do.
    std::vector<bool> placedOutsideTheManager;
    controller->setDesktopPlacement([&](QWidget& panel) { placedOutsideTheManager.push_back(panel.windowFlags().testFlag(Qt::BypassWindowManagerHint)); });
    show();
    CaptionsPanelWindow* panel = controller->panel();
    const QRect frame = docked(ConversationOverlayPosition::right, CaptionsPanelDocking::kDefaultWidth);
    for (const bool covers : {true, false}) {
        SCOPED_TRACE(covers ? "a window went full screen" : "it left full screen");
        controller->setCoversFullScreenWindows(covers);
        settle();
        const Qt::WindowFlags flags = panel->windowFlags();
        EXPECT_EQ(flags.testFlag(Qt::BypassWindowManagerHint), covers);
        for (const Qt::WindowType kept : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
            EXPECT_TRUE(flags.testFlag(kept));
        // Changing a QWidget's window flags hides it, so the panel has to be shown again after
        // each switch, and at the same frame as before.
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), frame);
    }
    // One entry comes from show and the other from the return to the manager; going over the
    // full-screen window added none.
    EXPECT_EQ(placedOutsideTheManager, (std::vector<bool>{false, false})) << "placed on every desktop when shown and when managed again";

    controller->hide();
    // The choice made while hidden is remembered and takes effect at the next show, which then
    // starts outside the manager.
    controller->setCoversFullScreenWindows(true);
    EXPECT_FALSE(panel->isVisible()) << "a hidden panel stays hidden";
    show();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(placedOutsideTheManager.size(), 2u) << "no desktop placement for a window no manager handles";
}

TEST_F(ConversationOverlayControllerTest, OnlyTheLastSixCaptionsReachThePanelAndItNeverShowsMoreRows) {
    show();
    std::vector<ConversationTranscriptEntry> transcript;
    // Odd numbers are the partner's and even ones the local speaker's, so rows of both kinds take
    // part.
    for (int i = 1; i <= 10; ++i) transcript.push_back(caption(i % 2 ? ConversationParticipant::partner : ConversationParticipant::local, QString::number(i)));
    h.state().transcript.conversationTranscript = transcript;
    settle();
    const auto shownTexts = [&] {
        QStringList texts;
        for (const ConversationTranscriptEntry& entry : controller->state().snapshot().entries) texts << entry.originalText();
        return texts.join(u',');
    };
    EXPECT_EQ(shownTexts(), QStringLiteral("5,6,7,8,9,10"));
    EXPECT_EQ(controller->view()->visibleCaptionRows(), 6);
    EXPECT_EQ(controller->view()->shown().statusText, QStringLiteral("Recent conversation"));

    transcript.push_back(caption(ConversationParticipant::partner, QStringLiteral("11")));
    h.state().transcript.conversationTranscript = transcript;
    settle();
    EXPECT_EQ(shownTexts(), QStringLiteral("6,7,8,9,10,11"));
    // The new caption must push out the row of the oldest one. The texts move on from 5-10 to 6-11
    // while the number of rows stays at 6.
    EXPECT_EQ(controller->view()->visibleCaptionRows(), 6);

    // A change elsewhere in the view model draws nothing new.
    const int renders = controller->view()->renderCount();
    h.state().setStatus(StatusColor::blue, QStringLiteral("Elsewhere"));
    settle();
    EXPECT_EQ(controller->view()->renderCount(), renders);
}

TEST_F(ConversationOverlayControllerTest, SpeakFollowsEveryInputOfItsCapabilityAtOnce) {
    show();
    runWithSuggestion();
    ProgressButton* speak = card()->speakButton();
    // isVisibleTo tells whether the button would show inside the view, whatever the state of the
    // window around it.
    ASSERT_TRUE(speak->isVisibleTo(controller->view()));
    EXPECT_TRUE(speak->isEnabled());
    struct Case {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
    };
    // Each block is lifted before the next case starts, so a single input at a time is
    // responsible, and the way back to enabled is tested too.
    const std::vector<Case> cases{
        {"outgoing muted", [&] { h.state().routing.isOutgoingMuted = true; }, [&] { h.state().routing.isOutgoingMuted = false; }},
        {"audio operation", [&] { h.state().routing.isBusy = true; }, [&] { h.state().routing.isBusy = false; }},
        {"mode switch", [&] { h.state().routing.isConversationModeSwitching = true; },
         [&] { h.state().routing.isConversationModeSwitching = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.block();
        settle();
        EXPECT_FALSE(controller->state().snapshot().canSpeakSuggestion);
        EXPECT_FALSE(speak->isEnabled());
        c.unblock();
        settle();
        EXPECT_TRUE(speak->isEnabled());
    }
    // A paused outgoing queue is no published value; the engine announces it.
    h.output->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.audio"), 1, QStringLiteral("gone"))));
    h.say(SpeechChannel::local, QStringLiteral("fails"));
    settle();
    ASSERT_TRUE(h.live->isPlaybackPaused(kOutgoing));
    EXPECT_FALSE(h.live->canSpeakReplySuggestion());
    EXPECT_FALSE(controller->state().snapshot().canSpeakSuggestion);
    // A hidden button is accepted as well as a disabled one, since either way it cannot be
    // pressed.
    EXPECT_FALSE(speak->isEnabled() && speak->isVisibleTo(controller->view()));
}

TEST_F(ConversationOverlayControllerTest, ThePanelsButtonsBecomeViewModelCalls) {
    h.viewModel->setup().setConversationOverlayEnabled(true);
    show();
    runWithSuggestion();

    QTest::mouseClick(card()->speakButton(), Qt::LeftButton);
    settle();
    // Playback may still be waiting or already be done after settle, so either state proves that
    // the click arrived.
    EXPECT_TRUE(h.state().live.isReplySuggestionPlaybackPending() || h.state().live.isReplySuggestionUsed());
    runUntilIdle();
    EXPECT_EQ(h.output->spoken.back().text, QStringLiteral("Nghe hay đấy"));

    // The first suggestion has been spoken by now, so dismissing is tried on a fresh one with its
    // own text and id.
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(QStringLiteral("Another")), false, QUuid::createUuid());
    settle();
    QTest::mouseClick(card()->dismissButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(h.state().live.replySuggestion());
    EXPECT_FALSE(card()->isVisibleTo(controller->view()));

    QTest::mouseClick(controller->view()->dockButton(ConversationOverlayPosition::left), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::left);
    EXPECT_EQ(controller->panel()->x(), screen().x());

    QTest::mouseClick(controller->view()->closeButton(), Qt::LeftButton);
    settle();
    // The one click has to do three things: turn the option off in the view model, hide the panel
    // and drop the binding. No CaptionsOverlayVisibility is set up in this test, so the controller
    // must hide the panel without its help.
    EXPECT_FALSE(h.state().setup.isConversationOverlayEnabled());
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_FALSE(controller->boundViewModel());
}

TEST_F(ConversationOverlayControllerTest, GetSuggestionAsksForTheCaptionsReply) {
    // The scripted answer says that a reply is available but still pending, and carries no reply
    // text. This is what makes the caption offer its button instead of showing a suggestion
    // straight away.
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = call.text;
        result.translatedSourceText = call.text;
        result.replySuggestionStatus = ReplySuggestionStatus::available;
        result.pendingReplySuggestion = PendingReplySuggestion{QStringLiteral("t"), ReplySuggestionRoute::expert};
        return result;
    };
    show();
    h.startSession();
    // The trace id of the spoken line is also the id of its caption row, which is how the bubble
    // is found below.
    const QUuid entry = h.say(SpeechChannel::partner, QStringLiteral("Can you review the terms?")).traceID;
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    settle();
    CaptionBubble* bubble = nullptr;
    // findChildren returns hidden bubbles too, so a row counts only if it has the right id and
    // offers a suggestion.
    for (CaptionBubble* row : controller->view()->findChildren<CaptionBubble*>())
        if (row->row().id == entry && row->row().getSuggestion) bubble = row;
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->getSuggestionButton()->isEnabled());
    EXPECT_EQ(bubble->getSuggestionButton()->accessibleDescription(), QStringLiteral("Generate a suggested reply for this partner message."));
    // Holding the gate leaves the resolve request unanswered, so the loading line can be read.
    // Without it, settle could run on to the finished suggestion and the line would be gone.
    h.translation->gate.hold = true;
    QTest::mouseClick(bubble->getSuggestionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.translation->callsOf("resolve").size(), 1u);
    // The wording matches the expert route given in the scripted answer.
    EXPECT_EQ(controller->view()->shown().loadingRouteLine, QStringLiteral("Preparing a more considered reply for this specialized question."));
    h.translation->gate.hold = false;
    h.translation->gate.releaseAll();
    settle();
    EXPECT_TRUE(controller->view()->shown().suggestion);
}

TEST_F(ConversationOverlayControllerTest, TheWidthDraggedToIsKeptAndThePanelGoesBackToItsEdge) {
    show();
    CaptionsPanelWindow* panel = controller->panel();
    const QRect before = panel->geometry();
    // The panel stands at the right edge, so its left side is the one dragged. Moving it 60 to the
    // left widens the panel from 390 to 450, and letting go stores that width and docks the panel
    // again.
    panel->beginResize(before.x());
    panel->continueResize(before.x() - 60);
    panel->endResize();
    settle();
    const std::optional<QJsonValue> stored = h.defaults->object(QString::fromLatin1(CaptionsPanelDocking::kDockedWidthKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toDouble(), 450);
    EXPECT_EQ(panel->geometry(), docked(ConversationOverlayPosition::right, 450));

    // The next program start opens it at that width.
    controller = std::make_unique<ConversationOverlayController>(h.defaults);
    show();
    EXPECT_EQ(controller->panel()->width(), 450);
    // The proposed height of 10 gives way to the screen's, so a drag can change the width only.
    EXPECT_EQ(controller->windowWillResize({420, 10}).height(), screen().height());
}

TEST_F(ConversationOverlayControllerTest, ClosingThePanelTurnsTheOptionOffAndAViewModelThatWentIsLeftAlone) {
    h.viewModel->setup().setConversationOverlayEnabled(true);
    show();
    // Closing the window itself, rather than pressing the panel's button, must also turn the
    // option off; otherwise it would stay on with no panel to show for it.
    controller->panel()->close();
    settle();
    EXPECT_FALSE(h.state().setup.isConversationOverlayEnabled());

    show();
    // The view model goes away while the panel is still shown, so the controller must notice and
    // forget it. The clicks that follow would otherwise reach a destroyed object. The dock button
    // then has nothing to change, but the close button must still hide the panel.
    h.viewModel.reset();
    settle();
    EXPECT_FALSE(controller->boundViewModel());
    QTest::mouseClick(controller->view()->dockButton(ConversationOverlayPosition::left), Qt::LeftButton);
    QTest::mouseClick(controller->view()->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(controller->panel()->isVisible());
}

TEST_F(ConversationOverlayControllerTest, ThePanelIsDarkBehindItsCaptionsSoTheirWhiteTextStaysLegible) {
    show();
    h.state().transcript.conversationTranscript = {caption(ConversationParticipant::partner, QStringLiteral("Could you send the report?"))};
    settle();
    CaptionsPanelWindow* panel = controller->panel();
    // grab paints the panel and its children into a pixmap instead of reading the screen, so other
    // windows cannot disturb the colours.
    const QImage image = panel->grab().toImage();
    // Beside and below the captions the panel's own dark fill shows, never the style's light window colour.
    const struct {
        const char* where;
        QPoint at;
    } points[]{{"in the header", {panel->width() / 2, 4}},
               {"below the last caption", {panel->width() / 2, panel->height() - 20}},
               {"beside the partner's caption", {panel->width() - 8, panel->height() / 3}}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.where);
        // Lightness runs from 0 to 255, so a value below 80 is clearly dark.
        EXPECT_LT(QColor::fromRgba(image.pixel(point.at)).lightness(), 80);
    }
}

TEST_F(ConversationOverlayControllerTest, AScreenReadersToggleOfADockButtonMovesThePanelAndTheEdgeInUseStaysChosen) {
    show();
    QPushButton* left = controller->view()->dockButton(ConversationOverlayPosition::left);
    QPushButton* right = controller->view()->dockButton(ConversationOverlayPosition::right);
    // A screen reader's toggle need not arrive as a mouse click, so the panel must follow it as it
    // follows one.
    test::toggleAsAScreenReaderDoes(left);
    settle();
    EXPECT_EQ(h.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::left);
    EXPECT_EQ(controller->panel()->geometry(), docked(ConversationOverlayPosition::left, CaptionsPanelDocking::kDefaultWidth));
    EXPECT_TRUE(left->isChecked());
    EXPECT_FALSE(right->isChecked());

    // Toggling a checked button would normally clear it and leave neither edge chosen. The
    // position stays left, so no change from the view model can be relied on to bring the check
    // mark back.
    test::toggleAsAScreenReaderDoes(left);
    settle();
    EXPECT_EQ(h.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::left);
    EXPECT_TRUE(left->isChecked()) << "the edge in use is not unchosen";
    EXPECT_FALSE(right->isChecked());
}

TEST_F(ConversationOverlayControllerTest, EverySymbolThePanelDrawsIsInItsFont) {
    show();
    h.startSession();
    // One caption is still pending and one has failed, and the suggestion below has a source, so
    // that the symbols for these states are drawn as well as the usual ones.
    h.state().transcript.conversationTranscript = {
        caption(ConversationParticipant::partner, QStringLiteral("Pending"), ConversationTranscriptTranslationStatus::pending),
        caption(ConversationParticipant::local, QStringLiteral("Failed"), ConversationTranscriptTranslationStatus::failed)};
    ReplySuggestion withSources = FakeTranslationService::suggestion();
    withSources.sources = {ReplySuggestionSource{QStringLiteral("Terms"), QStringLiteral("https://example.com/terms")}};
    h.live->setActiveReplySuggestion(withSources, false, QUuid::createUuid());
    settle();
    // Without this the font check could pass simply because the suggestion, and the symbols that
    // come with it, were not there.
    ASSERT_TRUE(controller->view()->shown().suggestion);
    // The helper returns the characters it found missing, so an empty string is the passing result
    // and a failure shows which ones to look at.
    EXPECT_EQ(charactersMissingFromTheirFont(*controller->panel()), QString());
}
