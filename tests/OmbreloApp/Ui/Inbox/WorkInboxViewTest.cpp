/*
 * Drives the real inbox widgets and the follow-up confirmation view with simulated input, and
 * checks rows, visible names and the callbacks fired. Inputs and scope go into the view, a
 * derivation runs after a quiet period on a manual clock, and the list model then holds the
 * result. A test therefore calls derive() after a change before it reads derived rows; paging and
 * new inputs are checked at once. Callbacks append short strings to a shared list, whose last
 * entry tells what an action did.
 */
#include "InboxFixtures.h"
#include "../Captions/CaptionsFixtures.h"

#include "../../../support/TestSupport.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxListModel.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxRowDelegate.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxView.h"
#include "OmbreloApp/Ui/Inbox/WorkItemFollowUpConfirmationView.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "Platform/Foundation/ManualClock.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

using namespace std::chrono_literals;

// Finds a widget the way assistive technology names it. Hidden matches are skipped and null means
// nothing visible has that name, so tests use it to prove absence too. isVisibleTo looks at
// visibility relative to root, so it does not need root itself to be on screen.
template <typename W>
W* findNamed(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name && w->isVisibleTo(root)) return w;
    return nullptr;
}

// Titles run from "Item 0" to one below count, so with three items the query "Item 2" matches
// exactly one.
std::shared_ptr<const std::vector<WorkItemIndexEntry>> manyItems(int count) {
    std::vector<WorkItemIndexEntry> items;
    for (int i = 0; i < count; ++i) items.push_back(test::inboxItem(QStringLiteral("Item %1").arg(i)));
    return std::make_shared<const std::vector<WorkItemIndexEntry>>(std::move(items));
}

struct WorkInboxViewTest : ::testing::Test {
    test::EnglishInterface english;
    // Shared with the view. Time stands still until a test advances it, which makes the delays
    // repeatable.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(test::kReviewNow);
    QStringList calls;
    // Declared last so that it is destroyed first: its callbacks hold this and write to calls, and
    // it was built with the manager in english.
    std::unique_ptr<WorkInboxView> view;

    // Each callback records itself and changes nothing, so the inputs stay as the test set them.
    // Absent values are written as "-" or "clear" to keep them apart from real ones.
    WorkInboxCallbacks callbacks() {
        WorkInboxCallbacks c;
        c.openSource = [this](WorkItemIndexEntry e) { calls << "open:" + e.title; };
        c.openPendingReview = [this](PendingOutcomeReviewIndexEntry e) { calls << "review:" + e.sessionTitle; };
        c.createFollowUp = [this](WorkItemIndexEntry e) { calls << "follow-up:" + e.title; };
        c.updateStatus = [this](QUuid, WorkItemStatus s) { calls << "status:" + toWire(s); };
        c.confirmItem = [this](QUuid) { calls << "confirm"; };
        c.updateOwnership = [this](QUuid, WorkItemOwnerKind k, std::optional<QString> l) { calls << "owner:" + toWire(k) + ":" + l.value_or("-"); };
        c.updateDetails = [this](QUuid, WorkItemDetailsEdit e) { calls << "details:" + e.title + ":" + e.due.date.value_or("-"); };
        c.updateSnooze = [this](QUuid, std::optional<QDateTime> d) { calls << "snooze:" + (d ? d->toString(Qt::ISODate) : QStringLiteral("clear")); };
        c.scheduleReminder = [this](WorkItemIndexEntry e) { calls << "remind:" + e.title; };
        c.cancelReminder = [this](QUuid) { calls << "unremind"; };
        return c;
    }

    void show(WorkInboxInputs inputs) {
        view = std::make_unique<WorkInboxView>(std::move(inputs), callbacks(), *english.manager, clock);
        // A fixed size gives the list room to lay out its rows, which the clicks by position
        // depend on.
        view->resize(1000, 700);
        view->show();
    }
    // Lets the quiet period pass and the background derivation land.
    void derive() {
        const int before = view->derivationCount();
        // Queued work runs before the clock moves, because a delay that started after the advance
        // would not be covered by it.
        test::waitUntil([] { return MainActor::queuedWorkCount() == 0; }, 200ms);
        clock->advance(WorkInboxView::derivationDelay);
        // A failed assertion here leaves derive() but not the calling test, which goes on to its
        // own checks.
        ASSERT_TRUE(test::waitUntil([&] { return view->derivationCount() > before; }));
    }
};

TEST_F(WorkInboxViewTest, TheListPagesTwoHundredRowsAtATimeAndEveryChangeOfKeyGoesBackToTheFirstPage) {
    WorkInboxInputs inputs;
    inputs.items = manyItems(450);
    show(inputs);
    // Watches the model for inconsistent row signals during the whole test. In Warning mode it
    // logs what it finds and does not fail the test itself.
    QAbstractItemModelTester tester(view->listModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    view->setScope(WorkInboxScope::open);
    derive();
    EXPECT_EQ(view->listModel()->rowCount(), 200);
    QPushButton* more = findNamed<QPushButton>(view.get(), QStringLiteral("Show 200 more"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->accessibleDescription(), QStringLiteral("Currently showing 200 of 450 matching rows."));
    QTest::mouseClick(more, Qt::LeftButton);
    // Read straight after the click without derive(): a larger limit just reveals more rows that
    // were already derived.
    EXPECT_EQ(view->listModel()->rowCount(), 400);
    // 450 matches minus 400 shown leaves 50, so the button's name changes and it has to be looked
    // up again.
    QTest::mouseClick(findNamed<QPushButton>(view.get(), QStringLiteral("Show 50 more")), Qt::LeftButton);
    EXPECT_EQ(view->listModel()->rowCount(), 450);
    EXPECT_FALSE(findNamed<QPushButton>(view.get(), QStringLiteral("Show 0 more")));

    // A new revision of the indexes shrinks the list back to its first page.
    inputs.projectionRevision = 1;
    // The items are the same; the new revision number is enough to reset the limit, and the rows
    // shrink before any new derivation.
    view->setInputs(inputs);
    EXPECT_EQ(view->visibleRowLimit(), 200);
    EXPECT_EQ(view->listModel()->rowCount(), 200);
}

TEST_F(WorkInboxViewTest, TypingDerivesOnceAfterTheQuietPeriodForTheWholeText) {
    WorkInboxInputs inputs;
    inputs.items = manyItems(3);
    show(inputs);
    view->setScope(WorkInboxScope::open);
    derive();
    const int first = view->derivationCount();
    auto* search = findNamed<QLineEdit>(view.get(), QStringLiteral("Search work"));
    ASSERT_TRUE(search);
    // Six keys, 50 ms apart, move the clock by 300 ms in all. Draining the queue and processing
    // events after each key gives an early derivation the chance to show up in the count below.
    for (const QChar c : QStringLiteral("Item 2")) {
        QTest::keyClick(search, c.toLatin1());
        test::waitUntil([] { return MainActor::queuedWorkCount() == 0; }, 100ms);
        clock->advance(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view->derivationCount(), first);
    EXPECT_EQ(view->listModel()->rowCount(), 3); // the previous rows stay meanwhile
    derive();
    // Exactly one more: the six keystrokes together cost a single derivation.
    EXPECT_EQ(view->derivationCount(), first + 1);
    EXPECT_EQ(view->query(), QStringLiteral("Item 2"));
    EXPECT_EQ(view->listModel()->rowCount(), 1);

    // Nothing matches: the empty state names the narrowing.
    QTest::keyClicks(search, QStringLiteral("zzz"));
    derive();
    EXPECT_TRUE(findNamed<QWidget>(view.get(), QStringLiteral("No open work")));
}

TEST_F(WorkInboxViewTest, TheClockRenewsTheDerivationOnceAMinute) {
    WorkInboxInputs inputs;
    inputs.items = manyItems(1);
    show(inputs);
    derive();
    const int first = view->derivationCount();
    for (int minute = 1; minute <= 5; ++minute) {
        test::waitUntil([] { return MainActor::queuedWorkCount() == 0; }, 100ms);
        clock->advance(WorkInboxView::clockInterval);
        // Waits for the view to take over the new minute before derive() moves the clock on by the
        // quiet period; afterwards the two times would no longer be equal.
        ASSERT_TRUE(test::waitUntil([&] { return view->now() == clock->now(); }));
        derive();
    }
    // Five minutes give five derivations, so a tick does not set off more than one.
    EXPECT_EQ(view->derivationCount(), first + 5);
}

TEST_F(WorkInboxViewTest, LoadingEmptyAndTheSessionFilterShowWhatTheyShould) {
    WorkInboxInputs inputs;
    inputs.isLoading = true;
    inputs.pendingReviews = std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>(
        std::vector<PendingOutcomeReviewIndexEntry>{test::pendingReview("Kick-off", 2)});
    show(inputs);
    derive();
    EXPECT_TRUE(findNamed<QWidget>(view.get(), QString::fromUtf8("Loading work items\u2026")));
    inputs.isLoading = false;
    view->setInputs(inputs);
    // The review was already derived while loading hid it, so its row appears as soon as loading
    // ends.
    EXPECT_EQ(view->listModel()->rowCount(), 1);
    // The row's text joins title, kind and count into one phrase, so the whole card can be read
    // from the model.
    EXPECT_EQ(view->listModel()->data(view->listModel()->index(0)).toString(), QStringLiteral("Kick-off, Outcome review, 2 unresolved"));

    // A new initial session narrows only the session; the other filters stay.
    WorkInboxFilter filter;
    filter.status = WorkItemStatus::done;
    view->setFilter(filter);
    const QUuid session = QUuid::createUuid();
    inputs.initialSessionID = session;
    view->setInputs(inputs);
    EXPECT_EQ(view->filter().sessionID, session);
    EXPECT_EQ(view->filter().status, WorkItemStatus::done);
    derive();
    EXPECT_TRUE(findNamed<QWidget>(view.get(), QStringLiteral("Session: Selected Session")));
    // "Show all" belongs to the session chip: it drops the session and leaves the status filter
    // alone.
    QTest::mouseClick(findNamed<QPushButton>(view.get(), QStringLiteral("Show all")), Qt::LeftButton);
    EXPECT_FALSE(view->filter().sessionID);
    EXPECT_EQ(view->filter().status, WorkItemStatus::done);
}

TEST_F(WorkInboxViewTest, RowControlsAndTheActionMenuCallTheirCallbacks) {
    WorkItemIndexEntry item = test::inboxItem("Send deck");
    item.ownerLabel = QStringLiteral("Ana");
    WorkInboxInputs inputs;
    inputs.items = std::make_shared<const std::vector<WorkItemIndexEntry>>(std::vector<WorkItemIndexEntry>{item});
    inputs.pendingReviews = std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>(
        std::vector<PendingOutcomeReviewIndexEntry>{test::pendingReview("Kick-off", 0)});
    show(inputs);
    view->setScope(WorkInboxScope::open);
    derive();
    // The pending review is not part of the open scope, so row 0 is the work item here. Under
    // attention, row 0 is the review, and the clicks below rely on both.
    ASSERT_EQ(view->listModel()->rowCount(), 1);
    view->setScope(WorkInboxScope::attention);
    derive();
    QListView* list = view->listView();
    // A click on a control of the card.
    const auto click = [&](int row, WorkInboxRowDelegate::Control control) {
        const QModelIndex index = view->listModel()->index(row);
        const QRect rect = view->rowDelegate()->controlRect(control, list->visualRect(index), index, list->fontMetrics());
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    };
    ASSERT_GE(view->listModel()->rowCount(), 1);
    click(0, WorkInboxRowDelegate::Control::reviewResult);
    EXPECT_EQ(calls.back(), QStringLiteral("review:Kick-off"));

    view->setScope(WorkInboxScope::open);
    derive();
    click(0, WorkInboxRowDelegate::Control::status);
    EXPECT_EQ(calls.back(), QStringLiteral("status:done"));
    click(0, WorkInboxRowDelegate::Control::openSource);
    EXPECT_EQ(calls.back(), QStringLiteral("open:Send deck"));

    // Created without a parent, so the unique_ptr owns the menu. Its actions are triggered
    // directly and it is never opened on screen.
    std::unique_ptr<QMenu> menu(view->makeWorkItemMenu(0, nullptr));
    // Qt menus write a literal ampersand as "&&", so the text is folded back before comparing;
    // otherwise "Edit title & due date" would not be found. A missing title fails with its name.
    const auto trigger = [&](QMenu* in, const QString& title) {
        for (QAction* a : in->actions())
            if (a->text().replace(QStringLiteral("&&"), QStringLiteral("&")) == title) {
                a->trigger();
                return;
            }
        FAIL() << title.toStdString();
    };
    trigger(menu.get(), QStringLiteral("Waiting on Ana"));
    EXPECT_EQ(calls.back(), QStringLiteral("owner:participant:Ana"));
    // Still offered after the click that reported "done", because the callback only recorded the
    // change and the item in the inputs stayed open.
    trigger(menu.get(), QStringLiteral("Start progress"));
    EXPECT_EQ(calls.back(), QStringLiteral("status:in_progress"));
    QMenu* snooze = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Snooze")) snooze = a->menu();
    ASSERT_TRUE(snooze);
    trigger(snooze, QStringLiteral("Until tomorrow"));
    // ISODate leaves out milliseconds, so the comparison is exact to the second.
    EXPECT_EQ(calls.back(), QStringLiteral("snooze:") + test::kReviewNow.addDays(1).toString(Qt::ISODate));
    trigger(menu.get(), QString::fromUtf8("New follow-up Session\u2026"));
    EXPECT_EQ(calls.back(), QStringLiteral("follow-up:Send deck"));

    // The editor sheet: Cancel calls nothing; Save calls updateDetails once and closes.
    trigger(menu.get(), QString::fromUtf8("Edit title & due date\u2026"));
    ASSERT_TRUE(view->editorSheet());
    const int before = calls.size();
    QTest::mouseClick(findNamed<QPushButton>(view->editorSheet(), QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_FALSE(view->itemBeingEdited());
    EXPECT_EQ(calls.size(), before);
    // The same menu opens the sheet a second time, which shows that cancelling left nothing behind
    // that blocks it.
    trigger(menu.get(), QString::fromUtf8("Edit title & due date\u2026"));
    auto* title = findNamed<QPlainTextEdit>(view->editorSheet(), QStringLiteral("Work Item title"));
    title->setPlainText(QStringLiteral("Send the deck"));
    // The item has no due date, so choosing Date starts from the current time. The expected day is
    // therefore kReviewNow in local time, not in UTC.
    QTest::mouseClick(findNamed<QToolButton>(view->editorSheet(), QStringLiteral("Date")), Qt::LeftButton);
    QTest::mouseClick(findNamed<QPushButton>(view->editorSheet(), QStringLiteral("Save")), Qt::LeftButton);
    EXPECT_EQ(calls.back(), QStringLiteral("details:Send the deck:") + test::kReviewNow.toLocalTime().date().toString(Qt::ISODate));
    // Counted from before the cancelled attempt, so two openings and one save add a single call.
    EXPECT_EQ(calls.size(), before + 1);
    EXPECT_FALSE(view->itemBeingEdited());
}

TEST(WorkItemFollowUpConfirmation, ThePreviewFollowsTheToggleAndCreatingBlocksBothButtons) {
    test::EnglishInterface english;
    // The view follows this cell while it is open, so assigning to it later stands for the start
    // and end of a running creation.
    StateCell<bool> creating{false};
    std::vector<bool> created;
    int cancelled = 0;
    WorkItemIndexEntry item = test::inboxItem("Send deck");
    SheetEnvironment environment{*english.manager, {}};
    WorkItemFollowUpConfirmationView view(item, creating, [&] { ++cancelled; }, [&](bool context) { created.push_back(context); }, environment);
    view.show();
    auto* preview = findNamed<QGroupBox>(&view, QStringLiteral("Context preview"));
    ASSERT_TRUE(preview);
    auto* toggle = findNamed<QCheckBox>(&view, QStringLiteral("Include this Work Item as bounded Session context"));
    // The option starts switched on, so the first click hides the preview and the second brings it
    // back. The third leaves it off, which is why the creation callback receives false.
    toggle->click();
    EXPECT_FALSE(preview->isVisibleTo(&view));
    toggle->click();
    EXPECT_TRUE(preview->isVisibleTo(&view));
    toggle->click();
    QTest::mouseClick(findNamed<QPushButton>(&view, QStringLiteral("Create draft")), Qt::LeftButton);
    EXPECT_EQ(created, std::vector<bool>{false});
    // While creating, Cancel is disabled and a button under the new name "Creating…" appears.
    // Setting the cell back must make Cancel work again, as the count of one confirms.
    creating = true;
    EXPECT_FALSE(findNamed<QPushButton>(&view, QStringLiteral("Cancel"))->isEnabled());
    EXPECT_TRUE(findNamed<QPushButton>(&view, QString::fromUtf8("Creating\u2026")));
    creating = false;
    QTest::mouseClick(findNamed<QPushButton>(&view, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
}

TEST(WorkItemFollowUpConfirmation, TheSourceShowsTheSessionTitleWithNoCharacterItsFontLacks) {
    test::EnglishInterface english;
    StateCell<bool> creating{false};
    WorkItemIndexEntry item = test::inboxItem("Send deck");
    item.sessionTitle = QStringLiteral("Supplier pricing call");
    SheetEnvironment environment{*english.manager, {}};
    WorkItemFollowUpConfirmationView view(item, creating, [] {}, [](bool) {}, environment);
    view.show();
    bool titled = false;
    // Compares the full text of each label, so a shortened title or one merged into a longer
    // sentence would not count.
    for (const QLabel* label : view.findChildren<QLabel*>()) titled = titled || label->text() == item.sessionTitle;
    EXPECT_TRUE(titled);
    EXPECT_EQ(test::charactersMissingFromTheirFont(view), QString());
}

} // namespace
} // namespace ombrelo
