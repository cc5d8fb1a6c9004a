#include "../Controls/ControlsFixture.h"
#include "../Window/IconPixels.h"
#include "../Window/ScreenReaderEdit.h"

#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Navigator/SessionRowDelegate.h"
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"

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
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

const QTimeZone kZone("Europe/Berlin");

struct NavigatorTest : ::testing::Test {
    test::ControlsFixture f;
    std::unique_ptr<WorkSessionNavigator> navigator;

    NavigatorTest() {
        // 21:00 in Berlin, so a midnight is near.
        f.vm.clock->setNow(QDateTime(QDate(2026, 3, 11), QTime(21, 0), kZone).toUTC());
        navigator = std::make_unique<WorkSessionNavigator>(*f.context, nullptr, [] { return kZone; });
        navigator->resize(240, 700);
        navigator->show();
        test::runUntilIdle();
    }
    QRect rowRect(int row) { return navigator->sessionList()->visualRect(navigator->model()->index(row)); }
    void clickRow(int row) {
        QTest::mouseClick(navigator->sessionList()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
        test::runUntilIdle();
    }
};

TEST_F(NavigatorTest, ShowsLoadingEmptyOrTheGroupedList) {
    f.vm.state().library.isConversationSessionArchiveLoading = true;
    test::runUntilIdle();
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->loadingView());
    EXPECT_FALSE(navigator->newSessionButton()->isEnabled());
    EXPECT_FALSE(navigator->searchButton()->isEnabled());
    f.vm.state().library.isConversationSessionArchiveLoading = false;
    test::runUntilIdle();
    EXPECT_EQ(navigator->libraryArea()->currentWidget(), navigator->emptyView());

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
    f.vm.advance(std::chrono::hours(3) + std::chrono::minutes(1));
    EXPECT_EQ(navigator->model()->index(0).data().toString(), QStringLiteral("YESTERDAY"));
}

TEST_F(NavigatorTest, ClickingARowOpensItsSessionAndTheInboxTakesTheHighlightAway) {
    const ConversationSessionIndexEntry standup = f.savedSession(QStringLiteral("Standup"), 30);
    f.showSessions({standup});
    f.state->isWorkInboxSelected = true;
    clickRow(1);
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
    EXPECT_FALSE(f.state->isWorkInboxSelected()) << "at once, before the view model answers";
    ASSERT_TRUE(test::waitUntil([&] { return !f.vm.state().library.selectedConversationSession().has_value(); }));
}

TEST_F(NavigatorTest, TheInboxBadgeShowsTheExactCountAndHidesAtZero) {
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
    QMenu* menu = navigator->makeContextMenu(1);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Rename Session\u2026"));
    EXPECT_FALSE(actions[1]->isEnabled()) << "no work in the inbox for this session";
    EXPECT_TRUE(actions[2]->isSeparator());
    actions[0]->trigger();
    delete menu;
    ASSERT_NE(navigator->renameDialog(), nullptr);
    EXPECT_TRUE(navigator->renameField()->text().startsWith(QStringLiteral("General \u00b7 "))) << "the fallback display title";

    navigator->renameField()->clear();
    QTest::keyClicks(navigator->renameField(), QStringLiteral("   "));
    EXPECT_FALSE(navigator->renameButton()->isEnabled());
    navigator->renameField()->clear();
    QTest::keyClicks(navigator->renameField(), QStringLiteral("  Weekly sync "));
    ASSERT_TRUE(navigator->renameButton()->isEnabled());
    QTest::mouseClick(navigator->renameButton(), Qt::LeftButton);
    EXPECT_EQ(f.state->sessionPendingRename(), std::nullopt) << "the dialog closes before the rename ends";
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.store->calls.contains(QStringLiteral("rename")); }));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& sessions = f.vm.state().library.conversationSessions();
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
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "the title is the user's text, never markup";

    // Cancel keeps everything.
    for (QAbstractButton* button : box->buttons())
        if (button->accessibleName() == QStringLiteral("Cancel")) button->click();
    test::runUntilIdle();
    EXPECT_EQ(f.state->sessionPendingDeletion(), std::nullopt);
    EXPECT_FALSE(f.vm.store->calls.contains(QStringLiteral("delete")));

    f.state->sessionPendingDeletion = doomed;
    ASSERT_NE(navigator->deleteDialog(), nullptr);
    navigator->deleteButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.state().library.conversationSessions().size() == 1; }));
    test::runUntilIdle();
    EXPECT_TRUE(f.vm.store->calls.contains(QStringLiteral("delete")));
    EXPECT_EQ(navigator->model()->index(1).data().toString(), QStringLiteral("Kept"));
}

TEST_F(NavigatorTest, TheDeleteConfirmationShowsAnHtmlLookingTitleAsItsCharacters) {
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
        if (label->textFormat() == Qt::AutoText) {
            EXPECT_FALSE(Qt::mightBeRichText(label->text())) << label->text().toStdString();
        }
        titleShown = titleShown || label->text().contains(title);
    }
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
    ASSERT_TRUE(navigator->renameButton()->isEnabled());

    test::setTextAsScreenReader(navigator->renameField(), QStringLiteral("    "));
    test::runUntilIdle();
    EXPECT_FALSE(navigator->renameButton()->isEnabled()) << "spaces set by a screen reader";

    test::setTextAsScreenReader(navigator->renameField(), QStringLiteral("Quarterly review"));
    test::runUntilIdle();
    ASSERT_TRUE(navigator->renameButton()->isEnabled());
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
    clickRow(1);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& selected = f.vm.state().library.selectedConversationSession();
        return selected && selected->id == open.sessionID;
    }));
    ASSERT_EQ(navigator->model()->index(2).data().toString(), QStringLiteral("Other one"));

    QTest::mouseClick(navigator->sessionList()->viewport(), Qt::RightButton, {}, rowRect(2).center());
    const QPoint at = rowRect(2).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, navigator->sessionList()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(navigator->sessionList()->viewport(), &request);
    test::runUntilIdle();
    EXPECT_EQ(f.vm.state().library.selectedConversationSession()->id, open.sessionID) << "the workspace keeps its session";
    EXPECT_TRUE(navigator->model()->index(1).data(SessionLibraryModel::IsSelectedRole).toBool());
    EXPECT_TRUE(navigator->sessionList()->selectionModel()->isSelected(navigator->model()->index(1)));
    QMenu* shown = nullptr;
    for (QMenu* menu : navigator->findChildren<QMenu*>())
        if (menu->isVisible()) shown = menu;
    ASSERT_NE(shown, nullptr) << "the row's menu";
    shown->actions()[3]->trigger();
    shown->close();
    ASSERT_TRUE(f.state->sessionPendingDeletion().has_value());
    EXPECT_EQ(f.state->sessionPendingDeletion()->sessionID, other.sessionID);
    f.state->sessionPendingDeletion = std::nullopt;
    test::runUntilIdle();

    // A left click still opens the row, and so does the keyboard.
    clickRow(2);
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.state().library.selectedConversationSession()->id == other.sessionID; }));
    navigator->sessionList()->setFocus();
    QTest::keyClick(navigator->sessionList(), Qt::Key_Up);
    ASSERT_TRUE(test::waitUntil([&] { return f.vm.state().library.selectedConversationSession()->id == open.sessionID; }));
}

TEST_F(NavigatorTest, WhileASessionRunsRowsCannotBeOpenedButTheMenuStillOpensWithChangesDisabled) {
    const ConversationSessionIndexEntry saved = f.savedSession(QStringLiteral("Standup"), 30);
    f.showSessions({saved});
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
    menu->actions()[1]->trigger();
    delete menu;
    EXPECT_EQ(f.state->workInboxSessionFilterID(), saved.sessionID);
    EXPECT_TRUE(f.state->isWorkInboxSelected());
}

TEST_F(NavigatorTest, TheFooterOpensFeedbackAccountAndSettings) {
    EXPECT_EQ(navigator->footerButton(0)->accessibleName(), QStringLiteral("Open support"));
    QTest::mouseClick(navigator->footerButton(1), Qt::LeftButton);
    EXPECT_TRUE(f.state->isUserReportPresented());
    EXPECT_EQ(f.state->userReportCategory(), UserReportCategory::general);
    QTest::mouseClick(navigator->footerButton(2), Qt::LeftButton);
    EXPECT_TRUE(f.state->isAccountPresented());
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
    untitled.openActionItemCount = 12;
    untitled.hasArtifacts = true;
    const QFont usual = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        navigator->sessionList()->setFont(font);
        navigator->resize(int(190 * scale), 700);
        f.showSessions({untitled});
        test::runUntilIdle();
        const QModelIndex row = navigator->model()->index(1);
        const QString title = row.data().toString();
        ASSERT_TRUE(title.startsWith(QStringLiteral("General \u00b7 "))) << title.toStdString();

        auto* delegate = qobject_cast<SessionRowDelegate*>(navigator->sessionList()->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        const int inner = navigator->sessionList()->viewport()->width() - 2 * 5 - 2 * 10;
        const QStringList lines = delegate->titleLines(row, font, inner, true);
        EXPECT_GE(lines.size(), 2);
        EXPECT_EQ(lines.join(u' ').simplified(), title.simplified());
        const QFontMetrics bold([&] { QFont f2 = font; f2.setWeight(QFont::DemiBold); return f2; }());
        EXPECT_GE(rowRect(1).height(), int(lines.size()) * bold.lineSpacing());

        EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().startsWith(title + u'\n'));
        EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().startsWith(title));
    }
    navigator->sessionList()->setFont(usual);
}
