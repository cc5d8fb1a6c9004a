#pragma once

#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

// A saved output of a session: a completed outcome, or the receipt of one still pending or failed.
struct ConversationSessionArtifact {
    static constexpr double sourceTimestampMatchTolerance = 0.01; // seconds

    ConversationSessionArtifact() = default;
    // Keeps the first 120 characters of the title; a negative revision is stored as 0.
    ConversationSessionArtifact(QUuid id, QUuid sessionID, ConversationSessionOutputType type, const QString& title,
                                QString contentMarkdown, std::optional<ConversationSessionJSONValue> structuredData,
                                qint64 sourceTranscriptRevision, std::optional<QDateTime> sourceThroughAt,
                                QDateTime createdAt, ConversationSessionArtifactStatus generationStatus,
                                std::optional<QUuid> requestID);

    // Whether the output was made from this transcript state: same revision (a negative one counts
    // as 0) and span ends both absent or within the tolerance.
    bool matchesTranscript(qint64 revision, const std::optional<QDateTime>& sourceThroughAt) const;

    QJsonObject toJson(JsonDateForm dates = JsonDateForm::iso8601) const;
    // Stores the values as read; "structured_data", "source_through_at" and "request_id" may be absent
    // (null structured data reads as absent). Structured data nested too deeply fails as data corrupted.
    static ConversationSessionArtifact fromJson(const QJsonValue& value, const QString& codingPath = {},
                                                JsonDateForm dates = JsonDateForm::iso8601);

    QUuid id;
    QUuid sessionID;
    ConversationSessionOutputType type = ConversationSessionOutputType::conciseSummary;
    QString title;
    QString contentMarkdown;
    std::optional<ConversationSessionJSONValue> structuredData;
    qint64 sourceTranscriptRevision = 0;
    std::optional<QDateTime> sourceThroughAt;
    QDateTime createdAt;
    ConversationSessionArtifactStatus generationStatus = ConversationSessionArtifactStatus::pending;
    std::optional<QUuid> requestID;

    friend bool operator==(const ConversationSessionArtifact&, const ConversationSessionArtifact&) = default;
};

} // namespace ombrelo
