/*
 * Checks how an OutcomeReviewRecord is started from a bundle, normalised by its constructors,
 * compared with the bundle for unresolved items, and carried through JSON. Most tests take the
 * matching fixtures bundle() and completedReview(), change one thing and look at the result. The
 * bundle decides which items need a verdict, while the record holds the verdicts in itemReviews
 * and summaryReview. Reading and writing are not symmetrical: fromJson checks the form of the
 * document only, whereas toJson validates the record before it writes.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "ReviewFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;

namespace {

// Builds an action with every input to the starting verdict set separately, so a row can ask for
// owner confirmation without proposing a label, or the reverse.
WorkOutcomeActionCandidate candidate(int n, std::optional<QString> ownerLabel, bool needsOwner, bool needsDue,
                                     OutcomeEvidenceStrength strength, WorkItemDuePrecision precision = WorkItemDuePrecision::unspecified) {
    // Any precision other than unspecified fills the day, the instant and the zone together, more
    // than one precision may keep. What is left in the review then shows what the record dropped:
    // dateTime loses 2024-03-05 and keeps at(500).
    const WorkItemDue due = precision == WorkItemDuePrecision::unspecified
                                ? WorkItemDue{}
                                : WorkItemDue{QStringLiteral("2024-03-05"), at(500), QStringLiteral("Europe/Berlin"), precision};
    return WorkOutcomeActionCandidate(uuid(n), QStringLiteral("Act"), ownerLabel, std::nullopt, due, needsOwner, needsDue, strength, {});
}

// Throws OutcomeReviewValidationError for a record that breaks a rule, because toJson validates
// first.
QJsonObject reviewJson(const OutcomeReviewRecord& r) { return r.toJson(); }

} // namespace

TEST(OutcomeReviewRecord, InitialReviewFollowsBundleOrderAndStartingVerdicts) {
    const WorkOutcomeBundle b = bundle();
    const OutcomeReviewRecord r = OutcomeReviewRecord::initial(b, at(200));
    EXPECT_FALSE(r.id.isNull());
    // The same bundle and time give a new id on each call, so two initial records never compare
    // equal as wholes.
    EXPECT_NE(r.id, OutcomeReviewRecord::initial(b, at(200)).id);
    EXPECT_EQ(r.schemaVersion, 2);
    EXPECT_EQ(r.outcomeID, b.id);
    EXPECT_EQ(r.sessionID, b.sessionID);
    EXPECT_EQ(r.sourceTranscriptRevision, 3);
    EXPECT_EQ(r.status, OutcomeReviewStatus::inProgress);
    EXPECT_EQ(r.createdAt, at(200));
    EXPECT_EQ(r.updatedAt, at(200));
    EXPECT_FALSE(r.completedAt);
    // The summary starts out confirmed, without any action by the user; only the items can start
    // as open.
    EXPECT_EQ(r.summaryReview, OutcomeSummaryReview(Resolution::confirmed, std::nullopt, at(200)));

    // ASSERT, because the loop and the reference to itemReviews[1] below index without further
    // checks.
    ASSERT_EQ(r.itemReviews.size(), 4u);
    const std::vector<std::pair<int, Resolution>> expected = {
        {10, Resolution::confirmed},   // explicit decision
        {11, Resolution::needsReview}, // owner label proposed and due to confirm
        {12, Resolution::needsReview}, // ambiguous question
        {13, Resolution::confirmed},   // explicit risk
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.itemReviews[i].itemID, uuid(expected[i].first));
        EXPECT_EQ(r.itemReviews[i].resolution, expected[i].second) << i;
        EXPECT_EQ(r.itemReviews[i].updatedAt, at(200));
        EXPECT_FALSE(r.itemReviews[i].editedText);
        EXPECT_FALSE(r.itemReviews[i].ownerLabel);
    }
    // The action's owner label is not copied; its day survives for dateOnly, its zone always.
    const OutcomeItemReview& action = r.itemReviews[1];
    // A proposed label leaves the owner open: no kind is set, and the user has to choose one.
    EXPECT_FALSE(action.ownerKind);
    EXPECT_EQ(action.dueDate, QStringLiteral("2024-03-05"));
    EXPECT_FALSE(action.dueAt);
    EXPECT_EQ(action.dueTimezone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(action.duePrecision, WorkItemDuePrecision::dateOnly);
    // A fresh record is already valid with two items open, because completeness is demanded only
    // of completed records.
    EXPECT_NO_THROW(r.validate(b));
    // The ids come in bundle order. The count below equals the length of this list because the
    // confirmed summary adds nothing.
    EXPECT_EQ(r.unresolvedItemIDs(b), (std::vector<QUuid>{uuid(11), uuid(12)}));
    EXPECT_EQ(r.unresolvedItemCount(b), 2);
}

// An item starts as confirmed only on explicit evidence, and then only if nothing is left to ask:
// a decision must not be a mere proposal, and an action must have no proposed owner label and no
// owner or due date to confirm. Everything else starts as needsReview.
TEST(OutcomeReviewRecord, StartingVerdictPerKindOfItem) {
    struct Row {
        const char* name;
        WorkOutcomeBundle bundle;
        Resolution resolution;
        std::optional<WorkItemOwnerKind> owner;
    };
    // Empties all four lists before applying the change, so each row's bundle holds exactly the
    // one item under test and itemReviews[0] is its review.
    const auto with = [](auto change) {
        WorkOutcomeBundle b = bundle();
        b.decisions.clear();
        b.actionItems.clear();
        b.openQuestions.clear();
        b.risks.clear();
        change(b);
        return b;
    };
    const auto decision = [](WorkOutcomeDecisionKind kind, OutcomeEvidenceStrength s) {
        return WorkOutcomeDecision(uuid(30), QStringLiteral("D"), kind, s, {});
    };
    const auto explicit_ = OutcomeEvidenceStrength::explicit_;
    // The owner column separates two kinds of "nobody". An action confirmed at the start gets the
    // explicit kind unassigned, while one still to be reviewed has no kind at all, as do the
    // decisions, questions and risks. The lambdas capture by reference but run at once inside
    // with, so nothing outlives its scope.
    const std::vector<Row> rows = {
        {"explicit decision", with([&](auto& b) { b.decisions = {decision(WorkOutcomeDecisionKind::decision, explicit_)}; }),
         Resolution::confirmed, std::nullopt},
        {"explicit proposal", with([&](auto& b) { b.decisions = {decision(WorkOutcomeDecisionKind::proposal, explicit_)}; }),
         Resolution::needsReview, std::nullopt},
        {"ambiguous decision",
         with([&](auto& b) { b.decisions = {decision(WorkOutcomeDecisionKind::decision, OutcomeEvidenceStrength::ambiguous)}; }),
         Resolution::needsReview, std::nullopt},
        {"clean explicit action", with([](auto& b) { b.actionItems = {candidate(30, std::nullopt, false, false, OutcomeEvidenceStrength::explicit_)}; }),
         Resolution::confirmed, WorkItemOwnerKind::unassigned},
        {"explicit action with an owner label",
         with([](auto& b) { b.actionItems = {candidate(30, QStringLiteral("Anna"), false, false, OutcomeEvidenceStrength::explicit_)}; }),
         Resolution::needsReview, std::nullopt},
        {"owner to confirm", with([](auto& b) { b.actionItems = {candidate(30, std::nullopt, true, false, OutcomeEvidenceStrength::explicit_)}; }),
         Resolution::needsReview, std::nullopt},
        {"due to confirm", with([](auto& b) { b.actionItems = {candidate(30, std::nullopt, false, true, OutcomeEvidenceStrength::explicit_)}; }),
         Resolution::needsReview, std::nullopt},
        {"unsupported action", with([](auto& b) { b.actionItems = {candidate(30, std::nullopt, false, false, OutcomeEvidenceStrength::unsupported)}; }),
         Resolution::needsReview, std::nullopt},
        {"explicit question", with([](auto& b) { b.openQuestions = {WorkOutcomeEvidenceItem(uuid(30), QStringLiteral("Q"), OutcomeEvidenceStrength::explicit_, {})}; }),
         Resolution::confirmed, std::nullopt},
        {"unsupported risk", with([](auto& b) { b.risks = {WorkOutcomeEvidenceItem(uuid(30), QStringLiteral("R"), OutcomeEvidenceStrength::unsupported, {})}; }),
         Resolution::needsReview, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto r = OutcomeReviewRecord::initial(row.bundle, at(1));
        // A wrong count ends the whole test here, before index 0 is read from a possibly empty
        // vector.
        ASSERT_EQ(r.itemReviews.size(), 1u) << row.name;
        EXPECT_EQ(r.itemReviews[0].resolution, row.resolution) << row.name;
        EXPECT_EQ(r.itemReviews[0].ownerKind, row.owner) << row.name;
    }

    // A bundle without items yields a record with nothing left to do, since its summary is
    // confirmed from the start.
    const auto empty = OutcomeReviewRecord::initial(with([](auto&) {}), at(1));
    EXPECT_TRUE(empty.itemReviews.empty());
    EXPECT_TRUE(empty.summaryReview.isResolved());
    EXPECT_EQ(empty.unresolvedItemCount(with([](auto&) {})), 0);

    // dateTime keeps the instant and drops the day.
    const auto timed = OutcomeReviewRecord::initial(
        with([](auto& b) { b.actionItems = {candidate(30, std::nullopt, false, false, OutcomeEvidenceStrength::explicit_, WorkItemDuePrecision::dateTime)}; }),
        at(1));
    EXPECT_FALSE(timed.itemReviews[0].dueDate);
    EXPECT_EQ(timed.itemReviews[0].dueAt, at(500));
}

// The OutcomeItemReview and OutcomeSummaryReview constructors do this work. Assigning a field
// later bypasses it, which is why validation has bounds of its own.
TEST(OutcomeReviewRecord, FreeTextsAreTrimmedCutAndDroppedWhenEmptyCountingScalars) {
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, five scalars
    // Passes a day, an instant and a padded zone along with the unspecified precision, a mix the
    // constructor has to reduce.
    const auto item = [](std::optional<QString> edited, std::optional<QString> label) {
        return OutcomeItemReview(uuid(1), Resolution::edited, edited, WorkItemOwnerKind::participant, label,
                                 {QStringLiteral("2024-01-01"), at(1), QStringLiteral("  UTC "), WorkItemDuePrecision::unspecified}, at(1));
    };
    // The letter a is one UTF-16 unit and one scalar, so size() can stand for the scalar count
    // here.
    EXPECT_EQ(item(QString(4500, u'a'), std::nullopt).editedText->size(), 4000);
    EXPECT_FALSE(item(QStringLiteral(" \n\t "), std::nullopt).editedText);
    EXPECT_EQ(item(QStringLiteral("  keep  inner  "), std::nullopt).editedText, QStringLiteral("keep  inner"));
    // 41 families are 205 scalars, cut to 200, which is exactly 40 families. Each takes eight
    // UTF-16 units, so a cut at 200 units would leave only 25, and a count of visible characters
    // would cut nothing.
    EXPECT_EQ(Text::scalarCount(*item(std::nullopt, family.repeated(41)).ownerLabel), 200);
    EXPECT_EQ(*item(std::nullopt, family.repeated(41)).ownerLabel, family.repeated(40));
    // Cut after trimming: the cut text may end in white space.
    EXPECT_EQ(item(std::nullopt, QString(199, u'a') + QStringLiteral(" b")).ownerLabel, QString(199, u'a') + u' ');

    // unspecified drops day and instant but keeps a zone, which validation then refuses.
    const auto unspecified = item(QStringLiteral("x"), std::nullopt);
    EXPECT_FALSE(unspecified.dueDate);
    EXPECT_FALSE(unspecified.dueAt);
    // The zone went in with spaces around it, so it is trimmed like the free texts.
    EXPECT_EQ(unspecified.dueTimezone, QStringLiteral("UTC"));

    // The summary has its own, larger limit of 20,000 scalars, against 4,000 for the text of an
    // item.
    EXPECT_EQ(OutcomeSummaryReview(Resolution::edited, QString(20'010, u's'), at(1)).editedText->size(), 20'000);
    EXPECT_FALSE(OutcomeSummaryReview(Resolution::edited, QStringLiteral("   "), at(1)).editedText);
}

// A missing summary is derived from the status: confirmed for a completed record, needsReview for
// one in progress.
TEST(OutcomeReviewRecord, MissingSummaryAndUpdateTimeAreDerived) {
    const OutcomeReviewRecord done(uuid(1), 1, uuid(2), uuid(3), 0, OutcomeReviewStatus::completed, std::nullopt, {}, at(5), std::nullopt, at(5));
    EXPECT_EQ(done.updatedAt, at(5));
    EXPECT_EQ(done.summaryReview, OutcomeSummaryReview(Resolution::confirmed, std::nullopt, at(5)));
    const OutcomeReviewRecord open(uuid(1), 1, uuid(2), uuid(3), 0, OutcomeReviewStatus::inProgress, std::nullopt, {}, at(5), at(9));
    // The derived summary takes its time from updatedAt, at(9), not from the creation at at(5).
    EXPECT_EQ(open.summaryReview, OutcomeSummaryReview(Resolution::needsReview, std::nullopt, at(9)));
}

// An item counts as unresolved when its review is open, when it has none, or when it has more than
// one. The question may be put to a record that validate would refuse, such as one with repeated
// items.
TEST(OutcomeReviewRecord, UnresolvedItemsCountConflictsMissingAndOpenReviews) {
    const WorkOutcomeBundle b = bundle();
    OutcomeReviewRecord r = completedReview();
    // The status and the completion time change together, since a record in progress may not carry
    // a completion time.
    r.status = OutcomeReviewStatus::inProgress;
    r.completedAt.reset();
    EXPECT_TRUE(r.unresolvedItemIDs(b).empty());

    // Two confirmed reviews of one item conflict; a review of an unknown item changes nothing.
    r.itemReviews.push_back(itemReview(12, Resolution::confirmed));
    // Item 12 already had a confirmed review, so the push before this one made two. Item 99 is not
    // in the bundle, and the list is built from the bundle's items, so it never appears.
    r.itemReviews.push_back(itemReview(99, Resolution::confirmed));
    EXPECT_EQ(r.unresolvedItemIDs(b), std::vector<QUuid>{uuid(12)});
    // Guards against counting by pairs, where a third review would cancel the conflict of the
    // first two.
    r.itemReviews.push_back(itemReview(12, Resolution::confirmed)); // a third stays conflicting
    EXPECT_EQ(r.unresolvedItemIDs(b), std::vector<QUuid>{uuid(12)});

    // A bundle item without a review is unresolved; a bundle listing an id twice lists it twice.
    r = completedReview();
    r.itemReviews.erase(r.itemReviews.begin()); // decision 10
    WorkOutcomeBundle twice = b;
    // The added risk reuses the id of decision 10, whose review was just removed, so both bundle
    // entries lack a verdict.
    twice.risks.push_back(WorkOutcomeEvidenceItem(uuid(10), QStringLiteral("again"), OutcomeEvidenceStrength::explicit_, {}));
    EXPECT_EQ(r.unresolvedItemIDs(twice), (std::vector<QUuid>{uuid(10), uuid(10)}));

    // The summary adds one to the count and nothing to the list.
    r = completedReview();
    // The summary has no item id, so only unresolvedItemCount can show that it is open. Code that
    // asks whether a review is finished must use the count, not test the list for emptiness.
    r.summaryReview.resolution = Resolution::needsReview;
    EXPECT_TRUE(r.unresolvedItemIDs(b).empty());
    EXPECT_EQ(r.unresolvedItemCount(b), 1);

    EXPECT_EQ(r.review(uuid(11))->itemID, uuid(11));
    // A lookup without a match gives a null pointer, which callers must check before reading
    // through it.
    EXPECT_EQ(r.review(uuid(99)), nullptr);
    EXPECT_TRUE(r.validatesRelationship(b));
    // The bundle was made from transcript revision 3; a review of revision 4 no longer belongs to
    // it. This check answers with a bool, where validate(b) throws.
    r.sourceTranscriptRevision = 4;
    EXPECT_FALSE(r.validatesRelationship(b));
}

TEST(OutcomeReviewRecord, JsonRoundTripWritesOnlyPresentMembers) {
    OutcomeReviewRecord r = completedReview();
    // Sets every optional member that dateTime permits; the day has to stay empty. The update at
    // at(250) lies before the completion at at(300), otherwise toJson would refuse the record.
    itemOf(r, 11) = OutcomeItemReview(uuid(11), Resolution::edited, QStringLiteral("Write notes"), WorkItemOwnerKind::participant,
                                      QStringLiteral("Anna"), {std::nullopt, at(400), QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateTime},
                                      at(250));
    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("00000000-0000-4000-8000-000000000020"));
    EXPECT_EQ(json.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    // The completion is at(300), so at(0) falls on 22:13:20 UTC, five minutes earlier.
    EXPECT_EQ(json.value(QStringLiteral("completed_at")).toString(), QStringLiteral("2023-11-14T22:18:20.000Z"));
    const QJsonObject first = json.value(QStringLiteral("item_reviews")).toArray().at(0).toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Absent optionals
    // are left out, not written as null, while due_precision is written even when it is
    // unspecified.
    EXPECT_EQ(first.keys(), (QStringList{"due_precision", "item_id", "resolution", "updated_at"}));
    const QJsonObject edited = json.value(QStringLiteral("item_reviews")).toArray().at(1).toObject();
    EXPECT_EQ(edited.value(QStringLiteral("owner_kind")).toString(), QStringLiteral("participant"));
    EXPECT_EQ(edited.value(QStringLiteral("due_precision")).toString(), QStringLiteral("date_time"));
    EXPECT_EQ(json.value(QStringLiteral("summary_review")).toObject().keys(), (QStringList{"resolution", "updated_at"}));
    // The date form is not recorded in the document. The reader has to name the same form as the
    // writer, as the second round trip does with its extra argument.
    EXPECT_EQ(OutcomeReviewRecord::fromJson(json), r);

    // Seconds-since-2001 documents carry the same record.
    EXPECT_EQ(OutcomeReviewRecord::fromJson(r.toJson(JsonDateForm::secondsSinceReferenceDate), {}, JsonDateForm::secondsSinceReferenceDate), r);

    // Null optionals read as absent; unknown keys are ignored; lower-case ids are read.
    QJsonObject loose = json;
    loose.insert(QStringLiteral("completed_at"), QJsonValue::Null);
    loose.insert(QStringLiteral("status"), QStringLiteral("in_progress"));
    // Ignoring unknown keys lets a document with additional members still be read.
    loose.insert(QStringLiteral("extra"), 1);
    loose.insert(QStringLiteral("outcome_id"), Json::uuidPathString(uuid(3)));
    const auto read = OutcomeReviewRecord::fromJson(loose);
    EXPECT_FALSE(read.completedAt);
    EXPECT_EQ(read.outcomeID, uuid(3));
}

// Schema 1 documents carry no summary_review, so reading derives one from the status, and writing
// leaves it out again. The version stays 1 throughout: a record is not raised to schema 2 by
// passing through.
TEST(OutcomeReviewRecord, SchemaOneHasNoStoredSummary) {
    QJsonObject v1 = completedReview().toJson();
    v1.remove(QStringLiteral("summary_review"));
    v1.insert(QStringLiteral("schema_version"), 1);
    const auto read = OutcomeReviewRecord::fromJson(v1);
    // Completed gives confirmed, and at(300) is the update time of the record.
    EXPECT_EQ(read.summaryReview, OutcomeSummaryReview(Resolution::confirmed, std::nullopt, at(300)));
    EXPECT_FALSE(read.toJson().contains(QStringLiteral("summary_review")));
    EXPECT_EQ(read.toJson(), v1);

    // The presence of the key is refused, not its content, so null and an empty object fail alike.
    // Elsewhere null reads as absent.
    for (const QJsonValue& summary : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonObject{})}) {
        // The refusal is not tied to the number 1: 0 and -2 meet it before anything judges whether
        // such versions are supported.
        for (int version : {1, 0, -2}) {
            QJsonObject bad = v1;
            bad.insert(QStringLiteral("schema_version"), version);
            bad.insert(QStringLiteral("summary_review"), summary);
            // The second argument is where the record sits in a larger document. It is put before
            // the key in the coding path, giving reviews[0].summary_review.
            const auto e = test::caught<DecodingError>([&] { OutcomeReviewRecord::fromJson(bad, QStringLiteral("reviews[0]")); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(e->codingPath(), QStringLiteral("reviews[0].summary_review"));
            EXPECT_EQ(e->description(), QStringLiteral("Outcome review schema 1 cannot contain summary_review."));
        }
    }
}

TEST(OutcomeReviewRecord, DecodingRefusesMissingKeysAndUnknownTexts) {
    const QJsonObject good = completedReview().toJson();
    // Each call changes a fresh copy of the good document, so a failure comes from that one change
    // and not from an earlier one.
    const auto fails = [&](const std::function<void(QJsonObject&)>& change) {
        QJsonObject o = good;
        change(o);
        return thrown<DecodingError>([&] { OutcomeReviewRecord::fromJson(o); }).has_value();
    };
    // Qt's JSON containers hand out copies, so the changed item must be put back into the array,
    // and the array back into the object; without both steps the document would stay as it was. An
    // undefined value means that the key is removed.
    const auto editItem = [](QJsonObject& o, const QString& key, const QJsonValue& value) {
        QJsonArray items = o.value(QStringLiteral("item_reviews")).toArray();
        QJsonObject item = items.at(0).toObject();
        if (value.isUndefined()) item.remove(key);
        else item.insert(key, value);
        items.replace(0, item);
        o.insert(QStringLiteral("item_reviews"), items);
    };
    // completed_at is not in this list because a record in progress has none. summary_review is
    // required here because the document has schema 2.
    for (const char* key : {"id", "schema_version", "outcome_id", "session_id", "source_transcript_revision", "status", "item_reviews",
                            "created_at", "updated_at", "summary_review"})
        EXPECT_TRUE(fails([&](QJsonObject& o) { o.remove(QString::fromLatin1(key)); })) << key;
    EXPECT_TRUE(fails([](QJsonObject& o) { o.insert(QStringLiteral("status"), QStringLiteral("done")); }));
    // A fractional version is refused, not cut down to 2.
    EXPECT_TRUE(fails([](QJsonObject& o) { o.insert(QStringLiteral("schema_version"), 2.5); }));
    EXPECT_TRUE(fails([&](QJsonObject& o) { editItem(o, QStringLiteral("resolution"), QStringLiteral("accepted")); }));
    EXPECT_TRUE(fails([&](QJsonObject& o) { editItem(o, QStringLiteral("owner_kind"), QStringLiteral("team")); }));
    // The precision has no default when reading: an item without it fails, even if it has no due
    // date.
    EXPECT_TRUE(fails([&](QJsonObject& o) { editItem(o, QStringLiteral("due_precision"), QJsonValue::Undefined); }));
    EXPECT_TRUE(fails([&](QJsonObject& o) { editItem(o, QStringLiteral("due_at"), QStringLiteral("yesterday")); }));
    // Null is allowed for an optional member. The case also shows that editItem leaves a readable
    // document, so the failures above come from the values.
    EXPECT_FALSE(fails([&](QJsonObject& o) { editItem(o, QStringLiteral("owner_kind"), QJsonValue::Null); }));
}

TEST(OutcomeReviewRecord, EncodingValidatesFirst) {
    QJsonObject v3 = completedReview().toJson();
    v3.insert(QStringLiteral("schema_version"), 3);
    // Version 3 reads without complaint, so code that takes in foreign documents has to call
    // validate itself before relying on the record.
    const auto read = OutcomeReviewRecord::fromJson(v3); // reading checks nothing
    // The error comes from validation inside toJson, so a record with an unsupported version
    // cannot be written back.
    const auto e = test::caught<OutcomeReviewValidationError>([&] { reviewJson(read); });
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, OutcomeReviewValidationError::unsupportedSchema(3));
    EXPECT_EQ(e->message(), QStringLiteral("The Outcome review uses unsupported schema version 3."));
}
