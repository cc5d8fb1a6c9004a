/*
 * Checks the life of an outcome request: built from a saved session, validated, written to JSON
 * and read back. Construction trims and cuts text to its limits, while validate() refuses values
 * beyond them and reports one error by throwing. Reading JSON does neither, so values come back
 * exactly as stored. The tests start from shared fixtures and change only the fields a case needs.
 */
#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"
#include "OutcomeFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using Case = OutcomeRequestValidationError::Case;

TEST(CreateOutcomeRequest, BuildsFromASavedSession) {
    auto r = record();
    // After trimming, 99 letters and " tail" make 104 characters. The cut at 100 keeps the letters
    // and one space, because trimming isn't repeated after the cut.
    r.title = QStringLiteral("  ") + QString(99, u't') + QStringLiteral(" tail");
    r.participantLabel = QStringLiteral(" \n ");
    r.sourceLocale = QStringLiteral("  de-DE ");
    // Set below the expected 3, so that the result can't come from the record.
    r.transcriptRevision = 1;
    // The marker points at entry 1001, which must be one of the transcript's turns: validate() is
    // expected to pass below, and it refuses a marker that names an unknown entry.
    std::vector<ConversationSessionMarker> markers{{uuid(50), r.id, uuid(1001), ConversationSessionMarkerKind::decision,
                                                    QStringLiteral("  ok  "), at(0), at(0)}};
    // With no output locale given, the record's source locale is used, trimmed to "de-DE". The
    // prompt follows the title's rule with a limit of 2,000: 1,999 letters plus the space at the
    // cut.
    const CreateOutcomeRequest req(uuid(2), r, transcript(), markers, ConversationSessionOutputType::crmNotes,
                                   QString(1999, u'p') + QStringLiteral(" and more"), std::nullopt, QTimeZone("Europe/Berlin"));
    EXPECT_EQ(req.schemaVersion, 1);
    EXPECT_EQ(req.source.transcriptRevision, 3); // the larger of entries and record revision
    EXPECT_EQ(req.source.sourceThroughAt, transcript().back().endedAt());
    EXPECT_EQ(*req.session.title, QString(99, u't') + u' '); // trimmed, then cut: the space at the cut stays
    // A label of white space alone becomes unset, not an empty string.
    EXPECT_FALSE(req.session.participantLabel.has_value());
    EXPECT_EQ(req.session.timezone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(*req.outputLocale, QStringLiteral("de-DE"));
    EXPECT_EQ(*req.prompt, QString(1999, u'p') + u' ');
    EXPECT_EQ(*req.markers[0].note, QStringLiteral("ok"));
    EXPECT_EQ(req.transcript[1].text, transcript()[1].originalText());
    EXPECT_NO_THROW(req.validate());

    // Building accepts an empty transcript; only validate() refuses one. There is then no last
    // turn to take an end time from, and the revision is the record's own.
    const CreateOutcomeRequest empty(uuid(2), record(), {}, {}, ConversationSessionOutputType::crmNotes, std::nullopt,
                                     QString(40, u'l'), QTimeZone("UTC"));
    EXPECT_EQ(empty.source.transcriptRevision, 3);
    EXPECT_FALSE(empty.source.sourceThroughAt.has_value());
    // A locale passed in explicitly is cut as well, here from 40 characters to 35.
    EXPECT_EQ(empty.outputLocale->size(), 35);
    // Works on a const request and returns one that carries the new id.
    EXPECT_EQ(empty.replacingRequestID(uuid(9)).requestID, uuid(9));
}

// The order of the checks is part of the contract. Several rows break two rules at once and expect
// the earlier one: schema before turn count, marker count before field bounds, output type before
// field bounds. Moving a check in validate() changes which error a caller sees.
TEST(CreateOutcomeRequest, ValidateReportsTheFirstBrokenRule) {
    // A turn of exactly 20,000 characters passes. A hundred of them reach 2,000,000, which is
    // still accepted, and a further turn holding just "x" makes 2,000,001 and is too large.
    const QString big(20000, u'a');
    const struct {
        const char* name;
        // Edits a request that is already built, so the constructor's cutting no longer applies
        // and a title of 150 characters reaches validate() whole. Rows that enlarge the transcript
        // with resize() copy turn 0 together with its id; those that must get past the duplicate
        // check hand out new ids from 5000 upward.
        std::function<void(CreateOutcomeRequest&)> change;
        // Unset means that validate() must return normally. That covers edge values too, such as a
        // turn that ends at the instant it starts.
        std::optional<OutcomeRequestValidationError> expected;
    } rows[] = {
        {"valid", [](CreateOutcomeRequest&) {}, std::nullopt},
        {"schema 2", [](CreateOutcomeRequest& r) { r.schemaVersion = 2; r.transcript.clear(); }, OutcomeRequestValidationError::unsupportedSchema(2)},
        {"no turns", [](CreateOutcomeRequest& r) { r.transcript.clear(); }, OutcomeRequestValidationError::of(Case::invalidTranscriptCount)},
        {"2,001 turns", [](CreateOutcomeRequest& r) { r.transcript.resize(2001, r.transcript[0]); }, OutcomeRequestValidationError::of(Case::invalidTranscriptCount)},
        {"201 markers before bounds", [](CreateOutcomeRequest& r) { r.markers.resize(201); r.prompt = QString(3000, u'p'); }, OutcomeRequestValidationError::of(Case::invalidMarkerCount)},
        {"custom before bounds", [](CreateOutcomeRequest& r) { r.outputType = ConversationSessionOutputType::custom; r.prompt = QString(3000, u'p'); }, OutcomeRequestValidationError::of(Case::unsupportedOutputType)},
        {"title read at 150", [](CreateOutcomeRequest& r) { r.session.title = QString(150, u't'); }, OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("session.title"))},
        {"locale read at 40", [](CreateOutcomeRequest& r) { r.outputLocale = QString(40, u'l'); }, OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("output_locale"))},
        {"unknown zone", [](CreateOutcomeRequest& r) { r.session.timezone = QStringLiteral("Atlantis/Capital"); }, OutcomeRequestValidationError::of(Case::invalidTimezone)},
        {"empty zone", [](CreateOutcomeRequest& r) { r.session.timezone.clear(); }, OutcomeRequestValidationError::of(Case::invalidTimezone)},
        {"repeated turn id", [](CreateOutcomeRequest& r) { r.transcript[2].id = r.transcript[0].id; }, OutcomeRequestValidationError::of(Case::duplicateTranscriptIdentifier)},
        {"end before start", [](CreateOutcomeRequest& r) { r.transcript[1].endedAt = r.transcript[1].startedAt.addSecs(-1); }, OutcomeRequestValidationError::of(Case::invalidTranscriptTurn)},
        {"equal start and end", [](CreateOutcomeRequest& r) { r.transcript[1].endedAt = r.transcript[1].startedAt; }, std::nullopt},
        {"white space only", [](CreateOutcomeRequest& r) { r.transcript[1].text = QStringLiteral(" \u3000\n"); }, OutcomeRequestValidationError::of(Case::invalidTranscriptTurn)},
        {"empty text", [](CreateOutcomeRequest& r) { r.transcript[1].text.clear(); }, OutcomeRequestValidationError::of(Case::invalidTranscriptTurn)},
        {"turn of 20,000", [&](CreateOutcomeRequest& r) { r.transcript[0].text = big; }, std::nullopt},
        {"turn of 20,001 astral scalars", [](CreateOutcomeRequest& r) { QString t; for (int i = 0; i < 20001; ++i) t += QStringLiteral("😀"); r.transcript[0].text = t; },
         OutcomeRequestValidationError::of(Case::invalidTranscriptTurn)},
        {"2,000,000 in all", [&](CreateOutcomeRequest& r) { r.transcript.resize(100, r.transcript[0]); for (int i = 0; i < 100; ++i) { r.transcript[i].id = uuid(5000 + i); r.transcript[i].text = big; } }, std::nullopt},
        {"one scalar more", [&](CreateOutcomeRequest& r) { r.transcript.resize(101, r.transcript[0]); for (int i = 0; i < 101; ++i) { r.transcript[i].id = uuid(5000 + i); r.transcript[i].text = i < 100 ? big : QStringLiteral("x"); } },
         OutcomeRequestValidationError::of(Case::transcriptTooLarge)},
        {"marker at unknown entry", [](CreateOutcomeRequest& r) { r.markers = {OutcomeMarkerRequest{}}; r.markers[0].id = uuid(60); r.markers[0].transcriptEntryID = uuid(77); },
         OutcomeRequestValidationError::of(Case::invalidMarkerRelationship)},
        {"marker note of 1,001", [](CreateOutcomeRequest& r) { r.markers = {OutcomeMarkerRequest{}}; r.markers[0].note = QString(1001, u'n'); },
         OutcomeRequestValidationError::of(Case::invalidMarkerRelationship)},
        {"two markers, one id", [](CreateOutcomeRequest& r) { r.markers = {OutcomeMarkerRequest{}, OutcomeMarkerRequest{}}; }, OutcomeRequestValidationError::of(Case::invalidMarkerRelationship)},
        {"marker without entry", [](CreateOutcomeRequest& r) { r.markers = {OutcomeMarkerRequest{}}; r.markers[0].transcriptEntryID = r.transcript[0].id; }, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh request for each row keeps one row's damage out of the next.
        CreateOutcomeRequest r = request();
        row.change(r);
        try {
            r.validate();
            // Reached only when validate() didn't throw, so a row that expects an error fails
            // here.
            EXPECT_FALSE(row.expected.has_value());
        } catch (const OutcomeRequestValidationError& e) {
            // Guards the dereference below; an unexpected error ends the test here with its
            // message.
            ASSERT_TRUE(row.expected.has_value()) << e.message().toStdString();
            EXPECT_EQ(e, *row.expected) << e.message().toStdString();
        }
    }
    EXPECT_EQ(OutcomeRequestValidationError::unsupportedSchema(2).message(),
              QStringLiteral("The Outcome request uses unsupported schema version 2."));
}

TEST(CreateOutcomeRequest, JsonLayoutWritesEveryKeyAndReadsWithoutNormalising) {
    CreateOutcomeRequest r = request();
    // Unset optionals must still appear as null: the object keeps its nine keys, and the equality
    // check below needs null to read back as unset.
    r.prompt.reset();
    r.session.title.reset();
    r.markers = {OutcomeMarkerRequest{}};
    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.size(), 9);
    EXPECT_TRUE(json.value(QStringLiteral("prompt")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("session")).toObject().value(QStringLiteral("title")).isNull());
    const QJsonObject marker = json.value(QStringLiteral("markers")).toArray().at(0).toObject();
    EXPECT_TRUE(marker.contains(QStringLiteral("transcript_entry_id")) && marker.value(QStringLiteral("note")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("request_id")).toString(), QStringLiteral("00000000-0000-4000-8000-000000000002"));
    EXPECT_EQ(CreateOutcomeRequest::fromJson(JsonReader::fromObject(json)), r);

    QJsonObject raw = json;
    // A key that is absent altogether reads as unset too, just like null.
    raw.remove(QStringLiteral("output_locale"));
    raw.insert(QStringLiteral("prompt"), QStringLiteral("  padded  "));
    // toObject() returns a copy, so the changed source has to be inserted again to take effect.
    QJsonObject source = raw.value(QStringLiteral("source")).toObject();
    source.insert(QStringLiteral("transcript_revision"), -4);
    raw.insert(QStringLiteral("source"), source);
    const CreateOutcomeRequest read = CreateOutcomeRequest::fromJson(JsonReader::fromObject(raw));
    // A negative revision and a padded prompt survive reading, so a caller that needs the limits
    // has to run validate() itself.
    EXPECT_EQ(read.source.transcriptRevision, -4);
    EXPECT_EQ(*read.prompt, QStringLiteral("  padded  "));
    EXPECT_FALSE(read.outputLocale.has_value());
}
