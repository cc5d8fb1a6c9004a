#include "OmbreloCore/Sessions/CalendarMeeting.h"
#include "Platform/Calendar/InMemoryCalendarStore.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

CalendarMeeting meeting(const QStringList& labels, const QString& title = QStringLiteral("Weekly")) {
    return CalendarMeeting(QStringLiteral("event-1"), title, at(0), at(3600), labels, QUrl(QStringLiteral("https://meet.example/abc")));
}

} // namespace

TEST(CalendarMeeting, BoundsItsFieldsWithoutTrimming) {
    const CalendarMeeting m = meeting({QString(), QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("  ")},
                                      repeated(QStringLiteral("t"), 250));
    EXPECT_EQ(m.title.size(), 200);
    EXPECT_EQ(m.participantLabels, (QStringList{QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("  ")}));
    EXPECT_EQ(m.participantSummary(), QStringLiteral("Ann, Ann,   "));
    EXPECT_EQ(CalendarMeeting(repeated(QStringLiteral("i"), 600), {}, at(0), at(0), {}, std::nullopt).id.size(), 500);

    QStringList sixty;
    for (int i = 0; i < 60; ++i) sixty << QStringLiteral("P%1").arg(i);
    const CalendarMeeting many = meeting(sixty);
    EXPECT_EQ(many.participantLabels.size(), 50);
    EXPECT_EQ(many.participantSummary(), QStringLiteral("P0, P1, P2, P3, P4"));
    EXPECT_EQ(meeting({repeated(QStringLiteral("l"), 130)}).participantLabels.first().size(), 120);
}

TEST(CalendarMeeting, BriefGoesThroughTheBriefBounds) {
    QStringList five;
    for (int i = 0; i < 5; ++i) five << repeated(QStringLiteral("l"), 120);
    const CalendarMeeting m = meeting(five, repeated(QStringLiteral("t"), 250));
    EXPECT_EQ(m.participantSummary().size(), 608);
    const SessionBrief brief = m.sessionBrief({uuid(1), uuid(2), uuid(1)});
    EXPECT_EQ(brief.title.size(), 100);
    EXPECT_EQ(brief.participantLabel, repeated(QStringLiteral("l"), 100));
    EXPECT_EQ(brief.objective, QString());
    EXPECT_EQ(brief.selectedWorkItemIDs, (std::vector<QUuid>{uuid(1), uuid(2)}));

    const SessionBrief empty = meeting({}).sessionBrief({});
    EXPECT_EQ(empty.participantLabel, QString());
    EXPECT_EQ(meeting({QStringLiteral(" Ann ")}).sessionBrief({}).participantLabel, QStringLiteral("Ann"));
}

TEST(InMemoryCalendarStore, ReturnsOverlappingEventsByStart) {
    const CalendarEvent late{QStringLiteral("b"), QStringLiteral("Late"), at(7200), at(9000), {}, std::nullopt};
    const CalendarEvent early{QStringLiteral("a"), QStringLiteral("Early"), at(0), at(3600), {{QStringLiteral("Ann"), {}}}, std::nullopt};
    const CalendarEvent past{QStringLiteral("c"), QStringLiteral("Past"), at(-7200), at(-3600), {}, std::nullopt};
    const InMemoryCalendarStore store({late, past, early});
    EXPECT_EQ(store.events(at(1800), at(7201)), (std::vector<CalendarEvent>{early, late}));
    EXPECT_TRUE(store.events(at(3600), at(7200)).empty()); // touching ends do not overlap
}
