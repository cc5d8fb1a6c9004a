/*
 * Drives PortableConversationSession::validate with sessions changed in one place at a time. The
 * tests start from the session(1) fixture, apply a change straight to its public fields, and
 * compare what passes returns with the expected verdict. Most cases sit in one table, where a
 * refused value often stands beside the nearest accepted one, so a moved limit shows up as one
 * failing row. The helpers edit the session through references into its lists, and they count on
 * the fixture having a typed outcome first in artifacts, a work item made from one of its
 * candidates, and a review of that outcome.
 */
#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::archive;

namespace {

using Session = PortableConversationSession;

// True when the session passes; false for invalidSessionData; any other error fails the test.
bool passes(const Session& session) {
    // Only AppConfigurationArchiveError is caught. Another exception type leaves the test body, so
    // in the table test the rows after it would not run.
    try {
        session.validate();
        return true;
    } catch (const AppConfigurationArchiveError& error) {
        // This check does not stop the function: with the wrong kind it records a failure and
        // still returns false. A row that expects a refusal therefore cannot succeed on the wrong
        // error, even though the returned value matches.
        EXPECT_EQ(error.kind(), AppConfigurationArchiveError::Case::invalidSessionData);
        return false;
    }
}

// addMSecs returns a new date and leaves its argument alone, so callers must assign the result
// back.
QDateTime later(const QDateTime& date, int milliseconds) { return date.addMSecs(milliseconds); }

// The typed outcome inside the first saved output, changed and written back.
void changeOutcome(Session& s, const std::function<void(WorkOutcomeBundle&)>& change) {
    // fromStructuredData builds a separate bundle, so the change has no effect on the session
    // until structuredData is assigned again below. The session needs a first output with
    // structured data, since neither is checked here. Other outputs keep their contents, which the
    // rows with two copies of one outcome rely on.
    WorkOutcomeBundle bundle = WorkOutcomeBundle::fromStructuredData(*s.artifacts[0].structuredData);
    change(bundle);
    s.artifacts[0].structuredData = bundle.structuredData();
}

// An entry no evidence cites, so only the entry checks see it.
PortableConversationTranscriptEntry& addEntry(Session& s) {
    // Starts from a copy of an existing entry so that fields not set here hold accepted values.
    // The id is fixed, so a second call on the same session would add a repeated entry. The entry
    // runs from at(5) to at(6), and the time rows move its end against that start. The returned
    // reference points into transcript and may dangle after another insertion.
    PortableConversationTranscriptEntry entry = s.transcript[0];
    entry.id = id(1, 150);
    entry.speaker = ConversationParticipant::partner;
    entry.speakerLabel.reset();
    entry.startedAt = at(5);
    entry.endedAt = at(6);
    s.transcript.push_back(entry);
    return s.transcript.back();
}

// The work items without their source, so their evidence is checked against the transcript alone.
WorkItem& unsourcedItem(Session& s) {
    // Both source ids are cleared on all the items, not just the returned one, so no item is left
    // to be compared with a candidate. A sourced item has to agree with its candidate's evidence,
    // and changing a reference on it would break two rules at once. The result refers to the first
    // item inside the session, so workItems must be present and not empty.
    for (WorkItem& item : *s.workItems) {
        item.sourceOutcomeID.reset();
        item.sourceCandidateID.reset();
    }
    return s.workItems->front();
}

OutcomeItemReview& candidateReview(Session& s) {
    // Finds the review by item id rather than by position, and returns a reference so that rows
    // can edit it in place.
    for (OutcomeItemReview& review : s.outcomeReviews->front().itemReviews)
        if (review.itemID == id(1, 11)) return review;
    // Row changes run outside the try block in passes, so this exception reaches the test
    // framework as a failure and is not mistaken for a refused session.
    throw std::logic_error("no review of the candidate");
}

// One case of the table: the name labels failures, change edits a fresh session, and valid is the
// verdict expected afterwards.
struct Row {
    const char* name;
    std::function<void(Session&)> change;
    bool valid;
};

} // namespace

TEST(PortableSessionValidation, AnExportedSessionAndABareOnePass) {
    EXPECT_TRUE(passes(Session(session(1))));
    Session bare;
    // Only the record is filled in. The lists and optional parts stay at their defaults, so
    // validate has to accept a session that has nothing but a record.
    bare.record = sessionRecord(1);
    EXPECT_TRUE(passes(bare));
}

TEST(PortableSessionValidation, EveryRuleRefusesWhatBreaksItAndAcceptsItsEdge) {
    // Limits are tested from both sides. A locale of "en-" plus 32 letters is 35 bytes and passes,
    // while 33 letters make 36 and fail. A label counts user-perceived characters: "e" with a
    // combining accent is two UTF-16 units but one character, so 100 repeats, 200 units long,
    // still pass and 101 do not. Each refusal should have a single cause, so a new row should
    // leave the rest of the session valid.
    const std::vector<Row> rows{
        // the record
        {"record schema 4", [](Session& s) { s.record.schemaVersion = 4; }, false},
        {"record schema 0", [](Session& s) { s.record.schemaVersion = 0; }, false},
        {"negative revision", [](Session& s) { s.record.transcriptRevision = -1; }, false},
        {"ended a second before it started", [](Session& s) { s.record.endedAt = s.record.startedAt.addSecs(-1); }, false},
        {"resolved configuration of an unknown schema",
         [](Session& s) {
             // Only the schema version is set on the snapshot, and the record's own schemaVersion
             // stays valid, so the refusal has to come from the nested configuration.
             ResolvedSessionConfigurationSnapshot configuration;
             configuration.schemaVersion = 99;
             s.record.resolvedConfiguration = configuration;
         },
         false},
        // what belongs to the session
        {"marker of another session", [](Session& s) { s.markers[0].sessionID = id(2, 1); }, false},
        {"output of another session", [](Session& s) { s.artifacts[0].sessionID = id(2, 1); }, false},
        {"work item of another session", [](Session& s) { s.workItems->front().sessionID = id(2, 1); }, false},
        {"review of another session", [](Session& s) { s.outcomeReviews->front().sessionID = id(2, 1); }, false},
        {"output of a negative revision", [](Session& s) { s.artifacts[0].sourceTranscriptRevision = -1; }, false},
        {"work item that breaks its own rules", [](Session& s) { s.workItems->front().title = QStringLiteral(" "); }, false},
        {"review that breaks its own rules", [](Session& s) { s.outcomeReviews->front().schemaVersion = 9; }, false},
        // identifiers
        {"repeated entry", [](Session& s) { s.transcript.push_back(s.transcript[0]); }, false},
        {"repeated marker", [](Session& s) { s.markers.push_back(s.markers[0]); }, false},
        {"repeated output", [](Session& s) { s.artifacts.push_back(s.artifacts[0]); }, false},
        {"repeated work item", [](Session& s) { s.workItems->push_back(s.workItems->front()); }, false},
        {"repeated review", [](Session& s) { s.outcomeReviews->push_back(s.outcomeReviews->front()); }, false},
        {"two work items of one candidate",
         [](Session& s) {
             // The copy gets an unused id, otherwise the rule on repeated identifiers would refuse
             // it first. What remains shared is the source candidate, which may give rise to one
             // work item only.
             WorkItem copy = s.workItems->front();
             copy.id = id(1, 799);
             s.workItems->push_back(copy);
         },
         false},
        {"two work items without a source",
         [](Session& s) {
             // The sources are cleared before copying, so both items lack one. Two missing
             // candidates do not count as the same candidate, which is what separates this row
             // from the one before.
             unsourcedItem(s);
             WorkItem copy = s.workItems->front();
             copy.id = id(1, 799);
             s.workItems->push_back(copy);
         },
         true},
        // entries
        {"entry ending as it starts", [](Session& s) { addEntry(s).endedAt = at(5); }, true},
        {"entry ending before it starts", [](Session& s) { addEntry(s).endedAt = at(4.99); }, false},
        {"locale with an underscore", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("en_US"); }, true},
        {"locale with script and region", [](Session& s) { addEntry(s).translatedLocale = QStringLiteral("zh-Hans-CN"); }, true},
        {"one-letter locale", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("e"); }, false},
        {"locale ending in a separator", [](Session& s) { addEntry(s).translatedLocale = QStringLiteral("en-"); }, false},
        {"locale with a doubled separator", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("en__US"); }, false},
        {"locale with a space", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("en US"); }, false},
        {"locale of 35 bytes", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("en-") + QString(32, u'a'); }, true},
        {"locale of 36 bytes", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("en-") + QString(33, u'a'); }, false},
        {"locale with a non-ASCII letter", [](Session& s) { addEntry(s).originalLocale = QStringLiteral("né"); }, false},
        {"label on a local entry",
         [](Session& s) {
             // addEntry makes a partner entry, and a label is accepted there, as the row with 100
             // characters shows. Switching the speaker to local is what turns the label into an
             // error.
             auto& e = addEntry(s);
             e.speaker = ConversationParticipant::local;
             e.speakerLabel = QStringLiteral("Me");
         },
         false},
        {"label of 100 characters", [](Session& s) { addEntry(s).speakerLabel = QStringLiteral("e\u0301").repeated(100); }, true},
        {"label of 101 characters", [](Session& s) { addEntry(s).speakerLabel = QStringLiteral("e\u0301").repeated(101); }, false},
        {"label of spaces", [](Session& s) { addEntry(s).speakerLabel = QStringLiteral("   "); }, false},
        // markers
        {"marker at a missing entry, full transcript", [](Session& s) { s.markers[0].transcriptEntryID = id(1, 999); }, false},
        {"marker at a missing entry, partial transcript",
         [](Session& s) {
             // The same dangling marker is refused in the row before. With partial coverage an
             // entry may have been left out, so a marker to an unknown id is accepted.
             s.markers[0].transcriptEntryID = id(1, 999);
             s.record.transcriptCoverage = ConversationTranscriptCoverage::partial;
         },
         true},
        {"marker at a missing entry, no transcript",
         [](Session& s) {
             // The entries are still in the session here, so the declared coverage decides whether
             // a missing entry is tolerated, not whether the transcript list is empty.
             s.markers[0].transcriptEntryID = id(1, 999);
             s.record.transcriptCoverage = ConversationTranscriptCoverage::none;
         },
         true},
        // typed outcomes
        {"outcome still pending", [](Session& s) { s.artifacts[0].generationStatus = ConversationSessionArtifactStatus::pending; }, false},
        {"outcome of another kind", [](Session& s) { s.artifacts[0].type = ConversationSessionOutputType::crmNotes; }, false},
        {"output without a request id", [](Session& s) { s.artifacts[0].requestID.reset(); }, true},
        {"output of another request", [](Session& s) { s.artifacts[0].requestID = id(1, 888); }, false},
        {"source time 5 ms apart", [](Session& s) { s.artifacts[0].sourceThroughAt = later(*s.artifacts[0].sourceThroughAt, 5); }, true},
        {"source time 20 ms apart", [](Session& s) { s.artifacts[0].sourceThroughAt = later(*s.artifacts[0].sourceThroughAt, 20); }, false},
        {"outcome the transcript does not back",
         [](Session& s) { changeOutcome(s, [](WorkOutcomeBundle& b) { b.decisions[0].evidenceReferences[0].excerpt = QStringLiteral("never said"); }); },
         false},
        {"the same outcome twice, differently",
         [](Session& s) {
             // The copy is taken before changeOutcome rewrites artifacts[0], so it keeps the old
             // summary. Copying afterwards would give two equal outcomes, which are accepted. The
             // new id keeps the rule on repeated outputs out of the way.
             ConversationSessionArtifact copy = s.artifacts[0];
             copy.id = id(1, 41);
             s.artifacts.push_back(copy);
             changeOutcome(s, [](WorkOutcomeBundle& b) { b.summary = QStringLiteral("Another summary"); });
         },
         false},
        {"the same outcome twice, equal",
         [](Session& s) {
             // Two outputs may hold the same outcome as long as the contents agree. Only the
             // output id differs here.
             ConversationSessionArtifact copy = s.artifacts[0];
             copy.id = id(1, 41);
             s.artifacts.push_back(copy);
         },
         true},
        {"structured output that is no outcome",
         [](Session& s) {
             // The copy keeps the type of a real outcome, but its data has three outcome keys with
             // a wrong text, a number and a null, and no action_items. It is accepted as plain
             // structured data.
             ConversationSessionArtifact other = s.artifacts[0];
             other.id = id(1, 42);
             other.generationStatus = ConversationSessionArtifactStatus::failed;
             other.structuredData = ConversationSessionJSONValue::object(
                 {{QStringLiteral("schema_version"), ConversationSessionJSONValue::string(QStringLiteral("wrong"))},
                  {QStringLiteral("request_id"), ConversationSessionJSONValue::number(1)},
                  {QStringLiteral("session_id"), ConversationSessionJSONValue::null()}});
             s.artifacts.push_back(other);
         },
         true},
        {"outcome keys over contents that do not decode",
         [](Session& s) {
             // A decoded outcome with status pending is refused in an earlier row. This output
             // passes with the same status, which shows that it is not treated as a typed outcome
             // when its contents cannot be read as one.
             ConversationSessionArtifact other = s.artifacts[0];
             other.id = id(1, 43);
             other.generationStatus = ConversationSessionArtifactStatus::pending;
             // Unlike the previous row, action_items is there too, so the keys alone look more
             // like an outcome, but their null values cannot be decoded.
             other.structuredData = ConversationSessionJSONValue::object(
                 {{QStringLiteral("schema_version"), ConversationSessionJSONValue::null()},
                  {QStringLiteral("request_id"), ConversationSessionJSONValue::null()},
                  {QStringLiteral("session_id"), ConversationSessionJSONValue::null()},
                  {QStringLiteral("action_items"), ConversationSessionJSONValue::null()}});
             s.artifacts.push_back(other);
         },
         true},
        // reviews
        {"review of an outcome that is not there", [](Session& s) { s.outcomeReviews->front().outcomeID = id(1, 777); }, false},
        {"review without any typed outcome",
         [](Session& s) {
             // The work items are cleared together with the outputs because a sourced item would
             // also lose its outcome. The review is then the only part left that refers to
             // something missing.
             s.artifacts.clear();
             s.workItems->clear();
         },
         false},
        // work items against the transcript
        {"evidence 5 ms off the entry",
         [](Session& s) {
             // Evidence times may differ slightly from the entry they cite: 5 ms is accepted and
             // 20 ms in the next row is not. The source time of an output is held to the same pair
             // of values.
             auto& r = unsourcedItem(s).evidenceReferences[0];
             r.startedAt = later(r.startedAt, 5);
         },
         true},
        {"evidence 20 ms off the entry",
         [](Session& s) {
             auto& r = unsourcedItem(s).evidenceReferences[0];
             r.startedAt = later(r.startedAt, 20);
         },
         false},
        {"evidence end 20 ms off the entry",
         [](Session& s) {
             // The start still matches, so this shows that the end is compared separately.
             auto& r = unsourcedItem(s).evidenceReferences[0];
             r.endedAt = later(r.endedAt, 20);
         },
         false},
        {"excerpt in another letter case",
         [](Session& s) { unsourcedItem(s).evidenceReferences[0].excerpt = QStringLiteral("anna owns the release notes"); }, false},
        {"excerpt of the other speaker",
         [](Session& s) { unsourcedItem(s).evidenceReferences[0].speaker = ConversationParticipant::local; }, false},
        {"evidence citing one entry twice",
         [](Session& s) {
             // Each of the two references would be accepted alone, so the repetition is what gets
             // refused.
             auto& item = unsourcedItem(s);
             item.evidenceReferences.push_back(item.evidenceReferences[0]);
         },
         false},
        {"evidence at a missing entry, full transcript",
         [](Session& s) { unsourcedItem(s).evidenceReferences[0].transcriptEntryID = id(1, 998); }, false},
        {"evidence at a missing entry, partial transcript",
         [](Session& s) {
             // No entry has this id. Under partial coverage the citation cannot be compared with
             // its entry and is let through, whereas full coverage refuses it in the row before.
             unsourcedItem(s).evidenceReferences[0].transcriptEntryID = id(1, 998);
             s.record.transcriptCoverage = ConversationTranscriptCoverage::partial;
         },
         true},
        // work items against their review
        {"candidate dismissed in the review",
         [](Session& s) { candidateReview(s).resolution = OutcomeItemReviewResolution::dismissed; }, false},
        {"candidate edited in the review",
         [](Session& s) {
             // An edited candidate still supports its work item, unlike a dismissed one. The
             // edited text is set along with the resolution so that the review itself stays
             // complete.
             candidateReview(s).resolution = OutcomeItemReviewResolution::edited;
             candidateReview(s).editedText = QStringLiteral("Write the notes");
         },
         true},
        {"review still in progress",
         [](Session& s) {
             // The completion time is removed with the status, so the review does not contradict
             // itself. The refusal then comes from a work item that depends on a review not yet
             // completed.
             auto& review = s.outcomeReviews->front();
             review.status = OutcomeReviewStatus::inProgress;
             review.completedAt.reset();
         },
         false},
        {"candidate missing from the outcome",
         [](Session& s) { s.workItems->front().sourceCandidateID = id(1, 12); }, false},
        {"evidence in another order than the candidate's",
         [](Session& s) {
             // The action gets a further citation, of the first entry with the excerpt "beta", so
             // that it has at least two references whose order can differ.
             changeOutcome(s, [&](WorkOutcomeBundle& b) {
                 b.actionItems[0].evidenceReferences.push_back(cite(s.transcript[0].conversationTranscriptEntry(), QStringLiteral("beta")));
             });
             auto& item = s.workItems->front();
             // Decoded again from the stored data, because the bundle changed inside changeOutcome
             // was local to it. The item thus receives the references in the form the outcome now
             // holds.
             WorkOutcomeBundle b = WorkOutcomeBundle::fromStructuredData(*s.artifacts[0].structuredData);
             // Both references are genuine and merely swapped: the candidate has them as 0, 1 and
             // the item as 1, 0. Evidence is compared as an ordered list, not as a set.
             item.evidenceReferences = {b.actionItems[0].evidenceReferences[1], b.actionItems[0].evidenceReferences[0]};
         },
         false},
        {"evidence in the candidate's order",
         [](Session& s) {
             // The counterpart of the previous row: the same citation is added but the order is
             // kept, which shows that the extra reference was not the cause of the refusal.
             changeOutcome(s, [&](WorkOutcomeBundle& b) {
                 b.actionItems[0].evidenceReferences.push_back(cite(s.transcript[0].conversationTranscriptEntry(), QStringLiteral("beta")));
             });
             WorkOutcomeBundle b = WorkOutcomeBundle::fromStructuredData(*s.artifacts[0].structuredData);
             s.workItems->front().evidenceReferences = b.actionItems[0].evidenceReferences;
         },
         true},
    };
    for (const Row& row : rows) {
        // Adds the row name to the failures reported in this pass, including the one on the error
        // kind inside passes.
        SCOPED_TRACE(row.name);
        // A new session for each row, so that one row's change cannot affect the next.
        Session s(session(1));
        row.change(s);
        EXPECT_EQ(passes(s), row.valid);
    }
}

TEST(PortableSessionValidation, AnOutcomeOverAPartialTranscriptIsCheckedAgainstItsOwnEvidence) {
    // The entry the release-notes action cites was not kept.
    Session s(session(1));
    // Removes the second entry but leaves the coverage as it was, so the outcome now cites an
    // entry that a complete transcript ought to contain.
    s.transcript.erase(s.transcript.begin() + 1);
    EXPECT_FALSE(passes(s));
    // Only the coverage changes between the two checks, so it alone accounts for the different
    // verdicts. It stays partial for the last check too.
    s.record.transcriptCoverage = ConversationTranscriptCoverage::partial;
    EXPECT_TRUE(passes(s));
    // One stand-in per missing entry, made from the first evidence that cites it: a second citation
    // of that entry with other words is not backed by it.
    changeOutcome(s, [](WorkOutcomeBundle& b) {
        // The copied reference keeps the entry, speaker and times, so the differing excerpt is the
        // only thing that can be refused.
        OutcomeEvidenceReference other = b.actionItems[0].evidenceReferences[0];
        other.excerpt = QStringLiteral("Something else");
        b.decisions[0].evidenceReferences.push_back(other);
    });
    EXPECT_FALSE(passes(s));
}
