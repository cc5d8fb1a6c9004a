/*
 * Reads and writes the shard document that keeps one session's index rows beside two signatures,
 * one of the source file and one of the session's context. The `of` functions take a signature
 * from live values and fromJson restores a stored one, so the two can be compared to notice a
 * change. One template serves both row types, which differ in their rows key and file name.
 */
#include "OmbreloCore/WorkItems/WorkItemIndexShard.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>
#include <limits>
#include <type_traits>

namespace ombrelo {

namespace {

// Treats composed and decomposed spellings as the same text, such as "é" as one code point and as
// "e" with a combining accent. Identical strings are settled first and skip the normalising.
bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A 64-bit integer read exactly (the nanosecond times do not fit in a double).
qint64 wideInteger(const JsonReader& r, const QString& key, qint64 minimum) {
    const QJsonValue v = r.value(key);
    // isDouble is true for every JSON number, so a fraction such as 1.5 passes here and is caught
    // by toInteger below.
    if (!v.isDouble()) throw DecodingError::typeMismatch(r.pathFor(key), QStringLiteral("Expected an integer."));
    // toInteger returns its default when the number is not a whole 64-bit value, so the lowest
    // qint64 marks failure and cannot itself be read. Callers without a real lower bound therefore
    // pass min() + 1.
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 value = v.toInteger(sentinel);
    if (value == sentinel || value < minimum) throw DecodingError::dataCorrupted(r.pathFor(key), QStringLiteral("Expected an integer."));
    return value;
}

} // namespace

SourceFileSignature SourceFileSignature::of(const FileIdentity& identity) {
    return {identity.byteCount, identity.modifiedAtNanoseconds, identity.fileNumber};
}

QJsonObject SourceFileSignature::toJson() const {
    QJsonObject out{{QStringLiteral("byte_count"), static_cast<qint64>(byteCount)},
                    {QStringLiteral("modified_at_ns"), modifiedAtNanoseconds}};
    // The cast keeps the bits: a file number of 2^64 - 1 is written as -1, and fromJson casts it
    // back.
    if (fileNumber) out.insert(QStringLiteral("file_number"), static_cast<qint64>(*fileNumber));
    return out;
}

SourceFileSignature SourceFileSignature::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    SourceFileSignature s;
    // The minimum of 0 refuses a negative size before the cast, which would turn -1 into a huge
    // unsigned count.
    s.byteCount = static_cast<quint64>(wideInteger(r, QStringLiteral("byte_count"), 0));
    s.modifiedAtNanoseconds = wideInteger(r, QStringLiteral("modified_at_ns"), std::numeric_limits<qint64>::min() + 1);
    // An inode number past 2^63 is written as its two's complement and read back the same way.
    if (r.has(QStringLiteral("file_number")))
        s.fileNumber = static_cast<quint64>(wideInteger(r, QStringLiteral("file_number"), std::numeric_limits<qint64>::min() + 1));
    return s;
}

SessionContextSignature SessionContextSignature::of(const ConversationSessionRecord& record) {
    return {SessionContext::of(record)};
}

QJsonObject SessionContextSignature::toJson() const {
    QJsonObject out;
    writeTo(out);
    return out;
}

SessionContextSignature SessionContextSignature::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    return {read(r)};
}

// Ids and purpose must match exactly but names only in canonical form, so a name stored in another
// Unicode normal form does not count as a changed context.
bool operator==(const SessionContextSignature& a, const SessionContextSignature& b) {
    return a.sessionID == b.sessionID && a.profileID == b.profileID && a.purpose == b.purpose &&
           canonicallyEqual(a.profileNameSnapshot, b.profileNameSnapshot) && canonicallyEqual(a.sessionTitle, b.sessionTitle) &&
           canonicallyEqual(a.participantLabel, b.participantLabel);
}

// Both toJson and fromJson take the key from here, so the two directions cannot drift apart.
template <typename Row>
QString IndexShardDocument<Row>::rowsKey() {
    return QString::fromUtf16(std::is_same_v<Row, WorkItemIndexEntry> ? u"items" : u"reviews");
}

template <typename Row>
QString IndexShardDocument<Row>::fileName() {
    return QString::fromUtf16(std::is_same_v<Row, WorkItemIndexEntry> ? u"work-items-index-shard.json" : u"pending-outcome-reviews-index-shard.json");
}

template <typename Row>
QJsonObject IndexShardDocument<Row>::toJson() const {
    // Rows are written in the order they are held; nothing here sorts them.
    QJsonArray array;
    for (const Row& row : rows) array.append(row.toJson());
    return QJsonObject{{QStringLiteral("schema_version"), schemaVersion},
                       {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                       {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                       {QStringLiteral("source_signature"), sourceSignature.toJson()},
                       {QStringLiteral("context_signature"), contextSignature.toJson()},
                       {rowsKey(), array}};
}

template <typename Row>
IndexShardDocument<Row> IndexShardDocument<Row>::fromJson(const QJsonValue& value) {
    // Only decodes: the schema version is not compared with a supported one, nor are the rows
    // matched against the session id.
    const JsonReader r(value);
    IndexShardDocument d;
    d.schemaVersion = r.integer(QStringLiteral("schema_version"));
    d.sessionID = r.uuid(QStringLiteral("session_id"));
    d.profileID = r.uuid(QStringLiteral("profile_id"));
    // Passing the nested path on lets an error inside the signature name its place in the whole
    // document.
    d.sourceSignature = SourceFileSignature::fromJson(r.value(QStringLiteral("source_signature")), r.pathFor(QStringLiteral("source_signature")));
    d.contextSignature =
        SessionContextSignature::fromJson(r.value(QStringLiteral("context_signature")), r.pathFor(QStringLiteral("context_signature")));
    d.rows = r.list(rowsKey(), [](const QJsonValue& v, const QString& path) { return Row::fromJson(v, path); });
    return d;
}

// The template's members are defined in this source file, so other files can link only against the
// types instantiated here. A further row type needs its own line, and also its own case in rowsKey
// and fileName, where anything but WorkItemIndexEntry gets the review names.
template struct IndexShardDocument<WorkItemIndexEntry>;
template struct IndexShardDocument<PendingOutcomeReviewIndexEntry>;

} // namespace ombrelo
