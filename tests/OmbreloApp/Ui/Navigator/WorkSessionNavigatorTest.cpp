/*
 * Drives a real navigator widget against a controlled view model and clock, and checks what the
 * user sees and what each click, key or menu action changes. Input travels from the widget into
 * the view state or the view model, and published state comes back to the widget once events have
 * run, so tests call runUntilIdle or waitUntil before they look. Row numbers include the day
 * headings, which is why the first session is at row 1. The later tests measure the row delegate's
 * layout and the painted pixels at several fonts, widths and palettes.
 */
#include "../Controls/ControlsFixture.h"
#include "../Window/IconPixels.h"
#include "../Window/ScreenReaderEdit.h"

#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// Given to each navigator as a function, so its days do not come from the zone of the machine that
// runs the tests.
const QTimeZone kZone("Europe/Berlin");

// The navigator is declared after the controls fixture it is built from. Members are destroyed in
// reverse order, so it goes first, while the context it was given still exists.
struct NavigatorTest : ::testing::Test {
    test::ControlsFixture f;
    std::unique_ptr<WorkSessionNavigator> navigator;

    NavigatorTest() {
        // 21:00 in Berlin, so a midnight is near.
        f.vm.clock->setNow(QDateTime(QDate(2026, 3, 11), QTime(21, 0), kZone).toUTC());
        // Created only after the clock is set, so that it starts out on the evening of 11 March
        // and not at whatever time the fixture began with.
        navigator = std::make_unique<WorkSessionNavigator>(*f.context, nullptr, [] { return kZone; });
        navigator->resize(240, 700);
        navigator->show();
        test::runUntilIdle();
    }
    // The sessions whose result review is pending, as the view model publishes them.
    void showPendingReviews(const QSet<QUuid>& sessions) {
        std::vector<PendingOutcomeReviewIndexEntry> reviews;
        for (const QUuid& session : sessions) {
            PendingOutcomeReviewIndexEntry review;
            review.sessionID = session;
            review.reviewID = QUuid::createUuid();
            reviews.push_back(review);
        }
        // Replaces the whole index: a session left out of the set is no longer pending, even if an
        // earlier call listed it.
        f.vm.state().review.pendingOutcomeReviewIndex = reviews;
        test::runUntilIdle();
    }
    // The rectangle is in viewport coordinates and moves with the scroll position, so it has to be
    // read again after each scroll or layout.
    QRect rowRect(int row) { return navigator->sessionList()->visualRect(navigator->model()->index(row)); }
    void clickRow(int row) {
        // The click goes to a point of the viewport, so the row has to be scrolled into view
        // first.
        QTest::mouseClick(navigator->sessionList()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
        test::runUntilIdle();
    }
};

TEST_F(NavigatorTest, ShowsLoadingEmptyOrTheGroupedList) {
    f.vm.state().library.isConversationSessionArchiveLoading = true;
    test::runUntilIdle();
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->loadingView());
    // While the archive loads, a new session cannot be started and the search cannot be opened.
    EXPECT_FALSE(navigator->newSessionButton()->isEnabled());
    EXPECT_FALSE(navigator->searchButton()->isEnabled());
    f.vm.state().library.isConversationSessionArchiveLoading = false;
    test::runUntilIdle();
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->emptyView());

    // 60 * 24 * 20 minutes are twenty days, well past the seven of "This week". Two groups of one
    // session make four rows.
    f.showSessions({f.savedSession(QStringLiteral("Standup"), 30), f.savedSession(QStringLiteral("Review"), 60 * 24 * 20)});
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->sessionList());
    ASSERT_EQ(navigator->model()->rowCount(), 4);
    EXPECT_EQ(navigator->model()->index(0).data().toString(), QStringLiteral("TODAY"));
    EXPECT_EQ(navigator->model()->index(2).data().toString(), QStringLiteral("EARLIER"));

    // Loading again hides the list even though sessions are listed.
    f.vm.state().library.isConversationSessionArchiveLoading = true;
    test::runUntilIdle();
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->loadingView());
}

TEST_F(NavigatorTest, TheGroupsChangeAtMidnightOnTheInjectedClock) {
    f.showSessions({f.savedSession(QStringLiteral("Evening call"), 60)});
    EXPECT_EQ(navigator->model()->index(0).data().toString(), QStringLiteral("TODAY"));
    // From 21:00 this leads to 00:01 on the 12th. Nothing publishes the list again, so the new
    // heading has to come from the navigator noticing the midnight by itself.
    f.vm.advance(std::chrono::hours(3) + std::chrono::minutes(1));
    EXPECT_EQ(navigator->model()->index(0).data().toString(), QStringLiteral("YESTERDAY"));
}

TEST_F(NavigatorTest, ClickingARowOpensItsSessionAndTheInboxTakesTheHighlightAway) {
    const ConversationSessionIndexEntry standup = f.savedSession(QStringLiteral("Standup"), 30);
    f.showSessions({standup});
    // Set beforehand, so that the click has something to undo. Otherwise the check that the inbox
    // is no longer selected would pass for nothing.
    f.state->isWorkInboxSelected = true;
    clickRow(1);
    // Opening a session finishes later than the click. The wait is for the view model, the idle
    // run after it for the navigator to show the result.
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.state().library.selectedConversationSession().has_value(); }));
    test::runUntilIdle();
    EXPECT_FALSE(f.state->isWorkInboxSelected());
    EXPECT_TRUE(navigator->model()->index(1).data(SessionLibraryModel::IsSelectedRole).toBool());

    QTest::mouseClick(navigator->workInboxButton(), Qt::LeftButton);
    test::runUntilIdle();
    EXPECT_TRUE(f.state->isWorkInboxSelected());
    EXPECT_EQ(f.state->workInboxSessionFilterID(), std::nullopt);
    EXPECT_FALSE(navigator->model()->index(1).data(SessionLibraryModel::IsSelectedRole).toBool());

    QTest::mouseClick(navigator->newSessionButton(), Qt::LeftButton);
    // Has to stay directly behind the click: letting events run first would also accept a
    // navigator that waits for the view model.
    EXPECT_FALSE(f.state->isWorkInboxSelected()) << "at once, before the view model answers";
    ASSERT_TRUE(test::waitUntil([&] { return !f.vm.state().library.selectedConversationSession().has_value(); }));
}

TEST_F(NavigatorTest, TheInboxBadgeShowsTheExactCountAndHidesAtZero) {
    // isHidden tells whether the badge itself was hidden, whatever the state of its parents, so
    // the result does not depend on the window being on screen.
    EXPECT_TRUE(navigator->workInboxBadge()->isHidden());
    f.vm.state().review.workInboxAttentionCount = 12;
    test::runUntilIdle();
    EXPECT_FALSE(navigator->workInboxBadge()->isHidden());
    EXPECT_EQ(navigator->workInboxBadge()->text(), QStringLiteral("12"));
    f.vm.state().review.workInboxAttentionCount = 0;
    test::runUntilIdle();
    EXPECT_TRUE(navigator->workInboxBadge()->isHidden());
}

TEST_F(NavigatorTest, RenameFromTheContextMenuPassesTheTextAsTypedAndBlankTextCannotBeConfirmed) {
    const ConversationSessionIndexEntry untitled = f.savedSession(QString(), 30);
    f.showSessions({untitled});
    // The menu is built but not shown, and the caller deletes it. Tests address its entries by
    // position: 0 rename, 1 show in the inbox, 2 a separator, 3 delete.
    QMenu* menu = navigator->makeContextMenu(1);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Rename Session\u2026"));
    EXPECT_FALSE(actions[1]->isEnabled()) << "no work in the inbox for this session";
    EXPECT_TRUE(actions[2]->isSeparator());
    // Triggered before the menu is deleted, as the actions go with it. The dialog outlives the
    // menu.
    actions[0]->trigger();
    delete menu;
    ASSERT_NE(navigator->renameDialog(), nullptr);
    EXPECT_TRUE(navigator->renameField()->text().startsWith(QStringLiteral("General \u00b7 "))) << "the fallback display title";

    navigator->renameField()->clear();
    // Typed key by key, because QLineEdit sends textEdited for typing and not for setText. Text
    // that arrives by another way has its own test further down.
    QTest::keyClicks(navigator->renameField(), QStringLiteral("   "));
    EXPECT_FALSE(navigator->renameButton()->isEnabled());
    navigator->renameField()->clear();
    QTest::keyClicks(navigator->renameField(), QStringLiteral("  Weekly sync "));
    ASSERT_TRUE(navigator->renameButton()->isEnabled());
    QTest::mouseClick(navigator->renameButton(), Qt::LeftButton);
    // The order is checked in three steps: the dialog's state is cleared within the click, the
    // store is called later, and the new title is published last.
    EXPECT_EQ(f.state->sessionPendingRename(), std::nullopt) << "the dialog closes before the rename ends";
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.store->calls.contains(QStringLiteral("rename")); }));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& sessions = f.vm.state().library.conversationSessions();
        // The empty check guards front(), as the condition is evaluated again and again while the
        // list may be changing. The spaces typed around the name are gone by the time it is
        // published.
        return !sessions.empty() && sessions.front().title == QStringLiteral("Weekly sync");
    }));
    test::runUntilIdle();
    EXPECT_EQ(navigator->model()->index(1).data().toString(), QStringLiteral("Weekly sync"));
}

TEST_F(NavigatorTest, DeleteAsksFirstAndTheViewModelRemovesTheSession) {
    const ConversationSessionIndexEntry doomed = f.savedSession(QStringLiteral("Doomed <i>"), 30);
    f.showSessions({doomed, f.savedSession(QStringLiteral("Kept"), 40)});
    QMenu* menu = navigator->makeContextMenu(1);
    menu->actions()[3]->trigger();
    delete menu;
    QMessageBox* box = navigator->deleteDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete this session?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This permanently removes the transcript, saved moments, and outputs for Doomed <i>."));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // QMessageBox offers no access to this label, so it is found by the object name Qt gives it.
    // The format of the box is checked separately above, since the informative text has a label of
    // its own.
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "the title is the user's text, never markup";

    // Cancel keeps everything.
    for (QAbstractButton* button : box->buttons())
        if (button->accessibleName() == QStringLiteral("Cancel")) button->click();
    test::runUntilIdle();
    // Cancelling has to clear the pending session as well as leave the store alone. The step below
    // relies on it, as it sets the same session again.
    EXPECT_EQ(f.state->sessionPendingDeletion(), std::nullopt);
    EXPECT_FALSE(f.vm.store->calls.contains(QStringLiteral("delete")));

    // The dialog follows this state, not the menu: setting it brings the confirmation up at once,
    // without a run of the event loop in between.
    f.state->sessionPendingDeletion = doomed;
    ASSERT_NE(navigator->deleteDialog(), nullptr);
    navigator->deleteButton()->click();
    // The session leaves the list only when the view model publishes its removal, so the click
    // alone is not enough to look at the rows.
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.state().library.conversationSessions().size() == 1; }));
    test::runUntilIdle();
    EXPECT_TRUE(f.vm.store->calls.contains(QStringLiteral("delete")));
    // The remaining session moves up to row 1, still below the heading of its day.
    EXPECT_EQ(navigator->model()->index(1).data().toString(), QStringLiteral("Kept"));
}

TEST_F(NavigatorTest, TheDeleteConfirmationShowsAnHtmlLookingTitleAsItsCharacters) {
    // The tags and the entity would both change under rich text: the tags would vanish and "&amp;"
    // would become "&". A label that still contains this exact string holds the title unescaped
    // and unstripped.
    const QString title = QStringLiteral("<b>Bold</b> &amp; <i>title</i>");
    f.showSessions({f.savedSession(title, 30)});
    QMenu* menu = navigator->makeContextMenu(1);
    menu->actions()[3]->trigger();
    delete menu;
    QMessageBox* box = navigator->deleteDialog();
    ASSERT_NE(box, nullptr);
    box->show();
    test::runUntilIdle();
    // Every label of the dialog shows its text as given, and the title is there as typed.
    bool titleShown = false;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_NE(label->textFormat(), Qt::RichText) << label->text().toStdString();
        // An AutoText label switches to rich text only when its content looks like markup, so it
        // is accepted for plain sentences and refused for anything mightBeRichText recognises.
        if (label->textFormat() == Qt::AutoText) {
            EXPECT_FALSE(Qt::mightBeRichText(label->text())) << label->text().toStdString();
        }
        titleShown = titleShown || label->text().contains(title);
    }
    // Guards the loop above, which would pass just as well if no label held the title.
    EXPECT_TRUE(titleShown);
    f.state->sessionPendingDeletion = std::nullopt;
    test::runUntilIdle();
}

TEST_F(NavigatorTest, ANameSetByAScreenReaderIsTheNameRenamedAndBlankOnesCannotBeConfirmed) {
    f.showSessions({f.savedSession(QStringLiteral("Standup"), 30)});
    QMenu* menu = navigator->makeContextMenu(1);
    menu->actions()[0]->trigger();
    delete menu;
    ASSERT_NE(navigator->renameDialog(), nullptr);
    // The field starts with the current title, so the name can be confirmed before anything is
    // edited.
    ASSERT_TRUE(navigator->renameButton()->isEnabled());

    // The text changes without a key press here. The button has to follow the content of the
    // field, whichever way it got there.
    test::setTextAsScreenReader(navigator->renameField(), QStringLiteral("    "));
    test::runUntilIdle();
    EXPECT_FALSE(navigator->renameButton()->isEnabled()) << "spaces set by a screen reader";

    test::setTextAsScreenReader(navigator->renameField(), QStringLiteral("Quarterly review"));
    test::runUntilIdle();
    ASSERT_TRUE(navigator->renameButton()->isEnabled());
    // The second half of the rule: the name set this way is the one that is stored, not the title
    // the field was opened with.
    QTest::mouseClick(navigator->renameButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& sessions = f.vm.state().library.conversationSessions();
        return !sessions.empty() && sessions.front().title == QStringLiteral("Quarterly review");
    }));
}

TEST_F(NavigatorTest, ARightClickOnARowOpensNothingAndItsMenuActsOnThatRow) {
    const ConversationSessionIndexEntry open = f.savedSession(QStringLiteral("Open one"), 30);
    const ConversationSessionIndexEntry other = f.savedSession(QStringLiteral("Other one"), 40);
    f.showSessions({open, other});
    // Opened and loaded: a row chosen while a session still loads opens nothing.
    const auto opened = [&](const QUuid& id) {
        // A selected session alone is not enough. The transcript has to be loaded too, or the next
        // row chosen would be ignored and the test would wait in vain.
        const auto& selected = f.vm.state().library.selectedConversationSession();
        return selected && selected->id == id && !f.vm.state().transcript.isConversationTranscriptLoading();
    };
    clickRow(1);
    ASSERT_TRUE(test::waitUntil([&] { return opened(open.sessionID); }));
    ASSERT_EQ(navigator->model()->index(2).data().toString(), QStringLiteral("Other one"));

    // The simulated click delivers only the press and the release. The context menu event, which
    // on a desktop comes from the platform, is sent by hand afterwards at the same point.
    QTest::mouseClick(navigator->sessionList()->viewport(), Qt::RightButton, {}, rowRect(2).center());
    const QPoint at = rowRect(2).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, navigator->sessionList()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(navigator->sessionList()->viewport(), &request);
    test::runUntilIdle();
    EXPECT_EQ(f.vm.state().library.selectedConversationSession()->id, open.sessionID) << "the workspace keeps its session";
    // Two highlights have to stay on row 1: the role the model reports for the open session and
    // the selection the view keeps. A right click that moved only the view's selection would pass
    // the first check and fail the second.
    EXPECT_TRUE(navigator->model()->index(1).data(SessionLibraryModel::IsSelectedRole).toBool());
    EXPECT_TRUE(navigator->sessionList()->selectionModel()->isSelected(navigator->model()->index(1)));
    QMenu* shown = nullptr;
    // This menu was opened by the navigator itself, not returned by makeContextMenu, so it is
    // found among the children by being visible.
    for (QMenu* menu : navigator->findChildren<QMenu*>())
        if (menu->isVisible()) shown = menu;
    ASSERT_NE(shown, nullptr) << "the row's menu";
    shown->actions()[3]->trigger();
    shown->close();
    ASSERT_TRUE(f.state->sessionPendingDeletion().has_value());
    // The menu acts on the row under the pointer, although another session is the open one.
    EXPECT_EQ(f.state->sessionPendingDeletion()->sessionID, other.sessionID);
    f.state->sessionPendingDeletion = std::nullopt;
    test::runUntilIdle();

    // A left click still opens the row, and so does the keyboard.
    clickRow(2);
    ASSERT_TRUE(test::waitUntil([&] { return opened(other.sessionID); }));
    navigator->sessionList()->setFocus();
    // From row 2, opened by the click just before, Up leads to row 1. Moving the current row with
    // the keyboard is enough to open its session.
    QTest::keyClick(navigator->sessionList(), Qt::Key_Up);
    ASSERT_TRUE(test::waitUntil([&] { return opened(open.sessionID); }));
}

TEST_F(NavigatorTest, WhileASessionRunsRowsCannotBeOpenedButTheMenuStillOpensWithChangesDisabled) {
    const ConversationSessionIndexEntry saved = f.savedSession(QStringLiteral("Standup"), 30);
    f.showSessions({saved});
    // Gives the session work in the inbox, so that the menu's second entry has a reason to be
    // enabled. It then shows that only the changes, rename and delete, are blocked by the running
    // session.
    f.vm.state().review.workInboxSessionIDs = QSet<QUuid>{saved.sessionID};
    f.vm.state().live.isRunning = true;
    test::runUntilIdle();
    clickRow(1);
    EXPECT_FALSE(f.vm.state().library.selectedConversationSession().has_value());
    EXPECT_FALSE(navigator->newSessionButton()->isEnabled());
    QMenu* menu = navigator->makeContextMenu(1);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[3]->isEnabled());
    // The one entry left still works during a session: it opens the inbox, filtered to the session
    // of that row.
    menu->actions()[1]->trigger();
    delete menu;
    EXPECT_EQ(f.state->workInboxSessionFilterID(), saved.sessionID);
    EXPECT_TRUE(f.state->isWorkInboxSelected());
}

TEST_F(NavigatorTest, TheFooterOpensFeedbackAccountAndSettings) {
    EXPECT_EQ(navigator->footerButton(0)->accessibleName(), QStringLiteral("Open support"));
    QTest::mouseClick(navigator->footerButton(1), Qt::LeftButton);
    EXPECT_TRUE(f.state->isUserReportPresented());
    // The category is set along with the dialog, so a report started from the footer begins as a
    // general one.
    EXPECT_EQ(f.state->userReportCategory(), UserReportCategory::general);
    QTest::mouseClick(navigator->footerButton(2), Qt::LeftButton);
    EXPECT_TRUE(f.state->isAccountPresented());
    // Set before the click to a page of the test's choosing, so that a footer button which reset
    // the page would be noticed.
    f.state->selectedSettingsSection = AppSettingsSection::callingApps;
    QTest::mouseClick(navigator->footerButton(3), Qt::LeftButton);
    EXPECT_TRUE(f.state->isSettingsPresented());
    EXPECT_EQ(f.state->selectedSettingsSection(), AppSettingsSection::callingApps) << "the footer keeps the page";
}

TEST_F(NavigatorTest, TheFooterIconsAreDrawnInTheTextColourWithoutAnIconTheme) {
    // Without a theme (as under Xvfb) a symbol the table lacks a drawing for gets the style's
    // stand-in, such as its red help icon; each footer symbol has its own drawing in the text colour.
    const QColor text = navigator->palette().color(QPalette::WindowText);
    for (int index = 0; index < 4; ++index) {
        QToolButton* button = navigator->footerButton(index);
        SCOPED_TRACE(button->accessibleName().toStdString());
        const auto [painted, offColour] = test::iconPixels(button->icon(), text, 60);
        // Without this a blank icon would pass, as it has no pixels in a wrong colour either.
        EXPECT_GT(painted, 20);
        EXPECT_EQ(offColour, 0);
    }
}

} // namespace

// An untitled session's title (profile, date and time) beside every badge, in the navigator's
// narrowest column and at one and a half times the font: the row wraps it whole, its height holds
// every line, and the tooltip and the accessible name carry it too.
TEST_F(NavigatorTest, ALongTitleBesideBadgesWrapsWholeAndIsInTheTooltipAndTheAccessibleName) {
    ConversationSessionIndexEntry untitled = f.savedSession(QString(), 30);
    // Open items and outputs put two badges beside a title that is already long, which leaves it
    // the least room.
    untitled.openActionItemCount = 12;
    untitled.hasArtifacts = true;
    const QFont usual = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        navigator->sessionList()->setFont(font);
        // The column grows with the font, so that both rounds have about the same number of
        // letters to a line and wrap in a similar way.
        navigator->resize(int(190 * scale), 700);
        f.showSessions({untitled});
        test::runUntilIdle();
        const QModelIndex row = navigator->model()->index(1);
        const QString title = row.data().toString();
        ASSERT_TRUE(title.startsWith(QStringLiteral("General \u00b7 "))) << title.toStdString();

        auto* delegate = qobject_cast<SessionRowDelegate*>(navigator->sessionList()->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        // Asks for the layout with the very font and width the list uses. With another width the
        // height would not be comparable with the row on screen.
        const SessionRowLayout layout = delegate->layout(row, font, rowRect(1).width());
        const QStringList& lines = layout.titleLines;
        EXPECT_GE(lines.size(), 2);
        // A line break takes the place of a space, so the lines are joined with spaces and both
        // sides reduced to single ones before they are compared. A shortened or lost word would
        // still show.
        EXPECT_EQ(lines.join(u' ').simplified(), title.simplified());
        EXPECT_EQ(rowRect(1).height(), layout.height);

        EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().startsWith(title + u'\n'));
        EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().startsWith(title));
    }
    navigator->sessionList()->setFont(usual);
}

namespace {

// The lowest and highest rows of the image, within the row's text columns, whose pixels differ from
// the row's own background (the tinted card of a selected row, or nothing).
std::pair<int, int> rowInkSpan(const QImage& image, const QRect& row) {
    // Taken just above the row's lower edge, in the padding where no text is drawn. This way the
    // card behind a selected row counts as background, not as ink.
    const QRgb background = image.pixel(row.center().x(), row.bottom() - 1);
    const auto isInk = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        // The differences of all four channels are added up, alpha included, because on a
        // transparent background text may differ in little else. The limit of 60 leaves out faint
        // differences in shade.
        return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) + std::abs(qBlue(p) - qBlue(background)) +
                   std::abs(qAlpha(p) - qAlpha(background)) > 60;
    };
    // Both stay -1 when nothing is painted, which callers have to check before they calculate with
    // them.
    int top = -1;
    int bottom = -1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left() + 16; x < row.right() - 16; ++x)
            if (isInk(x, y)) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    // Rows of pixels are scanned from the top, each only up to its first ink. The first hit fixes
    // the top and each later one moves the bottom: ink from y = 10 to y = 40 gives {10, 40},
    // whatever gaps lie between the lines.
    return {top, bottom};
}

} // namespace

// Titles around every wrapping point, with and without badges, one row selected, at 1x and 1.5x the
// font, in columns of several widths: each row is exactly as tall as what it paints (no empty band
// under its text, nothing drawn into its neighbours), and stays so after the column's width changes.
TEST_F(NavigatorTest, EachRowIsAsTallAsWhatItPaints) {
    // The titles are the first 1, 2, 3 words and so on up to all eleven, so at each width some of
    // them end just before a wrap and others just after it.
    const QStringList words = QStringLiteral("Freight contract handover with the Rotterdam terminal and its customs broker").split(u' ');
    std::vector<ConversationSessionIndexEntry> entries;
    for (int count = 1; count <= words.size(); ++count) {
        ConversationSessionIndexEntry entry = f.savedSession(QStringList(words.mid(0, count)).join(u' '), 30 + count);
        entry.openActionItemCount = count % 3 == 1 ? 3 : 0;
        entry.hasArtifacts = count % 2 == 0;
        entries.push_back(entry);
    }
    entries.push_back(f.savedSession(QString(), 90));
    QSet<QUuid> reviews;
    // Every third entry from the first has 1, 4, 7 or 10 words, the same ones that have open
    // items. Those with 4 and 10 words also have outputs and so carry all three badges, while 3,
    // 5, 9 and 11 words carry none.
    for (std::size_t i = 0; i < entries.size(); i += 3) reviews.insert(entries[i].sessionID);
    const QFont usual = QApplication::font();
    QListView* list = navigator->sessionList();
    for (const double scale : {1.0, 1.5}) {
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        list->setFont(font);
        navigator->resize(int(190 * scale), 900);
        f.showSessions(entries);
        showPendingReviews(reviews);
        // One selected row is enough to include the tinted card in the measurement. It stays
        // selected while the widths below change.
        clickRow(2);
        ASSERT_TRUE(test::waitUntil([&] { return navigator->model()->index(2).data(SessionLibraryModel::IsSelectedRole).toBool(); }));
        // The detail lines are set 2.5 points smaller than the title. Their descent is needed for
        // the limit on the empty space at the bottom.
        const QFontMetrics caption([&] { QFont c = font; c.setPointSizeF(font.pointSizeF() - 2.5); return c; }());
        for (const int width : {190, 205, 220, 235, 250, 280}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", width " << width);
            navigator->resize(int(width * scale), 900);
            const int rows = navigator->model()->rowCount();
            // The list lays its rows out again for the new width (a moment later).
            const auto adjacent = [&] {
                // Compares each row's top with the bottom of the row above. QRect::bottom is the
                // last pixel inside, so the neighbour starts one further down.
                for (int row = 0; row + 1 < rows; ++row)
                    if (rowRect(row + 1).top() != rowRect(row).bottom() + 1) return false;
                return true;
            };
            ASSERT_TRUE(test::waitUntil(adjacent)) << "rows overlap or leave gaps";
            list->verticalScrollBar()->setValue(0);
            test::runUntilIdle();
            // Works through the list one screenful at a time: grab the view, measure the rows that
            // are wholly in it, scroll past them and go on with the first that did not fit.
            for (int first = 0; first < rows;) {
                const QImage image = list->viewport()->grab().toImage();
                int row = first;
                // A row that reaches past the image is left for the next round, since its lower
                // part is not in the picture.
                for (; row < rows && rowRect(row).bottom() < image.height(); ++row) {
                    if (!navigator->model()->entryAt(row)) continue;
                    SCOPED_TRACE(navigator->model()->index(row).data().toString().toStdString());
                    const QRect rect = rowRect(row);
                    const auto [top, bottom] = rowInkSpan(image, rect);
                    // Ends the test if the row painted nothing, as the distances below would then
                    // be calculated from -1.
                    ASSERT_GE(top, 0);
                    // The padding is 8 pixels, and one is allowed for rounding and smoothed edges.
                    EXPECT_GE(top - rect.top(), 8 - 1) << "drawn into the row's top padding";
                    // Below the purpose line's descenders only the row's padding.
                    EXPECT_GE(rect.bottom() - bottom, 8 - 1) << "drawn into the row's bottom padding";
                    // The last line may have no letters below the baseline, and then its descent
                    // stays empty too. With a descent of 3 the space below the ink may be 7 to 13
                    // pixels.
                    EXPECT_LE(rect.bottom() - bottom, 8 + caption.descent() + 2) << "an empty band under the row's text";
                }
                // If not even one row fitted into the view, scrolling would make no progress and
                // the loop would never end.
                if (row == first) break;
                // Moves on by the height of the rows just measured, from the top of the first to
                // the bottom of the last. At the end of the list the bar stops at its maximum and
                // the next row may lie lower in the view, which does no harm since its rectangle
                // is read afresh.
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + rowRect(row - 1).bottom() + 1 - rowRect(first).top());
                test::runUntilIdle();
                first = row;
            }
        }
    }
    list->setFont(usual);
}

// A row's height taken from its words' widths is the height its full layout gives, for every kind
// of title at every width and size.
TEST_F(NavigatorTest, HeightsFromWordWidthsAreThoseOfTheFullLayout) {
    // Each title tests another way in which adding up word widths could differ from a real layout:
    // breaks after a hyphen or slash, accents, a single word wider than a narrow column, repeated
    // spaces, a script with wide characters, and words so short that the spaces make up much of
    // the line.
    const QStringList titles = {
        QStringLiteral("Kickoff"),
        QStringLiteral("follow supplier risk quarter review"),
        QStringLiteral("Freight contract handover with the Rotterdam terminal and its customs broker, 2026"),
        QStringLiteral("Họp với nhà cung cấp về tiến độ giao hàng quý ba"),
        QStringLiteral("Übergabe Frachtvertrag Zollagent Rotterdam"),
        QStringLiteral("Supercalifragilisticexpialidocious onboarding"),
        QStringLiteral("follow-up on the Q3/Q4 plan (draft)"),
        QStringLiteral("  spaced   out title "),
        QStringLiteral("会议 记录 供应商"),
        QStringLiteral("W W W W W W W W W W W W W W W W W W W W W W W W"),
    };
    std::vector<ConversationSessionIndexEntry> entries;
    for (qsizetype i = 0; i < titles.size(); ++i) entries.push_back(f.savedSession(titles[i], 30 + i));
    f.showSessions(entries);
    auto* delegate = qobject_cast<SessionRowDelegate*>(navigator->sessionList()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QFont font = QApplication::font();
    for (const double scale : {1.0, 1.3}) {
        // Calculated from the application's font each time, so the factors do not multiply from
        // one round to the next.
        font.setPointSizeF(QApplication::font().pointSizeF() * scale);
        for (int row = 0; row < navigator->model()->rowCount(); ++row) {
            if (!navigator->model()->entryAt(row)) continue;
            const QModelIndex index = navigator->model()->index(row);
            // Small steps of width catch the places where one word just fits or just fails to,
            // which is where two ways of counting lines would part.
            for (int width = 120; width <= 420; width += 3) {
                SCOPED_TRACE(testing::Message() << index.data().toString().toStdString() << " at " << width << ", scale " << scale);
                // The last argument asks for the height alone, from the widths of the words. Only
                // the height is compared, as the rest of that layout is not what the list relies
                // on.
                EXPECT_EQ(delegate->layout(index, font, width, true).height, delegate->layout(index, font, width).height);
            }
        }
    }
}

// Row heights are kept between layouts: a row whose title or badges change is measured again.
TEST_F(NavigatorTest, ARowIsMeasuredAgainWhenWhatItShowsChanges) {
    // Both sessions begin with the same title. The second never changes and shows that a new
    // height goes to the row that changed and not to its equal.
    ConversationSessionIndexEntry entry = f.savedSession(QStringLiteral("Kickoff"), 30);
    const ConversationSessionIndexEntry other = f.savedSession(QStringLiteral("Kickoff"), 40);
    f.showSessions({entry, other});
    // Looks the row up by session each time, since a row number may mean another session after the
    // list is published again.
    const auto rowOf = [&](const QUuid& session) {
        for (int row = 0; row < navigator->model()->rowCount(); ++row)
            if (const auto shown = navigator->model()->entryAt(row); shown && shown->sessionID == session) return row;
        return -1;
    };
    const auto heightOf = [&](const QUuid& session) {
        const int row = rowOf(session);
        // -1 stands for a session that is not listed, so the waits below simply go on until it is
        // there.
        return row < 0 ? -1 : rowRect(row).height();
    };
    const int oneLine = heightOf(entry.sessionID);
    ASSERT_GT(oneLine, 0);
    EXPECT_EQ(heightOf(other.sessionID), oneLine);

    // The session keeps its ID and only the title changes. A height remembered by ID alone would
    // now be too small.
    entry.title = QStringLiteral("Freight contract handover with the Rotterdam terminal and its customs broker");
    f.showSessions({entry, other});
    // The list lays its rows out again after the change has been published, so the new height may
    // take a moment.
    EXPECT_TRUE(test::waitUntil([&] { return heightOf(entry.sessionID) > oneLine; })) << heightOf(entry.sessionID);
    EXPECT_EQ(heightOf(other.sessionID), oneLine);

    entry.title = QStringLiteral("Kickoff");
    // Back to the short title: the row has to shrink again, to the same height as at first.
    f.showSessions({entry, other});
    EXPECT_TRUE(test::waitUntil([&] { return heightOf(entry.sessionID) == oneLine; })) << heightOf(entry.sessionID);
}

// In the narrow column a title keeps the lines it would have without badges: the badges stay beside
// it only where they cost it nothing, else they move to the end of a detail line that still shows
// whole, else to a line of their own. Nothing they share a line with is cut or covered.
TEST_F(NavigatorTest, BadgesMakeRoomForTheTitleInANarrowColumn) {
    using Place = SessionRowLayout::BadgePlace;
    struct Case {
        const char* title;
        bool review;
        qint64 openItems;
        bool outputs;
        bool longDetails;
        std::optional<Place> place; // where it does not depend on the font's widths
    };
    // Only two places are certain with every font: a lone badge beside "Q3", where the title needs
    // hardly any width, and a line of its own where both detail lines are long and three badges
    // have to fit. For the others the test checks the rules below and leaves the place open.
    const Case cases[] = {
        {"Q3", false, 3, false, false, Place::title},
        {"Freight contract handover", true, 0, false, false, std::nullopt},
        {"Freight contract handover", true, 12, true, false, std::nullopt},
        {"Freight contract handover", true, 12, true, true, Place::ownLine},
        {"Standup", true, 3, true, false, std::nullopt},
        {"Quarterly planning with the Lisbon team", true, 0, true, false, std::nullopt},
    };
    const QFont usual = QApplication::font();
    QListView* list = navigator->sessionList();
    auto* delegate = qobject_cast<SessionRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (const double scale : {1.0, 1.5}) {
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        list->setFont(font);
        navigator->resize(int(190 * scale), 700);
        // Each case, then its twin without badges.
        std::vector<ConversationSessionIndexEntry> entries;
        QSet<QUuid> reviews;
        for (const Case& c : cases) {
            ConversationSessionIndexEntry entry = f.savedSession(QString::fromUtf8(c.title), 30);
            if (c.longDetails) {
                entry.profileNameSnapshot = QStringLiteral("Customer support escalations");
                entry.participantLabel = QStringLiteral("Northwind Logistics procurement");
            }
            // Copied before the badges are set, so the twin has the same title and details and
            // differs only in what is measured.
            ConversationSessionIndexEntry twin = entry;
            // A new ID is needed because rows and pending reviews are found by it. With a shared
            // one the twin would get the review badge as well.
            twin.sessionID = QUuid::createUuid();
            entry.openActionItemCount = c.openItems;
            entry.hasArtifacts = c.outputs;
            if (c.review) reviews.insert(entry.sessionID);
            entries.push_back(entry);
            entries.push_back(twin);
        }
        f.showSessions(entries);
        showPendingReviews(reviews);
        const QFontMetrics caption([&] { QFont c = font; c.setPointSizeF(font.pointSizeF() - 2.5); return c; }());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << c.title << ", case " << i);
            // Each case takes two rows below the single heading: case 3 is at row 7 and its twin
            // at row 8. All sessions have the same age, so they share a group and keep the order
            // in which they were added.
            const QModelIndex index = navigator->model()->index(int(2 * i) + 1);
            const int width = rowRect(index.row()).width();
            const SessionRowLayout row = delegate->layout(index, font, width);
            const SessionRowLayout twin = delegate->layout(navigator->model()->index(index.row() + 1), font, width);
            // Makes sure that there is something to place. Without badges all the checks on their
            // position would pass for nothing.
            ASSERT_FALSE(row.badges.empty());
            if (c.place) {
                EXPECT_EQ(row.badgePlace, *c.place);
            }
            // The central rule: the title breaks at the same words with badges as without them, so
            // they take no width that would cost it a line.
            EXPECT_EQ(row.titleLines, twin.titleLines) << "the badges cost the title: " << row.titleLines.join(u'|').toStdString();
            // "Freight contract handover" has exactly 25 characters and falls under this limit.
            // The longer planning title may need a third line.
            if (std::string_view(c.title).size() <= 25) {
                EXPECT_LE(row.titleLines.size(), 2);
            }
            EXPECT_EQ(row.titleLines.join(u' '), index.data().toString()) << "the title is cut";
            // When badges share a detail line, its text gets a narrower rectangle. The full text
            // in the caption font still has to fit into it, or it would be cut.
            if (row.badgePlace == Place::timeLine) {
                EXPECT_LE(caption.horizontalAdvance(index.data(SessionLibraryModel::TimeLineRole).toString()), row.timeLine.width());
            }
            if (row.badgePlace == Place::purposeLine) {
                EXPECT_LE(caption.horizontalAdvance(index.data(SessionLibraryModel::PurposeLineRole).toString()), row.purposeLine.width());
            }
            for (const QRect& badge : row.badges) {
                EXPECT_TRUE(row.card.contains(badge));
                // All three text areas are checked, not only the one the badges share, so a badge
                // that reaches into the line above or below is found as well.
                for (const QRect& text : {row.title, row.timeLine, row.purposeLine}) EXPECT_FALSE(badge.intersects(text));
            }
        }
    }
    list->setFont(usual);
}

// While the inbox is shown its label reads in the accent colour, and its count on the orange tint, at
// 4.5:1 in the light and the dark palette (the raw highlight colour made both unreadable on dark).
TEST_F(NavigatorTest, TheShownInboxAndItsCountReadInBothPalettes) {
    const QPalette usual = QApplication::palette();
    for (const auto& [name, palette] : {std::pair{"light", usual}, std::pair{"dark", WindowColors::darkPalette()}}) {
        SCOPED_TRACE(name);
        // Set before the navigator is created, so that its colours are worked out under this
        // palette from the start.
        QApplication::setPalette(palette);
        // A navigator of its own for each palette. The fixture's one was created under the usual
        // palette and is not looked at here.
        auto shown = std::make_unique<WorkSessionNavigator>(*f.context, nullptr, [] { return kZone; });
        shown->resize(240, 700);
        shown->show();
        f.vm.state().review.workInboxAttentionCount = 1;
        f.state->isWorkInboxSelected = true;
        test::runUntilIdle();
        const QColor face = shown->workInboxButton()->palette().color(QPalette::Button);
        for (QLabel* label : shown->workInboxButton()->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            // Read through the label's own foreground role, as the colour may have been set by
            // choosing another role and not by changing the text colour.
            const QColor text = label->palette().color(label->foregroundRole());
            if (label == shown->workInboxBadge()) {
                // The tint is laid over the button's face first, because contrast has to be worked
                // out against the colour that ends up behind the digits.
                const QColor tint = WindowColors::over(WindowColors::tint(SemanticRole::warning, palette, WindowColors::kMaxTint), face);
                EXPECT_GE(WindowColors::contrast(text, tint), 4.5);
            } else {
                EXPECT_NE(text, palette.color(QPalette::ButtonText)) << "the label takes the accent";
                EXPECT_GE(WindowColors::contrast(text, face), 4.5);
            }
        }
        // Reset for the second round, so that selecting the inbox is a change there too.
        f.state->isWorkInboxSelected = false;
    }
    QApplication::setPalette(usual);
}

// A row's secondary lines take the list's palette of the moment: a switch to the dark palette
// redraws them light, not in the grey the light palette gave them.
TEST_F(NavigatorTest, RowDetailsTakeThePaletteOfTheMoment) {
    f.showSessions({f.savedSession(QStringLiteral("Supplier review"), 30)});
    QListView* list = navigator->sessionList();
    const QPalette usual = list->palette();
    const int row = 1; // under its day's heading
    ASSERT_TRUE(navigator->model()->entryAt(row));
    // The light palette comes twice: the second time shows that nothing of the dark one is kept
    // after switching back.
    for (const auto& [name, palette] : {std::pair{"light", usual}, std::pair{"dark", WindowColors::darkPalette()}, std::pair{"light again", usual}}) {
        SCOPED_TRACE(name);
        list->setPalette(palette);
        test::runUntilIdle();
        const QImage image = list->viewport()->grab().toImage();
        auto* delegate = static_cast<SessionRowDelegate*>(list->itemDelegate());
        const QRect rect = rowRect(row);
        // The layout's rectangles count from the row's own corner, so they are moved to where the
        // row lies in the grabbed view.
        const QRect line = delegate->layout(navigator->model()->index(row), list->font(), rect.width()).timeLine.translated(rect.topLeft());
        // The line's pixel furthest from the background is its text at full strength.
        const QColor background = image.pixelColor(line.right(), line.top());
        // The strokes of small letters are smoothed and mostly blend with the background. The
        // search starts at the background and keeps whichever pixel differs most from it in
        // lightness, in either direction, so it works for dark text on light and for light on
        // dark.
        QColor ink = background;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.lightness() - background.lightness()) > std::abs(ink.lightness() - background.lightness())) ink = pixel;
            }
        const QColor expected = WindowColors::text(SemanticRole::secondaryText, palette);
        // Thin strokes may never reach the full colour, so a difference below 40 in lightness is
        // accepted.
        EXPECT_LT(std::abs(ink.lightness() - expected.lightness()), 40) << ink.name().toStdString() << " for " << expected.name().toStdString();
    }
    list->setPalette(usual);
}

// A large library measures the rows of about one screen when it first shows; the rows a jump of the
// scroll bar brings into view are measured before they are drawn and sit edge to edge, each as tall
// as its own layout, with the row at the top of the view kept in its place.
TEST_F(NavigatorTest, OnlyTheRowsInViewAreMeasured) {
    std::vector<ConversationSessionIndexEntry> entries;
    for (int i = 0; i < 2000; ++i) {
        const QString title = i % 3 == 0 ? QStringLiteral("Freight contract handover with the Rotterdam terminal and its customs broker %1").arg(i)
                                         : QStringLiteral("Standup %1").arg(i);
        // At 7 minutes apart the 2000 sessions reach back nearly ten days, so headings and
        // sessions of all four groups are in the list.
        entries.push_back(f.savedSession(title, 30 + i * 7));
    }
    f.showSessions(entries);
    QListView* list = navigator->sessionList();
    auto* delegate = qobject_cast<SessionRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const int rows = navigator->model()->rowCount();
    ASSERT_GT(rows, 2000);
    // What a screen holds, whatever the view's height: rows are at least a title and two detail lines high.
    const int screenRows = list->screen()->availableGeometry().height() / 30 + 1;
    // Checked before anything scrolls, so a list that measured every row for its total height
    // would fail here.
    EXPECT_LE(delegate->measuredRowCount(), screenRows);

    QScrollBar* bar = list->verticalScrollBar();
    const auto shownRowsAreExact = [&] {
        const int bottom = list->viewport()->height();
        int shown = 0;
        for (int row = 0; row < rows; ++row) {
            const QRect place = rowRect(row);
            // Rows outside the view are passed over on purpose. They may still have an estimated
            // height, and only what is drawn has to be exact.
            if (place.bottom() < 0 || place.top() >= bottom) continue;
            ++shown;
            // Includes headings and the row just below the view, so the last visible row has to
            // end where its neighbour begins.
            if (row + 1 < rows && rowRect(row + 1).top() != place.bottom() + 1) return testing::AssertionFailure() << "a gap after row " << row;
            const QModelIndex index = navigator->model()->index(row);
            if (!navigator->model()->entryAt(row)) continue;
            const int height = delegate->layout(index, list->font(), place.width()).height;
            if (height != place.height())
                return testing::AssertionFailure() << "row " << row << " is " << place.height() << " high, its layout " << height;
        }
        // An empty view counts as a failure, otherwise a jump past all the rows would look like a
        // success.
        return shown > 0 ? testing::AssertionSuccess() : testing::AssertionFailure() << "no row in view";
    };
    EXPECT_TRUE(shownRowsAreExact());
    // Down to the middle, back up to a quarter and down to the end, so rows are brought in from
    // both directions with unmeasured ones between them.
    for (const double at : {0.5, 0.25, 1.0}) {
        SCOPED_TRACE(at);
        bar->setValue(int(bar->maximum() * at));
        test::runUntilIdle();
        EXPECT_TRUE(shownRowsAreExact());
        // The count adds up over the jumps: the first screen and one more for each of the three
        // positions, four at most.
        EXPECT_LE(delegate->measuredRowCount(), 4 * screenRows);
    }
    // At the end the last row shows whole.
    bar->setValue(bar->maximum());
    test::runUntilIdle();
    // Measuring replaces estimates and so changes the total height and the bar's maximum. The last
    // row still has to end exactly on the view's last pixel, with no blank strip below and nothing
    // cut off.
    EXPECT_EQ(rowRect(rows - 1).bottom(), list->viewport()->height() - 1);

    // A scroll of a few pixels up keeps what was in view where the scroll put it.
    const int before = bar->value();
    // Picks the row 40 pixels below the top of the view as the mark to watch, far enough down to
    // stay in view after the scroll.
    const int top = list->indexAt(QPoint(list->viewport()->width() / 2, 40)).row();
    const int topAt = rowRect(top).top();
    bar->setValue(before - 5);
    test::runUntilIdle();
    // Scrolling up by 5 moves the content down by 5. A row above that is measured on the way in
    // may turn out taller than estimated, and that difference must not push the watched row any
    // further.
    EXPECT_EQ(rowRect(top).top(), topAt + 5);
}
