#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

ConversationSessionArtifact artifact(qint64 revision, std::optional<QDateTime> through, const QString& title = QStringLiteral("Notes")) {
    return ConversationSessionArtifact(uuid(1), uuid(2), ConversationSessionOutputType::meetingNotes, title, QStringLiteral("# Notes"),
                                       ConversationSessionJSONValue::decode(R"({"summary": "ok", "items": [1, 2]})"), revision, through,
                                       at(10), ConversationSessionArtifactStatus::completed, uuid(3));
}

} // namespace

TEST(ConversationSessionMarker, NoteIsTrimmedAndCutOnlyWhenBuilt) {
    ConversationSessionMarker marker(uuid(1), uuid(2), std::nullopt, ConversationSessionMarkerKind::decision, QStringLiteral("  x\n"), at(0));
    EXPECT_EQ(marker.note, QStringLiteral("x"));
    EXPECT_EQ(marker.updatedAt, at(0));
    EXPECT_EQ(ConversationSessionMarker(uuid(1), uuid(2), std::nullopt, ConversationSessionMarkerKind::note, repeated(QStringLiteral("n"), 1200),
                                        at(0), at(5))
                  .note.size(),
              1000);
    marker.note = QStringLiteral("  spaced  ");
    EXPECT_EQ(marker.note, QStringLiteral("  spaced  "));

    const QJsonObject json = marker.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("transcript_entry_id")));
    EXPECT_EQ(ConversationSessionMarker::fromJson(json), marker);
    const ConversationSessionMarker tied(uuid(1), uuid(2), uuid(4), ConversationSessionMarkerKind::risk, {}, at(0), at(1));
    EXPECT_EQ(ConversationSessionMarker::fromJson(Json::parseObject(Json::compact(tied.toJson()))), tied);

    QJsonObject noUpdate = json;
    noUpdate.remove(QStringLiteral("updated_at"));
    EXPECT_EQ(decodingError([&] { ConversationSessionMarker::fromJson(noUpdate); }).kind(), DecodingError::Kind::keyNotFound);
    QJsonObject badKind = json;
    badKind.insert(QStringLiteral("kind"), QStringLiteral("Decision"));
    EXPECT_EQ(decodingError([&] { ConversationSessionMarker::fromJson(badKind); }).kind(), DecodingError::Kind::dataCorrupted);
}

TEST(ConversationSessionArtifact, BuiltAndCoded) {
    EXPECT_EQ(artifact(0, std::nullopt, repeated(QStringLiteral("t"), 130)).title.size(), 120);
    EXPECT_EQ(artifact(0, std::nullopt, QStringLiteral("  padded  ")).title, QStringLiteral("  padded  "));
    EXPECT_EQ(artifact(-3, std::nullopt).sourceTranscriptRevision, 0);

    const ConversationSessionArtifact full = artifact(5, at(20));
    EXPECT_EQ(ConversationSessionArtifact::fromJson(Json::parseObject(Json::pretty(full.toJson()))), full);

    const ConversationSessionArtifact bare(uuid(1), uuid(2), ConversationSessionOutputType::custom, {}, {}, std::nullopt, 0, std::nullopt,
                                           at(0), ConversationSessionArtifactStatus::pending, std::nullopt);
    QJsonObject json = bare.toJson();
    for (const char* key : {"structured_data", "source_through_at", "request_id"}) EXPECT_FALSE(json.contains(QString::fromLatin1(key)));
    json.insert(QStringLiteral("structured_data"), QJsonValue(QJsonValue::Null)); // null reads as absent, not a null value
    json.insert(QStringLiteral("source_transcript_revision"), -3);
    const ConversationSessionArtifact read = ConversationSessionArtifact::fromJson(json);
    EXPECT_EQ(read.structuredData, std::nullopt);
    EXPECT_EQ(read.sourceTranscriptRevision, -3);
}

TEST(ConversationSessionArtifact, MatchesTranscriptWithinTolerance) {
    struct Case {
        qint64 revision;
        std::optional<double> through;
        bool matches;
    };
    const ConversationSessionArtifact a = artifact(5, at(20));
    for (const Case& c : std::vector<Case>{{5, 20.005, true}, {5, 19.995, true}, {5, 20.01, true}, {5, 20.02, false}, {6, 20, false},
                                           {5, std::nullopt, false}}) {
        const std::optional<QDateTime> through = c.through ? std::optional<QDateTime>(at(*c.through)) : std::nullopt;
        EXPECT_EQ(a.matchesTranscript(c.revision, through), c.matches) << c.revision << " " << c.through.value_or(-1);
    }
    EXPECT_TRUE(artifact(0, std::nullopt).matchesTranscript(-1, std::nullopt));
    EXPECT_FALSE(artifact(0, std::nullopt).matchesTranscript(0, at(1)));
}

TEST(ConversationWorkSessionStorageError, Messages) {
    using E = ConversationWorkSessionStorageError;
    EXPECT_EQ(E::unsupportedSchema(4).message(), QStringLiteral("This session uses unsupported schema version 4."));
    EXPECT_EQ(E::of(E::Case::sessionNotFound).message(), QStringLiteral("The selected session could not be found."));
    EXPECT_EQ(E::of(E::Case::invalidSessionRelationship).message(), QStringLiteral("The session data does not match the selected session."));
    EXPECT_EQ(E::of(E::Case::couldNotCreateSession).message(), QStringLiteral("The local session could not be created."));
    EXPECT_EQ(E::unsupportedSchema(4), E::unsupportedSchema(4));
    EXPECT_FALSE(E::unsupportedSchema(4) == E::unsupportedSchema(5));
}

TEST(ConversationWorkSessionSnapshot, ImportCountsAndEquality) {
    EXPECT_EQ(ConversationWorkSessionImportResult(-1, 2), ConversationWorkSessionImportResult(0, 2));

    const ConversationSessionMarker m1(uuid(5), uuid(1), std::nullopt, ConversationSessionMarkerKind::note, QStringLiteral("a"), at(0));
    const ConversationSessionMarker m2(uuid(6), uuid(1), std::nullopt, ConversationSessionMarkerKind::note, QStringLiteral("b"), at(0));
    const ConversationWorkSessionSnapshot s({}, {}, {m1, m2}, {artifact(1, std::nullopt)}, {}, {});
    EXPECT_EQ(s, ConversationWorkSessionSnapshot({}, {}, {m1, m2}, {artifact(1, std::nullopt)}, {}, {}));
    EXPECT_FALSE(s == ConversationWorkSessionSnapshot({}, {}, {m2, m1}, {artifact(1, std::nullopt)}, {}, {}));
    EXPECT_FALSE(s == ConversationWorkSessionSnapshot({}, {}, {m1, m2}, {artifact(1, std::nullopt)}, {}, {OutcomeReviewRecord(uuid(7), 2, uuid(8), uuid(1), 0, OutcomeReviewStatus::inProgress, std::nullopt, {}, at(0))}));
}
