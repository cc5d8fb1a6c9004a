/*
 * Drives the session workspace and its widgets without a real session. In the WorkspaceFixture
 * tests data goes one way by editing the view model's state and calling settle(), which refreshes
 * the widgets, and comes back by clicks that reach the stubbed operations, logged in a list, or
 * the window state's flags. The language picker, text editor and workspace pane are tested on
 * their own. The later tests measure labels, bands and buttons at several widths and font sizes,
 * and need widgets that are shown and laid out before any geometry or drawing is read.
 */
#include "../ScreenReaderActions.h"
#include "../Window/ApplicationFontScope.h"
#include "../Window/WindowFixture.h"
#include "TranscriptFixtures.h"

#include "OmbreloApp/Ui/Inbox/WorkInboxPane.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewPane.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewView.h"
#include "OmbreloApp/Ui/Workspace/ConversationSessionModePicker.h"
#include "OmbreloApp/Ui/Workspace/ConversationToolbar.h"
#include "OmbreloApp/Ui/Workspace/ConversationTranscriptBox.h"
#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"
#include "OmbreloApp/Ui/Workspace/PaddedTextEditor.h"
#include "OmbreloApp/Ui/Workspace/SearchableLanguagePicker.h"
#include "OmbreloApp/Ui/Workspace/SessionConversationWorkspace.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceBands.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// Builds a shown workspace over stubbed operations. The stubs capture this and read the members at
// call time, so a test can change canClear or blocking at any moment and see the effect after the
// next settle().
struct WorkspaceFixture : ::testing::Test {
    WorkspaceFixture() {
        ops.canClearConversationTranscript = [this] { return canClear; };
        ops.canCorrectConversationTranscriptEntries = [] { return true; };
        ops.requiresServerTranslation = [] { return true; };
        // Unlike the other logging stubs, this one also writes the new value into the state, so a
        // captions toggle survives the refresh that follows. The bool is formatted as a number,
        // which makes switching on read "overlay:1".
        ops.setConversationOverlayEnabled = [this](bool on) {
            calls << QStringLiteral("overlay:%1").arg(on);
            fixture.vm.state().setup.isConversationOverlayEnabled = on;
        };
        ops.clearConversationTranscript = [this] { calls << QStringLiteral("clear"); };
        ops.exportConversationTranscript = [this] { calls << QStringLiteral("export"); };
        ops.addConversationSessionQuickNote = [this](QString text, ConversationSessionMarkerKind kind) {
            // The two-argument arg() fills both places in one pass, so a note whose own text
            // contains "%2" is logged as typed.
            calls << QStringLiteral("note:%1:%2").arg(text, toWire(kind));
        };
        ops.deleteConversationSessionMarker = [this](QUuid) { calls << QStringLiteral("delete-marker"); };
        ops.correctConversationTranscriptEntry = [this](QUuid, QString text) { calls << QStringLiteral("correct:") + text; };
        ops.translationBlockingMessage = [this] { return blocking; };
        workspace = std::make_unique<SessionConversationWorkspace>(*fixture.context, ops);
        workspace->resize(900, 700);
        workspace->show();
        settle();
    }

    // Brings edited state to the widgets. Pending events run first, then refresh() updates the
    // workspace and syncNow() the transcript, so a test can check both straight after. Call it
    // after each change of state and before the checks that depend on it.
    void settle() {
        test::runUntilIdle();
        workspace->refresh();
        workspace->transcript()->syncNow();
    }

    // Makes a new id at each call, so two calls give two different sessions; a test that needs the
    // id again must keep the record. The start time is fixed, so it doesn't vary between runs.
    ConversationSessionRecord savedSession(ConversationWorkSessionStatus status = ConversationWorkSessionStatus::completed) {
        ConversationSessionRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("Kickoff");
        record.profileNameSnapshot = QStringLiteral("Support");
        record.status = status;
        record.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
        return record;
    }

    test::WindowFixture fixture;
    WorkspaceOperations ops;
    QStringList calls;
    bool canClear = true;
    std::optional<QString> blocking;
    // Declared last and so destroyed first, while the context and the members its callbacks read
    // are still alive.
    std::unique_ptr<SessionConversationWorkspace> workspace;
};

// The title is cut to the width it has and whole again once the window widens: it was cut once,
// at the width it had when its text came, and stayed so.
TEST_F(WorkspaceFixture, TheTitleIsCutToTheWidthItHasAndWholeAgainWhenThereIsRoom) {
    ConversationSessionRecord record = savedSession();
    record.title = QStringLiteral("Quarterly supplier review with the logistics and purchasing teams");
    fixture.vm.state().library.selectedConversationSession = record;
    workspace->resize(420, 700);
    settle();
    QLabel* title = workspace->toolbar()->titleLabel();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    // The accessible name keeps the full title while the visible text is cut, so a screen reader
    // doesn't read out the shortened one.
    EXPECT_EQ(title->accessibleName(), record.title);
    workspace->resize(1400, 700);
    // Events are run but refresh() isn't called: the new width alone must bring the full title
    // back, with no new text set.
    test::runUntilIdle();
    EXPECT_EQ(title->text(), record.title);
}

TEST_F(WorkspaceFixture, ThePhaseBandFollowsTheSession) {
    ViewModelState& s = fixture.vm.state();
    // With no session selected and nothing running, the preparation panel is the band that shows.
    EXPECT_TRUE(workspace->preparationPanel()->isVisible());
    EXPECT_FALSE(workspace->reviewStrip()->isVisible());
    EXPECT_EQ(workspace->toolbar()->titleLabel()->accessibleName(), QStringLiteral("Prepare a session"));
    EXPECT_TRUE(workspace->preparationPanel()->summaryLabel()->fullText().contains(QStringLiteral("→")));
    QTest::mouseClick(workspace->preparationPanel()->calendarButton(), Qt::LeftButton);
    EXPECT_TRUE(fixture.state->isCalendarMeetingPickerPresented());
    QTest::mouseClick(workspace->preparationPanel()->settingsButton(), Qt::LeftButton);
    EXPECT_TRUE(fixture.state->isSessionDetailsPresented());

    // Selecting a saved session swaps the preparation panel for the review strip, whose title
    // follows the session's status. The three turns set here are counted in both the strip's
    // caption and the toolbar's subtitle.
    s.library.selectedConversationSession = savedSession(ConversationWorkSessionStatus::interrupted);
    s.transcript.conversationTranscript = test::transcriptOf(3);
    settle();
    EXPECT_FALSE(workspace->preparationPanel()->isVisible());
    ASSERT_TRUE(workspace->reviewStrip()->isVisible());
    EXPECT_EQ(workspace->reviewStrip()->view().title, QStringLiteral("Session ended unexpectedly"));
    EXPECT_TRUE(workspace->reviewStrip()->captionLabel()->text().contains(QStringLiteral("(3 turns)")));
    EXPECT_EQ(workspace->toolbar()->titleLabel()->accessibleName(), QStringLiteral("Kickoff"));
    EXPECT_EQ(workspace->toolbar()->subtitleLabel()->accessibleName(), QStringLiteral("Support · 3 messages · Session ended unexpectedly"));
    QTest::mouseClick(workspace->reviewStrip()->primaryButton(), Qt::LeftButton);
    test::runUntilIdle();
    // This entry is in the window fixture's own log, not in the calls list that the stubs above
    // write to.
    EXPECT_EQ(fixture.calls.last(), QStringLiteral("summarize:0:none"));

    // A running session takes precedence: the saved session is still selected, yet its review
    // strip goes and the objective band takes over.
    s.live.isRunning = true;
    s.draft.workSessionObjective = QStringLiteral("Agree on the delivery date");
    settle();
    EXPECT_FALSE(workspace->reviewStrip()->isVisible());
    ASSERT_TRUE(workspace->objectiveBand()->isVisible());
    EXPECT_EQ(workspace->objectiveBand()->textLabel()->text(), QStringLiteral("Agree on the delivery date"));
    // An empty objective hides the band even while the session runs, and the transcript keeps its
    // three rows.
    s.draft.workSessionObjective = QString();
    settle();
    EXPECT_FALSE(workspace->objectiveBand()->isVisible());
    EXPECT_TRUE(workspace->transcript()->isVisible());
    EXPECT_EQ(workspace->transcript()->model().rowCount(), 3);
}

TEST_F(WorkspaceFixture, ClearingAsksFirstAndTheAlertsButtonDecides) {
    ViewModelState& s = fixture.vm.state();
    ConversationToolbar* toolbar = workspace->toolbar();
    EXPECT_FALSE(toolbar->clearAction()->isEnabled());
    s.transcript.conversationTranscript = test::transcriptOf(2);
    // Having turns is enough to enable the clear action, even when clearing is refused. The
    // refusal shows later, as a disabled button in the alert.
    canClear = false;
    settle();
    EXPECT_TRUE(toolbar->clearAction()->isEnabled());
    EXPECT_FALSE(toolbar->exportAction()->isEnabled());
    toolbar->clearAction()->trigger();
    settle();
    QMessageBox* box = workspace->clearConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Clear this session's transcript?"));
    QAbstractButton* clear = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Clear transcript")) clear = button;
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isEnabled()); // disabled, not hidden
    canClear = true;
    // The alert stays open here, and the button already found in it must follow canClear at the
    // next refresh, without being asked for again.
    settle();
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    test::runUntilIdle();
    // The whole list is compared, so this also proves that opening the alert cleared nothing and
    // that the click cleared once.
    EXPECT_EQ(calls, QStringList{QStringLiteral("clear")});
    EXPECT_FALSE(fixture.state->isClearConversationConfirmationPresented());
}

TEST_F(WorkspaceFixture, QuickNotesAreSavedIntoTheSelectedSessionAndMomentsListed) {
    ViewModelState& s = fixture.vm.state();
    ConversationToolbar* toolbar = workspace->toolbar();
    EXPECT_FALSE(toolbar->noteButton()->isVisible());
    const ConversationSessionRecord record = savedSession();
    s.library.selectedConversationSession = record;
    settle();
    ASSERT_TRUE(toolbar->noteButton()->isVisible());
    // Text left from an earlier use must be gone once the note button opens the panel, which the
    // empty field below checks.
    fixture.state->quickNoteText = QStringLiteral("left over");
    QTest::mouseClick(toolbar->noteButton(), Qt::LeftButton);
    settle();
    QuickNotePanel* panel = toolbar->quickNotePanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->textField()->toPlainText().isEmpty());
    EXPECT_FALSE(panel->savedMomentsHeading()->isVisible());
    // Blanks alone don't count as a note, so saving stays disabled until another character is
    // typed.
    QTest::keyClicks(panel->textField(), QStringLiteral("   "));
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    QTest::keyClicks(panel->textField(), QStringLiteral("a "));
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // The text is handed over untrimmed: three blanks, then "a" and one more blank, between
    // "note:" and ":note". Saving also closes the panel and empties the stored text.
    EXPECT_EQ(calls.last(), QStringLiteral("note:   a :note"));
    EXPECT_FALSE(fixture.state->isQuickNotePresented());
    EXPECT_TRUE(fixture.state->quickNoteText().isEmpty());

    const std::vector<ConversationTranscriptEntry> entries = test::transcriptOf(1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // This marker has an entry but no text, so its row falls back to the name of its kind,
    // "Decision". The next one has text but no entry, and its row shows that text.
    const ConversationSessionMarker moment(QUuid::createUuid(), record.id, entries[0].id(), ConversationSessionMarkerKind::decision, QString(), now);
    const ConversationSessionMarker note(QUuid::createUuid(), record.id, std::nullopt, ConversationSessionMarkerKind::note, QStringLiteral("Call back"), now);
    s.library.conversationSessionMarkers = {moment, note};
    // The row whose marker has this id is highlighted, and the other is not. The panel is then
    // opened by setting its flag, not by a click on the button.
    fixture.state->conversationSessionNoteSearchJump = note.id;
    fixture.state->isQuickNotePresented = true;
    settle();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_EQ(panel->rows()[0].text, QStringLiteral("Decision"));
    EXPECT_EQ(panel->rows()[0].symbol, QStringLiteral("bookmark-filled"));
    EXPECT_EQ(panel->rows()[1].text, QStringLiteral("Call back"));
    EXPECT_EQ(panel->rows()[1].symbol, QStringLiteral("accessories-text-editor"));
    EXPECT_TRUE(panel->rows()[1].isHighlighted);
    EXPECT_FALSE(panel->rows()[0].isHighlighted);
    QTest::mouseClick(panel->rows()[0].removeButton, Qt::LeftButton);
    EXPECT_EQ(calls.last(), QStringLiteral("delete-marker"));
    // Cancel keeps the text; the next opening starts empty.
    QTest::keyClicks(panel->textField(), QStringLiteral("draft"));
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    // Cancelling leaves the draft in the window state, so the empty field below comes from the
    // reset on opening, not from one on closing.
    EXPECT_EQ(fixture.state->quickNoteText(), QStringLiteral("draft"));
    QTest::mouseClick(toolbar->noteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(panel->textField()->toPlainText().isEmpty());
}

TEST_F(WorkspaceFixture, AScreenReadersToggleOfTheCaptionsSwitchTurnsTheOptionOnAndOff) {
    QAbstractButton* captions = workspace->toolbar()->captionsToggle();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // The toggle has to reach the state through the operation, and the button must still agree
        // after the refresh. A switch that changed nothing but its own look would fail the first
        // check.
        test::toggleAsAScreenReaderDoes(captions);
        settle();
        EXPECT_EQ(fixture.vm.state().setup.isConversationOverlayEnabled(), on);
        EXPECT_EQ(captions->isChecked(), on);
    }
}

TEST_F(WorkspaceFixture, CaptionsToggleStatusBarAndCompactPair) {
    ConversationToolbar* toolbar = workspace->toolbar();
    EXPECT_EQ(toolbar->captionsToggle()->accessibleDescription(), QStringLiteral("Hidden"));
    QTest::mouseClick(toolbar->captionsToggle(), Qt::LeftButton);
    settle();
    EXPECT_EQ(calls.last(), QStringLiteral("overlay:1"));
    EXPECT_EQ(toolbar->captionsToggle()->accessibleDescription(), QStringLiteral("Shown"));
    EXPECT_EQ(toolbar->view().captionsSymbol, QStringLiteral("captions-filled"));

    fixture.vm.state().setStatus(StatusColor::green, QStringLiteral("Note saved."));
    fixture.vm.state().live.queuedPhraseCount = 2;
    settle();
    EXPECT_EQ(workspace->statusBar()->messageLabel()->fullText(), QStringLiteral("Note saved."));
    EXPECT_EQ(workspace->statusBar()->queuedLabel()->text(), QStringLiteral("2 queued"));
    // A blocking message takes the place of the status set before, though that status is still in
    // the state. Setting the queue to 0 hides its label instead of showing "0 queued".
    blocking = QStringLiteral("Languages are loading.");
    fixture.vm.state().live.queuedPhraseCount = 0;
    settle();
    EXPECT_EQ(workspace->statusBar()->messageLabel()->fullText(), QStringLiteral("Languages are loading."));
    EXPECT_FALSE(workspace->statusBar()->queuedLabel()->isVisible());

    EXPECT_FALSE(toolbar->sidebarToggle()->isVisible());
    // The sidebar button belongs to the compact layout and is hidden otherwise. Its tooltip names
    // what the next click does, so with the sidebar open it offers to hide it.
    fixture.state->usesCompactDesktopLayout = true;
    settle();
    ASSERT_TRUE(toolbar->sidebarToggle()->isVisible());
    QTest::mouseClick(toolbar->sidebarToggle(), Qt::LeftButton);
    EXPECT_TRUE(fixture.state->isCompactSidebarPresented());
    settle();
    EXPECT_EQ(toolbar->sidebarToggle()->toolTip(), QStringLiteral("Hide session controls"));
}

TEST_F(WorkspaceFixture, TheOutcomeReviewReplacesTheTranscriptOnlyWhenNothingRuns) {
    ViewModelState& s = fixture.vm.state();
    EXPECT_FALSE(workspace->outcomeReview()->isVisible());
    s.library.selectedConversationSession = savedSession();
    // A selected session with an outcome isn't enough: the review also needs its own record, which
    // is set in the next step. Until then it stays hidden.
    s.outcome.currentWorkOutcome = WorkOutcomeBundle{};
    settle();
    EXPECT_FALSE(workspace->outcomeReview()->isVisible()); // no review record yet
    OutcomeReviewRecord review;
    s.review.currentOutcomeReview = review;
    settle();
    EXPECT_TRUE(workspace->outcomeReview()->isVisible());
    EXPECT_FALSE(workspace->transcript()->isVisible());
    ASSERT_NE(workspace->outcomeReview()->view(), nullptr);
    EXPECT_TRUE(workspace->outcomeReview()->view()->isVisible());
    EXPECT_FALSE(workspace->outcomeReview()->view()->input().isSaving);
    // A new result being generated marks the shown review as saving too.
    s.outcome.isSummarizing = true;
    settle();
    EXPECT_TRUE(workspace->outcomeReview()->view()->input().isSaving);
    s.outcome.isSummarizing = false;
    // The session, outcome and review record are all still set, so running alone is what brings
    // the transcript back.
    s.live.isRunning = true;
    settle();
    EXPECT_FALSE(workspace->outcomeReview()->isVisible());
    EXPECT_TRUE(workspace->transcript()->isVisible());
}

TEST_F(WorkspaceFixture, TheModePickerShowsOnlyWhatTheViewModelDecided) {
    QStringList chosen;
    bool accepts = false;
    // The callback stands for the view model's decision. With accepts false it logs the request
    // and leaves the state alone; with accepts true it writes the mode, and the picker has to pick
    // that up from the state.
    ConversationSessionModePicker picker(*fixture.vm.viewModel, InterfaceLanguageManager::shared(), [&](ConversationSessionMode mode) {
        chosen << toWire(mode);
        if (accepts) fixture.vm.state().setup.conversationSessionMode = mode;
    });
    picker.show();
    fixture.vm.state().setup.sourceLanguage = AppLanguage(QStringLiteral("en-US"));
    fixture.vm.state().setup.targetLanguage = AppLanguage(QStringLiteral("de-DE"));
    // This picker isn't part of the workspace and nobody calls refresh() for it, so it must follow
    // the view model by itself once events run.
    test::runUntilIdle();
    QPushButton* original = picker.segment(ConversationSessionMode::originalAudioWithTranscript);
    QPushButton* translated = picker.segment(ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(translated->isChecked());
    QTest::mouseClick(original, Qt::LeftButton);
    EXPECT_TRUE(translated->isChecked()) << "nothing changes before the view model decides";
    test::runUntilIdle();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("original_audio_with_transcript")});
    EXPECT_TRUE(translated->isChecked()) << "a refused choice snaps back";
    accepts = true;
    QTest::mouseClick(original, Qt::LeftButton);
    test::runUntilIdle();
    EXPECT_TRUE(original->isChecked());

    // Both participants now use en-US, so there is nothing to choose. The whole picker is
    // disabled, its segments with it, and the reason is given in its accessible description.
    fixture.vm.state().setup.targetLanguage = AppLanguage(QStringLiteral("en-US"));
    test::runUntilIdle();
    EXPECT_FALSE(picker.isEnabled());
    EXPECT_FALSE(translated->isEnabled());
    EXPECT_EQ(picker.accessibleDescription(), QStringLiteral("Original audio is required when both participants use the same language."));
}

TEST(SearchableLanguagePickerTest, FiltersChoosesAndOffersOff) {
    std::vector<AppLanguage> languages{AppLanguage(QStringLiteral("en-US")), AppLanguage(QStringLiteral("es-ES")),
                                       AppLanguage(QStringLiteral("es-MX")), AppLanguage(QStringLiteral("de-DE"))};
    SearchableLanguagePicker picker(SearchableLanguagePicker::Kind::optional, QStringLiteral("Transcript language"),
                                    InterfaceLanguageManager::shared());
    // The tester watches the model through all the filtering below and aborts on an inconsistent
    // change, such as rows removed without notice. It is declared after the picker so that it goes
    // first.
    QAbstractItemModelTester tester(&picker.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::optional<AppLanguage>> written;
    // Records what the picker reports. An empty optional stands for "Off", which differs from the
    // list staying empty when nothing was chosen.
    picker.onSelect = [&](std::optional<AppLanguage> language) { written.push_back(language); };
    picker.setLanguages(languages);
    picker.show();
    EXPECT_TRUE(picker.faceText().endsWith(QStringLiteral("Off")));
    EXPECT_EQ(picker.accessibleDescription(), QStringLiteral("Off"));

    QTest::mouseClick(&picker, Qt::LeftButton);
    ASSERT_TRUE(picker.isPopoverShown());
    EXPECT_EQ(picker.countLabel()->text(), QStringLiteral("4 of 4"));
    // The filter ignores case and matches inside the display name, so "SPAN" keeps the two Spanish
    // entries of the four. The count gives the matches first and the total second.
    QTest::keyClicks(picker.filterField(), QStringLiteral("SPAN"));
    EXPECT_EQ(picker.model().rowCount(), 2);
    EXPECT_EQ(picker.countLabel()->text(), QStringLiteral("2 of 4"));
    EXPECT_EQ(picker.model().index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Spanish (Mexico), es-MX"));
    // These keys are added to what is already there, so the filter is now "SPANzzz" and matches
    // nothing.
    QTest::keyClicks(picker.filterField(), QStringLiteral("zzz"));
    EXPECT_EQ(picker.model().rowCount(), 0);
    EXPECT_TRUE(picker.offRow()->isVisible()); // "Off" stays available
    // With no rows there is no row 0, so choosing it reports nothing, and the popover stays open,
    // as the next click shows by closing it.
    picker.choose(0);
    EXPECT_TRUE(written.empty());

    // Reopening starts with the full list and an empty field.
    QTest::mouseClick(&picker, Qt::LeftButton); // closes
    EXPECT_FALSE(picker.isPopoverShown());
    QTest::mouseClick(&picker, Qt::LeftButton);
    EXPECT_TRUE(picker.filterField()->text().isEmpty());
    EXPECT_EQ(picker.model().rowCount(), 4);
    picker.choose(3);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], AppLanguage(QStringLiteral("de-DE")));
    EXPECT_FALSE(picker.isPopoverShown());
    // The test plays the caller's part here and hands the chosen language back, after which the
    // model marks its row as selected.
    picker.setSelection(languages[3]);
    EXPECT_TRUE(picker.model().index(3).data(LanguageFilterModel::IsSelectedRole).toBool());
    QTest::mouseClick(&picker, Qt::LeftButton);
    QTest::mouseClick(picker.offRow(), Qt::LeftButton);
    EXPECT_EQ(written.back(), std::nullopt);

    // The single picker with no languages is disabled; the optional one stays enabled.
    SearchableLanguagePicker single(SearchableLanguagePicker::Kind::single, QStringLiteral("Your language"), InterfaceLanguageManager::shared());
    single.setLanguages({});
    EXPECT_FALSE(single.isEnabled());
    picker.setLanguages({});
    EXPECT_TRUE(picker.isEnabled());
    // The caller's switch wins over the rule that an optional picker stays enabled.
    picker.setDisabledByCaller(true);
    EXPECT_FALSE(picker.isEnabled());
}

TEST(PaddedTextEditorTest, KeepsTheCursorOnEchoesAndPastesPlainText) {
    PaddedTextEditor editor;
    QStringList written;
    // Mimics a two-way binding: each edit is reported and the same text comes straight back. An
    // echo that replaced the document would lose the cursor and the undo history, which is what
    // the checks below look for.
    QObject::connect(&editor, &PaddedTextEditor::boundTextEdited, [&](const QString& text) {
        written << text;
        editor.setBoundText(text); // the binding echoes back
    });
    editor.show();
    QTest::keyClicks(&editor, QStringLiteral("Helo"));
    // The cursor goes from 4 to 3 in "Helo", and typing "l" there gives "Hello" with the cursor at
    // 4. After a reset by the echo it would stand elsewhere. Undo must then take back that one
    // letter and leave "Helo".
    editor.moveCursor(QTextCursor::Left);
    QTest::keyClicks(&editor, QStringLiteral("l"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hello"));
    EXPECT_EQ(editor.textCursor().position(), 4);
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Helo"));

    auto* rich = new QMimeData; // the clipboard owns it
    rich->setHtml(QStringLiteral("<b>bold</b>"));
    rich->setText(QStringLiteral("bold"));
    QApplication::clipboard()->setMimeData(rich);
    editor.selectAll();
    // The clipboard offers both HTML and plain text; the editor must take the words and drop the
    // bold.
    editor.paste();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("bold"));
    EXPECT_FALSE(editor.document()->toHtml().contains(QStringLiteral("font-weight:700")));

    editor.setBoundText(QString());
    EXPECT_TRUE(editor.toPlainText().isEmpty());
    // Disabled editing refuses keys but leaves the text selectable by mouse, so it can still be
    // copied.
    editor.setDisabledForEditing(true);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_TRUE(editor.toPlainText().isEmpty());
    EXPECT_TRUE(editor.textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(ConversationWorkspacePaneTest, ShowsTheInboxOrTheSessionWorkspace) {
    test::WindowFixture fixture;
    ConversationWorkspacePane pane(*fixture.context);
    pane.show();
    EXPECT_EQ(pane.accessibleName(), QStringLiteral("Conversation workspace"));
    EXPECT_TRUE(pane.sessionWorkspace()->isVisible());
    // No events are run between setting the flag and the checks, so the pane must switch at once
    // when the flag changes.
    fixture.state->isWorkInboxSelected = true;
    EXPECT_TRUE(pane.workInbox()->isVisible());
    EXPECT_FALSE(pane.sessionWorkspace()->isVisible());
    ASSERT_NE(pane.workInbox()->view(), nullptr);
    EXPECT_TRUE(pane.workInbox()->view()->isVisible());
    // Shown again, the inbox starts afresh.
    pane.workInbox()->view()->setQuery(QStringLiteral("budget"));
    fixture.state->isWorkInboxSelected = false;
    EXPECT_TRUE(pane.sessionWorkspace()->isVisible());
    fixture.state->isWorkInboxSelected = true;
    // The view is asked for again instead of being kept from before, as the pane may have replaced
    // it while it was hidden.
    ASSERT_NE(pane.workInbox()->view(), nullptr);
    EXPECT_TRUE(pane.workInbox()->view()->query().isEmpty());
}

} // namespace
} // namespace ombrelo

// The status line's advice is read whole: it wraps over up to three lines and is cut, with an
// ellipsis, only beyond them; a one-line label still cuts at its width.
TEST(WorkspaceStatusLine, WrapsOverThreeLinesBeforeItCuts) {
    const QString advice = QStringLiteral("OmbriAI audio is not available yet. Run scripts/virtual-audio up in the source folder (scripts/run "
                                          "does it) or restart the sound server, then choose OmbriAI Mic/Speaker in the chat app.");
    ombrelo::WorkspaceStatusBar bar;
    // Two thirds of the text's length plus 40 for margins puts the advice on about two lines. If
    // it were 900 long, the bar would be 640 wide, and four copies, over 3600, would need about
    // six lines and be cut at three.
    bar.resize(2 * bar.fontMetrics().horizontalAdvance(advice) / 3 + 40, 200);
    bar.show();
    bar.apply(ombrelo::StatusBarView{advice, std::nullopt}, QColor(Qt::red));
    QApplication::processEvents();
    EXPECT_EQ(bar.messageLabel()->text(), advice);
    EXPECT_EQ(bar.messageLabel()->fullText(), advice);

    const QString tooLong = advice + QLatin1Char(' ') + advice + QLatin1Char(' ') + advice + QLatin1Char(' ') + advice;
    bar.apply(ombrelo::StatusBarView{tooLong, std::nullopt}, QColor(Qt::red));
    QApplication::processEvents();
    EXPECT_TRUE(bar.messageLabel()->text().endsWith(QChar(0x2026))) << bar.messageLabel()->text().toStdString();
    // chopped(1) takes off the ellipsis; what remains must be the unchanged beginning of the full
    // text.
    EXPECT_TRUE(tooLong.startsWith(bar.messageLabel()->text().chopped(1)));
    EXPECT_EQ(bar.messageLabel()->accessibleName(), tooLong);

    // Given its text before it shows, and again while hidden, it is cut when it shows.
    ombrelo::ElidingLabel oneLine;
    oneLine.resize(120, 30);
    oneLine.setFullText(advice);
    // No events are run before the check, so showing the label must itself bring about the cut.
    oneLine.show();
    EXPECT_TRUE(oneLine.text().endsWith(QChar(0x2026)));
    oneLine.hide();
    oneLine.setFullText(tooLong);
    oneLine.show();
    EXPECT_TRUE(oneLine.text().endsWith(QChar(0x2026))) << oneLine.text().toStdString();
    EXPECT_TRUE(tooLong.startsWith(oneLine.text().chopped(1)));
}

// A label keeps its cut only while the text, width, font and line count it was cut for stay.
TEST(WorkspaceStatusLine, ACutFollowsEachChangeOfWhatItWasCutFor) {
    const QString text = QStringLiteral("Choose OmbriAI Mic and OmbriAI Speaker in the calling app's audio settings.");
    ombrelo::ElidingLabel label;
    // Ten pixels more than the text needs, so it fits on one line at this width and is cut at half
    // of it.
    const int whole = label.fontMetrics().horizontalAdvance(text) + 10;
    label.resize(whole, 30);
    label.show();
    label.setFullText(text);
    EXPECT_EQ(label.text(), text);

    label.resize(whole / 2, 30);
    const QString narrow = label.text();
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();

    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    label.setFont(larger);
    // The text is the one already set, so a label that compared texts alone would keep its old
    // cut. At 1.5 times the font size fewer characters fit the same width.
    label.setFullText(text); // the same text again
    EXPECT_LT(label.text().size(), narrow.size()) << "the cut was kept across a larger font";

    // For a text 400 wide, whole is 410. In the larger font it needs about 600, too much for one
    // line here but well within three.
    label.resize(whole, 30);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    label.setMaximumLines(3);
    EXPECT_EQ(label.text(), text) << "three lines hold it";

    // setText() goes past the label's own cutting. Setting the same full text afterwards must
    // still put it back, though it equals the last full text given.
    label.setText(QStringLiteral("set from outside"));
    label.setFullText(text);
    EXPECT_EQ(label.text(), text);

    // The doubled width, 820 in the same example, holds the 600 of the larger font, so going back
    // to one line must not cut the text.
    label.resize(whole * 2, 30);
    label.setMaximumLines(1);
    EXPECT_EQ(label.text(), text);
}

// Advice that takes exactly three lines at the bar's width is shown whole, at whatever width: the
// lines a label lays out can stand further apart than the font's line spacing.
TEST(WorkspaceStatusLine, ShowsAdviceOfThreeLinesWhole) {
    const QString advice = QStringLiteral("Signed out. Audio stopped. The background audio helper is not installed for this copy of OmbriAI, so calls "
                                          "on \"OmbriAI Mic\" and \"OmbriAI Speaker\" have no audio while no session runs. Sign in before "
                                          "starting a conversation session.");
    ombrelo::WorkspaceStatusBar bar;
    bar.show();
    int checked = 0;
    // Tries 141 widths with the same bar and the same text, so a cut kept from an earlier width
    // would also show up here.
    for (int width = 300; width <= 1000; width += 5) {
        bar.resize(width, 200);
        bar.apply(ombrelo::StatusBarView{advice, std::nullopt}, QColor(Qt::red));
        QApplication::processEvents();
        ombrelo::ElidingLabel* label = bar.messageLabel();
        const QFontMetrics metrics = label->fontMetrics();
        // Wraps the text at the label's own width in a rectangle far taller than needed, so the
        // result is the full height of the lines and isn't bounded by the label.
        const auto height = [&](const QString& text) { return metrics.boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, text).height(); };
        // Widths at which the advice needs more than three lines are left out, since a cut is
        // right there. The limit is measured from three real lines instead of being multiplied up
        // from the line spacing.
        if (height(advice) > height(QStringLiteral("X\nX\nX"))) continue;
        ++checked;
        EXPECT_EQ(label->text(), advice) << "cut at a label " << label->width() << " wide";
    }
    // Without this the test would pass even if every width had been skipped.
    EXPECT_GT(checked, 0);
}

namespace ombrelo {
namespace {

// The widget's rectangle in the ancestor's coordinates, which allows widgets with different
// parents to be compared. The second argument must really be an ancestor of the first, as mapTo()
// requires it.
QRect bandGeometryIn(const QWidget* widget, const QWidget* ancestor) { return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()}; }

// Where two drawings of one widget differ.
QRect inkBetween(const QImage& one, const QImage& other) {
    QRect ink;
    for (int y = 0; y < std::min(one.height(), other.height()); ++y)
        for (int x = 0; x < std::min(one.width(), other.width()); ++x) {
            const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
            // The threshold passes over faint differences: grey values 20 apart add up to 60 and
            // don't count, while 21 apart give 63 and do.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60) ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// A menu button's arrow and its title (with its symbol), each found as what its drawing adds at the
// button's size: the arrow is what the menu adds to a face without title, the title what it adds.
struct MenuButtonInk {
    QRect arrow;
    QRect title;
};
template <typename Button>
MenuButtonInk inkOfMenuButton(Button* button) {
    // Fixing the size keeps the three drawings comparable, as a button without its text or menu
    // could otherwise shrink. The size stays fixed afterwards, whereas text, icon and menu are put
    // back.
    button->setFixedSize(button->size());
    const QImage whole = button->grab().toImage();
    const QString text = button->text();
    const QIcon icon = button->icon();
    button->setText(QString());
    button->setIcon(QIcon());
    const QImage arrowOnly = button->grab().toImage();
    QMenu* menu = button->menu();
    // Taking the menu away removes the arrow, and the local pointer keeps hold of the menu until
    // it is set again. This comes after the title is gone, so the last two drawings differ in the
    // arrow alone.
    button->setMenu(nullptr);
    const QImage bare = button->grab().toImage();
    button->setMenu(menu);
    button->setText(text);
    button->setIcon(icon);
    return {inkBetween(arrowOnly, bare), inkBetween(whole, arrowOnly)};
}

} // namespace

// Before a session, at the narrowest workspace and a wide one, at the usual and a larger font: the
// language pair is read whole (never cut with an ellipsis, never broken inside a language's name),
// and the buttons sit beside the summary or under it, never over it.
TEST(PreparationBand, ShowsTheLanguagePairWholeBesideOrAboveItsButtons) {
    const AppLanguage british(QStringLiteral("en-GB"));
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        // Created before the fixture and the panels, so that they are built and measured while the
        // scaled font is in force.
        const test::ScaledApplicationFont font(scale);
        test::WindowFixture fixture;
        WorkspaceHeaderInput input;
        input.sourceLanguage = british;
        input.targetLanguage = AppLanguage::english();
        input.activeProfileName = QStringLiteral("General");
        const PreparationPanelView view = presentPreparationPanel(input, InterfaceLanguageManager::shared());
        for (const int width : {FontUnits::px(FrameLayout::kWorkspaceMinimumWidth), FontUnits::px(1100)}) {
            SCOPED_TRACE(width);
            PreparationPanel panel(*fixture.context);
            panel.apply(view);
            panel.resize(width, 200);
            panel.show();
            test::runUntilIdle();
            // The height of 200 was provisional. The panel now gets just the height it asks for at
            // this width, so a summary that needs more than the panel claims will show as cut.
            // heightForWidth() is -1 when the layout has no such dependence, and the size hint is
            // used then.
            panel.resize(width, panel.heightForWidth(width) > 0 ? panel.heightForWidth(width) : panel.sizeHint().height());
            test::runUntilIdle();
            ElidingLabel* summary = panel.summaryLabel();
            QString shown = summary->text();
            // The label joins the words of a language's name with non-breaking spaces; they are
            // turned back into plain ones to compare with the view's text.
            shown.replace(QChar(0x00A0), u' ');
            EXPECT_EQ(shown, view.summary.join(u' ')) << "the summary is cut";
            EXPECT_EQ(summary->accessibleName(), view.summary.join(u' '));
            const QRect text = bandGeometryIn(summary, &panel);
            EXPECT_TRUE(panel.rect().contains(text));
            const QFontMetrics metrics = summary->fontMetrics();
            // Equal text isn't enough, because lines could still run out of the label's box. The
            // height of the wrapped text must fit the height the label was given.
            EXPECT_LE(metrics.boundingRect(QRect(0, 0, summary->width(), 1 << 20), Qt::TextWordWrap, summary->text()).height(), summary->height())
                << "the summary's lines are cut";
            for (const QString& language : view.languageNames) {
                // A name such as "English (United States)" has two plain spaces where a line could
                // break. With non-breaking ones it stays together, provided it is no wider than
                // the label, which is checked next.
                const QString unbroken = QString(language).replace(u' ', QChar(0x00A0));
                ASSERT_TRUE(summary->text().contains(unbroken));
                EXPECT_LE(metrics.horizontalAdvance(unbroken), summary->width()) << language.toStdString() << " is broken inside";
            }
            for (QPushButton* button : {panel.calendarButton(), panel.settingsButton()}) {
                const QRect at = bandGeometryIn(button, &panel);
                EXPECT_TRUE(panel.rect().contains(at)) << button->text().toStdString();
                EXPECT_FALSE(at.intersects(text)) << button->text().toStdString() << " covers the summary";
            }
        }
        PreparationPanel wide(*fixture.context);
        wide.apply(view);
        wide.resize(FontUnits::px(1100), 80);
        wide.show();
        test::runUntilIdle();
        EXPECT_FALSE(wide.buttonsBelowSummary()) << "room enough beside the summary";
    }
}

// A titled menu button (the band's saved outputs) draws its arrow inside its face beside the title,
// clear of the edge where the border runs, at the usual and a larger font.
TEST(PreparationBand, TheSavedOutputsMenuArrowSitsInsideTheButton) {
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const test::ScaledApplicationFont font(scale);
        test::WindowFixture fixture;
        WorkspaceOperations operations;
        // The operations are left empty because this test reads the strip's drawing and never
        // clicks.
        ReviewStrip strip(*fixture.context, operations);
        ReviewStripView view;
        view.title = QStringLiteral("Session complete");
        view.savedOutputTitles = {QStringLiteral("Summary")};
        view.primaryButton.title = QStringLiteral("Create another");
        strip.apply(view, {QUuid::createUuid()});
        strip.resize(FontUnits::px(700), 120);
        strip.show();
        test::runUntilIdle();
        QPushButton* outputs = strip.savedOutputsMenu();
        ASSERT_TRUE(outputs->isVisible());
        EXPECT_EQ(outputs->text(), QStringLiteral("Saved outputs"));
        const MenuButtonInk ink = inkOfMenuButton(outputs);
        const auto where = [outputs](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(outputs->width()).arg(outputs->height()).toStdString();
        };
        ASSERT_FALSE(ink.arrow.isEmpty()) << "no arrow";
        ASSERT_FALSE(ink.title.isEmpty());
        // One pixel more than the style's frame. With a frame of 2 the inset is 3, and in a button
        // of 100 by 30 the arrow must lie within x 3 to 96 and y 3 to 26.
        const int inset = outputs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, outputs) + 1;
        EXPECT_TRUE(outputs->rect().adjusted(inset, inset, -inset, -inset).contains(ink.arrow)) << "the arrow runs into the edge: " << where(ink.arrow);
        // Two pixels of play allow for rounding when an arrow of odd or even height is centred.
        EXPECT_LE(std::abs(ink.arrow.center().y() - outputs->rect().center().y()), 2) << "the arrow sits off the middle: " << where(ink.arrow);
        // Holds for a left-to-right layout, where the arrow follows the title; the two may not
        // share a single column of pixels.
        EXPECT_GT(ink.arrow.left(), ink.title.right()) << "the arrow covers the title: " << where(ink.arrow) << " / " << where(ink.title);
    }
}

} // namespace ombrelo
