/*
 * Drives the sheet host through the window's state cells: a test sets a cell, the host opens the
 * matching dialog, and closing the dialog has to write the cell back. The base fixture supplies
 * the state, the context, a list of recorded calls and switches that make a request fail, be
 * refused or wait. A sheet is expected as soon as its cell is set, while the effects of user input
 * and follow-on work are checked after the event loop has run idle. Time-limited jumps are moved
 * on by the harness clock, not by real waiting.
 */
#include "../../Localization/LocalizationFixture.h"
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Shell/SheetRouting.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"
#include "OmbreloApp/Ui/Window/SheetHost.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include <QLabel>

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// WindowFixture is a base and not a member, so its state and context exist before the constructor
// body builds the routes from them, and they are destroyed after the window.
class SheetHostTest : public ::testing::Test, public test::WindowFixture {
protected:
    SheetHostTest() {
        // Larger than the 1020 by 700 at which the settings sheet is later expected to open.
        window.resize(1180, 760);
        window.show();
        host = new SheetHost(mainWindowSheetRoutes(*context), &window, InterfaceLanguageManager::shared());
        // Events caused by showing the window are handled here, before a test starts to change
        // cells.
        test::runUntilIdle();
    }
    // Null while no sheet is open. Asked anew after each step, because closing one sheet can bring
    // up another.
    SheetDialog* sheet() const { return host->currentSheet(); }
    // An empty string stands for no sheet, so a comparison with an expected name fails with a
    // message and does not dereference null.
    QString sheetName() const { return sheet() ? sheet()->routeName() : QString(); }
    // Sends the key to the dialog itself, so keyboard focus does not matter, then lets the close
    // finish. The assertion ends only this helper: a test that calls it without a sheet records a
    // failure and runs on.
    void escape() {
        ASSERT_TRUE(sheet());
        QTest::keyClick(sheet(), Qt::Key_Escape);
        test::runUntilIdle();
    }
    // The three optional IDs are the possible targets of a search hit. Several may be set at once,
    // which is how the tests check precedence: transcript entry first, then saved output, then
    // marker.
    static ConversationSessionSearchResult result(std::optional<QUuid> entry, std::optional<QUuid> artifact, std::optional<QUuid> marker) {
        ConversationSessionSearchResult r;
        r.sessionID = QUuid::createUuid();
        r.primaryText = QStringLiteral("hit");
        r.transcriptEntryID = entry;
        r.artifactID = artifact;
        r.markerID = marker;
        return r;
    }

    QWidget window;
    SheetHost* host = nullptr;
};

// Start and end are the same fixed instant. The evidence cell only has to hold a value for its
// sheet to open; the tests do not check what the entry contains.
ConversationTranscriptEntry anEntry() {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return ConversationTranscriptEntry(QUuid::createUuid(), ConversationParticipant::partner, std::nullopt, at, at, AppLanguage::english(),
                                       QStringLiteral("Hello"), std::nullopt, std::nullopt, AppLanguage::vietnamese(), QStringLiteral("Xin chào"),
                                       ConversationTranscriptTranslationStatus::completed, true);
}

} // namespace

// The cases stand in the same order as the host's routes, because the loop pairs the two by index.
// Each sheet must be closed again before the next case, since a second one would wait behind it.
TEST_F(SheetHostTest, EverySheetOpensFromItsCellAsAWindowModalDialogAndEscapeResetsTheCell) {
    MainWindowState& s = *state;
    // The two functions hide the kind of cell, so flags and optional values go through one loop:
    // present fills the cell, presented tells whether it is still filled. A default QSize counts
    // as empty and means that the case has no minimum size to check.
    struct Case {
        const char* name;
        const char* title;
        std::function<void()> present;
        std::function<bool()> presented;
        QSize minimum;
    };
    // Captured by reference in the follow-up case, so it has to live as long as the table.
    WorkItemIndexEntry item;
    item.title = QStringLiteral("Send the contract");
    const std::vector<Case> cases{
        {"summary", "Saved outputs", [&] { s.isSummaryPresented = true; }, [&] { return s.isSummaryPresented(); }, {600, 500}},
        {"session-settings", "Session settings", [&] { s.isSessionDetailsPresented = true; }, [&] { return s.isSessionDetailsPresented(); }, {}},
        {"calendar-meeting-picker", "Prepare from calendar", [&] { s.isCalendarMeetingPickerPresented = true; },
         [&] { return s.isCalendarMeetingPickerPresented(); }, {}},
        {"transcript-evidence", "Transcript evidence", [&] { s.selectedOutcomeEvidenceEntry = anEntry(); },
         [&] { return s.selectedOutcomeEvidenceEntry().has_value(); }, {}},
        {"follow-up-confirmation", "Follow-up session", [&] { s.followUpWorkItem = item; }, [&] { return s.followUpWorkItem().has_value(); }, {}},
        {"session-search", "Search sessions", [&] { s.isConversationSessionSearchPresented = true; },
         [&] { return s.isConversationSessionSearchPresented(); }, {}},
        {"settings", "Settings", [&] { s.isSettingsPresented = true; }, [&] { return s.isSettingsPresented(); }, {980, 660}},
        {"profiles", "Conversation profiles", [&] { s.isProfilesPresented = true; }, [&] { return s.isProfilesPresented(); }, {}},
        {"account", "Account", [&] { s.isAccountPresented = true; }, [&] { return s.isAccountPresented(); }, {560, 500}},
        {"report", "Feedback & review", [&] { s.isUserReportPresented = true; }, [&] { return s.isUserReportPresented(); }, {560, 540}},
    };
    // Stops the test before the loop indexes the routes, and fails when a route is added without a
    // case here.
    ASSERT_EQ(host->routes().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host->routes()[i].name, QString::fromLatin1(c.name)); // the table's order
        c.present();
        // The event loop has not run since the cell was set: the sheet must open within the
        // assignment itself.
        ASSERT_TRUE(sheet());
        EXPECT_EQ(sheetName(), QString::fromLatin1(c.name));
        EXPECT_EQ(sheet()->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet()->parentWidget(), &window);
        if (!c.minimum.isEmpty()) {
            EXPECT_EQ(sheet()->minimumSize(), c.minimum);
        }
        EXPECT_TRUE(sheet()->isVisible());
        escape();
        // Escape has to write back to the cell, to false for a flag and to no value for an
        // optional. Otherwise the state would still ask for a sheet that is gone.
        EXPECT_FALSE(c.presented());
        EXPECT_FALSE(sheet());
    }
    // The settings sheet opens at its ideal size.
    s.isSettingsPresented = true;
    EXPECT_EQ(sheet()->size(), QSize(1020, 700));
}

TEST_F(SheetHostTest, ASheetsDoneButtonClosesItAndOnlyOneSheetShowsAtATime) {
    state->isUserReportPresented = true;
    state->isAccountPresented = true; // waits for the first to close
    EXPECT_EQ(sheetName(), QStringLiteral("report"));
    auto* header = sheet()->findChild<SheetHeader*>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("Feedback & review"));
    // Plain text keeps the title's characters as they are; an automatic format could take some
    // titles for markup.
    EXPECT_EQ(header->titleLabel()->textFormat(), Qt::PlainText);
    QTest::mouseClick(header->doneButton(), Qt::LeftButton);
    // One idle run covers both steps: the first sheet's cell is reset, then the waiting account
    // sheet opens.
    test::runUntilIdle();
    EXPECT_FALSE(state->isUserReportPresented());
    EXPECT_EQ(sheetName(), QStringLiteral("account"));
    // The cell also works in the other direction: clearing it closes the dialog at once, with no
    // user input and no turn of the event loop.
    state->isAccountPresented = false;
    EXPECT_FALSE(sheet());
}

// Escape arrives as a key press and close() as a close event, so the two ways out are tried
// separately.
TEST_F(SheetHostTest, ASheetWhoseWorkRunsIgnoresEscapeAndTheCloseButton) {
    state->isUserReportPresented = true;
    state->isSubmittingUserReport = true;
    escape();
    // An assertion, because the next line dereferences the sheet.
    ASSERT_TRUE(sheet());
    sheet()->close();
    test::runUntilIdle();
    EXPECT_TRUE(sheet() && sheet()->isVisible());
    EXPECT_TRUE(state->isUserReportPresented());
    // The same open sheet can now be closed, so the running work is looked up at each attempt and
    // not fixed when the sheet opens.
    state->isSubmittingUserReport = false;
    escape();
    EXPECT_FALSE(state->isUserReportPresented());
}

// Choosing a result only stores it as pending; it is shown once the search sheet has closed.
// Showing it earlier would request the summary sheet while the search sheet still holds the place.
TEST_F(SheetHostTest, ClosingTheSearchSheetShowsTheResultAfterTheCellIsReset) {
    const QUuid artifact = QUuid::createUuid();
    state->isConversationSessionSearchPresented = true;
    // Both an artifact and a marker are set, so the checks below also show which of them is
    // followed.
    EXPECT_TRUE(test::run(WindowActions::openConversationSessionSearchResult(*context, result(std::nullopt, artifact, QUuid::createUuid()))));
    EXPECT_TRUE(state->pendingConversationSessionSearchResult());
    state->isConversationSessionSearchPresented = false; // the search view closes itself
    test::runUntilIdle();
    // Noted by the fixture at the moment the result was shown: the search cell was already false
    // by then.
    EXPECT_EQ(searchPresentedWhenShown, false);
    EXPECT_TRUE(calls.contains(QStringLiteral("artifact:") + artifact.toString()));
    // The pending result is used up, so closing a later search does not show it again.
    EXPECT_FALSE(state->pendingConversationSessionSearchResult());
    EXPECT_EQ(sheetName(), QStringLiteral("summary")); // the saved output's sheet follows
    EXPECT_FALSE(state->isQuickNotePresented());        // a saved output wins over a marker
    state->isSummaryPresented = false;

    // Closed without a result: nothing happens. A refused result is not remembered.
    opensResults = false;
    state->isConversationSessionSearchPresented = true;
    // The result names a transcript entry, so if it had been remembered despite the refusal, the
    // escape below would set a transcript jump.
    EXPECT_FALSE(test::run(WindowActions::openConversationSessionSearchResult(*context, result(QUuid::createUuid(), std::nullopt, std::nullopt))));
    escape();
    EXPECT_FALSE(state->conversationTranscriptSearchJump());
    EXPECT_FALSE(sheet());
}

// Two jumps to the same entry are made 1200 ms apart, at 0 and 1200. At 2400 the first one's time
// is up and the second must survive; it ends at 3600, which is 1200 plus 2400. As the entry is the
// same, its ID alone cannot tell the two jumps apart.
TEST_F(SheetHostTest, ATranscriptJumpLastsTwoPointFourSecondsUnlessANewerOneReplacedIt) {
    const QUuid entry = QUuid::createUuid();
    for (int round = 0; round < 2; ++round) {
        state->isConversationSessionSearchPresented = true;
        // All three targets are set, and the transcript entry must be the one followed.
        test::run(WindowActions::openConversationSessionSearchResult(*context, result(entry, QUuid::createUuid(), QUuid::createUuid())));
        escape();
        if (round == 0) vm.advance(1200ms);
    }
    const std::optional<ConversationTranscriptSearchJump> second = state->conversationTranscriptSearchJump();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->entryID, entry);
    EXPECT_FALSE(state->isSummaryPresented()); // the transcript entry wins
    vm.advance(1200ms);                          // the first jump's time is up: the second stays
    EXPECT_EQ(state->conversationTranscriptSearchJump(), second);
    vm.advance(1200ms);
    EXPECT_FALSE(state->conversationTranscriptSearchJump());

    // A marker opens the quick-note panel on it.
    const QUuid marker = QUuid::createUuid();
    state->quickNoteText = QStringLiteral("draft");
    state->isConversationSessionSearchPresented = true;
    test::run(WindowActions::openConversationSessionSearchResult(*context, result(std::nullopt, std::nullopt, marker)));
    escape();
    EXPECT_EQ(state->conversationSessionNoteSearchJump(), marker);
    EXPECT_TRUE(state->isQuickNotePresented());
    // The draft typed before the jump is cleared when the panel opens on a marker.
    EXPECT_EQ(state->quickNoteText(), QString());
    // Nothing replaced this jump, so a single step over its whole lifetime ends it.
    vm.advance(2400ms);
    EXPECT_FALSE(state->conversationSessionNoteSearchJump());
}

TEST_F(SheetHostTest, ManagingProfilesClosesSessionSettingsFirstThenOpensProfiles) {
    state->isSessionDetailsPresented = true;
    // Watches the moment the profiles cell changes. The final state alone would not reveal that
    // both sheets had been requested together for an instant.
    bool bothRequested = false;
    QObject::connect(&state->isProfilesPresented, &StateCellSignal::changed, &window,
                     [&] { bothRequested = bothRequested || (state->isProfilesPresented() && state->isSessionDetailsPresented()); });
    SheetActions::manageProfiles(*context);
    EXPECT_FALSE(state->isSessionDetailsPresented());
    EXPECT_FALSE(state->isProfilesPresented()); // not in the same turn
    test::runUntilIdle();
    EXPECT_TRUE(state->isProfilesPresented());
    EXPECT_FALSE(bothRequested);
    EXPECT_EQ(sheetName(), QStringLiteral("profiles"));
}

// The outcome of the selection decides whether the picker closes: a refused meeting leaves its
// cell set, an accepted one clears it.
TEST_F(SheetHostTest, ARefusedMeetingKeepsThePickerOpenAndClosingSettingsResetsTheExportOptions) {
    state->isCalendarMeetingPickerPresented = true;
    const CalendarMeeting meeting(QStringLiteral("m1"), QStringLiteral("Weekly"), QDateTime::currentDateTimeUtc(),
                                  QDateTime::currentDateTimeUtc().addSecs(1800), {}, std::nullopt);
    acceptsMeeting = false;
    SheetActions::selectMeeting(*context, meeting);
    EXPECT_EQ(sheetName(), QStringLiteral("calendar-meeting-picker"));
    acceptsMeeting = true;
    SheetActions::selectMeeting(*context, meeting);
    EXPECT_FALSE(sheet());
    // Both attempts were recorded, so the first was passed on and refused, not swallowed by the
    // sheet.
    EXPECT_EQ(calls, (QStringList{"meeting:Weekly", "meeting:Weekly"}));

    state->isSettingsPresented = true;
    // Both options are switched on first, so that their reset on closing can be seen.
    state->includesConversationSessionsInExport = true;
    state->encryptsPortableExport = true;
    escape();
    EXPECT_FALSE(state->includesConversationSessionsInExport());
    EXPECT_FALSE(state->encryptsPortableExport());
}

// Covers a failed attempt, then one held open by the gate, then its success. The busy flag is what
// blocks a second press, Cancel and Escape, and it has to be cleared after a failure or the sheet
// could never be used again.
TEST_F(SheetHostTest, AFollowUpBeingPreparedCannotBeCancelledAndASuccessLeavesTheInbox) {
    WorkItemIndexEntry item;
    item.title = QStringLiteral("Call back");
    state->isWorkInboxSelected = true;
    state->workInboxSessionFilterID = QUuid::createUuid();
    followUpSucceeds = false;
    state->followUpWorkItem = item;
    SheetActions::createFollowUp(*context, true);
    test::runUntilIdle();
    // The trailing 1 is the true passed above.
    EXPECT_EQ(calls, QStringList{"follow-up:Call back:1"});
    EXPECT_FALSE(state->isCreatingFollowUpDraft()); // failed: the sheet stays, create is available again
    EXPECT_EQ(sheetName(), QStringLiteral("follow-up-confirmation"));

    followUpSucceeds = true;
    // Keeps the preparation unfinished until release(), so that the presses and cancels below
    // happen while it runs.
    followUpGate.hold = true;
    SheetActions::createFollowUp(*context, false);
    SheetActions::createFollowUp(*context, false); // a second press while preparing does nothing
    test::runUntilIdle();
    EXPECT_TRUE(state->isCreatingFollowUpDraft());
    SheetActions::cancelFollowUp(*context);
    escape();
    EXPECT_EQ(sheetName(), QStringLiteral("follow-up-confirmation"));
    followUpGate.release();
    test::runUntilIdle();
    // One call from the failed attempt and one from the two presses.
    EXPECT_EQ(calls.size(), 2);
    EXPECT_FALSE(sheet());
    // Leaving the inbox drops its session filter as well, not just the selection.
    EXPECT_FALSE(state->workInboxSessionFilterID());
    EXPECT_FALSE(state->isWorkInboxSelected());
}

// A cell set while the host is inactive is kept and its sheet opens on activation. Deactivating
// with a sheet open closes it and resets its cell, so that sheet does not return at the next
// activation.
TEST_F(SheetHostTest, SheetsShowOnlyOverTheSignedInInterface) {
    host->setActive(false);
    state->isAccountPresented = true;
    EXPECT_FALSE(sheet());
    host->setActive(true);
    EXPECT_EQ(sheetName(), QStringLiteral("account"));
    host->setActive(false); // signed out while it is open
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(state->isAccountPresented());
}

// Does not use the fixture class above, whose constructor already binds a host to the shared
// language manager. Here the replacement manager has to be in place before the host is built.
TEST(SheetHostLanguage, AChangeOfInterfaceLanguageRebuildsASheetWithAnIdentityOnly) {
    test::LocalizationFixture tables;
    tables.writeTable(QStringLiteral("en"), "\"Done\" = \"Done\";\n");
    tables.writeTable(QStringLiteral("de"), "\"Settings\" = \"Einstellungen\";\n\"Done\" = \"Fertig\";\n");
    // Replaces the shared manager while the scope lives, so shared() is called only after this
    // line.
    test::SharedManagerScope scope(tables.makeManager());
    InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    language.select(InterfaceLanguage::english);
    test::WindowFixture fixture;
    QWidget window;
    window.show();
    auto* host = new SheetHost(mainWindowSheetRoutes(*fixture.context), &window, language);

    fixture.state->isSettingsPresented = true;
    // A QPointer turns null when its widget is destroyed, which shows whether the content was
    // rebuilt or kept.
    QPointer<QWidget> before = host->currentSheet()->content();
    language.select(InterfaceLanguage::german);
    test::runUntilIdle();
    // An object passed to deleteLater() goes away only when its DeferredDelete event is delivered.
    // Sending these events explicitly keeps the check from depending on what the idle run handles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(before); // discarded and built anew
    EXPECT_EQ(host->currentSheet()->windowTitle(), QStringLiteral("Einstellungen"));
    auto* header = host->currentSheet()->findChild<SheetHeader*>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->doneButton()->text(), QStringLiteral("Fertig"));
    fixture.state->isSettingsPresented = false;

    fixture.state->isCalendarMeetingPickerPresented = true; // no identity: kept
    before = host->currentSheet()->content();
    language.select(InterfaceLanguage::english);
    test::runUntilIdle();
    // The same deletion pass as above, so content that was merely scheduled for deletion would be
    // found missing here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before);
    fixture.state->isCalendarMeetingPickerPresented = false;
}
