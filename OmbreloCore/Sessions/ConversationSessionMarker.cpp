/*
 * Builds the markers of a session and converts them to and from JSON. The constructor bounds the
 * note and cuts both times to milliseconds, while fromJson fills a default-made marker field by
 * field and so applies neither. toJson and fromJson spell the same keys separately, so a key
 * changed in one must be changed in the other.
 */
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

// Trimming comes before cutting, so whitespace around the note does not count towards the limit.
// The fallback for updatedAt goes through the same truncation as createdAt, which leaves the two
// exactly equal on a marker made without an update time.
ConversationSessionMarker::ConversationSessionMarker(QUuid id_, QUuid sessionID_, std::optional<QUuid> transcriptEntryID_,
                                                     ConversationSessionMarkerKind kind_, const QString& note_, QDateTime createdAt_,
                                                     std::optional<QDateTime> updatedAt_)
    : id(id_), sessionID(sessionID_), transcriptEntryID(transcriptEntryID_), kind(kind_),
      note(Text::graphemePrefix(Text::trimmed(note_), maximumNoteCharacterCount)), createdAt(truncatedToMilliseconds(createdAt_)),
      updatedAt(truncatedToMilliseconds(updatedAt_.value_or(createdAt_))) {}

QJsonObject ConversationSessionMarker::toJson(JsonDateForm dates) const {
    QJsonObject out{{QStringLiteral("id"), Json::uuidString(id)},
                    {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                    {QStringLiteral("kind"), toWire(kind)},
                    {QStringLiteral("note"), note},
                    {QStringLiteral("created_at"), encodeDate(createdAt, dates)},
                    {QStringLiteral("updated_at"), encodeDate(updatedAt, dates)}};
    // A marker that stands alone gets no key at all, rather than a null value.
    if (transcriptEntryID) out.insert(QStringLiteral("transcript_entry_id"), Json::uuidString(*transcriptEntryID));
    return out;
}

ConversationSessionMarker ConversationSessionMarker::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    ConversationSessionMarker m;
    m.id = r.uuid(QStringLiteral("id"));
    m.sessionID = r.uuid(QStringLiteral("session_id"));
    m.transcriptEntryID = r.optionalUuid(QStringLiteral("transcript_entry_id"));
    m.kind = r.enumeration<ConversationSessionMarkerKind>(QStringLiteral("kind"), conversationSessionMarkerKindFromWire);
    m.note = r.string(QStringLiteral("note"));
    m.createdAt = decodeDate(r.value(QStringLiteral("created_at")), r.pathFor(QStringLiteral("created_at")), dates);
    m.updatedAt = decodeDate(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")), dates);
    return m;
}

} // namespace ombrelo
