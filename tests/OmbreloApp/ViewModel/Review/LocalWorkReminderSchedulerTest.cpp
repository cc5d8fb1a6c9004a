// The reminder scheduler on the recording notification centre: which requests it makes, when it
// asks for permission, what it takes back when an add fails, and how a request is read back.
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "Platform/Notifications/RecordingNotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ombrelo {

namespace {

// Pads n with zeros to the twelve decimal digits of the last group, so itemID(20) ends in
// 000000000020. Different n give different ids, and a test can name an id again without storing
// it.
QUuid itemID(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// The session gets number 1000 + n, so plan 3 belongs to session 1003 and a mix-up of the two ids
// shows up as a wrong value. Fire times lie one second apart, and each carries 123 milliseconds.
WorkReminderPlan reminderPlan(int n, const QString& sessionTitle = QStringLiteral("Weekly sync")) {
    return WorkReminderPlan(itemID(n), itemID(1000 + n), QStringLiteral("Send the report"), sessionTitle,
                            QDateTime::fromMSecsSinceEpoch(1'800'000'000'123 + n * 1000LL, Qt::UTC));
}

// Plans are numbered from 1 in list order, which lets a test tell from an id how far down the list
// the scheduler got.
std::vector<WorkReminderPlan> reminderPlans(int count) {
    std::vector<WorkReminderPlan> out;
    for (int n = 1; n <= count; ++n) out.push_back(reminderPlan(n));
    return out;
}

class ReminderScheduler : public ::testing::Test {
protected:
    // Runs the schedule call to its end and turns a thrown error into its text. An empty optional
    // means success, so EXPECT_FALSE on the result reads as "did not fail", and even an error with
    // an empty text would still count as a failure.
    std::optional<QString> scheduleFailure(std::vector<WorkReminderPlan> list) {
        try {
            test::run(scheduler.schedule(std::move(list)));
        } catch (const std::exception& error) {
            return describeError(error);
        }
        return std::nullopt;
    }

    // Has to be declared before scheduler: members are initialised in the order of their
    // declaration, and scheduler's initialiser reads this pointer.
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>();
    LocalWorkReminderScheduler scheduler{center};
};

TEST_F(ReminderScheduler, AnEmptyListAsksNothingAndATooLongOneKeepsItsFirstTwenty) {
    EXPECT_FALSE(scheduleFailure({}));
    // Not even the permission request may be recorded here, so a user with nothing to schedule
    // sees no prompt.
    EXPECT_TRUE(center->calls.isEmpty());

    // Plans 21 to 25 are dropped without an error. The last pending request being number 20 shows
    // that the front of the list is kept and its order preserved.
    EXPECT_FALSE(scheduleFailure(reminderPlans(25)));
    ASSERT_EQ(center->pending.size(), 20u);
    EXPECT_EQ(center->pending.back().identifier, LocalWorkReminderScheduler::identifier(itemID(20)));
}

TEST_F(ReminderScheduler, PermissionIsAskedOnlyWhileUndecidedARefusalAddsNothingAndNoServiceKeepsThem) {
    const QString disabled = QStringLiteral(
        "Notifications are disabled for OmbriAI. Allow them in your desktop's notification settings to create local reminders.");
    const QString unavailable = QStringLiteral(
        "No notification service answers on this desktop, so reminders cannot be shown now. They are kept and shown once one runs.");
    // One row sets up the centre and states the outcome. grants and requestFailure are what the
    // centre would answer if it were asked. The rows that must not ask carry an answer that
    // contradicts their status, such as a refusal for "authorized" and a grant for "denied", so an
    // answer taken by mistake would point the wrong way.
    struct Case {
        const char* name;
        LocalNotificationAuthorizationStatus status;
        bool grants;
        std::optional<QString> requestFailure;
        bool asks;
        std::optional<QString> failure;
        // Out of the two plans each row schedules, so 2 means nothing was dropped and 0 means
        // nothing was left behind.
        std::size_t kept;
    };
    // With no notification service the reminders are kept all the same (shown once one runs), and the
    // call says so.
    const Case cases[] = {
        {"authorized", LocalNotificationAuthorizationStatus::authorized, false, {}, false, {}, 2},
        {"provisional", LocalNotificationAuthorizationStatus::provisional, false, {}, false, {}, 2},
        {"undecided, allowed", LocalNotificationAuthorizationStatus::notDetermined, true, {}, true, {}, 2},
        {"undecided, refused", LocalNotificationAuthorizationStatus::notDetermined, false, {}, true, disabled, 0},
        {"undecided, asking fails", LocalNotificationAuthorizationStatus::notDetermined, true, QStringLiteral("No prompt."), true,
         QStringLiteral("No prompt."), 0},
        {"denied", LocalNotificationAuthorizationStatus::denied, true, {}, false, disabled, 0},
        {"no notification service", LocalNotificationAuthorizationStatus::unavailable, true, {}, false, unavailable, 2},
    };
    for (const Case& c : cases) {
        // A fresh centre for each row, so its calls and pending requests start empty. The
        // fixture's scheduler was built on the earlier centre, hence the local one below.
        center = std::make_shared<RecordingNotificationCenter>();
        center->status = c.status;
        center->grantsRequest = c.grants;
        center->requestFailure = c.requestFailure;
        LocalWorkReminderScheduler asking(center);
        std::optional<QString> failure;
        try {
            test::run(asking.schedule(reminderPlans(2)));
        } catch (const std::exception& error) {
            failure = describeError(error);
        }
        // Compares optionals: a row without a failure text passes only if schedule threw nothing
        // at all.
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(center->calls.contains(QStringLiteral("requestAuthorization")), c.asks) << c.name;
        EXPECT_EQ(center->pending.size(), c.kept) << c.name;
    }
}

TEST_F(ReminderScheduler, EachReminderIsOneRequestOfItsWorkItemFiringAtWholeSecondsInUTC) {
    const QUuid item(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    // On 14 March 2026 New York is on daylight time, four hours behind UTC, so 09:00:00.750 there
    // is 13:00:00.750 UTC. The expected 13:00:00 shows that the fraction is cut off; rounding to
    // the nearest second would give 13:00:01.
    WorkReminderPlan withSession(item, itemID(7), QStringLiteral("Send the report"), QStringLiteral("Weekly sync"),
                                 QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0, 750), QTimeZone("America/New_York")));
    ASSERT_FALSE(scheduleFailure({withSession}));
    ASSERT_EQ(center->pending.size(), 1u);
    // Refers into the centre's own list, so it is read before the second schedule call below adds
    // to that list.
    const LocalNotificationRequest& request = center->pending.front();
    // The id was given in upper case but is expected in lower case: QUuid keeps the value, not the
    // spelling, and writes its letters small.
    EXPECT_EQ(request.identifier, QStringLiteral("ombri.work-item.1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(request.title, QStringLiteral("Work item due"));
    EXPECT_EQ(request.body, QStringLiteral("Send the report \u2014 Weekly sync"));
    EXPECT_TRUE(request.playsDefaultSound);
    EXPECT_EQ(request.userInfo.value(QStringLiteral("work_item_id")), QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(request.userInfo.value(QStringLiteral("session_id")), itemID(7).toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(request.fireAt, QDateTime(QDate(2026, 3, 14), QTime(13, 0, 0), Qt::UTC));
    // Needed besides the comparison above, because QDateTime equality compares moments: 09:00 in
    // New York would equal 13:00 UTC and pass there.
    EXPECT_EQ(request.fireAt.timeSpec(), Qt::UTC);

    // With an empty session title the body is the work item's title alone, without a dangling
    // dash. The request is looked up by identifier because the first one is still pending.
    ASSERT_FALSE(scheduleFailure({reminderPlan(2, QString())}));
    EXPECT_EQ(center->pendingRequest(LocalWorkReminderScheduler::identifier(itemID(2)))->body, QStringLiteral("Send the report"));
}

// No partial set of one call's reminders stays behind.
TEST_F(ReminderScheduler, AFailedAddTakesBackTheCallsEarlierRemindersAndTriesNoFurtherOnes) {
    // The third add fails, so of the five plans 1 and 2 have been added, 3 is refused, and 4 and 5
    // must not be tried.
    center->failingAddNumber = 3;
    // The caller gets the centre's own error text, so taking the earlier requests back must not
    // replace it with another message.
    EXPECT_EQ(scheduleFailure(reminderPlans(5)), center->addFailure);
    EXPECT_TRUE(center->pending.empty());
    // The recording centre notes a removal as one entry with its identifiers joined by commas, so
    // this string also fixes that both go in one call and in the order they were added.
    const QString firstTwo = LocalWorkReminderScheduler::identifier(itemID(1)) + u',' + LocalWorkReminderScheduler::identifier(itemID(2));
    EXPECT_TRUE(center->calls.contains(QStringLiteral("removePending:") + firstTwo));
    // Removal from the delivered list covers a reminder that fired between its own add and the
    // later failure.
    EXPECT_TRUE(center->calls.contains(QStringLiteral("removeDelivered:") + firstTwo));
    EXPECT_FALSE(center->calls.contains(QStringLiteral("add:") + LocalWorkReminderScheduler::identifier(itemID(4))));
    EXPECT_FALSE(center->calls.contains(QStringLiteral("add:") + LocalWorkReminderScheduler::identifier(itemID(5))));
}

TEST_F(ReminderScheduler, ScheduledItemsAreThePendingRemindersOnly) {
    ASSERT_FALSE(scheduleFailure(reminderPlans(3)));
    // Firing takes item 2 out of the pending requests and into the delivered ones, which is why it
    // is missing from the set expected below.
    center->fire(LocalWorkReminderScheduler::identifier(itemID(2)));
    // Its identifier ends in a valid UUID but has another prefix, while the malformed one below
    // has the right prefix and no UUID. Both have to be skipped, so prefix and id are each
    // checked.
    LocalNotificationRequest foreign;
    foreign.identifier = QStringLiteral("something.else.") + itemID(9).toString(QUuid::WithoutBraces);
    center->pending.push_back(foreign);
    LocalNotificationRequest malformed;
    malformed.identifier = QStringLiteral("ombri.work-item.not-a-uuid");
    center->pending.push_back(malformed);
    LocalNotificationRequest upper;
    upper.identifier = QStringLiteral("ombri.work-item.") + itemID(8).toString(QUuid::WithoutBraces).toUpper();
    center->pending.push_back(upper);

    EXPECT_EQ(test::run(scheduler.scheduledWorkItemIDs()), (QSet<QUuid>{itemID(1), itemID(3), itemID(8)}));

    // Item 1 is still pending and item 2 already delivered, so this one call has to clear both
    // lists.
    scheduler.cancel({itemID(1), itemID(2)});
    EXPECT_EQ(test::run(scheduler.scheduledWorkItemIDs()), (QSet<QUuid>{itemID(3), itemID(8)}));
    EXPECT_TRUE(center->delivered.empty());
    // Counted after the last read of the scheduled ids, so that a call recorded by that read
    // cannot be mistaken for one made by the empty cancel.
    const std::size_t callsBefore = static_cast<std::size_t>(center->calls.size());
    // The type is spelled out because cancel also takes a single QUuid, and a bare pair of braces
    // could mean either.
    scheduler.cancel(std::vector<QUuid>{});
    EXPECT_EQ(static_cast<std::size_t>(center->calls.size()), callsBefore);
}

TEST_F(ReminderScheduler, AnOpenedRequestLeadsBackToItsWorkItemOnlyWhenEveryPartAgrees) {
    // An id with letters in it, so that upper-casing the identifier in the first case below yields
    // a different string.
    const QUuid item(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    const LocalNotificationRequest valid = LocalWorkReminderScheduler::request(
        WorkReminderPlan(item, itemID(7), QStringLiteral("Send the report"), QString(), QDateTime::currentDateTimeUtc()), QStringLiteral("Work item due"));
    // Proves that the unchanged request is accepted. Without this, the rejections below could all
    // stem from a fault in the request itself.
    ASSERT_EQ(LocalWorkReminderScheduler::navigation(valid), (LocalWorkReminderNavigation{item, itemID(7)}));

    struct Case {
        const char* name;
        std::function<void(LocalNotificationRequest&)> change;
    };
    // Each change spoils one part of a valid request. The first upper-cases the whole identifier
    // and then restores the prefix, so that just the spelling of the UUID differs and the
    // rejection cannot come from the prefix.
    const Case cases[] = {
        {"identifier in upper case", [](auto& r) { r.identifier = r.identifier.toUpper().replace(QStringLiteral("OMBRI.WORK-ITEM."), QStringLiteral("ombri.work-item.")); }},
        {"another work item in the user information", [](auto& r) { r.userInfo[QStringLiteral("work_item_id")] = itemID(2).toString(QUuid::WithoutBraces); }},
        {"another kind of request", [](auto& r) { r.identifier.replace(QStringLiteral("ombri.work-item."), QStringLiteral("ombri.calendar.")); }},
        {"no session", [](auto& r) { r.userInfo.remove(QStringLiteral("session_id")); }},
        {"session that is no UUID", [](auto& r) { r.userInfo[QStringLiteral("session_id")] = QStringLiteral("yesterday"); }},
    };
    for (const Case& c : cases) {
        // Works on a copy, so one case's change does not carry over into the next.
        LocalNotificationRequest request = valid;
        c.change(request);
        EXPECT_FALSE(LocalWorkReminderScheduler::navigation(request)) << c.name;
    }
}

TEST_F(ReminderScheduler, WithoutACentreEveryScheduleIsRefusedAndNothingIsPending) {
    LocalWorkReminderScheduler none(nullptr);
    EXPECT_THROW(test::run(none.schedule(reminderPlans(1))), LocalWorkReminderError);
    EXPECT_TRUE(test::run(none.scheduledWorkItemIDs()).isEmpty());
    // Passes by returning: with no centre to call, cancelling has to do nothing.
    none.cancel(itemID(1));
}

} // namespace

} // namespace ombrelo
