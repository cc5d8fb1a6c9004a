#pragma once

#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// A moment the user marked in a session, tied to a transcript entry or standing alone as a note.
struct ConversationSessionMarker {
    static constexpr qsizetype maximumNoteCharacterCount = 1000;

    ConversationSessionMarker() = default;
    // The note is trimmed, then cut to 1000 characters; without updatedAt the marker was last changed when made.
    ConversationSessionMarker(QUuid id, QUuid sessionID, std::optional<QUuid> transcriptEntryID, ConversationSessionMarkerKind kind,
                              const QString& note, QDateTime createdAt, std::optional<QDateTime> updatedAt = std::nullopt);

    QUuid id;
    QUuid sessionID;
    std::optional<QUuid> transcriptEntryID;
    ConversationSessionMarkerKind kind = ConversationSessionMarkerKind::note; // assignable as is
    QString note;                                                            // assignable as is
    QDateTime createdAt;
    QDateTime updatedAt; // assignable as is

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Stores the values as read; only "transcript_entry_id" may be absent.
    static ConversationSessionMarker fromJson(const QJsonValue& value, const QString& codingPath = {},
                                              JsonDateForm dates = JsonDateForm::iso8601);

    friend bool operator==(const ConversationSessionMarker&, const ConversationSessionMarker&) = default;
};

} // namespace ombrelo
