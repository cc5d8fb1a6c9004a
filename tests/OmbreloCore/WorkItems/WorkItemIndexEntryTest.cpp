/*
 * Checks the index entry, which flattens a work item and its session into one row, and the
 * follow-up draft made from such a row. Items and sessions come from the fixtures; a test joins
 * them into an entry, may change its fields directly, and then compares the entry, its JSON or the
 * draft. The JSON tests read back what toJson() wrote, while the draft tests compare exact texts,
 * so wording, spacing and length limits are all fixed here.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/WorkItemFollowUpDraft.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"
#include "WorkItemFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;

TEST(WorkItemIndexEntry, JoinsTheItemWithItsSessionContext) {
    ConversationSessionRecord record = sessionRecord(uuid(9)); // another session: the row keeps the item's
    WorkItem w = dueAt(item(1), at(99), QStringLiteral("Europe/Berlin"));
    w.sourceOutcomeID = uuid(7);
    w.sourceCandidateID = uuid(8);
    const WorkItemIndexEntry e(w, record);
    EXPECT_EQ(e.sessionID, uuid(1));
    EXPECT_EQ(e.profileID, uuid(2));
    EXPECT_EQ(e.sessionTitle, QStringLiteral("Weekly sync"));
    EXPECT_EQ(e.id(), w.id);
    EXPECT_EQ(e.dueAt, at(99));

    // An empty session title falls back to the profile name snapshot.
    record.title.clear();
    EXPECT_EQ(WorkItemIndexEntry(w, record).sessionTitle, QStringLiteral("Sales"));
    // Only a truly empty title triggers the fallback; surrounding spaces are neither trimmed nor
    // treated as empty.
    record.title = QStringLiteral("  spaced  ");
    EXPECT_EQ(WorkItemIndexEntry(w, record).sessionTitle, QStringLiteral("  spaced  "));

    // Equality looks at the contents, so a new update time makes the entries differ, while id()
    // still names the same work item.
    WorkItemIndexEntry later = e;
    later.updatedAt = at(100);
    EXPECT_NE(later, e);
    EXPECT_EQ(later.id(), e.id());
}

TEST(WorkItemIndexEntry, JsonLeavesOutAbsentFieldsAndReadsNullAsAbsent) {
    const WorkItemIndexEntry plain(item(1), sessionRecord());
    const QJsonObject json = plain.toJson();
    // The full set is 13 required plus 8 optional keys, 21 in all. A new field changes this count
    // and the one for the full entry below.
    EXPECT_EQ(json.size(), 13); // the eight optional keys left out
    EXPECT_EQ(WorkItemIndexEntry::fromJson(json), plain);

    // Sets seven of the eight optional fields. An item is due on a date or at an instant, not
    // both, so 13 + 7 gives 20 keys.
    WorkItem full = dueOn(item(2), QStringLiteral("2026-01-02"), QStringLiteral("Asia/Tokyo"));
    full.sourceOutcomeID = uuid(7);
    full.sourceCandidateID = uuid(8);
    full.ownerLabel = QStringLiteral("Bo");
    full.snoozedUntil = at(5);
    full.publishedAt = at(6);
    const WorkItemIndexEntry rich(full, sessionRecord());
    EXPECT_EQ(rich.toJson().size(), 20); // all but due_at
    EXPECT_EQ(WorkItemIndexEntry::fromJson(rich.toJson()), rich);

    QJsonObject nulled = json;
    nulled.insert(QStringLiteral("owner_label"), QJsonValue::Null);
    // Unknown keys are ignored, so an entry with additional fields can still be read.
    nulled.insert(QStringLiteral("written_by_later_version"), 1);
    EXPECT_EQ(WorkItemIndexEntry::fromJson(nulled), plain);
    QJsonObject lower = json;
    // An id in the form uuidPathString() gives must read back to the same entry as the form
    // toJson() wrote.
    lower.insert(QStringLiteral("work_item_id"), Json::uuidPathString(plain.workItemID));
    EXPECT_EQ(WorkItemIndexEntry::fromJson(lower), plain);

    // Required keys have no default: a missing one throws instead of giving a half-filled entry.
    for (const char* key : {"updated_at", "purpose", "title"}) {
        QJsonObject broken = json;
        broken.remove(QString::fromLatin1(key));
        EXPECT_THROW((void)WorkItemIndexEntry::fromJson(broken), DecodingError) << key;
    }
    QJsonObject badPurpose = json;
    // A profile name is no purpose value, and unknown values throw rather than fall back to some
    // default.
    badPurpose.insert(QStringLiteral("purpose"), QStringLiteral("Sales"));
    EXPECT_THROW((void)WorkItemIndexEntry::fromJson(badPurpose), DecodingError);
}

TEST(WorkItemIndexEntry, OpenOnlyWhenConfirmedAndUnfinished) {
    struct Row {
        WorkItemReviewState review;
        WorkItemStatus status;
        bool open;
    };
    // Both conditions have to hold: the first row has an open status but is not confirmed, and the
    // third and fourth are confirmed but finished.
    for (const Row r : {Row{WorkItemReviewState::needsReview, WorkItemStatus::open, false},
                        Row{WorkItemReviewState::confirmed, WorkItemStatus::inProgress, true},
                        Row{WorkItemReviewState::confirmed, WorkItemStatus::done, false},
                        Row{WorkItemReviewState::confirmed, WorkItemStatus::dismissed, false},
                        Row{WorkItemReviewState::dismissed, WorkItemStatus::dismissed, false}}) {
        WorkItemIndexEntry e(item(1), sessionRecord());
        // Set on the finished entry, so isOpen() has to work from the current fields and not from
        // a result stored at construction.
        e.reviewState = r.review;
        e.status = r.status;
        EXPECT_EQ(e.isOpen(), r.open);
    }
}

TEST(WorkItemFollowUpDraft, SeedsTheNextSession) {
    WorkItem w = dueOn(item(1), QStringLiteral("2026-03-14"));
    w.ownerKind = WorkItemOwnerKind::participant;
    w.ownerLabel = QStringLiteral("Bo");
    const WorkItemIndexEntry row(w, sessionRecord());

    // The flag decides whether the item itself goes into the draft. With it, the objective and the
    // preview are built from title, owner and due date.
    const WorkItemFollowUpDraft with(row, true);
    EXPECT_EQ(with.title, QStringLiteral("Follow-up: Weekly sync"));
    EXPECT_EQ(with.objective, QStringLiteral("Follow up on: Task 1"));
    EXPECT_EQ(with.contextPreview, QStringLiteral("Open item: Task 1. Owner: Bo. Due: 2026-03-14"));
    EXPECT_EQ(with.sourceSessionID, uuid(1));
    EXPECT_EQ(with.sourceProfileID, uuid(2));
    EXPECT_EQ(with.purpose, ConversationWorkSessionPurpose::teamSync);

    // Without the item, the objective is an empty string but the preview is absent altogether;
    // what comes from the session stays the same.
    const WorkItemFollowUpDraft without(row, false);
    EXPECT_TRUE(without.objective.isEmpty());
    EXPECT_FALSE(without.contextPreview);
    EXPECT_EQ(without.title, with.title);
    EXPECT_EQ(without.participantLabel, with.participantLabel);
}

// Covers how the preview words owner and due value, then the length limits. A label is shown even
// for an unassigned owner, a date is preferred to an instant, and an instant is converted to UTC
// with its fraction dropped: 08:30:00.250+02:00 becomes 06:30:00Z.
TEST(WorkItemFollowUpDraft, OwnerDueAndBounds) {
    struct Row {
        const char* name;
        std::function<void(WorkItemIndexEntry&)> change;
        // Null marks the row whose expected text contains the long label and is therefore put
        // together in the loop.
        const char* preview;
    };
    // Longer than the 100 characters the draft allows for its participant label, but the preview
    // must still show all 150.
    const QString longLabel = QString(150, u'p');
    const std::vector<Row> rows = {
        {"participant without label names the whole participant",
         [&](WorkItemIndexEntry& e) { e.ownerKind = WorkItemOwnerKind::participant; e.participantLabel = longLabel; },
         nullptr},
        {"unassigned with a label", [](WorkItemIndexEntry& e) { e.ownerKind = WorkItemOwnerKind::unassigned; e.ownerLabel = QStringLiteral("Cy"); },
         "Open item: Task 1. Owner: Cy"},
        {"unassigned", [](WorkItemIndexEntry& e) { e.ownerKind = WorkItemOwnerKind::unassigned; }, "Open item: Task 1. Owner: unassigned"},
        {"date beats instant",
         [](WorkItemIndexEntry& e) { e.dueDate = QStringLiteral("2026-03-14"); e.dueAt = QDateTime::fromString(QStringLiteral("2026-03-15T08:30:00.250Z"), Qt::ISODateWithMs); },
         "Open item: Task 1. Owner: me. Due: 2026-03-14"},
        {"instant in UTC without fractions",
         [](WorkItemIndexEntry& e) { e.dueAt = QDateTime::fromString(QStringLiteral("2026-03-15T08:30:00.250+02:00"), Qt::ISODateWithMs); },
         "Open item: Task 1. Owner: me. Due: 2026-03-15T06:30:00Z"},
        {"short previews keep their spacing", [](WorkItemIndexEntry& e) { e.title = QStringLiteral("a  b\nc"); }, "Open item: a  b\nc. Owner: me"},
    };
    for (const auto& r : rows) {
        // A new entry for each row, so one row's changes can't leak into the next.
        WorkItemIndexEntry e(item(1), sessionRecord());
        r.change(e);
        const WorkItemFollowUpDraft d(e, true);
        if (r.preview) {
            EXPECT_EQ(d.contextPreview, QString::fromUtf8(r.preview)) << r.name;
        } else {
            EXPECT_EQ(d.contextPreview, QStringLiteral("Open item: Task 1. Owner: ") + longLabel) << r.name;
            EXPECT_EQ(d.participantLabel, QString(100, u'p'));
        }
    }

    WorkItemIndexEntry e(item(1), sessionRecord());
    // The title has no further fallback at this point: an empty session title leaves the bare
    // prefix with its trailing space.
    e.sessionTitle.clear();
    EXPECT_EQ(WorkItemFollowUpDraft(e, false).title, QStringLiteral("Follow-up: "));
    e.sessionTitle = QString(200, u's');
    // The limit of 100 includes the prefix: "Follow-up: " takes 11 characters, which leaves 89 of
    // the 200.
    EXPECT_EQ(WorkItemFollowUpDraft(e, false).title, QStringLiteral("Follow-up: ") + QString(89, u's'));
    QStringList words;
    for (int i = 0; i < 40; ++i) words << QStringLiteral("w%1").arg(i);
    // Three spaces between the words show that a preview which has to be cut is also rejoined with
    // single spaces, unlike the short one in the table.
    e.title = words.join(QStringLiteral("   "));
    const auto preview = WorkItemFollowUpDraft(e, true).contextPreview.value();
    // The limit is 30 words: "Open" and "item:" count as two, so w0 to w27 follow, and the owner
    // part at the end is cut off.
    EXPECT_EQ(preview, (QStringList{QStringLiteral("Open"), QStringLiteral("item:")} + words.mid(0, 28)).join(u' '));
}
