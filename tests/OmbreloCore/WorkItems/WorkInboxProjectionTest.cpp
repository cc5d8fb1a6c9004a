/*
 * Checks how WorkInboxProjection::build sorts work items and pending reviews into scopes, counts
 * them, applies filter and search, and collects the filter options. The work is done on lists in
 * memory with a fixed time and time zone, so results do not depend on the machine's clock. Counts
 * cover all ten scopes whichever one is shown; the filter changes them, the search text does not.
 * The projection returns positions in the input lists, and the helper project() turns these back
 * into rows for comparison.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/WorkInboxProjection.h"
#include "WorkItemFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;
using Scope = WorkInboxScope;

namespace {

QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }

const QTimeZone kBerlin("Europe/Berlin");
const QDateTime kNow = utc("2026-06-10T10:00:00Z"); // 12:00 in Berlin

// Edits the work item before the entry is built from it, so the entry sees the change as it would
// in a real document. Session fields, such as the participant label, come from the record and are
// changed on the finished entry instead.
WorkItemIndexEntry row(int n, const std::function<void(WorkItem&)>& change = {}) {
    WorkItem w = item(n);
    if (change) change(w);
    return WorkItemIndexEntry(w, sessionRecord());
}

PendingOutcomeReviewIndexEntry pending(int n, QUuid session = uuid(1)) {
    PendingOutcomeReviewIndexEntry p;
    // Review and outcome ids start from different offsets, so pending(1) has 301 and 401 and
    // cannot be confused with session 1 or profile 2.
    p.reviewID = uuid(300 + n);
    p.outcomeID = uuid(400 + n);
    p.sessionID = session;
    p.profileID = uuid(2);
    p.profileNameSnapshot = QStringLiteral("Sales");
    p.sessionTitle = QStringLiteral("Weekly sync");
    p.participantLabel = QStringLiteral("Anna");
    p.purpose = ConversationWorkSessionPurpose::teamSync;
    p.unresolvedItemCount = 2;
    p.updatedAt = at(n);
    return p;
}

// A projection with the rows its positions point at, read from the lists it was built over.
struct Projected : WorkInboxProjection {
    std::vector<WorkItemIndexEntry> visibleItems;
    std::vector<PendingOutcomeReviewIndexEntry> visiblePendingReviews;
};

// The defaults describe the plain case: open scope, no filter, no search, no reviews, noon in
// Berlin. Tests name only what they vary.
Projected project(const std::vector<WorkItemIndexEntry>& items, Scope scope = Scope::open, const WorkInboxFilter& filter = {},
                  const QString& query = {}, const std::vector<PendingOutcomeReviewIndexEntry>& reviews = {},
                  const QDateTime& now = kNow, const QTimeZone& zone = kBerlin) {
    Projected out{WorkInboxProjection::build(items, reviews, scope, filter, query, now, zone), {}, {}};
    // Positions refer to the unfiltered input list. at() throws if one is out of range, where []
    // would read past the end.
    for (const std::size_t at : out.visibleItemPositions) out.visibleItems.push_back(items.at(at));
    for (const std::size_t at : out.visiblePendingReviewPositions) out.visiblePendingReviews.push_back(reviews.at(at));
    return out;
}

// Builds a projection over a single row and lists the scopes whose count is 1. The scope passed to
// project() does not matter, as counts are made for all of them. The result follows the order of
// kAllWorkInboxScopes, so expected lists must be written in that order.
std::vector<Scope> scopesOf(const WorkItemIndexEntry& e, const QDateTime& now = kNow, const QTimeZone& zone = kBerlin) {
    const auto p = project({e}, Scope::open, {}, {}, {}, now, zone);
    std::vector<Scope> out;
    for (Scope s : kAllWorkInboxScopes)
        if (p.counts.at(s) == 1) out.push_back(s);
    return out;
}

std::vector<QUuid> ids(const std::vector<WorkItemIndexEntry>& rows) {
    std::vector<QUuid> out;
    for (const auto& r : rows) out.push_back(r.workItemID);
    return out;
}

} // namespace

TEST(WorkInboxFilter, ScopesAndConditions) {
    EXPECT_EQ(kAllWorkInboxScopes.size(), 10u);
    EXPECT_EQ(toWire(kAllWorkInboxScopes.front()), QStringLiteral("Attention"));
    EXPECT_EQ(toWire(kAllWorkInboxScopes.back()), QStringLiteral("Recently published"));
    EXPECT_EQ(workInboxScopeFromWire(QStringLiteral("All open")), Scope::open);
    EXPECT_EQ(workInboxScopeFromWire(QStringLiteral("Waiting")), Scope::waitingOnOthers);
    // The stored text must match exactly: other capitals, a trailing space or a shortened form
    // gives no scope.
    for (const char* text : {"Open", "all open", "All open ", "open"}) EXPECT_FALSE(workInboxScopeFromWire(QString::fromLatin1(text))) << text;

    WorkInboxFilter f;
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(f.matches(row(1)));
    EXPECT_TRUE(f.matches(pending(1)));
    f.status = WorkItemStatus::open;
    EXPECT_EQ(f.activeCount(), 1);
    EXPECT_TRUE(f.matches(row(1)));
    EXPECT_FALSE(f.matches(row(2, [](WorkItem& w) { w.status = WorkItemStatus::done; })));
    // A pending review has no work item status, so any status condition excludes it.
    EXPECT_FALSE(f.matches(pending(1)));

    WorkInboxFilter label;
    // The optional is set, though its text is empty. That is a real condition, "rows without a
    // label", and differs from having no label condition at all.
    label.participantLabel = QString();
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(label.activeCount(), 1);
    EXPECT_FALSE(label.matches(row(1)));
    WorkItemIndexEntry blank = row(1);
    blank.participantLabel.clear();
    EXPECT_TRUE(label.matches(blank));

    const auto labelled = [](const QString& text) {
        WorkItemIndexEntry e = row(1);
        e.participantLabel = text;
        return e;
    };
    label.participantLabel = QStringLiteral("Ann");
    // Capitals and trailing spaces count in a label filter, unlike in the text search.
    EXPECT_FALSE(label.matches(labelled(QStringLiteral("ann"))));
    EXPECT_FALSE(label.matches(labelled(QStringLiteral("Ann "))));
    label.participantLabel = QStringLiteral("Ren\u00e9e");
    // One spelling uses a single character for é, the other an e followed by a combining accent.
    // They are the same text in Unicode terms and must match.
    EXPECT_TRUE(label.matches(labelled(QStringLiteral("Rene\u0301e"))));

    // All set conditions must hold together: with four of them left, one wrong purpose is enough
    // to reject the row.
    WorkInboxFilter all{uuid(1), uuid(2), QStringLiteral("Anna"), ConversationWorkSessionPurpose::teamSync, WorkItemStatus::open};
    EXPECT_EQ(all.activeCount(), 5);
    EXPECT_TRUE(all.matches(row(1)));
    all.profileID.reset();
    EXPECT_EQ(all.activeCount(), 4);
    all.purpose = ConversationWorkSessionPurpose::other;
    EXPECT_FALSE(all.matches(row(1)));

    EXPECT_EQ(WorkInboxFilterOptions::empty(), (WorkInboxFilterOptions{{}, {}, {}}));
    const WorkInboxProfileOption a{uuid(1), QStringLiteral("A")}, b{uuid(2), QStringLiteral("B")};
    // Order is part of equality, so the same two profiles the other way round are different
    // options.
    EXPECT_NE((WorkInboxFilterOptions{{a, b}, {}, {}}), (WorkInboxFilterOptions{{b, a}, {}, {}}));
}

TEST(WorkInboxProjection, EmptyInputsGiveTenZeroCounts) {
    const auto p = project({});
    EXPECT_EQ(p.counts.size(), 10u);
    for (const auto& [scope, count] : p.counts) EXPECT_EQ(count, 0);
    EXPECT_EQ(p.filterOptions, WorkInboxFilterOptions::empty());
    EXPECT_FALSE(p.filteredSessionTitle);
    EXPECT_TRUE(WorkInboxProjection::empty().counts.empty());
    // A projection built over nothing has ten counts of zero, while empty() has no counts at all.
    // The two must stay distinguishable, because empty() is also what a cancelled build returns.
    EXPECT_NE(p, WorkInboxProjection::empty());
}

TEST(WorkInboxProjection, RowStatesAndScopes) {
    using W = WorkItem;
    // Captures by value, because the returned function runs after onDay has ended.
    const auto onDay = [](const char* day, std::optional<QString> zone = std::nullopt) {
        return [=](W& w) { w = dueOn(w, QString::fromLatin1(day), zone); };
    };
    // Some states take a row out of the open and due scopes altogether. A snoozed item that is
    // late appears only under snoozed, one that needs review only under attention and needsReview,
    // and a done or dismissed one only under completed.
    struct Row {
        const char* name;
        WorkItemIndexEntry entry;
        std::vector<Scope> scopes;
        QDateTime now = kNow;
        QTimeZone zone = kBerlin;
    };
    const std::vector<Scope> openMine{Scope::myOpen, Scope::open};
    const std::vector<Scope> soon{Scope::myOpen, Scope::open, Scope::dueSoon};
    // Being late adds attention as well as overdue, and takes the place of dueSoon.
    const std::vector<Scope> late{Scope::attention, Scope::myOpen, Scope::open, Scope::overdue};
    // The due window is measured as 604,800 seconds with its end included: 17 June is soon, 18
    // June is not, and 608,400 seconds are too many even though they span seven calendar days. The
    // publishing window counts thirty calendar days in the given zone instead, and includes both
    // ends: 11 May 10:00:00 UTC is in, one second earlier is out, and so is one second after now.
    const std::vector<Row> rows = {
        {"no due value", row(1), openMine},
        {"due today", row(1, onDay("2026-06-10")), soon},
        {"due yesterday", row(1, onDay("2026-06-09")), late},
        {"due in seven days", row(1, onDay("2026-06-17")), soon},
        {"due in eight days", row(1, onDay("2026-06-18")), openMine},
        // The clocks go back on 25 October: the seventh day starts 608,400 seconds after today's start.
        {"seven days across the clock change", row(1, onDay("2026-10-27")), openMine, utc("2026-10-20T10:00:00Z")},
        {"seven days without a clock change", row(1, onDay("2026-10-13")), soon, utc("2026-10-06T10:00:00Z")},
        // 15:30 UTC is already the 11th in Tokyo: the day is over there, not on the device.
        {"own zone nine hours ahead", row(1, onDay("2026-06-10", QStringLiteral("Asia/Tokyo"))), late, utc("2026-06-10T15:30:00Z"),
         QTimeZone("UTC")},
        {"device zone for the same day", row(1, onDay("2026-06-10")), soon, utc("2026-06-10T15:30:00Z"), QTimeZone("UTC")},
        {"unknown zone takes the device's today", row(1, onDay("2026-06-10", QStringLiteral("Mars/Olympus"))), soon,
         utc("2026-06-10T15:30:00Z"), QTimeZone("UTC")},
        {"instant due now", row(1, [](W& w) { w = dueAt(w, kNow); }), soon},
        {"instant due in exactly seven days", row(1, [](W& w) { w = dueAt(w, kNow.addSecs(604800)); }), soon},
        {"instant due a second later", row(1, [](W& w) { w = dueAt(w, kNow.addSecs(604801)); }), openMine},
        {"instant a second ago", row(1, [](W& w) { w = dueAt(w, kNow.addSecs(-1)); }), late},
        {"snoozed until now", row(1, [](W& w) { w.snoozedUntil = kNow; }), openMine},
        {"snoozed a second longer", row(1, [](W& w) { w = dueAt(w, kNow.addSecs(-5)); w.snoozedUntil = kNow.addSecs(1); }), {Scope::snoozed}},
        {"participant owner", row(1, [](W& w) { w.ownerKind = WorkItemOwnerKind::participant; w.ownerLabel = QStringLiteral("Bo"); }),
         {Scope::open, Scope::waitingOnOthers}},
        {"needs review and late", row(1, [](W& w) { w = dueAt(w, kNow.addSecs(-5)); w.reviewState = WorkItemReviewState::needsReview; }),
         {Scope::attention, Scope::needsReview}},
        {"done", row(1, [](W& w) { w.status = WorkItemStatus::done; }), {Scope::completed}},
        {"dismissed review", row(1, [](W& w) { w.status = WorkItemStatus::dismissed; w.reviewState = WorkItemReviewState::dismissed; }),
         {Scope::completed}},
        {"published at the window start", row(1, [](W& w) { w.publishedAt = utc("2026-05-11T10:00:00Z"); }),
         {Scope::myOpen, Scope::open, Scope::recentlyPublished}},
        {"published just before it", row(1, [](W& w) { w.publishedAt = utc("2026-05-11T09:59:59Z"); }), openMine},
        {"published now", row(1, [](W& w) { w.publishedAt = kNow; }), {Scope::myOpen, Scope::open, Scope::recentlyPublished}},
        {"published a second after now", row(1, [](W& w) { w.publishedAt = kNow.addSecs(1); }), openMine},
        // Thirty calendar days before 1 November 12:00 in Berlin is 2 October 12:00, summer time.
        {"window across the clock change", row(1, [](W& w) { w.publishedAt = utc("2026-10-02T10:00:00Z"); }),
         {Scope::myOpen, Scope::open, Scope::recentlyPublished}, utc("2026-11-01T11:00:00Z")},
    };
    for (const auto& r : rows)
        EXPECT_EQ(scopesOf(r.entry, r.now, r.zone), r.scopes) << r.name;
}

TEST(WorkInboxProjection, OverdueMarksShownRowsWhateverTheirState) {
    // Both rows are past their due day but sit in a scope other than overdue: one waits for
    // review, the other is done.
    const auto review = row(1, [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-06-01")); w.reviewState = WorkItemReviewState::needsReview; });
    const auto done = row(2, [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-06-01")); w.status = WorkItemStatus::done; });
    const auto inReview = project({review, done}, Scope::needsReview);
    // The overdue count leaves such rows out, yet the row is still marked late where it is shown.
    // The marks depend on the due date alone, the count on the state as well.
    EXPECT_EQ(inReview.counts.at(Scope::overdue), 0);
    EXPECT_EQ(inReview.overdueItemIDs, QSet<QUuid>{review.workItemID});
    EXPECT_EQ(project({review, done}, Scope::completed).overdueItemIDs, QSet<QUuid>{done.workItemID});
    // Neither row is visible in the open scope, and marks are given only to visible rows.
    EXPECT_TRUE(project({review, done}, Scope::open).overdueItemIDs.isEmpty());
}

TEST(WorkInboxProjection, SearchFoldsButNeverChangesCounts) {
    // The owner is set to unassigned here and in the next two rows because the default owner kind
    // is "me", which would make them match the search for "me" below.
    const auto cafe = row(1, [](WorkItem& w) { w.title = QStringLiteral("cafe launch"); w.ownerKind = WorkItemOwnerKind::unassigned; });
    WorkItemIndexEntry team = row(2, [](WorkItem& w) { w.ownerKind = WorkItemOwnerKind::unassigned; });
    team.participantLabel = QStringLiteral("CAF\u00c9 Team");
    // Moved away from team_sync, like the budget row below, so the search for that purpose finds
    // two of the four rows.
    team.purpose = ConversationWorkSessionPurpose::sales;
    WorkItemIndexEntry budget = row(3, [](WorkItem& w) { w.title = QStringLiteral("review of the budget"); w.ownerKind = WorkItemOwnerKind::unassigned; });
    budget.purpose = ConversationWorkSessionPurpose::clientMeeting;
    const auto mine = row(4, [](WorkItem& w) { w.title = QStringLiteral("Send it"); });
    const std::vector<WorkItemIndexEntry> all{cafe, team, budget, mine};

    // The query is trimmed, and case and accents are ignored in both directions: it finds "cafe"
    // in a title and "CAFÉ" in a participant label.
    EXPECT_EQ(ids(project(all, Scope::open, {}, QStringLiteral("  Caf\u00e9 ")).visibleItems), (std::vector<QUuid>{cafe.workItemID, team.workItemID}));
    // The query is looked for as one piece of text. Both words are in "review of the budget", but
    // not in this order next to each other.
    EXPECT_TRUE(project(all, Scope::open, {}, QStringLiteral("budget review")).visibleItems.empty());
    // A query of nothing but white space is the same as no query.
    EXPECT_EQ(project(all, Scope::open, {}, QStringLiteral(" \n ")).visibleItems.size(), 4u);
    // "me" is in the owner kind "me" and in the purpose "client_meeting".
    EXPECT_EQ(ids(project(all, Scope::open, {}, QStringLiteral("me")).visibleItems), (std::vector<QUuid>{budget.workItemID, mine.workItemID}));
    // The positions are 2 and 3, the places in the full list, and not 0 and 1 within the result.
    EXPECT_EQ(project(all, Scope::open, {}, QStringLiteral("me")).visibleItemPositions, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(project(all, Scope::open, {}, QStringLiteral("team_sync")).visibleItems.size(), 2u);
    // Even a search that finds nothing leaves the numbers beside the scopes as they were.
    EXPECT_EQ(project(all, Scope::open, {}, QStringLiteral("zzz")).counts, project(all).counts);

    const auto reviews = std::vector{pending(1)};
    // Pending reviews are searched too; "weekly" is found in the session title.
    EXPECT_EQ(project(all, Scope::attention, {}, QStringLiteral("weekly"), reviews).visiblePendingReviews.size(), 1u);
    EXPECT_TRUE(project(all, Scope::attention, {}, QStringLiteral("cafe"), reviews).visiblePendingReviews.empty());
}

TEST(WorkInboxProjection, PendingReviewsCountForAttentionInEveryScope) {
    const std::vector<PendingOutcomeReviewIndexEntry> reviews{pending(1), pending(2, uuid(9))};
    const auto open = project({row(1)}, Scope::open, {}, {}, reviews);
    // The reviews count for attention and needsReview even while another scope is shown, but they
    // are listed only in those two, so the open scope shows none.
    EXPECT_EQ(open.counts.at(Scope::attention), 2);
    EXPECT_EQ(open.counts.at(Scope::needsReview), 2);
    EXPECT_EQ(open.counts.at(Scope::open), 1);
    EXPECT_TRUE(open.visiblePendingReviews.empty());
    EXPECT_EQ(project({}, Scope::needsReview, {}, {}, reviews).visiblePendingReviews, reviews);

    WorkInboxFilter status;
    status.status = WorkItemStatus::open;
    const auto filtered = project({row(1)}, Scope::attention, status, {}, reviews);
    EXPECT_EQ(filtered.counts.at(Scope::attention), 0);
    EXPECT_TRUE(filtered.visiblePendingReviews.empty());

    WorkInboxFilter session;
    session.sessionID = uuid(9);
    // The session condition applies to reviews and items alike, leaving only the review of session
    // 9.
    EXPECT_EQ(project({row(1)}, Scope::attention, session, {}, reviews).visiblePendingReviews, std::vector{reviews[1]});
}

TEST(WorkInboxProjection, FilteredSessionTitleAndOptions) {
    WorkInboxFilter f;
    f.sessionID = uuid(1);
    f.status = WorkItemStatus::done;
    const auto p = project({row(1), row(2)}, Scope::open, f);
    // The status condition removes every row, but the title of the chosen session is still found,
    // since it is taken from the rows before filtering. The options below are gathered the same
    // way.
    EXPECT_EQ(p.filteredSessionTitle, QStringLiteral("Weekly sync"));
    EXPECT_TRUE(p.visibleItems.empty());
    EXPECT_EQ(p.filterOptions.purposes, std::vector{ConversationWorkSessionPurpose::teamSync});

    std::vector<WorkItemIndexEntry> rows;
    // One row for each purpose, with the profile alternating: even rows belong to profile 60 and
    // odd ones to 50. The last row, number 6, is even, so the new name applies to profile 60.
    for (int i = 0; i < 7; ++i) {
        WorkItemIndexEntry e = row(i);
        e.purpose = kAllConversationWorkSessionPurposes[static_cast<std::size_t>(i)];
        e.profileID = uuid(i % 2 ? 50 : 60);
        e.profileNameSnapshot = i % 2 ? QStringLiteral("beta") : QStringLiteral("Alpha");
        rows.push_back(e);
    }
    rows.back().profileNameSnapshot = QStringLiteral("Alpha (renamed)"); // the last row of a profile names it
    const auto options = project(rows).filterOptions;
    std::vector<QString> purposes;
    for (auto pur : options.purposes) purposes.push_back(toWire(pur));
    // Purposes are ordered by their stored text, not by their place in the enumeration list.
    EXPECT_EQ(purposes, (std::vector<QString>{QStringLiteral("client_meeting"), QStringLiteral("interview"), QStringLiteral("other"),
                                              QStringLiteral("personal"), QStringLiteral("sales"), QStringLiteral("support"),
                                              QStringLiteral("team_sync")}));
    EXPECT_EQ(options.profiles, (std::vector<WorkInboxProfileOption>{{uuid(60), QStringLiteral("Alpha (renamed)")}, {uuid(50), QStringLiteral("beta")}}));
    EXPECT_EQ(options.participantLabels, std::vector{QStringLiteral("Anna")});
}

TEST(WorkInboxProjection, OptionsAreBoundedButKeepTheFilteredValue) {
    std::vector<WorkItemIndexEntry> rows;
    for (int i = 0; i < 250; ++i) {
        WorkItemIndexEntry e = row(i);
        // Padded to three digits so that text order equals number order; unpadded, "Label 10"
        // would come before "Label 2".
        e.participantLabel = QStringLiteral("Label %1").arg(i, 3, 10, QLatin1Char('0'));
        e.profileID = uuid(1000 + i);
        e.profileNameSnapshot = QStringLiteral("Profile %1").arg(i, 3, 10, QLatin1Char('0'));
        rows.push_back(e);
    }
    const auto plain = project(rows).filterOptions;
    // Of 250 different values the first 200 in order are kept, 000 to 199.
    ASSERT_EQ(plain.participantLabels.size(), 200u);
    EXPECT_EQ(plain.participantLabels.front(), QStringLiteral("Label 000"));
    EXPECT_EQ(plain.participantLabels.back(), QStringLiteral("Label 199"));
    ASSERT_EQ(plain.profiles.size(), 200u);

    WorkInboxFilter f;
    f.participantLabel = QStringLiteral("Label 230");
    // Profile ids start at 1000, so 1240 belongs to row 240. Like label 230 it lies beyond the
    // first 200.
    f.profileID = uuid(1240);
    const auto kept = project(rows, Scope::open, f).filterOptions;
    ASSERT_EQ(kept.participantLabels.size(), 200u);
    // The filtered value takes the last place, pushing out 199, so the total stays at 200 and the
    // choice in use remains in the list. It sorts after 198, so the order holds.
    EXPECT_EQ(kept.participantLabels.back(), QStringLiteral("Label 230"));
    EXPECT_EQ(kept.participantLabels[198], QStringLiteral("Label 198"));
    ASSERT_EQ(kept.profiles.size(), 200u);
    EXPECT_EQ(kept.profiles.back(), (WorkInboxProfileOption{uuid(1240), QStringLiteral("Profile 240")}));
    EXPECT_TRUE(std::is_sorted(kept.participantLabels.begin(), kept.participantLabels.end()));
}

TEST(WorkInboxProjection, CancelledBuildReturnsEmpty) {
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(WorkInboxProjection::build({row(1)}, {}, Scope::open, {}, {}, kNow, kBerlin, token), WorkInboxProjection::empty());
    EXPECT_EQ(WorkInboxProjection::build({}, {pending(1)}, Scope::open, {}, {}, kNow, kBerlin, token), WorkInboxProjection::empty());
    // With no rows to go through, the cancelled token has no effect and the full set of ten zero
    // counts is returned.
    EXPECT_EQ(WorkInboxProjection::build({}, {}, Scope::open, {}, {}, kNow, kBerlin, token).counts.size(), 10u);
}
