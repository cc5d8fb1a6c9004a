/*
 * Covers the three stages a work item passes: the constructor repairs its input without refusing
 * it, validate() throws for the first broken rule, and the JSON functions check or upgrade what
 * they write and read. Most cases are table rows that alter a valid item or object and compare the
 * result, printing the row's name on failure. Some rows break two rules at once, which pins the
 * order of the checks as well as the rules. Reading reports bad fields as DecodingError but an
 * unknown schema version as WorkItemValidationError, and the tests keep the two apart.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"
#include "WorkItemFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;
using Case = WorkItemValidationError::Case;

namespace {

// Passes the owner label and the zone with blanks around them, so that trimming shows in the
// result. Both source ids and a publication time are set whatever the schema, which lets a schema
// 1 call show what the constructor drops.
WorkItem make(qint64 schema, const QString& title, WorkItemOwnerKind owner, WorkItemDuePrecision precision,
              const std::optional<QString>& dueDate, const std::optional<QDateTime>& due, std::vector<OutcomeEvidenceReference> refs = {},
              std::optional<QDateTime> updated = std::nullopt) {
    return WorkItem(schema, uuid(100), uuid(1), uuid(7), uuid(8), title, owner, QStringLiteral("  Anna \n"),
                    {dueDate, due, QStringLiteral(" Europe/Berlin "), precision}, WorkItemStatus::open, WorkItemReviewState::confirmed, std::nullopt,
                    at(50), std::move(refs), at(0), updated);
}

// The character is a single UTF-16 unit, so n is the string's size as well as its number of
// scalars, provided c is not a surrogate.
QString scalars(int n, char16_t c = u'x') { return QString(n, QChar(c)); }

} // namespace

TEST(WorkItem, ConstructorNormalisesWithoutValidating) {
    // An overlong date together with an instant would not pass validate(). The constructor trims,
    // cuts or drops such input and does not throw.
    const WorkItem w = make(2, QStringLiteral("  Send the deck \n"), WorkItemOwnerKind::participant, WorkItemDuePrecision::dateOnly,
                            QStringLiteral(" 2026-03-14x "), at(9));
    EXPECT_EQ(w.title, QStringLiteral("Send the deck"));
    EXPECT_EQ(w.ownerKind, WorkItemOwnerKind::participant);
    EXPECT_EQ(w.ownerLabel, QStringLiteral("Anna"));
    EXPECT_EQ(w.dueDate, QStringLiteral("2026-03-14")); // 11 characters trimmed, cut to 10
    EXPECT_FALSE(w.dueAt);                               // only kept under date_time
    EXPECT_EQ(w.dueTimezone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(w.publishedAt, at(50));
    // No update time was passed, so the creation time stands in for it.
    EXPECT_EQ(w.updatedAt, w.createdAt);

    std::vector<OutcomeEvidenceReference> refs;
    // Five more than an item keeps. The first 20 survive in order, so the last one left is
    // evidence(19).
    for (int i = 0; i < 25; ++i) refs.push_back(evidence(i));
    // Schema 1 has no owner kind and no publication time, so "me" becomes unassigned and the time
    // is dropped. A blank title is replaced by a fixed text, and under date_time the date gives
    // way to the instant.
    const WorkItem legacy = make(1, QStringLiteral(" \n\t "), WorkItemOwnerKind::me, WorkItemDuePrecision::dateTime, QStringLiteral("2026-01-01"),
                                 at(9), refs, at(3));
    EXPECT_EQ(legacy.title, QStringLiteral("Untitled work item"));
    EXPECT_EQ(legacy.ownerKind, WorkItemOwnerKind::unassigned);
    EXPECT_FALSE(legacy.publishedAt);
    EXPECT_FALSE(legacy.dueDate);
    EXPECT_EQ(legacy.dueAt, at(9));
    ASSERT_EQ(legacy.evidenceReferences.size(), 20u);
    EXPECT_EQ(legacy.evidenceReferences.back(), evidence(19));
    EXPECT_EQ(legacy.updatedAt, at(3));

    EXPECT_EQ(WorkItem::requiredTitle(scalars(5000)), scalars(4000));
    // The accented letter and 3,999 others already make 4,000 scalars, so the emoji is the 4,001st
    // and is cut. It would take two UTF-16 units, so a size of 4000 also shows that no half of it
    // was left behind.
    EXPECT_EQ(WorkItem::requiredTitle(QStringLiteral("\u00e9") + scalars(3999) + QStringLiteral("\U0001F600")).size(), 4000);
    // Blank text and absent text give the same answer, no value, so a caller need not tell them
    // apart.
    EXPECT_FALSE(WorkItem::bounded(QStringLiteral("    "), 10));
    EXPECT_FALSE(WorkItem::bounded(std::nullopt, 10));
}

TEST(WorkItem, OpenAndSourceKey) {
    WorkItem w = item(1);
    EXPECT_TRUE(w.isOpen());
    w.status = WorkItemStatus::inProgress;
    EXPECT_TRUE(w.isOpen());
    w.status = WorkItemStatus::done;
    EXPECT_FALSE(w.isOpen());
    w.status = WorkItemStatus::open;
    // The status is back to open by now, so the review state alone makes the item count as not
    // open.
    w.reviewState = WorkItemReviewState::needsReview;
    EXPECT_FALSE(w.isOpen());

    EXPECT_FALSE(w.sourceKey());
    w.sourceOutcomeID = uuid(7);
    // An outcome id without a candidate id yields no key: the pair identifies the source, not
    // either half.
    EXPECT_FALSE(w.sourceKey());
    w.sourceCandidateID = uuid(8);
    EXPECT_EQ(w.sourceKey(), (WorkItemSourceKey{uuid(7), uuid(8)}));
}

// Each rule once, and which rule wins when several are broken.
TEST(WorkItemValidation, ReportsTheFirstBrokenRule) {
    struct Row {
        const char* name;
        std::function<void(WorkItem&)> change;
        // Empty means that validate() must return without throwing.
        std::optional<Case> expected;
    };
    // The version is checked before the schema's fields, those before the title, and a blank title
    // before its length. Schema 3 with an empty title thus reports the schema, and 4,001 blanks
    // report the title. Bounds come before due precision, so an 11-character date is a bounds
    // fault even with no precision set. Precision comes before the zone: an unknown zone on an
    // unspecified due is a precision fault.
    const std::vector<Row> rows = {
        {"valid", [](WorkItem&) {}, std::nullopt},
        {"schema 3", [](WorkItem& w) { w.schemaVersion = 3; w.title.clear(); }, Case::unsupportedSchema},
        {"schema 1 with an owner beats a blank title", [](WorkItem& w) { w.schemaVersion = 1; w.title = QStringLiteral(" "); },
         Case::invalidSchemaFields},
        {"schema 1 with a publication time", [](WorkItem& w) { w.schemaVersion = 1; w.ownerKind = WorkItemOwnerKind::unassigned; w.publishedAt = at(1); },
         Case::invalidSchemaFields},
        {"title of 4000 scalars", [](WorkItem& w) { w.title = scalars(4000); }, std::nullopt},
        {"title of 4001 scalars", [](WorkItem& w) { w.title = scalars(4001); }, Case::invalidBounds},
        {"blank long title is a title fault", [](WorkItem& w) { w.title = scalars(4001, u' '); }, Case::invalidTitle},
        {"owner label of 201", [](WorkItem& w) { w.ownerLabel = scalars(201); }, Case::invalidBounds},
        {"due date of 11 whatever the precision", [](WorkItem& w) { w.dueDate = scalars(11); }, Case::invalidBounds},
        {"zone of 101", [](WorkItem& w) { w.dueTimezone = scalars(101); }, Case::invalidBounds},
        {"21 references", [](WorkItem& w) { for (int i = 0; i < 21; ++i) w.evidenceReferences.push_back(evidence(i)); }, Case::invalidBounds},
        {"outcome without candidate", [](WorkItem& w) { w.sourceOutcomeID = uuid(7); }, Case::invalidSourceIdentity},
        {"both source ids", [](WorkItem& w) { w.sourceOutcomeID = uuid(7); w.sourceCandidateID = uuid(8); }, std::nullopt},
        {"participant without label", [](WorkItem& w) { w.ownerKind = WorkItemOwnerKind::participant; }, Case::invalidOwner},
        {"me with a blank label", [](WorkItem& w) { w.ownerLabel = QStringLiteral("   "); }, Case::invalidOwner},
        {"unassigned with a label", [](WorkItem& w) { w.ownerKind = WorkItemOwnerKind::unassigned; w.ownerLabel = QStringLiteral("Bo"); },
         std::nullopt},
        {"unspecified with a zone", [](WorkItem& w) { w.dueTimezone = QStringLiteral("Mars/Olympus"); }, Case::invalidDuePrecision},
        {"31 April", [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-04-31")); }, Case::invalidDuePrecision},
        {"date with an instant", [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-04-30")); w.dueAt = at(1); }, Case::invalidDuePrecision},
        {"instant with a date", [](WorkItem& w) { w = dueAt(w, at(1)); w.dueDate = QStringLiteral("2026-04-30"); }, Case::invalidDuePrecision},
        {"unknown zone", [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-04-30"), QStringLiteral("Mars/Olympus")); }, Case::invalidDueTimezone},
        {"zone as a path", [](WorkItem& w) { w = dueOn(w, QStringLiteral("2026-04-30"), QStringLiteral("../../../etc/localtime")); },
         Case::invalidDueTimezone},
        {"link name of the database", [](WorkItem& w) { w = dueAt(w, at(1), QStringLiteral("Asia/Calcutta")); }, std::nullopt},
        {"date without a zone", [](WorkItem& w) { w = dueOn(w, QStringLiteral("2024-02-29")); }, std::nullopt},
        {"evidence ending before it starts", [](WorkItem& w) { auto e = evidence(1); e.endedAt = e.startedAt.addMSecs(-1); w.evidenceReferences = {e}; },
         Case::invalidEvidence},
        {"evidence ending as it starts", [](WorkItem& w) { auto e = evidence(1); e.endedAt = e.startedAt; w.evidenceReferences = {e}; }, std::nullopt},
        {"blank excerpt", [](WorkItem& w) { auto e = evidence(1); e.excerpt = QStringLiteral(" \n"); w.evidenceReferences = {e}; }, Case::invalidEvidence},
        {"excerpt of 501", [](WorkItem& w) { auto e = evidence(1); e.excerpt = scalars(501); w.evidenceReferences = {e}; }, Case::invalidEvidence},
        {"two cite one entry", [](WorkItem& w) { auto e = evidence(2); e.transcriptEntryID = evidence(1).transcriptEntryID; w.evidenceReferences = {evidence(1), e}; },
         Case::invalidEvidence},
        {"needs review and done", [](WorkItem& w) { w.reviewState = WorkItemReviewState::needsReview; w.status = WorkItemStatus::done; }, Case::invalidLifecycle},
        {"dismissed review and open", [](WorkItem& w) { w.reviewState = WorkItemReviewState::dismissed; }, Case::invalidLifecycle},
        {"confirmed and dismissed", [](WorkItem& w) { w.status = WorkItemStatus::dismissed; }, std::nullopt},
        {"confirmed, dismissed and snoozed", [](WorkItem& w) { w.status = WorkItemStatus::dismissed; w.snoozedUntil = at(9); }, Case::invalidLifecycle},
        {"confirmed, open and snoozed in the past", [](WorkItem& w) { w.snoozedUntil = at(-9); }, std::nullopt},
        {"updated as created", [](WorkItem& w) { w.updatedAt = w.createdAt; }, std::nullopt},
        {"updated a millisecond before creation", [](WorkItem& w) { w.updatedAt = w.createdAt.addMSecs(-1); }, Case::invalidTimeline},
    };
    for (const auto& row : rows) {
        // Each row gets a new item and changes its fields directly. Going through the constructor
        // would trim and cut the values, and most of these faults would be repaired before
        // validate() saw them.
        WorkItem w = item(1);
        row.change(w);
        std::optional<Case> got;
        try {
            // When nothing is thrown, got stays empty and matches the rows that expect a valid
            // item. An exception of another type is not caught here and fails the test.
            w.validate();
        } catch (const WorkItemValidationError& e) {
            got = e.kind();
        }
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

TEST(WorkItemValidation, DescriptionsNameTheItem) {
    // A null id is still printed, as zeros. Ids appear in upper case and without braces, as the
    // lower case input further down shows.
    EXPECT_EQ(WorkItemValidationError::of(Case::invalidTitle, QUuid()).message(),
              QStringLiteral("Work Item 00000000-0000-0000-0000-000000000000 requires a non-empty title."));
    EXPECT_EQ(WorkItemValidationError::unsupportedSchema(3).message(), QStringLiteral("The Work Item uses unsupported schema version 3."));
    EXPECT_EQ(WorkItemValidationError::of(Case::invalidLifecycle, QUuid(QStringLiteral("abcdef00-0000-4000-8000-000000000001"))).message(),
              QStringLiteral("Work Item ABCDEF00-0000-4000-8000-000000000001 has inconsistent status and review state."));
}

TEST(WorkItemJson, WritesEveryKeyAndReadsItBack) {
    // An instant with a zone and a pair of source ids fill optional fields that a plain item
    // leaves empty, so the round trip covers them with real values.
    WorkItem w = dueAt(item(1), at(3600), QStringLiteral("Europe/Berlin"));
    w.sourceOutcomeID = uuid(7);
    w.sourceCandidateID = uuid(8);
    w.evidenceReferences = {evidence(1), evidence(2)};
    const QJsonObject json = w.toJson();
    // Keys without a value are written as null rather than left out, so the count of 19 does not
    // depend on what the item holds.
    EXPECT_EQ(json.size(), 19);
    EXPECT_TRUE(json.value(QStringLiteral("due_date")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("published_at")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), Json::uuidString(w.id));
    EXPECT_EQ(WorkItem::fromJson(json), w);
    // The date form is not recorded for the reader to find. It has to be given the same form that
    // was used for writing.
    EXPECT_EQ(WorkItem::fromJson(w.toJson(JsonDateForm::secondsSinceReferenceDate), {}, JsonDateForm::secondsSinceReferenceDate), w);

    WorkItem plain = item(2);
    const QJsonObject none = plain.toJson();
    for (const char* key : {"due_date", "due_at", "due_timezone", "owner_label", "snoozed_until"})
        EXPECT_TRUE(none.value(QString::fromLatin1(key)).isNull()) << key;

    WorkItem legacy = item(3);
    legacy.schemaVersion = 1;
    // Schema 1 allows no owner kind, and toJson() would throw if the fixture's own value were left
    // in place.
    legacy.ownerKind = WorkItemOwnerKind::unassigned;
    const QJsonObject old = legacy.toJson();
    // The 19 keys of schema 2 less owner_kind and published_at. They must be absent, not null,
    // because the reader refuses a schema 1 object that has a published_at key at all.
    EXPECT_EQ(old.size(), 17);
    EXPECT_FALSE(old.contains(QStringLiteral("owner_kind")));
    EXPECT_FALSE(old.contains(QStringLiteral("published_at")));
    EXPECT_EQ(WorkItem::fromJson(old), legacy);

    WorkItem broken = item(4);
    broken.title = QStringLiteral(" ");
    // Writing validates first, so a blank title throws here and no JSON is produced.
    EXPECT_EQ(test::caught<WorkItemValidationError>([&] { (void)broken.toJson(); })->kind(), Case::invalidTitle);
}

TEST(WorkItemJson, ReadingRefusesMixedSchemasAndDueMismatches) {
    // The starting point is a schema 2 object with a date and no instant. The rows edit its raw
    // keys, since an item holding these contradictions could not be written by toJson().
    const QJsonObject valid = dueOn(item(1), QStringLiteral("2026-03-14")).toJson();
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        const char* message; // empty: reads
        // The key that the error's coding path must name. For a pair of fields that contradict
        // each other, it is the one the reader blames.
        const char* key;
    };
    // An object without schema_version is read as schema 1, which is why removing it makes
    // owner_kind a foreign field. The two newer fields are treated differently in schema 1:
    // published_at is refused even when null, while a null owner_kind is accepted. In schema 2 a
    // null owner_kind counts as missing.
    const std::vector<Row> rows = {
        {"published_at null in schema 1",
         [](QJsonObject& o) { o.insert("schema_version", 1); o.remove("owner_kind"); o.insert("published_at", QJsonValue::Null); },
         "Work Item schema 1 cannot contain schema 2 fields.", "schema_version"},
        {"owner_kind in schema 1", [](QJsonObject& o) { o.remove("schema_version"); o.remove("published_at"); },
         "Work Item schema 1 cannot contain schema 2 fields.", "schema_version"},
        {"owner_kind null in schema 1 reads",
         [](QJsonObject& o) { o.insert("schema_version", 1); o.insert("owner_kind", QJsonValue::Null); o.remove("published_at"); }, "", ""},
        {"owner_kind null in schema 2", [](QJsonObject& o) { o.insert("owner_kind", QJsonValue::Null); },
         "Work Item schema 2 requires owner_kind.", "owner_kind"},
        {"date without precision", [](QJsonObject& o) { o.remove("due_precision"); o.insert("due_timezone", QJsonValue::Null); },
         "Unspecified due precision cannot carry a date.", "due_precision"},
        {"29 February 2023", [](QJsonObject& o) { o.insert("due_date", "2023-02-29"); }, "date_only requires due_date and a null due_at.", "due_date"},
        {"date with an instant", [](QJsonObject& o) { o.insert("due_at", "2026-03-14T10:00:00Z"); },
         "date_only requires due_date and a null due_at.", "due_date"},
        {"date_time with both", [](QJsonObject& o) { o.insert("due_precision", "date_time"); o.insert("due_at", "2026-03-14T10:00:00Z"); },
         "due_at is required when due_precision is date_time.", "due_at"},
    };
    for (const auto& row : rows) {
        QJsonObject o = valid;
        row.change(o);
        if (!*row.message) {
            EXPECT_NO_THROW(WorkItem::fromJson(o)) << row.name;
            continue;
        }
        try {
            (void)WorkItem::fromJson(o);
            // Reached when a faulty object was read without an error. ADD_FAILURE records it and
            // lets the remaining rows run.
            ADD_FAILURE() << row.name << ": read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.description(), QString::fromUtf8(row.message)) << row.name;
            EXPECT_EQ(e.codingPath(), QString::fromUtf8(row.key)) << row.name;
        }
    }

    // The values just outside the two known versions, 1 and 2.
    for (int version : {0, 3}) {
        QJsonObject o = valid;
        o.insert(QStringLiteral("schema_version"), version);
        // With the id gone, reading would also fail on a missing key. Getting the version error
        // proves that the version is checked first, so an object of an unknown schema is not
        // reported as merely damaged.
        o.remove(QStringLiteral("id"));
        const auto error = test::caught<WorkItemValidationError>([&] { (void)WorkItem::fromJson(o); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, WorkItemValidationError::unsupportedSchema(version));
    }
    QJsonObject missing = valid;
    // The constructor fills in a missing update time from the creation time, but the reader does
    // not: in JSON the key is required.
    missing.remove(QStringLiteral("updated_at"));
    EXPECT_THROW((void)WorkItem::fromJson(missing), DecodingError);
    QJsonObject badEnum = valid;
    // Enum texts are matched exactly, so a capital letter makes the value unknown.
    badEnum.insert(QStringLiteral("status"), QStringLiteral("Open"));
    EXPECT_THROW((void)WorkItem::fromJson(badEnum), DecodingError);
}

TEST(WorkItemJson, SchemaOneLifecyclesAreBroughtUpToDate) {
    struct Row {
        const char* status;
        const char* review;
        bool snoozed;
        WorkItemReviewState expected;
        // Has meaning just for rows that set a snooze; the check below combines the two flags.
        bool keepsSnooze;
    };
    // The status wins over the review state. Done becomes confirmed, dismissed becomes dismissed,
    // and work in progress with a dismissed review goes back to needing review. A snooze survives
    // for open and in-progress items and is dropped for done and dismissed ones: done,
    // needs_review and snoozed reads as confirmed without a snooze.
    const std::vector<Row> rows = {
        {"done", "needs_review", true, WorkItemReviewState::confirmed, false},
        {"done", "dismissed", false, WorkItemReviewState::confirmed, false},
        {"in_progress", "dismissed", true, WorkItemReviewState::needsReview, true},
        {"dismissed", "needs_review", true, WorkItemReviewState::dismissed, false},
        {"open", "confirmed", true, WorkItemReviewState::confirmed, true},
    };
    for (const auto& row : rows) {
        WorkItem base = item(1);
        base.schemaVersion = 1;
        base.ownerKind = WorkItemOwnerKind::unassigned;
        // Written while the item is still consistent. The contradictory pairs are then put in as
        // text, because toJson() would refuse an item that held them.
        QJsonObject o = base.toJson();
        o.remove(QStringLiteral("schema_version"));
        o.insert(QStringLiteral("status"), QString::fromLatin1(row.status));
        o.insert(QStringLiteral("review_state"), QString::fromLatin1(row.review));
        if (row.snoozed) o.insert(QStringLiteral("snoozed_until"), QStringLiteral("2030-01-01T00:00:00Z"));
        const WorkItem read = WorkItem::fromJson(o);
        // The upgrade touches the lifecycle alone. The item still reports schema 1, although the
        // key was removed from the object.
        EXPECT_EQ(read.schemaVersion, 1) << row.status << row.review;
        EXPECT_EQ(read.reviewState, row.expected) << row.status << row.review;
        EXPECT_EQ(read.snoozedUntil.has_value(), row.snoozed && row.keepsSnooze) << row.status << row.review;
    }
}
