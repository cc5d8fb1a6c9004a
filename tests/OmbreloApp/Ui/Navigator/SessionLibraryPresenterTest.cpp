/*
 * Checks that the presenter turns session index entries into day groups and display text, and that
 * the list model turns those groups into rows. The presenter's functions take the moment, zone and
 * language they need as arguments, so each expected result follows from fixed dates. The model
 * flattens the groups into one column, a heading row and then that group's sessions, and has to
 * keep rows, session IDs and the shared list in step through every setSessions call. Grouping
 * afresh serves as the reference when the model is given a list it already holds.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryModel.h"
#include "OmbreloApp/Ui/Navigator/SessionLibraryPresenter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace ombrelo;
namespace Library = ombrelo::SessionLibraryPresenter;

namespace {

// The zone changes its clocks on 29 March and 25 October 2026. The cases with days of 23 and 25
// hours rest on those two dates, so another zone here would take the point out of them.
const QTimeZone kBerlin("Europe/Berlin");

// Each call draws new UUIDs, so two entries with the same title and start are still different
// sessions. A test that needs the ID later has to keep the entry. Without an end the session has
// no duration, and "Sales" is the profile name that turns up in fallback titles and purpose lines.
ConversationSessionIndexEntry sessionAt(const QDateTime& started, const QString& title = QStringLiteral("Call"),
                                        std::optional<QDateTime> ended = std::nullopt) {
    return ConversationSessionIndexEntry(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Sales"), title,
                                         ConversationWorkSessionStatus::completed, started, ended, ConversationWorkSessionPurpose::sales,
                                         std::nullopt, false, 0, ConversationTranscriptCoverage::full);
}

QStringList titlesOf(const std::vector<Library::SessionGroup>& groups) {
    QStringList titles;
    for (const Library::SessionGroup& group : groups) titles << group.title;
    return titles;
}

TEST(SessionLibraryPresenterTest, GroupsByTheDayInTheZoneKeepingTheListOrder) {
    // Wednesday 10:00 in Berlin.
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0), kBerlin);
    const std::vector<ConversationSessionIndexEntry> entries = {
        sessionAt(now.addSecs(-60)),                          // 0 today
        sessionAt(QDateTime(QDate(2026, 3, 10), QTime(23, 59), kBerlin)), // 1 yesterday, less than a day ago
        sessionAt(now.addDays(-7)),                           // 2 exactly seven days ago: this week
        sessionAt(now.addDays(-7).addSecs(-1)),               // 3 one second earlier: earlier
        sessionAt(now.addDays(3)),                            // 4 in the future, not today: this week
        sessionAt(QDateTime(QDate(2026, 3, 11), QTime(0, 0), kBerlin)), // 5 today's first moment
        sessionAt(now.addDays(-2)),                           // 6 after an earlier one: order kept
    };
    // The positions checked below are indexes into the list passed here, not into the group. "This
    // week" holds 2, 4 and 6 with the older entry 3 between them, so a group is not simply one
    // stretch of the list.
    const std::vector<Library::SessionGroup> groups = Library::group(entries, now, kBerlin);
    EXPECT_EQ(titlesOf(groups), (QStringList{"Today", "Yesterday", "This week", "Earlier"}));
    EXPECT_EQ(groups[0].positions(), (std::vector<std::size_t>{0, 5}));
    EXPECT_EQ(groups[1].positions(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(groups[2].positions(), (std::vector<std::size_t>{2, 4, 6}));
    EXPECT_EQ(groups[3].positions(), (std::vector<std::size_t>{3}));

    // The same moment seen from another zone may fall on another day; empty groups have no title.
    const QTimeZone tokyo("Asia/Tokyo");
    // 10:00 in Berlin is 18:00 on 11 March in Tokyo, so the session and the present share a date
    // there although Berlin puts them a day apart.
    const std::vector<Library::SessionGroup> elsewhere = Library::group({entries[1]}, now, tokyo);
    EXPECT_EQ(titlesOf(elsewhere), QStringList{"Today"}) << "23:59 in Berlin is 07:59 the next day in Tokyo";
    EXPECT_TRUE(Library::group({}, now, kBerlin).empty());
    // Midnight is the start of the following day in the given zone: from 10:00 on the 11th that is
    // 00:00 on the 12th.
    EXPECT_EQ(Library::nextMidnight(now, kBerlin), QDateTime(QDate(2026, 3, 12), QTime(0, 0), kBerlin));

    // Days of 23 and 25 hours, where the clocks changed, and a session without a start time.
    struct Case {
        QDateTime now;
        QDateTime started;
        const char* group;
    };
    // Elapsed hours would give wrong groups here. From 23:50 on 28 March to 00:30 on the 30th only
    // 23 h 40 min pass, since the 29th lacks an hour, yet two midnights lie between and the group
    // is "This week". From 00:01 to 23:59 on 25 October 24 h 58 min pass, yet it is one day and
    // the group is "Today". A null start time goes to "Earlier" instead of being dropped.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 30), QTime(0, 30), kBerlin), QDateTime(QDate(2026, 3, 29), QTime(0, 10), kBerlin), "Yesterday"},
        {QDateTime(QDate(2026, 3, 30), QTime(0, 30), kBerlin), QDateTime(QDate(2026, 3, 28), QTime(23, 50), kBerlin), "This week"},
        {QDateTime(QDate(2026, 3, 29), QTime(23, 50), kBerlin), QDateTime(QDate(2026, 3, 29), QTime(0, 0), kBerlin), "Today"},
        {QDateTime(QDate(2026, 10, 25), QTime(23, 59), kBerlin), QDateTime(QDate(2026, 10, 25), QTime(0, 1), kBerlin), "Today"},
        {QDateTime(QDate(2026, 10, 26), QTime(0, 1), kBerlin), QDateTime(QDate(2026, 10, 25), QTime(23, 59), kBerlin), "Yesterday"},
        {QDateTime(QDate(2026, 10, 26), QTime(0, 1), kBerlin), QDateTime(QDate(2026, 10, 24), QTime(23, 59), kBerlin), "This week"},
        {now, QDateTime(), "Earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started.toString(Qt::ISODate).toStdString() + " seen " + c.now.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(titlesOf(Library::group({sessionAt(c.started)}, c.now, kBerlin)), QStringList{QString::fromLatin1(c.group)});
    }
}

TEST(SessionLibraryPresenterTest, DurationsRoundDownToMinutesWithAtLeastOne) {
    const QDateTime start(QDate(2026, 3, 11), QTime(9, 0), Qt::UTC);
    struct Case {
        qint64 seconds;
        const char* text;
    };
    // Seconds are cut off, so 59 min 59 s stays "59m". Anything under a minute counts as one, and
    // so does an end before the start (-120). Whole hours drop the minutes, 3660 s give "1h 1m",
    // and hours are not carried into days: 86400 s give "24h".
    for (const Case& c : {Case{30, "1m"}, Case{-120, "1m"}, Case{59 * 60 + 59, "59m"}, Case{3600, "1h"}, Case{61 * 60, "1h 1m"},
                          Case{125 * 60, "2h 5m"}, Case{24 * 3600, "24h"}, Case{45 * 60, "45m"}})
        EXPECT_EQ(Library::durationText(sessionAt(start, {}, start.addSecs(c.seconds))), QString::fromUtf8(c.text)) << c.seconds;
    // A session without an end has no duration text at all, which differs from the one-minute
    // minimum given to a very short one.
    EXPECT_EQ(Library::durationText(sessionAt(start)), std::nullopt);
    const ConversationSessionIndexEntry open = sessionAt(start);
    // Counting separators keeps the check independent of how the date and time are written out.
    EXPECT_EQ(Library::timeLine(open, kBerlin).count(QStringLiteral(" \u00b7 ")), 1) << "no duration, no second separator";
}

TEST(SessionLibraryPresenterTest, DisplayTitlesAndDetailLines) {
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    const QDateTime start(QDate(2026, 3, 11), QTime(9, 0), Qt::UTC);
    // Only the white space at the ends goes. Characters that look like markup belong to the title
    // and stay.
    EXPECT_EQ(Library::displayTitle(sessionAt(start, QStringLiteral("  Kickoff <b>\n")), language, kBerlin), QStringLiteral("Kickoff <b>"));
    EXPECT_EQ(Library::displayTitle(sessionAt(start, QStringLiteral(" Previous conversation ")), language, kBerlin),
              QStringLiteral("Previous conversation"));
    const QString fallback = Library::displayTitle(sessionAt(start, QStringLiteral("   ")), language, kBerlin);
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("Sales \u00b7 "))) << fallback.toStdString();
    EXPECT_GT(fallback.size(), 12);

    ConversationSessionIndexEntry entry = sessionAt(start);
    // A label of spaces has to count as no participant, or the line would end in a separator with
    // nothing behind it.
    entry.participantLabel = QStringLiteral("   ");
    EXPECT_EQ(Library::purposeLine(entry, language), QStringLiteral("Sales"));
    entry.participantLabel = QStringLiteral("  Acme GmbH ");
    EXPECT_EQ(Library::purposeLine(entry, language), QStringLiteral("Sales \u00b7 Acme GmbH"));
    EXPECT_EQ(Library::rowAccessibleName(sessionAt(start, QStringLiteral("Kickoff")), language, kBerlin), QStringLiteral("Kickoff, Sales"));

    // Both conditions must hold: some text left after trimming, and the flag in the second
    // argument. With the flag false even a proper name is refused.
    EXPECT_FALSE(Library::canConfirmRename(QStringLiteral("   \n"), true));
    EXPECT_TRUE(Library::canConfirmRename(QStringLiteral(" Name "), true));
    EXPECT_FALSE(Library::canConfirmRename(QStringLiteral("Name"), false));
    EXPECT_EQ(Library::statusSymbol(ConversationWorkSessionStatus::interrupted), QStringLiteral("emblem-important"));
    EXPECT_EQ(Library::statusAccessibleValue(ConversationWorkSessionStatus::active, language), QStringLiteral("Live"));
}

TEST(SessionLibraryModelTest, TitleRowsAreNotSelectableAndChangesKeepTheModelConsistent) {
    SessionLibraryModel model(InterfaceLanguageManager::shared());
    // Attached while the model is still empty, so it follows every later change. In Fatal mode a
    // wrong signal or a row count that does not match what was announced ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0), kBerlin);
    std::vector<ConversationSessionIndexEntry> entries = {sessionAt(now.addSecs(-60), QStringLiteral("A")),
                                                          sessionAt(now.addDays(-30), QStringLiteral("B"))};
    model.setSessions(entries, now, kBerlin);
    // Two groups of one session give four rows: heading, A, heading, B. Row numbers therefore
    // count the headings too, and B, at position 1 of the list, is at row 3.
    ASSERT_EQ(model.rowCount(), 4);
    // The heading is the group's title in capitals. The presenter itself returns "Today".
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("TODAY"));
    EXPECT_FALSE(model.flags(model.index(0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.flags(model.index(1)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.index(3).data().toString(), QStringLiteral("B"));
    EXPECT_EQ(model.index(3).data(Qt::AccessibleTextRole).toString(), QStringLiteral("B, Sales"));
    EXPECT_EQ(model.rowOf(entries[1].sessionID), 3);

    // The first argument is the one selected session, the second the set with a pending review.
    // Each call replaces both, so nullopt and an empty set take the marks away again.
    model.setDecorations(entries[1].sessionID, {entries[0].sessionID});
    EXPECT_TRUE(model.index(3).data(SessionLibraryModel::IsSelectedRole).toBool());
    EXPECT_TRUE(model.index(1).data(SessionLibraryModel::HasPendingReviewRole).toBool());
    model.setDecorations(std::nullopt, {});
    EXPECT_FALSE(model.index(3).data(SessionLibraryModel::IsSelectedRole).toBool());

    // The next day regroups the same list.
    model.setSessions(entries, now.addDays(1), kBerlin);
    // A started at 09:59 on the 11th, so seen from the 12th it moves to "Yesterday" without any
    // change in the list.
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("YESTERDAY"));
    // The list gets shorter and the moment goes back a day in the same call. What remains is B
    // under its heading, two rows.
    entries.erase(entries.begin());
    model.setSessions(entries, now, kBerlin);
    EXPECT_EQ(model.rowCount(), 2);
    model.setSessions({}, now, kBerlin);
    EXPECT_EQ(model.rowCount(), 0);
}

// Groups whose sessions lie apart in the list (a session in the future heads a list in the library's
// order, yet belongs to "This week"): every row shows the session its group puts there, and each
// session is found at its row.
TEST(SessionLibraryModelTest, RowsFollowGroupsWhoseSessionsLieApartInTheList) {
    SessionLibraryModel model(InterfaceLanguageManager::shared());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0), kBerlin);
    // "future" is first in the list but lands at row 6, and the last entry, from 09:59 the day
    // before, lands at row 4. Row and list position differ in both directions, so a lookup that
    // assumed one fixed offset for each group would fail.
    const std::vector<ConversationSessionIndexEntry> entries = {
        sessionAt(now.addDays(3), QStringLiteral("future")), sessionAt(now.addSecs(-60), QStringLiteral("today 1")),
        sessionAt(now.addSecs(-120), QStringLiteral("today 2")), sessionAt(now.addDays(-2), QStringLiteral("week 1")),
        sessionAt(now.addDays(-3), QStringLiteral("week 2")), sessionAt(now.addDays(-40), QStringLiteral("earlier")),
        sessionAt(now.addDays(-1).addSecs(-60), QStringLiteral("yesterday, out of order"))};
    model.setSessions(entries, now, kBerlin);
    const QStringList expected{"TODAY", "today 1", "today 2", "YESTERDAY", "yesterday, out of order",
                               "THIS WEEK", "future", "week 1", "week 2", "EARLIER", "earlier"};
    ASSERT_EQ(model.rowCount(), expected.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(model.index(row).data().toString(), expected[row]) << "row " << row;
        const std::optional<ConversationSessionIndexEntry> entry = model.entryAt(row);
        // Only headings are all capitals here, as the session titles above are in lower case.
        // isUpper can thus tell the two kinds apart, and a title added to the list in capitals
        // would break that.
        EXPECT_EQ(entry.has_value(), !expected[row].isUpper()) << "row " << row;
        if (entry) {
            EXPECT_EQ(model.rowOf(entry->sessionID), row) << "row " << row;
        }
    }
    // An unknown ID gives -1 and a row past the end gives no entry, so callers can ask without
    // checking first.
    EXPECT_EQ(model.rowOf(QUuid::createUuid()), -1);
    EXPECT_FALSE(model.entryAt(model.rowCount()).has_value());
}

// The rows read the published list itself: a large library is held once, and a list published
// again in place of the shown one still replaces it.
TEST(SessionLibraryModelTest, RowsShareThePublishedListAndFollowItsReplacement) {
    SessionLibraryModel model(InterfaceLanguageManager::shared());
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0), kBerlin);
    ConversationSessionList published(std::vector{sessionAt(now.addSecs(-60), QStringLiteral("A"))});
    model.setSessions(published, now, kBerlin);
    // Compares storage, not contents: equal entries in a separate copy would fail.
    EXPECT_TRUE(model.sessions().isSharedWith(published));

    // Assigning gives the variable a new list. The model keeps its own share of the old one, so
    // the entries its rows read stay alive.
    published = std::vector{sessionAt(now.addSecs(-120), QStringLiteral("C"))};
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("A")); // the shown list stays until it is set
    model.setSessions(published, now, kBerlin);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("C"));
    EXPECT_TRUE(model.sessions().isSharedWith(published));
}

// A refresh passes the same list again, later: what it shows must be what grouping afresh gives, as
// midnight passes, as sessions leave "This week" (across a change of clocks), and when the clock is
// set back.
TEST(SessionLibraryModelTest, TheSameListGivenLaterIsGroupedAsAfresh) {
    SessionLibraryModel model(InterfaceLanguageManager::shared());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto at = [](int day, int hour, int minute) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute), kBerlin); };
    // The starts lie around the moments below. The one on 18 March at 10:05 is within seven days
    // at the first moment, 10:00 on the 25th, and past them at the second, 10:07. The one on the
    // 22nd leaves the week only after the clocks have changed on the 29th. The first is in the
    // future for most of the run, and the last has no start time.
    const ConversationSessionList published(std::vector{
        sessionAt(at(31, 9, 0)), sessionAt(at(29, 3, 30)), sessionAt(at(26, 0, 10)), sessionAt(at(25, 10, 3)),
        sessionAt(at(22, 23, 30)), sessionAt(at(18, 10, 5)), sessionAt(at(1, 12, 0)), sessionAt(QDateTime())});
    std::vector<QDateTime> moments;
    // Steps of 7 minutes over twelve days give nearly 2500 moments, close enough together to land
    // on both sides of each midnight and each seven-day limit.
    for (QDateTime now = at(25, 10, 0); now < at(31, 12, 0).addDays(6); now = now.addSecs(7 * 60)) moments.push_back(now);
    // From the last step in April the time jumps back to 26 March with the same list. A model that
    // only waited for the next change to come due would keep the later groups.
    moments.push_back(at(26, 12, 0)); // set back
    // One jump of ten days crosses many limits at once, where the steps above cross them one by
    // one.
    moments.push_back(at(26, 12, 0).addDays(10));
    for (const QDateTime& now : moments) {
        model.setSessions(published, now, kBerlin);
        const std::vector<Library::SessionGroup> afresh = Library::group(published, now, kBerlin);
        // An ASSERT, so the first moment that differs ends the test instead of repeating the
        // failure for the thousands that follow.
        ASSERT_EQ(model.groups(), afresh) << "seen " << now.toString(Qt::ISODate).toStdString() << ": " << titlesOf(model.groups()).join(u',').toStdString()
                                          << " for " << titlesOf(afresh).join(u',').toStdString();
    }
}

} // namespace
