#include "ControlsFixture.h"
#include "../Window/IconInk.h"
#include "../Window/ApplicationFontScope.h"

#include "OmbreloApp/Ui/Controls/ConversationProfileSwitcher.h"
#include "OmbreloApp/Ui/Controls/PrimarySessionAction.h"
#include "OmbreloApp/Ui/Controls/SessionControlsColumn.h"
#include "OmbreloApp/Ui/Controls/SidebarSection.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Workspace/ConversationSessionModePicker.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/Ui/Navigator/SupportLink.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <QKeySequence>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Shared set-up for most tests here: a fixture and a visible column that has already been laid
// out.
struct ControlsColumnTest : ::testing::Test {
    // Must stay declared before the column. Members are built in this order and destroyed in
    // reverse, so the context exists before the column takes it and outlives the column.
    test::ControlsFixture f;
    SessionControlsColumn column{*f.context};

    ControlsColumnTest() {
        column.resize(320, 900);
        // The column is shown and the loop run once here, so tests start with finished layouts and
        // the first refresh behind them.
        column.show();
        settle();
    }
    void settle() { test::runUntilIdle(); }
    // Hands out the live state by reference; writing to a field is how the tests imitate a change
    // made by the view model.
    ViewModelState& vmState() { return f.vm.state(); }
};

TEST_F(ControlsColumnTest, ThePrimaryActionStartsAndStopsThroughTheViewModelAndBothCopiesAgree) {
    // A second button on the same context, outside the column. It has to follow the state by
    // itself, as nothing connects it to the column's button.
    PrimarySessionActionButton toolbarCopy(*f.context);
    settle();
    PrimarySessionActionButton* primary = column.primaryAction();
    EXPECT_EQ(primary->text(), QStringLiteral("Start translation"));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_EQ(primary->toolTip(), QStringLiteral("Original audio is replaced by translated speech."));
    QTest::mouseClick(primary, Qt::LeftButton);
    settle();
    EXPECT_EQ(f.vm.engine->calls.count(QStringLiteral("toggle")), 1);

    // Running: Stop, and still stoppable while the library reloads.
    vmState().live.isRunning = true;
    vmState().library.isConversationSessionArchiveLoading = true;
    settle();
    for (PrimarySessionActionButton* button : {primary, &toolbarCopy}) {
        EXPECT_EQ(button->text(), QStringLiteral("Stop"));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(button->view().isRunning);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Stop"));
    }
    // Comparing the views as a whole also covers what the loop did not look at, such as the hint.
    EXPECT_EQ(toolbarCopy.view(), primary->view());
    // The session is still running, so this is the state in which Stop is shown but cannot be
    // pressed.
    vmState().routing.isBusy = true;
    settle();
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(column.muteButton()->isEnabled()) << "mute waits for the audio operation too";
}

TEST_F(ControlsColumnTest, ThePrimaryActionIsLeftOutOfTheCompactLayoutAndTheMuteButtonFollowsTheFlag) {
    EXPECT_FALSE(column.primaryAction()->isHidden());
    // No settling follows: the layout flag has to act on the column at once. isHidden() tells
    // whether the widget itself was hidden, whatever its parents do.
    f.state->usesCompactDesktopLayout = true;
    EXPECT_TRUE(column.primaryAction()->isHidden());
    EXPECT_FALSE(column.muteButton()->isHidden());

    EXPECT_EQ(column.muteButton()->text(), QStringLiteral("Mute"));
    vmState().routing.isOutgoingMuted = true;
    settle();
    EXPECT_EQ(column.muteButton()->text(), QStringLiteral("Unmute"));
    EXPECT_EQ(column.muteButton()->accessibleName(), QStringLiteral("Unmute"));
}

// Before any session the button must not read as muted: a plain microphone in the button's own
// colours; muted, a crossed-out one in red. Also without an icon theme (as under Xvfb).
TEST_F(ControlsColumnTest, TheMuteButtonShowsAPlainMicrophoneUntilMutedThenARedCrossedOutOne) {
    // The text colour is the measure for the icon's ink: a plain microphone may hold no pixel of
    // another colour.
    const QColor text = column.palette().color(QPalette::WindowText);
    // Kept from before the change, so that the muted icon can be shown to be a different picture
    // and not just a recoloured button.
    const QImage unmuted = column.muteButton()->icon().pixmap(16, 16).toImage();
    const test::IconInk microphone = test::iconInk(column.muteButton()->icon(), text);
    // Without a minimum of painted pixels, an empty icon would pass the colour check below.
    EXPECT_GT(microphone.painted, 20);
    EXPECT_EQ(microphone.offColour, 0);
    EXPECT_EQ(column.muteButton()->palette().color(QPalette::ButtonText), column.palette().color(QPalette::ButtonText));

    vmState().routing.isOutgoingMuted = true;
    settle();
    const test::IconInk crossedOut = test::iconInk(column.muteButton()->icon(), text);
    EXPECT_GT(crossedOut.painted, 20);
    EXPECT_NE(column.muteButton()->icon().pixmap(16, 16).toImage(), unmuted);
    const QColor alert = column.muteButton()->palette().color(QPalette::ButtonText).toHsv();
    // Hue runs in a circle from 0 to 359 with red at 0, so red needs two ranges: 5 and 350 pass,
    // 30 does not.
    EXPECT_TRUE(alert.hue() < 15 || alert.hue() > 345) << alert.hue();

    // Going back matters as well: the red must be taken off the palette again, not merely be set
    // when muted.
    vmState().routing.isOutgoingMuted = false;
    settle();
    EXPECT_EQ(column.muteButton()->palette().color(QPalette::ButtonText), column.palette().color(QPalette::ButtonText));
}

TEST_F(ControlsColumnTest, AModeChoiceGoesThroughTheViewModelAndARefusedOneSpringsBack) {
    // Button 0 stands for translated voice and button 1 for original audio.
    QAbstractButton* voice = column.modeButton(0);
    QAbstractButton* original = column.modeButton(1);
    EXPECT_TRUE(voice->isChecked());
    QTest::mouseClick(original, Qt::LeftButton);
    EXPECT_TRUE(voice->isChecked()) << "the picker shows the view model's mode until it has taken the choice";
    settle();
    EXPECT_EQ(vmState().setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_TRUE(original->isChecked());

    // Busy, but the column has not redrawn yet: the view model refuses and the picker springs back.
    vmState().routing.isBusy = true;
    // The loop must not run before this click. Once the column has redrawn, its picker is disabled
    // and would swallow the click, and the view model's refusal would go untested.
    QTest::mouseClick(voice, Qt::LeftButton);
    settle();
    EXPECT_EQ(vmState().setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_TRUE(original->isChecked());
    EXPECT_FALSE(column.modePicker()->isEnabled());
}

TEST_F(ControlsColumnTest, SameLanguageShowsOnePickerTheTranscriptBlockAndDisablesTranslatedVoice) {
    EXPECT_FALSE(column.sameLanguageToggle()->isChecked());
    // isVisibleTo() asks whether the picker would show if the column did, so the result does not
    // depend on the state of the window.
    EXPECT_TRUE(column.myLanguagePicker()->isVisibleTo(&column));
    EXPECT_TRUE(column.partnerLanguagePicker()->isVisibleTo(&column));
    EXPECT_FALSE(column.conversationLanguagePicker()->isVisibleTo(&column));

    QTest::mouseClick(column.sameLanguageToggle(), Qt::LeftButton);
    settle();
    // The toggle works on the languages themselves: it makes source and target equal, and the
    // checked state and the single picker follow from that.
    EXPECT_EQ(vmState().setup.sourceLanguage(), vmState().setup.targetLanguage());
    EXPECT_TRUE(column.sameLanguageToggle()->isChecked());
    EXPECT_TRUE(column.conversationLanguagePicker()->isVisibleTo(&column));
    EXPECT_FALSE(column.myLanguagePicker()->isVisibleTo(&column));
    EXPECT_TRUE(column.transcriptLanguagePicker()->isVisibleTo(&column));
    EXPECT_EQ(column.monolingualStatus()->accessibleName(), QStringLiteral("Transcription only \u00b7 No translated words used"));
    // With one language there is nothing to choose between, so the whole picker is disabled and
    // the reason is given in its accessible description.
    EXPECT_FALSE(column.modePicker()->isEnabled());
    EXPECT_FALSE(column.modeButton(0)->isEnabled());
    EXPECT_EQ(column.modePicker()->accessibleDescription(),
              QStringLiteral("Original audio is required when both participants use the same language."));

    // A transcript language chosen in the list, then "Off" again.
    SearchableLanguagePicker* transcript = column.transcriptLanguagePicker();
    EXPECT_TRUE(transcript->offRow() != nullptr);
    // Stops the test if the list is empty, since the next line reads row 0.
    ASSERT_GT(transcript->model().rowCount(), 0);
    // Takes whatever language is offered first, so the test does not depend on the order of the
    // catalogue.
    const AppLanguage offered = transcript->model().languageAt(0);
    transcript->choose(0);
    settle();
    ASSERT_EQ(vmState().setup.transcriptTranslationLanguage(), std::optional<AppLanguage>(offered));
    EXPECT_EQ(transcript->selection(), std::optional<AppLanguage>(offered));
    EXPECT_TRUE(column.monolingualStatus()->accessibleName().startsWith(QStringLiteral("History translated to ")));
    // "Off" leaves no language at all: both the state and the picker go back to an empty optional,
    // not to some default language.
    transcript->chooseOff();
    settle();
    EXPECT_FALSE(vmState().setup.transcriptTranslationLanguage().has_value());
    EXPECT_FALSE(transcript->selection().has_value());

    // While a session runs every language control is disabled.
    vmState().live.isRunning = true;
    settle();
    EXPECT_FALSE(column.sameLanguageToggle()->isEnabled());
    EXPECT_FALSE(column.conversationLanguagePicker()->isEnabled());
}

TEST_F(ControlsColumnTest, TheLanguagePickersOfferTheCatalogueWriteThroughTheViewModelAndShowWhatItKept) {
    SearchableLanguagePicker* partner = column.partnerLanguagePicker();
    EXPECT_EQ(partner->model().totalCount(), static_cast<int>(vmState().setup.supportedLanguages().size()));
    EXPECT_EQ(partner->selection(), std::optional<AppLanguage>(vmState().setup.targetLanguage()));
    const AppLanguage french(QStringLiteral("fr-FR"));
    // French is looked up by value because its place in the list is not assumed. If it is missing,
    // row stays -1 and the assertion below ends the test before choose() is called.
    int row = -1;
    for (int i = 0; i < partner->model().rowCount(); ++i)
        if (partner->model().languageAt(i) == french) row = i;
    ASSERT_GE(row, 0);
    partner->choose(row);
    settle();
    EXPECT_EQ(vmState().setup.targetLanguage(), french);
    EXPECT_EQ(partner->selection(), std::optional<AppLanguage>(french));

    // While a session runs the view model keeps the language and the picker is disabled.
    vmState().live.isRunning = true;
    settle();
    EXPECT_FALSE(partner->isEnabled());
    EXPECT_FALSE(column.myLanguagePicker()->isEnabled());
    // Calls the picker directly, so its disabled state does not stop the choice. What is tested is
    // that the view model keeps French and that the picker goes on showing it.
    partner->choose(0);
    settle();
    EXPECT_EQ(vmState().setup.targetLanguage(), french);
    EXPECT_EQ(partner->selection(), std::optional<AppLanguage>(french));
}

TEST_F(ControlsColumnTest, TheProfileDropdownListsProfilesAndSwitchesToTheChosenOne) {
    const std::optional<ConversationProfile> made = f.vm.viewModel->profiles().createConversationProfile();
    ASSERT_TRUE(made.has_value());
    settle();
    // The first profile has to be the active one before the dropdown opens; if the new one were
    // already active, choosing it below would switch nothing.
    const QUuid first = vmState().profiles.conversationProfiles().front().id;
    if (vmState().profiles.activeConversationProfileID() != first) {
        f.vm.viewModel->profiles().selectConversationProfile(first);
        settle();
    }
    ConversationProfileSwitcher* switcher = column.profileSwitcher();
    EXPECT_EQ(switcher->switcherButton()->toolTip(), QStringLiteral("Switch conversation profile"));
    QTest::mouseClick(switcher->switcherButton(), Qt::LeftButton);
    // An assertion, because the following lines use the dropdown and would crash on null.
    ASSERT_NE(switcher->dropdown(), nullptr);
    EXPECT_TRUE(switcher->dropdown()->isVisible());
    EXPECT_FALSE(switcher->filterField()->isVisibleTo(switcher->dropdown())) << "ten profiles or fewer: no filter";
    ASSERT_EQ(switcher->rows().size(), vmState().profiles.conversationProfiles().size());
    // A short list is exactly as tall as its rows, at 34 pixels each: two profiles give 68, and
    // nothing needs to scroll.
    EXPECT_EQ(switcher->list()->height(), static_cast<int>(switcher->rows().size()) * 34);

    // Rows are found by accessible name, which is the plain profile name, while the visible text
    // may carry doubled ampersands.
    QPushButton* other = nullptr;
    for (QPushButton* row : switcher->rows())
        if (row->accessibleName() == made->name) other = row;
    ASSERT_NE(other, nullptr);
    QTest::mouseClick(other, Qt::LeftButton);
    // The dropdown closes with the click itself, before the loop runs.
    EXPECT_FALSE(f.state->isConversationProfileDropdownPresented());
    // The switch may take longer than one idle pass, so the test polls; the lambda reads the state
    // anew each time.
    ASSERT_TRUE(test::waitUntil([&] { return vmState().profiles.activeConversationProfileID() == made->id; }));
    settle();
    EXPECT_EQ(switcher->switcherButton()->accessibleDescription(), made->name);

    // While a session runs the switcher is disabled and says why.
    vmState().live.isRunning = true;
    settle();
    EXPECT_FALSE(switcher->switcherButton()->isEnabled());
    EXPECT_EQ(switcher->switcherButton()->toolTip(), QStringLiteral("Stop the current session before switching profiles"));
}

TEST_F(ControlsColumnTest, AnAmpersandInAProfileNameIsACharacterOfItsDropdownRow) {
    std::optional<ConversationProfile> made = f.vm.viewModel->profiles().createConversationProfile();
    ASSERT_TRUE(made.has_value());
    // In a button's text Qt takes a single ampersand as the mark of a shortcut letter and shows a
    // doubled one as a character. "R&D & Sales" must therefore be set as "R&&D && Sales", or the D
    // would turn into a shortcut.
    made->name = QStringLiteral("R&D & Sales");
    ASSERT_TRUE(f.vm.viewModel->profiles().saveConversationProfile(*made, false));
    settle();
    QTest::mouseClick(column.profileSwitcher()->switcherButton(), Qt::LeftButton);
    QPushButton* row = nullptr;
    for (QPushButton* candidate : column.profileSwitcher()->rows())
        if (candidate->accessibleName() == made->name) row = candidate;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("R&&D && Sales"));
    EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty());
}

TEST_F(ControlsColumnTest, TheReadinessPanelShowsServiceLanguagesAndAudioRowsAndItsButtonsOpenTheirPlaces) {
    // Looks the labels up on every call and counts only those visible within the column, so text
    // left in a hidden row does not pass.
    const auto readinessShows = [&](const QString& text) {
        const QList<QLabel*> all = column.readinessPanel()->findChildren<QLabel*>();
        return std::any_of(all.begin(), all.end(), [&](QLabel* l) { return l->text() == text && l->isVisibleTo(&column); });
    };
    EXPECT_FALSE(readinessShows(QStringLiteral("Service")));
    EXPECT_TRUE(readinessShows(QStringLiteral("Audio")));
    EXPECT_FALSE(column.supportButton()->isVisibleTo(&column));
    // Maintenance and the lock are applied through the account manager, so the path from the
    // account to the panel is tested too.
    f.account.manager->markServerMaintenance();
    AIServiceAccess locked;
    locked.status = AIServiceAccess::Status::permanentlyLocked;
    f.account.manager->applyAIServiceAccess(locked);
    settle();
    // Gathered once and asked again after the busy change at the end, which relies on the panel
    // updating its labels in place.
    const QList<QLabel*> labels = column.readinessPanel()->findChildren<QLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text && l->isVisibleTo(&column); });
    };
    EXPECT_TRUE(shows(QStringLiteral("Service")));
    EXPECT_TRUE(shows(QStringLiteral("Maintenance in progress")));
    EXPECT_TRUE(column.supportButton()->isVisibleTo(&column)) << "a permanent lock carries the support button";
    EXPECT_TRUE(shows(QStringLiteral("Languages")));

    QUrl opened;
    // Catches the address instead of opening a browser. The opener refers to a local variable, so
    // it has to be replaced before the test ends.
    SupportLink::setOpener([&](const QUrl& url) { opened = url; });
    QTest::mouseClick(column.supportButton(), Qt::LeftButton);
    SupportLink::setOpener({});
    // Only the last part of the path is compared: "/help/support" would give "support".
    EXPECT_EQ(opened.path().section(u'/', -1), QStringLiteral("support"));
    EXPECT_EQ(opened.query(), QStringLiteral("from_app=1"));

    // Starts from another section, so that finding the calling apps section afterwards proves the
    // click moved it.
    f.state->selectedSettingsSection = AppSettingsSection::appearance;
    QTest::mouseClick(column.setUpCallAppButton(), Qt::LeftButton);
    EXPECT_EQ(f.state->selectedSettingsSection(), AppSettingsSection::callingApps);
    EXPECT_TRUE(f.state->isSettingsPresented());
    vmState().routing.isBusy = true;
    settle();
    EXPECT_FALSE(column.setUpCallAppButton()->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("Preparing route")));
}

TEST_F(ControlsColumnTest, ASuggestionModeTheViewModelDoesNotTakeSpringsBackAndPreferencesWriteTheDraft) {
    // These buttons are picked by a flag, true for automatic and false for on request.
    QAbstractButton* automatic = column.replySuggestionModeButton(true);
    QAbstractButton* onRequest = column.replySuggestionModeButton(false);
    EXPECT_TRUE(onRequest->isChecked());
    QTest::mouseClick(automatic, Qt::LeftButton);
    settle();
    // The engine stand-in records the change but keeps the option: the picker shows "On request".
    EXPECT_TRUE(f.vm.engine->calls.contains(QStringLiteral("applyReplySuggestions:1")));
    EXPECT_TRUE(onRequest->isChecked());

    // Changing the index from code does not emit activated(), which Qt keeps for a choice by the
    // user. The signal is emitted by hand to reach the column's handler; index 2 has to arrive in
    // the draft as the warm tone.
    column.replyTone()->setCurrentIndex(2);
    emit column.replyTone()->activated(2);
    EXPECT_EQ(vmState().draft.replySuggestionTone(), ReplySuggestionTone::warm);
    EXPECT_EQ(column.replyApproach()->count(), 5);
    EXPECT_EQ(column.replyApproach()->itemText(4), QStringLiteral("Buy some time"));

    // Loading locks the tone but not the choice between automatic and on request.
    vmState().live.isReplySuggestionLoading = true;
    vmState().live.replySuggestionNotice = QString();
    settle();
    EXPECT_FALSE(column.replyTone()->isEnabled());
    EXPECT_TRUE(column.replySuggestionModePicker()->isEnabled());
    EXPECT_TRUE(column.replySuggestionNotice()->isVisibleTo(&column)) << "an empty notice is still a notice";
}

TEST_F(ControlsColumnTest, HoveringTheModeSymbolShowsTheModeAndItsNote) {
    vmState().live.isRunning = true;
    settle();
    EXPECT_EQ(column.modeInfo()->accessibleName(), QStringLiteral("About Translated voice mode"));
    // The events are sent straight to the widget, so the test needs no real pointer. sendEvent()
    // returns after delivery, which is why the popover is checked without settling, and it does
    // not take ownership, so events on the stack are fine.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(column.modeInfo(), &enter);
    EXPECT_TRUE(f.state->isConversationModeDescriptionHovered());
    ASSERT_NE(column.modeInfoPopover(), nullptr);
    EXPECT_TRUE(column.modeInfoPopover()->isVisible());
    const QList<QLabel*> texts = column.modeInfoPopover()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* l) { return l->text().startsWith(QStringLiteral("You can switch modes")); }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(column.modeInfo(), &leave);
    EXPECT_FALSE(column.modeInfoPopover()->isVisible());
}

// Does not use the shared fixture class, because the column has to die in the middle of the test
// while the view model lives on.
TEST(SessionControlsColumnLifetimeTest, AColumnDestroyedWithAnnouncedChangesPendingDoesNothingLater) {
    test::ControlsFixture f;
    auto* column = new SessionControlsColumn(*f.context);
    f.vm.state().live.isRunning = true; // a refresh is posted
    // Deleted before the loop has run, so the posted refresh is still waiting when its column is
    // gone.
    delete column;
    test::runUntilIdle();
    // A second change, after the deletion, would reach a subscription that the column had left
    // behind.
    f.vm.state().live.isRunning = false;
    test::runUntilIdle();
    // Getting here without a crash is the result; there is nothing left to compare.
    SUCCEED();
}

} // namespace

namespace {

// Gives the widget's rectangle in the ancestor's coordinates; the ancestor must really be one of
// its parents, as mapTo() requires. The right edge of a QRect is inclusive: left 10 and width 100
// give right 109.
QRect controlsGeometryIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

} // namespace

// A notice and the service row make the session card taller than a short column: the column
// scrolls, and the combo boxes keep their height; in a tall column the cards stand together.
TEST_F(ControlsColumnTest, ANoticeInAShortColumnScrollsTheCardsInsteadOfSqueezingThem) {
    f.account.manager->markServerMaintenance();
    vmState().live.replySuggestionNotice =
        QStringLiteral("Suggested replies are paused while the service is in maintenance; they come back on their own once it ends.");
    column.resize(320, 520);
    settle();
    ASSERT_TRUE(column.replySuggestionNotice()->isVisibleTo(&column));
    // A height below the size hint would mean that the layout had squeezed the box to make
    // everything fit.
    for (QComboBox* combo : {column.replyApproach(), column.replyTone()})
        EXPECT_GE(combo->height(), combo->sizeHint().height()) << combo->accessibleName().toStdString();
    // A maximum above 0 means the content is taller than the visible area, so the missing room is
    // made up by scrolling.
    EXPECT_GT(column.setupArea()->verticalScrollBar()->maximum(), 0);

    // Now there is more height than the cards need, and the spare room must not open up between
    // them.
    column.resize(320, 1400);
    settle();
    const QList<SidebarSection*> cards = column.findChildren<SidebarSection*>();
    ASSERT_EQ(cards.size(), 2);
    const QRect first = controlsGeometryIn(cards[0], &column);
    const QRect second = controlsGeometryIn(cards[1], &column);
    // With the first card ending at 400 and the second starting at 412, the distance is 12 and
    // passes; 60 or more fails.
    EXPECT_LT(std::abs(second.top() - first.bottom()), 60) << "cards " << first.bottom() << " and " << second.top();
}

// Twelve profiles: the list scrolls up and down only, and the active row's check mark is in view.
TEST_F(ControlsColumnTest, ALongProfileListHasNoSidewaysScrollBarAndShowsTheActiveMark) {
    for (int made = 0; made < 12; ++made) {
        std::optional<ConversationProfile> profile = f.vm.viewModel->profiles().createConversationProfile();
        ASSERT_TRUE(profile.has_value());
        // The number keeps the names distinct, and their length is what would push the rows wider
        // than the list.
        profile->name = QStringLiteral("Supplier negotiation with a rather long name %1").arg(made);
        ASSERT_TRUE(f.vm.viewModel->profiles().saveConversationProfile(*profile, false));
    }
    settle();
    ASSERT_GT(vmState().profiles.conversationProfiles().size(), 12u);
    ConversationProfileSwitcher* switcher = column.profileSwitcher();
    QTest::mouseClick(switcher->switcherButton(), Qt::LeftButton);
    settle();
    // The cast gives null if the list is not a scroll area, and the assertion then stops the test
    // before the scroll bars are read.
    auto* area = qobject_cast<QScrollArea*>(switcher->list());
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    QPushButton* active = nullptr;
    // The active row is recognised by its icon, the check mark; the loop expects the other rows to
    // have none.
    for (QPushButton* row : switcher->rows())
        if (!row->icon().isNull()) active = row;
    ASSERT_NE(active, nullptr);
    // Measured against the viewport and not the list, because the vertical scroll bar takes part
    // of the list's width.
    const QRect shown = controlsGeometryIn(active, area->viewport());
    EXPECT_LE(shown.right(), area->viewport()->width());
    EXPECT_GE(shown.left(), 0);
}

// The column at its narrowest, with the usual font and one one and a half times larger (as a
// desktop's font setting gives it to the whole program): every control stays inside its width.
TEST(ControlsColumnFit, EveryControlStaysInsideTheNarrowestColumnAtTheUsualAndALargerFont) {
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        // Must come before the fixture and the column: widgets are then created and measured with
        // the scaled font, and it is released only after they are destroyed.
        const test::ScaledApplicationFont font(scale);
        test::ControlsFixture f;
        SessionControlsColumn column{*f.context};
        // The minimum passes through FontUnits::px, so the width under test is worked out while
        // the scaled font is in force.
        column.resize(FontUnits::px(FrameLayout::kControlsColumn.minimum), 900);
        column.show();
        test::runUntilIdle();
        QStringList outside;
        for (QWidget* control : column.findChildren<QWidget*>()) {
            // Only visible buttons and combo boxes count; a picker hidden in the current mode may
            // have any geometry.
            if (!control->isVisibleTo(&column) || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))) continue;
            const QRect at = controlsGeometryIn(control, &column);
            // The right edge is inclusive, so in a column 320 wide a control ending at 319 fits
            // and one ending at 320 does not.
            if (at.left() < 0 || at.right() >= column.width())
                outside << QStringLiteral("%1 at %2..%3").arg(control->accessibleName()).arg(at.left()).arg(at.right());
        }
        // Offenders are collected first, so a single failure names all of them with their
        // positions.
        EXPECT_TRUE(outside.isEmpty()) << "column " << column.width() << ": " << outside.join(QStringLiteral(", ")).toStdString();
    }
}
// The call-app button's symbol fills its square, and the style keeps only 4 px between a button's icon
// and its text: the button keeps more, so the symbol does not seem to touch the text.
TEST_F(ControlsColumnTest, TheCallAppButtonsSymbolStandsApartFromItsText) {
    QAbstractButton* button = column.setUpCallAppButton();
    const QImage image = button->grab().toImage();
    const QColor text = button->palette().color(QPalette::ButtonText);
    // Tells whether pixel column x holds anything close to the text colour. The differences of the
    // three channels are added up, which lets softened edges count: against black, (40, 40, 40)
    // gives 120 and is ink, (60, 60, 60) gives 180 and is not.
    const auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - text.red()) + std::abs(seen.green() - text.green()) + std::abs(seen.blue() - text.blue()) < 150) return true;
        }
        return false;
    };
    // The first inked column from the left is taken as the start of the symbol's square, which
    // holds because the symbol fills it.
    int symbolStart = 0;
    while (symbolStart < image.width() && !inked(symbolStart)) ++symbolStart;
    const int symbolSide = button->iconSize().height();
    // Walks back from the square's right end to the last inked column, so blank space inside the
    // square counts towards the gap.
    int symbolEnd = symbolStart + symbolSide - 1;
    while (symbolEnd > symbolStart && !inked(symbolEnd)) --symbolEnd;
    // The search for text starts behind the square; otherwise the symbol's own strokes would be
    // taken for letters.
    int textStart = symbolStart + symbolSide;
    while (textStart < image.width() && !inked(textStart)) ++textStart;
    ASSERT_LT(textStart, image.width()) << "no text after the symbol";
    // Counts the blank columns in between: a symbol ending at 25 and text starting at 32 leave 32
    // - 25 - 1 = 6, which just passes.
    EXPECT_GE(textStart - symbolEnd - 1, 6) << "the symbol ends at " << symbolEnd << ", the text starts at " << textStart;
}
