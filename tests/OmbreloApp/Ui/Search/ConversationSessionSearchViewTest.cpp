/*
 * Drives the search sheet through its real widgets: typed keys go in at the search field, the
 * fixture's store answers through searchAnswer, and clicks or Return on a row end in the window
 * fixture's record of calls. The typing delay runs on the fixture's clock, so a test has to set
 * searchAnswer before it calls search, which types, moves the clock and drains the event loop. The
 * sheet and the tests share two state cells, one for whether the sheet is presented and one for
 * whether a match is being opened.
 */
#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultDelegate.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QtTest/QTest>

#include "../Window/IconInk.h"
#include "../Window/WindowFixture.h"

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The source id is random, so two matches with the same text stay distinct. The session id comes
// from the caller because matches are grouped by it.
ConversationSessionSearchResult viewMatch(const QUuid& session, const QString& title, const QString& text) {
    ConversationSessionSearchResult result;
    result.sessionID = session;
    result.sourceID = QUuid::createUuid();
    result.sessionTitle = title;
    result.profileName = QStringLiteral("Sales");
    result.sessionStartedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    result.matchKind = ConversationSessionSearchMatchKind::transcript;
    result.speaker = ConversationParticipant::local;
    result.primaryText = text;
    return result;
}

struct SearchViewFixture {
    SearchViewFixture() {
        // Set before the view is built, since the view is given this cell. A successful open is
        // later recognised by the cell turning false.
        w.state->isConversationSessionSearchPresented = true;
        view = std::make_unique<ConversationSessionSearchView>(
            *w.vm.viewModel, w.state->isConversationSessionSearchPresented,
            [this](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
                // Inside this lambda the name means the running task, not the fixture's cell of
                // the same name.
                QCoro::Task<bool> opening = WindowActions::openConversationSessionSearchResult(*w.context, std::move(result));
                co_return co_await std::move(opening);
            },
            SheetEnvironment{InterfaceLanguageManager::shared(), [this] { w.state->isConversationSessionSearchPresented = false; }}, w.vm.clock,
            &opening);
        view->resize(720, 580);
        // The view has to be shown: isVisible is false for the children of a hidden window, and
        // the tests click at row positions.
        view->show();
        test::runUntilIdle();
    }
    ~SearchViewFixture() {
        // The view goes first because it holds a pointer to the opening cell and references into
        // the window fixture. The idle run then lets queued work finish while both still exist.
        view.reset();
        test::runUntilIdle();
    }
    void search(const QString& text) {
        QTest::keyClicks(view->searchField(), text);
        // 220 ms is the full typing delay. Without moving this clock the search would never be
        // asked for.
        w.vm.advance(220ms);
        test::runUntilIdle();
    }

    SessionSearchResultsModel& model() const { return view->resultsModel(); }
    // Counts matches without session headers, while rowCount includes them: three matches in two
    // sessions are 3 here and 5 rows in the model.
    int matchRows() const { return model().resultCount(); }
    // What a screen reader reads of each row, headers marked.
    QStringList rowNames() const {
        QStringList names;
        for (int row = 0; row < model().rowCount(); ++row) {
            const QModelIndex index = model().index(row);
            names << (index.data(SessionSearchResultsModel::IsSessionHeaderRole).toBool() ? QStringLiteral("# ") : QString()) +
                         index.data(Qt::AccessibleTextRole).toString();
        }
        return names;
    }
    void clickRow(int row) {
        QListView* list = view->resultList();
        const QRect rect = list->visualRect(model().index(row));
        // A failed assertion returns from this helper only; the calling test carries on without
        // the click.
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Declared first and so destroyed last, after the view that refers to it.
    test::WindowFixture w;
    StateCell<bool> opening{false};
    std::unique_ptr<ConversationSessionSearchView> view;
};

} // namespace

TEST(ConversationSessionSearchView, GroupsAllSessionsAndShowsStoredTextLiterally) {
    SearchViewFixture f;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    f.w.vm.store->searchAnswer = [&](const QString& query) {
        // The test types two leading spaces, so this shows that the query reaches the store
        // trimmed.
        EXPECT_EQ(query, QStringLiteral("budget"));
        // The two matches of the first session are not adjacent, and the later one has another
        // title. They must still come out under one header, named by the earlier match.
        return ConversationSessionSearchResponse({viewMatch(a, QStringLiteral("<b>x</b>"), QStringLiteral("budget one")),
                                                  viewMatch(b, QStringLiteral("Review"), QStringLiteral("budget two")),
                                                  viewMatch(a, QStringLiteral("ignored"), QStringLiteral("budget three"))},
                                                 2, false);
    };
    EXPECT_EQ(f.view->controller().scope(), ConversationSessionSearchScope::allSessions);
    f.search(QStringLiteral("  budget"));
    // Waits for the rows instead of checking at once, because the answer arrives through the event
    // loop.
    ASSERT_TRUE(test::waitUntil([&] { return f.matchRows() == 3; }));
    // The title looks like markup and must come back character for character.
    EXPECT_EQ(f.view->sectionTitles(), (QStringList{QStringLiteral("<b>x</b>"), QStringLiteral("Review")}));
    EXPECT_EQ(f.rowNames(), (QStringList{QStringLiteral("# <b>x</b>"), QStringLiteral("budget one"), QStringLiteral("budget three"),
                                         QStringLiteral("# Review"), QStringLiteral("budget two")}));
    EXPECT_TRUE(f.view->resultList()->isVisible());
    bool showsCounts = false;
    // The label is found by its text and must also be visible, since a hidden label with the right
    // text would show the user nothing.
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Sessions: 2") && label->isVisible()) showsCounts = true;
    EXPECT_TRUE(showsCounts);
    EXPECT_EQ(SessionSearchResultDelegate::trailingSymbol(f.model().index(1)), QStringLiteral("go-next"));
    // Rows are drawn, not built: the list holds no widget per match.
    EXPECT_TRUE(f.view->resultList()->viewport()->findChildren<QWidget*>().isEmpty());
    // Headers and matches are drawn with room for their lines.
    QImage image(f.view->resultList()->viewport()->size(), QImage::Format_ARGB32);
    // Rendering makes the delegate paint the rows. The image itself is not compared; the step only
    // proves that painting runs through.
    f.view->resultList()->viewport()->render(&image);
    EXPECT_GT(f.view->resultList()->visualRect(f.model().index(1)).height(), f.view->resultList()->fontMetrics().lineSpacing() * 2);
}

TEST(ConversationSessionSearchView, OpeningAMatchLocksTheSheetAndClosesItOnSuccess) {
    SearchViewFixture f;
    const QUuid a = QUuid::createUuid();
    f.w.vm.store->searchAnswer = [&](const QString&) {
        return ConversationSessionSearchResponse({viewMatch(a, QStringLiteral("Plan"), QStringLiteral("the plan"))}, 1, false);
    };
    f.search(QStringLiteral("plan"));
    ASSERT_TRUE(test::waitUntil([&] { return f.matchRows() == 1; }));
    // The window refuses the open at first, so the lock has to be released again and the row has
    // to become clickable for the second try.
    f.w.opensResults = false;
    f.clickRow(0); // the header
    test::runUntilIdle();
    EXPECT_FALSE(f.w.calls.contains(QStringLiteral("open-result:the plan"))) << "a session header opens nothing";
    f.clickRow(1);
    test::runUntilIdle();
    EXPECT_TRUE(f.w.calls.contains(QStringLiteral("open-result:the plan")));
    EXPECT_TRUE(f.w.state->isConversationSessionSearchPresented()) << "a refused open leaves the sheet open";
    EXPECT_TRUE(f.view->doneButton()->isEnabled());
    EXPECT_FALSE(f.opening());
    EXPECT_TRUE(f.model().flags(f.model().index(1)) & Qt::ItemIsEnabled);

    f.w.opensResults = true;
    // No idle run separates this click from the checks below: the lock must be in place when the
    // click returns, before the open has had a chance to finish.
    f.clickRow(1);
    EXPECT_TRUE(f.opening()) << "Escape and the close button are held back while it opens";
    EXPECT_FALSE(f.view->doneButton()->isEnabled());
    EXPECT_EQ(f.model().flags(f.model().index(1)) & Qt::ItemIsEnabled, Qt::NoItemFlags);
    EXPECT_EQ(SessionSearchResultDelegate::trailingSymbol(f.model().index(1)), QString()) << "the opening row shows progress";
    test::runUntilIdle();
    EXPECT_FALSE(f.w.state->isConversationSessionSearchPresented());
    // The sheet only leaves the chosen match in the window state, and that has to outlast its
    // closing.
    ASSERT_TRUE(f.w.state->pendingConversationSessionSearchResult());
    EXPECT_EQ(f.w.state->pendingConversationSessionSearchResult()->primaryText, QStringLiteral("the plan"));
}

TEST(ConversationSessionSearchView, TheKeyboardReachesAndOpensAMatch) {
    SearchViewFixture f;
    const QUuid a = QUuid::createUuid();
    f.w.vm.store->searchAnswer = [&](const QString&) {
        return ConversationSessionSearchResponse(
            {viewMatch(a, QStringLiteral("Plan"), QStringLiteral("first")), viewMatch(a, QStringLiteral("Plan"), QStringLiteral("second"))}, 1, false);
    };
    f.search(QStringLiteral("plan"));
    ASSERT_TRUE(test::waitUntil([&] { return f.matchRows() == 2; }));
    // A refused open keeps the sheet on show, so the list can still be examined after Return.
    f.w.opensResults = false;
    // Down from the field lands on the first match, past its session's header.
    QTest::keyClick(f.view->searchField(), Qt::Key_Down);
    EXPECT_TRUE(f.view->resultList()->hasFocus());
    EXPECT_EQ(f.view->resultList()->currentIndex().row(), 1);
    QTest::keyClick(f.view->resultList(), Qt::Key_Down);
    // Row 0 is the header, row 1 is "first" and row 2 is "second".
    EXPECT_EQ(f.view->resultList()->currentIndex().row(), 2);
    QTest::keyClick(f.view->resultList(), Qt::Key_Return);
    test::runUntilIdle();
    // Comparing the whole filtered list also proves that Return opened one match and not two.
    EXPECT_EQ(f.w.calls.filter(QStringLiteral("open-result:")), (QStringList{QStringLiteral("open-result:second")}));
    EXPECT_EQ(f.view->resultList()->accessibleName(), InterfaceLanguageManager::shared().localized(QStringLiteral("Search results")));
}

TEST(ConversationSessionSearchView, ClearButtonShowsForAnyTypedText) {
    SearchViewFixture f;
    QToolButton* clear = nullptr;
    for (QToolButton* button : f.view->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Clear search")) clear = button;
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isVisible());
    // Three spaces count as no query, so the phase stays idle, yet there is text to clear. The
    // button follows the raw text, not the trimmed query.
    QTest::keyClicks(f.view->searchField(), QStringLiteral("   "));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(f.view->controller().phase(), SessionSearchPhase::idle);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(f.view->searchField()->text(), QString());
    EXPECT_FALSE(clear->isVisible());
}

TEST(ConversationSessionSearchView, TheClearButtonIsDrawnInTheTextColourWithoutAnIconTheme) {
    // Without a theme (as under Xvfb) the style's stand-in for the symbol is its red error mark.
    SearchViewFixture f;
    QToolButton* clear = nullptr;
    for (QToolButton* button : f.view->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Clear search")) clear = button;
    ASSERT_TRUE(clear);
    const test::IconInk ink = test::iconInk(clear->icon(), clear->palette().color(QPalette::WindowText));
    // An icon that painted nothing would also have no pixels in a wrong colour, so this check
    // gives the next one its meaning.
    EXPECT_GT(ink.painted, 20);
    EXPECT_EQ(ink.offColour, 0);
}
