#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include "../Window/WindowFixture.h"

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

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
        w.state->isConversationSessionSearchPresented = true;
        view = std::make_unique<ConversationSessionSearchView>(
            *w.vm.viewModel, w.state->isConversationSessionSearchPresented,
            [this](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
                QCoro::Task<bool> opening = WindowActions::openConversationSessionSearchResult(*w.context, std::move(result));
                co_return co_await std::move(opening);
            },
            SheetEnvironment{InterfaceLanguageManager::shared(), [this] { w.state->isConversationSessionSearchPresented = false; }}, w.vm.clock,
            &opening);
        view->resize(720, 580);
        view->show();
        test::runUntilIdle();
    }
    ~SearchViewFixture() {
        view.reset();
        test::runUntilIdle();
    }
    void search(const QString& text) {
        QTest::keyClicks(view->searchField(), text);
        w.vm.advance(220ms);
        test::runUntilIdle();
    }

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
        EXPECT_EQ(query, QStringLiteral("budget"));
        return ConversationSessionSearchResponse({viewMatch(a, QStringLiteral("<b>x</b>"), QStringLiteral("budget one")),
                                                  viewMatch(b, QStringLiteral("Review"), QStringLiteral("budget two")),
                                                  viewMatch(a, QStringLiteral("ignored"), QStringLiteral("budget three"))},
                                                 2, false);
    };
    EXPECT_EQ(f.view->controller().scope(), ConversationSessionSearchScope::allSessions);
    f.search(QStringLiteral("  budget"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->rows().size() == 3; }));
    EXPECT_EQ(f.view->sectionTitles(), (QStringList{QStringLiteral("<b>x</b>"), QStringLiteral("Review")}));
    std::vector<QString> order;
    for (SessionSearchResultRow* row : f.view->rows()) order.push_back(row->accessibleName());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("budget one"), QStringLiteral("budget three"), QStringLiteral("budget two")}));
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("<b>x</b>")) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    bool showsCounts = false;
    for (QLabel* label : f.view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Sessions: 2") && label->isVisible()) showsCounts = true;
    EXPECT_TRUE(showsCounts);
    EXPECT_EQ(f.view->rows()[0]->trailingSymbol(), QStringLiteral("arrow.right"));
}

TEST(ConversationSessionSearchView, OpeningAMatchLocksTheSheetAndClosesItOnSuccess) {
    SearchViewFixture f;
    const QUuid a = QUuid::createUuid();
    f.w.vm.store->searchAnswer = [&](const QString&) {
        return ConversationSessionSearchResponse({viewMatch(a, QStringLiteral("Plan"), QStringLiteral("the plan"))}, 1, false);
    };
    f.search(QStringLiteral("plan"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->rows().size() == 1; }));
    f.w.opensResults = false;
    QTest::mouseClick(f.view->rows()[0], Qt::LeftButton);
    EXPECT_TRUE(f.view->controller().openingResultID() || f.w.calls.contains(QStringLiteral("open-result:the plan")));
    test::runUntilIdle();
    EXPECT_TRUE(f.w.calls.contains(QStringLiteral("open-result:the plan")));
    EXPECT_TRUE(f.w.state->isConversationSessionSearchPresented()) << "a refused open leaves the sheet open";
    EXPECT_TRUE(f.view->doneButton()->isEnabled());
    EXPECT_FALSE(f.opening());

    f.w.opensResults = true;
    QTest::mouseClick(f.view->rows()[0], Qt::LeftButton);
    EXPECT_TRUE(f.opening()) << "Escape and the close button are held back while it opens";
    EXPECT_FALSE(f.view->doneButton()->isEnabled());
    EXPECT_FALSE(f.view->rows()[0]->isEnabled());
    test::runUntilIdle();
    EXPECT_FALSE(f.w.state->isConversationSessionSearchPresented());
    ASSERT_TRUE(f.w.state->pendingConversationSessionSearchResult());
    EXPECT_EQ(f.w.state->pendingConversationSessionSearchResult()->primaryText, QStringLiteral("the plan"));
}

TEST(ConversationSessionSearchView, ClearButtonShowsForAnyTypedText) {
    SearchViewFixture f;
    QToolButton* clear = nullptr;
    for (QToolButton* button : f.view->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Clear search")) clear = button;
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(f.view->searchField(), QStringLiteral("   "));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(f.view->controller().phase(), SessionSearchPhase::idle);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(f.view->searchField()->text(), QString());
    EXPECT_FALSE(clear->isVisible());
}
