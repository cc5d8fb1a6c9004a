#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QJsonObject>
#include <optional>
#include <vector>

namespace ombrelo {

// The source document as it was when a shard was written: size, modification time and file number.
struct SourceFileSignature {
    quint64 byteCount = 0;
    qint64 modifiedAtNanoseconds = 0;
    std::optional<quint64> fileNumber; // absent equals only absent

    static SourceFileSignature of(const FileIdentity& identity);

    QJsonObject toJson() const;
    static SourceFileSignature fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const SourceFileSignature&, const SourceFileSignature&) = default;
};

// The session's context a shard was built with.
struct SessionContextSignature : SessionContext {
    static SessionContextSignature of(const ConversationSessionRecord& record);

    QJsonObject toJson() const;
    static SessionContextSignature fromJson(const QJsonValue& value, const QString& codingPath = {});

    // Texts compare as canonical equivalents.
    friend bool operator==(const SessionContextSignature& a, const SessionContextSignature& b);
};

// One session's index rows, signed with its source document and its context. Rows is either
// WorkItemIndexEntry ("work-items-index-shard.json", key "items") or PendingOutcomeReviewIndexEntry
// ("pending-outcome-reviews-index-shard.json", key "reviews").
template <typename Row>
struct IndexShardDocument {
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid sessionID;
    QUuid profileID;
    SourceFileSignature sourceSignature;
    SessionContextSignature contextSignature;
    std::vector<Row> rows;

    static QString rowsKey();
    static QString fileName();

    QJsonObject toJson() const;
    static IndexShardDocument fromJson(const QJsonValue& value);
};

using WorkItemIndexShardDocument = IndexShardDocument<WorkItemIndexEntry>;
using PendingReviewIndexShardDocument = IndexShardDocument<PendingOutcomeReviewIndexEntry>;

} // namespace ombrelo
