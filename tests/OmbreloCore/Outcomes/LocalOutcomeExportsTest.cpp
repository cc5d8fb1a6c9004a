/*
 * Checks the two local exports of work items, a CSV for spreadsheets and an iCalendar file, down
 * to the exact text. The CSV lists every item it is given, whereas the calendar skips dismissed
 * ones and refuses the whole export if another has no usable due date. Fixtures supply items with
 * fixed ids and times, which makes literal comparison possible. A last test parses the calendar
 * with libical to confirm that escaping, folding and times survive a real reader.
 */
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/WorkItems/WorkItemFixtures.h"
#include "OutcomeFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <memory>

using namespace ombrelo;
using namespace ombrelo::test::workitems;

namespace {

// A date-only item fills due_date, a timed one fills due_at and due_timezone, and due_precision
// tells a reader which to expect.
const QString kWorkItemsCsvHeader = QStringLiteral("id,title,owner,due_date,due_at,due_timezone,due_precision,status,review_state,session_id");

std::optional<LocalOutcomeRenderingError> calendarError(const std::vector<WorkItem>& items) {
    return test::outcomes::thrown<LocalOutcomeRenderingError>([&] { LocalOutcomeRenderer::calendar(items, at(0)); });
}

// Lets a unique_ptr own the parsed tree, so it is freed even when an ASSERT leaves the test early.
struct IcalDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

} // namespace

// A spreadsheet may run a cell starting with =, +, - or @ as a formula. White space and format
// characters are skipped in the search, but the apostrophe goes before the whole value, so "  =x"
// becomes "'  =x". Values without such a start come back unchanged.
TEST(LocalOutcomeExports, SpreadsheetSafeLooksAtTheFirstVisibleCharacter) {
    const std::vector<std::pair<QString, bool>> rows = {
        {QStringLiteral("=SUM(A1)"), true},
        {QStringLiteral("-1"), true},
        {QStringLiteral("+1"), true},
        {QStringLiteral("@cmd"), true},
        {QStringLiteral("  =x"), true},
        {QStringLiteral("\r\n\t=x"), true},
        {QStringLiteral("\u200B\u00AD-x"), true},          // format characters only, then a minus
        {QStringLiteral("=\u0301HYPERLINK(\"x\")"), true}, // one character whose first scalar is "="
        {QStringLiteral("\u3000@x"), true},                // ideographic space
        {QStringLiteral("a=b"), false},
        {QStringLiteral("\u00E9=x"), false},
        {QStringLiteral(" \u0301=x"), false}, // a space carrying a mark is a visible character
        {QString(), false},
        {QStringLiteral(" \t "), false},
    };
    for (const auto& [value, guarded] : rows)
        EXPECT_EQ(LocalOutcomeRenderer::spreadsheetSafe(value), guarded ? u'\'' + value : value) << value.toStdString();
}

TEST(LocalOutcomeExports, ActionCSV) {
    // An empty list still gives the byte order mark and the header row, which lets a spreadsheet
    // recognise UTF-8.
    EXPECT_EQ(LocalOutcomeRenderer::actionCSV({}), QChar(0xFEFF) + kWorkItemsCsvHeader + QStringLiteral("\r\n"));
    EXPECT_TRUE(LocalOutcomeRenderer::actionCSV({}).toUtf8().startsWith("\xEF\xBB\xBF" "id,"));

    WorkItem a = dueAt(item(1), at(0.5), QStringLiteral("Asia/Tokyo"));
    // The guard is applied before the quoting, so the apostrophe ends up inside the quotes. Inner
    // quotes are doubled and the line break stays. The owner "-Bo" is guarded too but needs no
    // quotes.
    a.title = QStringLiteral("=Total, \"quoted\"\nnext");
    a.ownerKind = WorkItemOwnerKind::participant;
    a.ownerLabel = QStringLiteral("-Bo");
    WorkItem b = dueOn(item(2), QStringLiteral("2024-02-29"));
    // Dismissed and unreviewed items stay in the CSV, with their state in its own column.
    b.status = WorkItemStatus::dismissed;
    b.reviewState = WorkItemReviewState::needsReview;
    WorkItem c = item(3);
    c.ownerKind = WorkItemOwnerKind::unassigned;
    c.status = WorkItemStatus::inProgress;
    // The instant is written in UTC with milliseconds, and its zone stands beside it as a name
    // only. An item assigned to nobody has an empty owner, while the fixture's default owner is
    // written as "Me".
    EXPECT_EQ(LocalOutcomeRenderer::actionCSV({a, b, c}),
              QChar(0xFEFF) + kWorkItemsCsvHeader + QStringLiteral("\r\n") +
                  QStringLiteral("00000000-0000-4000-8000-000000000101,\"'=Total, \"\"quoted\"\"\nnext\",'-Bo,,2023-11-14T22:13:20.500Z,"
                                 "Asia/Tokyo,date_time,open,confirmed,00000000-0000-4000-8000-000000000001\r\n"
                                 "00000000-0000-4000-8000-000000000102,Task 2,Me,2024-02-29,,,date_only,dismissed,needs_review,"
                                 "00000000-0000-4000-8000-000000000001\r\n"
                                 "00000000-0000-4000-8000-000000000103,Task 3,,,,,unspecified,in_progress,confirmed,"
                                 "00000000-0000-4000-8000-000000000001\r\n"));
}

TEST(LocalOutcomeExports, CalendarLayout) {
    EXPECT_EQ(LocalOutcomeRenderer::calendar({}, at(0)),
              QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//OmbriAI//Work Items//EN\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n"
                             "END:VCALENDAR\r\n"));

    WorkItem day = dueOn(item(1), QStringLiteral("2024-03-05"));
    // Semicolon, comma and backslash get a backslash, and the CRLF becomes one \n escape. The
    // control characters 0x01 and 0x7F are dropped, but the tab stays.
    day.title = QStringLiteral("Notes; draft, v2 \\ final\r\nnext\x01\tend\x7F");
    // Ahead of UTC at the instant: still written in UTC, exact for every reader.
    WorkItem timed = dueAt(item(2), QDateTime(QDate(2024, 3, 5), QTime(9, 30, 15), Qt::UTC), QStringLiteral("Asia/Tokyo"));
    timed.ownerKind = WorkItemOwnerKind::participant;
    timed.ownerLabel = QStringLiteral("Bo");
    WorkItem dismissed = item(3);
    dismissed.status = WorkItemStatus::dismissed; // no due, skipped before any check
    // With nobody assigned, the description is written empty instead of being left out.
    WorkItem unassigned = dueAt(item(4), at(0));
    unassigned.ownerKind = WorkItemOwnerKind::unassigned;
    // The second argument becomes the DTSTAMP of every event, cut to whole seconds: 03:04:05.678
    // is written as 030405Z. Passing it in keeps the output repeatable.
    EXPECT_EQ(LocalOutcomeRenderer::calendar({day, timed, dismissed, unassigned}, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)),
              QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//OmbriAI//Work Items//EN\r\nCALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\n"
                             "BEGIN:VEVENT\r\nUID:00000000-0000-4000-8000-000000000101@work-items.ombrelo.dev\r\nDTSTAMP:20240102T030405Z\r\n"
                             "DTSTART;VALUE=DATE:20240305\r\nSUMMARY:Notes\\; draft\\, v2 \\\\ final\\nnext\tend\r\nDESCRIPTION:Owner: Me\r\n"
                             "STATUS:TENTATIVE\r\nEND:VEVENT\r\n"
                             "BEGIN:VEVENT\r\nUID:00000000-0000-4000-8000-000000000102@work-items.ombrelo.dev\r\nDTSTAMP:20240102T030405Z\r\n"
                             "DTSTART:20240305T093015Z\r\nSUMMARY:Task 2\r\nDESCRIPTION:Owner: Bo\r\nSTATUS:TENTATIVE\r\nEND:VEVENT\r\n"
                             "BEGIN:VEVENT\r\nUID:00000000-0000-4000-8000-000000000104@work-items.ombrelo.dev\r\nDTSTAMP:20240102T030405Z\r\n"
                             "DTSTART:20231114T221320Z\r\nSUMMARY:Task 4\r\nDESCRIPTION:\r\nSTATUS:TENTATIVE\r\nEND:VEVENT\r\n"
                             "END:VCALENDAR\r\n"));
}

TEST(LocalOutcomeExports, CalendarFoldsAtWholeCharacters) {
    WorkItem long_ = dueOn(item(1), QStringLiteral("2024-03-05"));
    // Umlauts and the emoji take several bytes each, so a fold counted in characters would give
    // lines that are too long, and one placed by bytes alone could cut a character in half.
    long_.title = QStringLiteral("Prüfe die Übergabe \U0001F468\u200D\U0001F469\u200D\U0001F467 ").repeated(6);
    const QString ics = LocalOutcomeRenderer::calendar({long_}, at(0));
    const QStringList lines = ics.split(QStringLiteral("\r\n"));
    QString unfolded;
    for (const QString& line : lines) {
        // 73 bytes, or 75 with the line end, counting the space that opens a continuation line.
        EXPECT_LE(line.toUtf8().size(), 73) << line.toStdString();
        // Removes only the one space that folding added. The title has spaces of its own, and
        // trimming the line would lose one that falls right after a fold.
        if (line.startsWith(u' ')) unfolded += line.mid(1);
        else if (unfolded.startsWith(QStringLiteral("SUMMARY:"))) break;
        else unfolded = line;
    }
    EXPECT_EQ(unfolded, QStringLiteral("SUMMARY:") + long_.title);
    // No continuation begins inside the family emoji.
    for (const QString& line : lines) EXPECT_FALSE(line.startsWith(QStringLiteral(" \u200D")) || line.startsWith(QChar(0xDC68)));
}

TEST(LocalOutcomeExports, CalendarRefusesItemsItCannotPlace) {
    using Case = LocalOutcomeRenderingError::Case;
    // Claims a date and time but carries no instant, so its precision alone isn't enough to place
    // it.
    WorkItem noInstant = item(1);
    noInstant.duePrecision = WorkItemDuePrecision::dateTime;
    // A date must exist and be written with two-digit month and day, so both "2024-02-30" and
    // "2024-2-3" fail. An unknown zone is refused even though the event's time is written in UTC.
    const std::vector<std::pair<WorkItem, Case>> rows = {
        {item(1), Case::invalidDueDate},
        {dueOn(item(1), QStringLiteral("2024-02-30")), Case::invalidDueDate},
        {dueOn(item(1), QStringLiteral("2024-2-3")), Case::invalidDueDate},
        {noInstant, Case::invalidDueDate},
        {dueAt(item(1), at(0), QStringLiteral("Mars/Olympus")), Case::invalidTimezone},
    };
    for (const auto& [bad, kase] : rows) {
        // The valid item comes first, which shows that one bad item stops the whole calendar and
        // that the error names the bad one: item(1) has the id uuid(101).
        const auto e = calendarError({dueOn(item(9), QStringLiteral("2024-01-01")), bad});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), kase);
        EXPECT_EQ(e->workItemID(), uuid(101));
    }
    EXPECT_EQ(LocalOutcomeRenderingError::invalidDueDate(uuid(101)).message(),
              QStringLiteral("Work Item 00000000-0000-4000-8000-000000000101 does not have a confirmed due instant."));
    EXPECT_EQ(LocalOutcomeRenderingError::invalidTimezone(uuid(101)).message(),
              QStringLiteral("Work Item 00000000-0000-4000-8000-000000000101 uses an invalid timezone."));
}

// libical, a reader nobody here wrote, reads back every event as it was meant.
TEST(LocalOutcomeExports, CalendarReadsBackThroughLibical) {
    WorkItem day = dueOn(item(1), QStringLiteral("2024-12-31"));
    // Three copies make the title long enough to fold, with characters that need escaping in each.
    // trimmed() removes the space at the very end.
    day.title = QStringLiteral("Budget; Q1, \\ final\nsecond line — \u00FCber ").repeated(3).trimmed();
    // 00:30 UTC is 02:30 in Berlin, and clocks there show 02:30 again an hour later when summer
    // time ends. Local time would be ambiguous here; UTC isn't.
    WorkItem timed = dueAt(item(2), QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC), QStringLiteral("Europe/Berlin")); // the repeated hour
    timed.ownerKind = WorkItemOwnerKind::participant;
    timed.ownerLabel = QStringLiteral("Zoë, the lead");
    const QByteArray ics = LocalOutcomeRenderer::calendar({day, timed}, at(0)).toUtf8();

    std::unique_ptr<icalcomponent, IcalDeleter> calendar(icalparser_parse_string(ics.constData()));
    ASSERT_TRUE(calendar);
    // libical can return a tree for faulty input and record the problems inside it, so a non-null
    // result alone proves little.
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0);
    EXPECT_EQ(icalcomponent_isa(calendar.get()), ICAL_VCALENDAR_COMPONENT);

    // These pointers are borrowed from the calendar and stay valid only as long as it lives.
    std::vector<icalcomponent*> events;
    for (icalcomponent* e = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT))
        events.push_back(e);
    ASSERT_EQ(events.size(), 2u);

    // libical has already undone the folds and escapes, so the comparison is with the title as it
    // was entered.
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(events[0])), day.title);
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_uid(events[0])), QStringLiteral("00000000-0000-4000-8000-000000000101@work-items.ombrelo.dev"));
    const icaltimetype start = icalcomponent_get_dtstart(events[0]);
    EXPECT_TRUE(start.is_date);
    EXPECT_EQ((std::array<int, 3>{start.year, start.month, start.day}), (std::array<int, 3>{2024, 12, 31}));

    const icaltimetype instant = icalcomponent_get_dtstart(events[1]);
    EXPECT_FALSE(instant.is_date);
    // Checked before the conversion below, which takes the fields as UTC and ignores any other
    // zone.
    EXPECT_TRUE(icaltime_is_utc(instant));
    EXPECT_EQ(static_cast<qint64>(icaltime_as_timet(instant)), timed.dueAt->toSecsSinceEpoch());
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(events[1])), QStringLiteral("Owner: Zoë, the lead"));
    EXPECT_EQ(icalcomponent_get_status(events[1]), ICAL_STATUS_TENTATIVE);
}
