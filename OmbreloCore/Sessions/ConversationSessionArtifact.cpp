/*
 * Holds one generated session output together with the transcript revision and time it was made
 * from, and converts it to and from JSON. The constructor normalises new values, matchesTranscript
 * uses the stored revision and time to tell whether the output still belongs to a given transcript
 * state, and toJson and fromJson share the same keys. The date form is chosen by the caller and
 * not recorded in the JSON.
 */
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <cmath>

namespace ombrelo {

// Cuts the title to 120 characters, raises a negative revision to 0 and drops any part of the
// times finer than a millisecond.
ConversationSessionArtifact::ConversationSessionArtifact(
    QUuid id_, QUuid sessionID_, ConversationSessionOutputType type_, const QString& title_, QString contentMarkdown_,
    std::optional<ConversationSessionJSONValue> structuredData_, qint64 sourceTranscriptRevision_,
    std::optional<QDateTime> sourceThroughAt_, QDateTime createdAt_, ConversationSessionArtifactStatus generationStatus_,
    std::optional<QUuid> requestID_)
    : id(id_), sessionID(sessionID_), type(type_), title(Text::graphemePrefix(title_, 120)),
      contentMarkdown(std::move(contentMarkdown_)), structuredData(std::move(structuredData_)),
      sourceTranscriptRevision(std::max<qint64>(0, sourceTranscriptRevision_)), sourceThroughAt(sourceThroughAt_ ? std::optional<QDateTime>(truncatedToMilliseconds(*sourceThroughAt_)) : std::nullopt),
      createdAt(truncatedToMilliseconds(createdAt_)), generationStatus(generationStatus_), requestID(requestID_) {}

bool ConversationSessionArtifact::matchesTranscript(qint64 revision, const std::optional<QDateTime>& through) const {
    // The argument is clamped as in the constructor, so a revision of -1 matches an artifact built
    // with -1 or 0.
    if (sourceTranscriptRevision != std::max<qint64>(0, revision)) return false;
    if (!sourceThroughAt && !through) return true;
    // A time on one side alone is a mismatch; two missing times have already matched above.
    if (!sourceThroughAt || !through) return false;
    const qint64 ms = std::llabs(sourceThroughAt->toMSecsSinceEpoch() - through->toMSecsSinceEpoch());
    // The times may differ by up to 10 ms in either direction: 1000 and 1010 match, 1000 and 1011
    // do not.
    return ms <= 10;
}

QJsonObject ConversationSessionArtifact::toJson(JsonDateForm dates) const {
    QJsonObject out{{QStringLiteral("id"), Json::uuidString(id)},
                    {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                    {QStringLiteral("type"), toWire(type)},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("content_markdown"), contentMarkdown},
                    {QStringLiteral("source_transcript_revision"), sourceTranscriptRevision},
                    {QStringLiteral("created_at"), encodeDate(createdAt, dates)},
                    {QStringLiteral("generation_status"), toWire(generationStatus)}};
    // Optional values are added only when set, and fromJson tests for these keys before reading
    // them.
    if (structuredData) out.insert(QStringLiteral("structured_data"), structuredData->json());
    if (sourceThroughAt) out.insert(QStringLiteral("source_through_at"), encodeDate(*sourceThroughAt, dates));
    if (requestID) out.insert(QStringLiteral("request_id"), Json::uuidString(*requestID));
    return out;
}

ConversationSessionArtifact ConversationSessionArtifact::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    // Fields are assigned directly, so the constructor's title cut and revision clamp are not
    // applied to values read here. If a read throws, the partly filled object is discarded.
    ConversationSessionArtifact a;
    a.id = r.uuid(QStringLiteral("id"));
    a.sessionID = r.uuid(QStringLiteral("session_id"));
    a.type = r.enumeration<ConversationSessionOutputType>(QStringLiteral("type"), conversationSessionOutputTypeFromWire);
    a.title = r.string(QStringLiteral("title"));
    a.contentMarkdown = r.string(QStringLiteral("content_markdown"));
    if (r.has(QStringLiteral("structured_data"))) {
        try {
            a.structuredData = ConversationSessionJSONValue(r.value(QStringLiteral("structured_data")));
        } catch (const DecodingError& error) {
            // The value's constructor is not told where it sits in the document, so the error is
            // thrown again with the path of "structured_data" and its description kept.
            throw DecodingError::dataCorrupted(r.pathFor(QStringLiteral("structured_data")), error.description());
        }
    }
    a.sourceTranscriptRevision = r.integer(QStringLiteral("source_transcript_revision"));
    if (r.has(QStringLiteral("source_through_at")))
        a.sourceThroughAt = decodeDate(r.value(QStringLiteral("source_through_at")), r.pathFor(QStringLiteral("source_through_at")), dates);
    a.createdAt = decodeDate(r.value(QStringLiteral("created_at")), r.pathFor(QStringLiteral("created_at")), dates);
    a.generationStatus =
        r.enumeration<ConversationSessionArtifactStatus>(QStringLiteral("generation_status"), conversationSessionArtifactStatusFromWire);
    a.requestID = r.optionalUuid(QStringLiteral("request_id"));
    return a;
}

} // namespace ombrelo
