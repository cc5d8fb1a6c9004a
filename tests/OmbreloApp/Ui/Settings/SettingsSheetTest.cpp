/*
 * Drives the settings sheet, its pages and the diagnostics question through their real widgets,
 * then checks the outcome in the view model's state, the stored defaults or the window state. A
 * typical test picks a section in the window state, opens the sheet, takes the current page by its
 * type, and clicks. The sheet can be destroyed and opened again within one test, which shows what
 * outlives it, because the window state belongs to the fixture. After a change to the view model,
 * the tests run the event loop before they read the widgets. The two layout tests build their own
 * window, so that a scaled font is in place before any widget exists.
 */
#include "../ScreenReaderActions.h"
#include "../Window/ApplicationFontScope.h"
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Settings/AccountSheet.h"
#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloApp/Ui/Settings/AudioSettingsPage.h"
#include "OmbreloApp/Ui/Settings/DataTransferSettingsPage.h"
#include "OmbreloApp/Ui/Settings/DetailedDiagnosticsPrompt.h"
#include "OmbreloApp/Ui/Settings/FloatingCaptionSettingsPage.h"
#include "OmbreloApp/Ui/Settings/PrivacySettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPages.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Settings/SettingsSheet.h"
#include "OmbreloApp/Ui/Settings/TranslationSettingsPage.h"
#include "OmbreloApp/Ui/Settings/UpdateSettingsPage.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ombrelo::test {

namespace {

// Stands in for the update framework behind AppUpdater. Tests write its public fields directly, so
// a setting can change without the updater being told, and they count the checks it was asked for.
class ScriptedSoftwareUpdate final : public SoftwareUpdateControl {
public:
    bool automatic = true;
    // While this is false, a request to change the setting is dropped without an error, and the
    // getter goes on returning the old value.
    bool accepts = true;
    bool canCheck = true;
    int checks = 0;
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        if (accepts) automatic = enabled;
    }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
};

class SettingsSheetTest : public ::testing::Test {
protected:
    // Also replaces a sheet that is already open: the new one is built first, then the assignment
    // destroys the old one. Page pointers taken before a second call are dangling after it and
    // must be fetched again. Without an argument the sheet gets a null updater.
    SettingsSheet& open(std::shared_ptr<AppUpdater> updater = nullptr) {
        sheet = std::make_unique<SettingsSheet>(*window.context, SheetEnvironment{InterfaceLanguageManager::shared(), [this] { ++dismissed; }}, nullptr,
                                                std::move(updater));
        sheet->resize(1020, 700);
        sheet->show();
        return *sheet;
    }
    // Gives null when the current page is of another type, so a result that is not null also
    // proves which page is showing.
    template <typename Page>
    Page* page() {
        return qobject_cast<Page*>(sheet->currentPage());
    }
    // Handles the events that are pending now and returns. A result that arrives later, such as
    // the end of a coroutine, needs waitUntil instead.
    void drain() { QCoreApplication::processEvents(); }

    // Must stay above the sheet: members are destroyed in reverse order, so the sheet goes while
    // the context it was built on still exists.
    WindowFixture window;
    std::unique_ptr<SettingsSheet> sheet;
    int dismissed = 0;
};

} // namespace

TEST_F(SettingsSheetTest, OpensOnAudioAndKeepsTheChosenPageForTheNextOpening) {
    open();
    EXPECT_TRUE(sheet->navigationRow(AppSettingsSection::audio)->property("selected").toBool());
    EXPECT_EQ(sheet->detailTitle()->text(), QStringLiteral("Audio"));
    ASSERT_NE(page<AudioSettingsPage>(), nullptr);

    QTest::mouseClick(sheet->navigationRow(AppSettingsSection::privacy), Qt::LeftButton, {}, QPoint(170, 19)); // right of the title
    EXPECT_EQ(window.state->selectedSettingsSection(), AppSettingsSection::privacy);
    EXPECT_EQ(sheet->detailTitle()->text(), QStringLiteral("Privacy"));
    // Each row is compared with the one choice, so this also fails if the audio row keeps its
    // selection after the click.
    for (const AppSettingsSection section : kAllAppSettingsSections)
        EXPECT_EQ(sheet->navigationRow(section)->property("selected").toBool(), section == AppSettingsSection::privacy);
    // With the sheet gone, the choice can come back only from the window state.
    sheet.reset();
    open();
    EXPECT_EQ(sheet->detailTitle()->text(), QStringLiteral("Privacy"));
    ASSERT_NE(page<PrivacySettingsPage>(), nullptr);
}

// The helper's unit masked or disabled: the page says so and turns it on; when that fails it
// shows the command to run by hand.
TEST_F(SettingsSheetTest, TheAudioPageTurnsTheBackgroundAudioServiceOnOrShowsTheCommand) {
    window.vm.state().routing.backgroundAudioHelperNeedsApproval = true;
    open();
    auto* audio = page<AudioSettingsPage>();
    ASSERT_NE(audio, nullptr);
    drain();
    EXPECT_TRUE(audio->approvalRow()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(audio->turnOnCommand()->isVisibleTo(sheet.get()));

    // The scripted routing now refuses, so the click has to end in the command being shown.
    window.vm.routing->turnsOn = false;
    audio->turnOnButton()->click();
    ASSERT_TRUE(waitUntil([&] { return audio->turnOnCommand()->isVisibleTo(sheet.get()); }));
    EXPECT_TRUE(audio->turnOnCommand()->text().contains(QStringLiteral("systemctl --user unmask dev.ombrelo.audio-helper.service")));
    // A failed try leaves the row and its button in use, so that the person can try again, as the
    // second click below does.
    EXPECT_TRUE(audio->approvalRow()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(audio->turnOnButton()->isEnabled());

    window.vm.routing->turnsOn = true;
    audio->turnOnButton()->click();
    // The answer comes back asynchronously, so the test waits for the row to go instead of reading
    // it straight after the click.
    ASSERT_TRUE(waitUntil([&] { return !audio->approvalRow()->isVisibleTo(sheet.get()); }));
    // One call for the failed click and one for the click that worked: the page makes no retry of
    // its own.
    EXPECT_EQ(window.vm.routing->calls.count(QStringLiteral("turnOn")), 2);
}

TEST_F(SettingsSheetTest, EveryPageHasContentAndTheCallingAppsPageFillsTheColumn) {
    open();
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        window.state->selectedSettingsSection = section;
        ASSERT_NE(sheet->currentPage(), nullptr);
        // Holds in both directions: the calling apps page stands in the column without a scroll
        // area, and each other page must have one.
        EXPECT_EQ(sheet->pageScroll() == nullptr, section == AppSettingsSection::callingApps);
    }
}

TEST_F(SettingsSheetTest, EveryNavigationRowAndEverySymbolOnEveryPageShowsAnIcon) {
    open();
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        const std::string title = AppSettingsSectionInfo::title(section).toStdString();
        EXPECT_FALSE(sheet->navigationRow(section)->icon().isNull()) << title;
        window.state->selectedSettingsSection = section;
        drain();
        // The search covers the whole sheet, not just the current page. Labels without the
        // property are passed over, since a text label has no pixmap to check.
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->property("symbol").isValid()) {
                EXPECT_FALSE(label->pixmap().isNull()) << label->property("symbol").toString().toStdString() << " on " << title;
            }
        }
    }
}

TEST_F(SettingsSheetTest, DataTransferSwitchesRenameExportAndSurviveReopening) {
    // Chosen before the sheet exists, so the sheet has to start on this page from the window state
    // alone.
    window.state->selectedSettingsSection = AppSettingsSection::dataTransfer;
    open();
    auto* transfer = page<DataTransferSettingsPage>();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->exportButton()->text(), QStringLiteral("Export settings and profiles"));
    // isVisibleTo asks whether the row would show if the page did, so the answer does not depend
    // on the windows around the page.
    EXPECT_FALSE(transfer->sessionDataRow()->isVisibleTo(transfer));
    transfer->sessionsSwitch()->click();
    EXPECT_TRUE(window.state->includesConversationSessionsInExport());
    EXPECT_EQ(transfer->exportButton()->text(), QStringLiteral("Export settings, profiles, and sessions"));
    EXPECT_TRUE(transfer->sessionDataRow()->isVisibleTo(transfer));
    // Searches the page afresh at each call, and asks for a real pixmap as well as the name, so a
    // symbol that has no picture does not count.
    const auto showsSymbol = [&](const QString& symbol) {
        for (QLabel* label : transfer->findChildren<QLabel*>())
            if (label->property("symbol").toString() == symbol && !label->pixmap().isNull()) return true;
        return false;
    };
    EXPECT_TRUE(showsSymbol(QStringLiteral("warning-shield-filled"))) << "the note's symbol follows the switch";
    // Both switches are now on, and neither is at its starting value when the sheet is destroyed.
    transfer->passwordSwitch()->click();
    sheet.reset();
    open();
    // The earlier page died with its sheet, so the pointer has to be taken again before it is
    // used.
    transfer = page<DataTransferSettingsPage>();
    EXPECT_TRUE(transfer->sessionsSwitch()->isChecked());
    EXPECT_TRUE(transfer->passwordSwitch()->isChecked());

    // A running conversation locks the page until it stops.
    EXPECT_FALSE(transfer->lockNote()->parentWidget()->isVisibleTo(transfer));
    window.vm.state().live.isRunning = true;
    drain();
    EXPECT_FALSE(transfer->exportButton()->isEnabled());
    EXPECT_FALSE(transfer->importButton()->isEnabled());
    EXPECT_FALSE(transfer->sessionsSwitch()->isEnabled());
    // The note's parent is asked, because the row around the note is what the page shows and
    // hides.
    EXPECT_TRUE(transfer->lockNote()->parentWidget()->isVisibleTo(transfer));
    window.vm.state().live.isRunning = false;
    drain();
    EXPECT_TRUE(transfer->exportButton()->isEnabled());
}

TEST_F(SettingsSheetTest, ASuccessfulExportTurnsBothSwitchesOffAFailedOneKeepsThem) {
    // The operation below holds this by reference, so one function can fail the first export and
    // let the second succeed.
    bool succeeds = false;
    QStringList asked;
    // The captures of a coroutine lambda live in the closure and not in the coroutine's frame, so
    // the closure must stay stored for as long as a task from it runs.
    window.operations.exportAppConfiguration = [&](QString language, bool sessions, bool encrypt, std::optional<OutcomeTemplateLibrary> templates) -> QCoro::Task<bool> {
        // Writes the call down as language:sessions:encrypt:templates, with 1 or 0 for each of the
        // last three.
        asked << QStringLiteral("%1:%2:%3:%4").arg(language).arg(sessions).arg(encrypt).arg(templates.has_value());
        co_return succeeds;
    };
    window.state->includesConversationSessionsInExport = true;
    window.state->encryptsPortableExport = true;
    window.state->selectedSettingsSection = AppSettingsSection::dataTransfer;
    open();
    auto* transfer = page<DataTransferSettingsPage>();
    transfer->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    // The recorded call shows only that the export began. This lets the page take in the failed
    // result before the switch is read.
    drain();
    EXPECT_TRUE(window.state->includesConversationSessionsInExport());
    succeeds = true;
    transfer->exportButton()->click();
    // The encryption flag is read right after this wait without another one, so the page has to
    // clear both flags in the same step.
    ASSERT_TRUE(waitUntil([&] { return !window.state->includesConversationSessionsInExport(); }));
    EXPECT_FALSE(window.state->encryptsPortableExport());
    // The failed try had left both flags on, so the second export asks with sessions 1 and
    // encryption 1. The last 1 says that a template library was handed over.
    EXPECT_EQ(asked.back(), QStringLiteral("system:1:1:1"));
}

TEST_F(SettingsSheetTest, TranslationAndPrivacyPagesFollowAndWriteTheViewModel) {
    window.state->selectedSettingsSection = AppSettingsSection::translation;
    open();
    auto* translation = page<TranslationSettingsPage>();
    ASSERT_NE(translation, nullptr);
    EXPECT_FALSE(translation->fastResponsesSwitch()->isChecked());
    EXPECT_TRUE(translation->correctionSwitch()->isChecked());
    window.vm.state().live.isRunning = true;
    drain();
    EXPECT_FALSE(translation->fastResponsesSwitch()->isEnabled());
    EXPECT_EQ(translation->fastResponsesSwitch()->toolTip(), QStringLiteral("Wait until the current session or operation finishes."));
    EXPECT_TRUE(translation->lockNote()->parentWidget()->isVisibleTo(translation));
    // Correction stays open to change during a session, unlike fast responses. A click on a
    // disabled button does nothing, so the changed value also proves that this switch was enabled.
    // It starts on, so one click turns it off.
    translation->correctionSwitch()->click();
    EXPECT_FALSE(window.vm.state().setup.isContextualTranscriptCorrectionEnabled());
    window.vm.state().live.isRunning = false;

    // The open sheet changes its page at once, so the new page can be fetched without running the
    // event loop. The translation page is not used after this.
    window.state->selectedSettingsSection = AppSettingsSection::privacy;
    auto* privacy = page<PrivacySettingsPage>();
    ASSERT_NE(privacy, nullptr);
    EXPECT_FALSE(window.vm.state().setup.hasAnsweredDetailedDiagnosticsPrompt);
    // With the question pending, using the switch has to count as its answer: the state records
    // that it was answered and the question is withdrawn.
    window.vm.state().setup.isDetailedDiagnosticsPromptPresented = true;
    privacy->diagnosticsSwitch()->click();
    EXPECT_TRUE(window.vm.state().setup.isDetailedDiagnosticsEnabled());
    EXPECT_TRUE(window.vm.state().setup.hasAnsweredDetailedDiagnosticsPrompt);
    EXPECT_FALSE(window.vm.state().setup.isDetailedDiagnosticsPromptPresented());
    // The answer has to reach the stored defaults as well as the state in memory.
    EXPECT_EQ(window.vm.defaults->boolean(QStringLiteral("Ombrelo.options.hasAnsweredDetailedDiagnosticsPrompt")), true);
}

// Return or Space on the question's first focus shares less, never more.
TEST_F(SettingsSheetTest, TheDiagnosticsQuestionFocusesAndDefaultsToTheChoiceThatSharesLess) {
    DetailedDiagnosticsPromptSheet prompt(*window.context, nullptr);
    prompt.show();
    // Keyboard focus belongs to the active window, so the prompt is made active here and the test
    // does not rely on a window manager to do it.
    QApplication::setActiveWindow(&prompt);
    ASSERT_TRUE(waitUntil([&] { return prompt.focusWidget() != nullptr; }));
    EXPECT_EQ(prompt.focusWidget(), prompt.minimalButton());
    EXPECT_TRUE(prompt.minimalButton()->isDefault());
    EXPECT_FALSE(prompt.detailedButton()->isDefault());
    // An auto-default button becomes the dialog's default as soon as it has focus. With that on,
    // Return could come to mean the choice that shares more.
    EXPECT_FALSE(prompt.detailedButton()->autoDefault());
    window.vm.state().setup.isDetailedDiagnosticsPromptPresented = true;
    // Sent to the prompt and not to a button, so the prompt itself has to settle which choice
    // Return makes.
    QTest::keyClick(&prompt, Qt::Key_Return);
    EXPECT_TRUE(window.vm.state().setup.hasAnsweredDetailedDiagnosticsPrompt);
    EXPECT_FALSE(window.vm.state().setup.isDetailedDiagnosticsEnabled());
}

// One label column: both device boxes start at one edge, after their labels, at the usual and a
// larger font (where the labels' widths differ by more).
TEST(AudioSettingsPageLayout, BothDeviceBoxesStartAtOneEdgeAfterTheirLabels) {
    for (const double scale : kCheckedFontScales) {
        SCOPED_TRACE(scale);
        // Set before the window and the page are built, so their sizes are worked out with this
        // font, and destroyed after them because it is declared first.
        const ScaledApplicationFont font(scale);
        WindowFixture window;
        AudioSettingsPage page(*window.context);
        page.resize(FontUnits::px(720), FontUnits::px(500));
        page.show();
        QCoreApplication::processEvents();
        // Positions are taken in the page's coordinates, since widgets with different parents
        // cannot be compared by their own x.
        const auto left = [&page](QWidget* widget) { return widget->mapTo(&page, QPoint(0, 0)).x(); };
        EXPECT_EQ(left(page.microphoneMenu()), left(page.speakerMenu()));
        for (QComboBox* menu : {page.microphoneMenu(), page.speakerMenu()}) {
            // The label is found by the box's accessible name, so the test also requires that a
            // screen reader hears the same words that are shown beside the box.
            QLabel* label = nullptr;
            for (QLabel* candidate : page.findChildren<QLabel*>())
                if (candidate->text() == menu->accessibleName()) label = candidate;
            ASSERT_NE(label, nullptr) << menu->accessibleName().toStdString();
            // Uses the width the text asks for, since a squeezed label would report a smaller one
            // and hide the overlap. A label at 20 that asks for 90 needs its box at 110 or further
            // right.
            EXPECT_LE(left(label) + label->sizeHint().width(), left(menu)) << "the box covers its label";
        }
    }
}

// The question's height follows its texts at the usual and a larger font: each paragraph shows
// whole, and the paragraphs follow each other at the column's spacing, with no gap opened between.
TEST(DiagnosticsQuestionLayout, ItsHeightFollowsItsTextsWithNoGapBetweenParagraphs) {
    for (const double scale : kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const ScaledApplicationFont font(scale);
        WindowFixture window;
        DetailedDiagnosticsPromptSheet prompt(*window.context, nullptr);
        prompt.show();
        QCoreApplication::processEvents();
        // Wrapped text needs a height that depends on the width, so the limit is worked out for
        // the width the prompt really has. This bounds the height from above; the check on each
        // paragraph below bounds it from below.
        EXPECT_LE(prompt.height(), prompt.layout()->totalHeightForWidth(prompt.width())) << "more height than the texts take";
        std::vector<QLabel*> paragraphs;
        for (QLabel* label : prompt.findChildren<QLabel*>())
            if (!label->text().isEmpty()) paragraphs.push_back(label);
        ASSERT_EQ(paragraphs.size(), 3u) << "the title, the explanation and the note";
        // findChildren follows the object tree and not the screen, so the labels are put in order
        // from top to bottom before neighbours are compared.
        std::sort(paragraphs.begin(), paragraphs.end(), [&prompt](QLabel* a, QLabel* b) { return a->mapTo(&prompt, QPoint()).y() < b->mapTo(&prompt, QPoint()).y(); });
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            QLabel* label = paragraphs[i];
            // The size hint of a wrapped label is not made for its present width, so its height is
            // asked for at that width. A label on one line can use the hint.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << "cut: " << label->text().toStdString();
            if (i == 0) continue;
            // From the bottom of the paragraph above to the top of this one. If the upper one
            // starts at 24 and is 30 high, it ends at 54: a next top of 72 gives 18 and passes, 73
            // gives 19 and fails.
            const int gap = label->mapTo(&prompt, QPoint()).y() - (paragraphs[i - 1]->mapTo(&prompt, QPoint()).y() + paragraphs[i - 1]->height());
            EXPECT_LE(gap, 18) << "before: " << label->text().toStdString();
        }
    }
}

TEST_F(SettingsSheetTest, UpdatesPageReadsTheFrameworkBackAndIsOffWithoutOne) {
    window.state->selectedSettingsSection = AppSettingsSection::updates;
    // Opened without an updater, so both controls have to be off and the switch must not claim
    // that checks are on.
    open();
    auto* updates = page<UpdateSettingsPage>();
    EXPECT_FALSE(updates->automaticSwitch()->isEnabled());
    EXPECT_FALSE(updates->automaticSwitch()->isChecked());
    EXPECT_FALSE(updates->checkNowButton()->isEnabled());

    auto control = std::make_shared<ScriptedSoftwareUpdate>();
    auto updater = std::make_shared<AppUpdater>(control);
    control->automatic = false; // changed in the framework since the updater was made
    open(updater);
    updates = page<UpdateSettingsPage>();
    EXPECT_FALSE(updates->automaticSwitch()->isChecked()) << "the sheet reads the setting again when it appears";
    // The click asks for true, the control drops it and still answers false. The checkbox has
    // already ticked itself by then, so the page must read the value back and undo the tick.
    control->accepts = false;
    updates->automaticSwitch()->click();
    EXPECT_FALSE(updates->automaticSwitch()->isChecked()) << "the switch shows what the framework accepted";
    updates->checkNowButton()->click();
    EXPECT_EQ(control->checks, 1);
}

TEST_F(SettingsSheetTest, CaptionsPageWritesThroughTheViewModel) {
    window.state->selectedSettingsSection = AppSettingsSection::captions;
    open();
    auto* captions = page<FloatingCaptionSettingsPage>();
    EXPECT_FALSE(captions->overlaySwitch()->isChecked());
    EXPECT_TRUE(captions->rightButton()->isChecked());
    captions->leftButton()->click();
    EXPECT_EQ(window.vm.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::left);
    // Pins both the key and the word stored under it; a change to either would no longer match a
    // side that was saved before.
    EXPECT_EQ(window.vm.storedString("Ombrelo.options.conversationOverlayPosition"), QStringLiteral("left"));
    captions->overlaySwitch()->click();
    EXPECT_TRUE(window.vm.state().setup.isConversationOverlayEnabled());
}

TEST_F(SettingsSheetTest, TheCaptionsPanelEdgeFollowsAScreenReadersToggle) {
    window.state->selectedSettingsSection = AppSettingsSection::captions;
    open();
    auto* captions = page<FloatingCaptionSettingsPage>();
    test::toggleAsAScreenReaderDoes(captions->leftButton());
    EXPECT_EQ(window.vm.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::left);
    EXPECT_TRUE(captions->leftButton()->isChecked());
    // The two sides exclude each other: checking one has to clear the other, by this way in as
    // well as by a click.
    EXPECT_FALSE(captions->rightButton()->isChecked());
    test::toggleAsAScreenReaderDoes(captions->rightButton());
    EXPECT_EQ(window.vm.state().setup.conversationOverlayPosition(), ConversationOverlayPosition::right);
}

TEST_F(SettingsSheetTest, AccountSheetShowsTheUserWithThePlaceholderPicture) {
    AccountSheet account(*window.context, SheetEnvironment{InterfaceLanguageManager::shared(), [] {}});
    // No picture is showing, yet the avatar's pixmap is not null, because the placeholder fills
    // it.
    EXPECT_FALSE(account.showsPicture());
    EXPECT_NE(account.avatar()->pixmap().isNull(), true);
    EXPECT_EQ(account.signOutButton()->accessibleName(), QStringLiteral("Sign out"));
    EXPECT_EQ(account.manageButton()->accessibleName(), QStringLiteral("Manage account"));
}

TEST_F(SettingsSheetTest, DiagnosticsPromptShowsWhileAskedAndClosesOnlyByAnAnswer) {
    QWidget parent;
    DetailedDiagnosticsPromptHost host(*window.context, &parent);
    EXPECT_EQ(host.prompt(), nullptr);
    // The first pass gives the answer that shares less and the second the one that shares more.
    // Both use one host, so this also checks that the question can come back after it has been
    // answered.
    for (const bool detailed : {false, true}) {
        window.vm.state().setup.isDetailedDiagnosticsPromptPresented = true;
        ASSERT_TRUE(waitUntil([&] { return host.prompt() != nullptr; }));
        host.prompt()->close();
        drain();
        EXPECT_TRUE(host.prompt() && host.prompt()->isVisible()) << "closing the window is no answer";
        // Escape counts as the choice that shares less, while closing the window above counted as
        // no choice at all.
        if (detailed) host.prompt()->detailedButton()->click();
        else QTest::keyClick(host.prompt(), Qt::Key_Escape);
        EXPECT_EQ(window.vm.state().setup.isDetailedDiagnosticsEnabled(), detailed);
        EXPECT_TRUE(window.vm.state().setup.hasAnsweredDetailedDiagnosticsPrompt);
        EXPECT_EQ(window.vm.defaults->boolean(QStringLiteral("Ombrelo.options.isDetailedDiagnosticsEnabled")), detailed);
        // The old prompt has to be gone before the next pass, or the wait at the top of the loop
        // would be met by it instead of by a new one.
        ASSERT_TRUE(waitUntil([&] { return host.prompt() == nullptr; }));
    }
}

} // namespace ombrelo::test
