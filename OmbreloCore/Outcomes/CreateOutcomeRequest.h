/*
 * Defines the request as a tree of plain values: a source, a session brief, the transcript turns
 * and the markers, plus the output wanted. The parts have public fields and can be changed at
 * will, so being well formed is a matter of calling validate() and not of the types.
 * ValidatedCreateOutcomeRequest carries the result of that check onwards and gives read access
 * alone. The limits sit together in CreateOutcomeRequest, except those of the session brief, which
 * are literals in the implementation.
 */
#pragma once

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// Which session and which state of its transcript a request covers.
struct OutcomeRequestSource {
    // Default construction exists for fromJson, which fills the fields afterwards; the null id is
    // not a usable session.
    OutcomeRequestSource() = default;
    // Raises a negative revision to 0.
    OutcomeRequestSource(QUuid sessionID, qint64 transcriptRevision, std::optional<QDateTime> sourceThroughAt);

    QUuid sessionID;
    qint64 transcriptRevision = 0;
    // When built from a session, the end time of the last entry sent; absent if there were no
    // entries.
    std::optional<QDateTime> sourceThroughAt;

    QJsonObject toJson() const;
    static OutcomeRequestSource fromJson(const JsonReader& reader);
    friend bool operator==(const OutcomeRequestSource&, const OutcomeRequestSource&) = default;
};

// Descriptive data about the session. The constructors bound the texts, but later assignments to
// the fields do not, so validate() measures them again.
struct OutcomeSessionBriefRequest {
    OutcomeSessionBriefRequest() = default;
    OutcomeSessionBriefRequest(const std::optional<QString>& title, std::optional<ConversationWorkSessionPurpose> purpose,
                               const std::optional<QString>& objective, const std::optional<QString>& participantLabel,
                               const QString& timezone);
    OutcomeSessionBriefRequest(const ConversationSessionRecord& record, const QTimeZone& timezone);

    std::optional<QString> title;
    std::optional<ConversationWorkSessionPurpose> purpose;
    std::optional<QString> objective;
    std::optional<QString> participantLabel;
    // An IANA zone id and, unlike the other texts here, not optional: validate() refuses an empty
    // or unknown one.
    QString timezone;

    QJsonObject toJson() const;
    static OutcomeSessionBriefRequest fromJson(const JsonReader& reader);
    friend bool operator==(const OutcomeSessionBriefRequest&, const OutcomeSessionBriefRequest&) = default;
};

struct OutcomeTranscriptTurnRequest {
    OutcomeTranscriptTurnRequest() = default;
    explicit OutcomeTranscriptTurnRequest(const ConversationTranscriptEntry& entry); // text is the original, unchanged

    // Must be unique within a request, because markers refer to turns by it.
    QUuid id;
    // An initial value that both the entry constructor and fromJson replace.
    ConversationParticipant speaker = ConversationParticipant::local;
    QDateTime startedAt;
    QDateTime endedAt;
    QString text;

    QJsonObject toJson() const;
    static OutcomeTranscriptTurnRequest fromJson(const JsonReader& reader);
    friend bool operator==(const OutcomeTranscriptTurnRequest&, const OutcomeTranscriptTurnRequest&) = default;
};

struct OutcomeMarkerRequest {
    OutcomeMarkerRequest() = default;
    explicit OutcomeMarkerRequest(const ConversationSessionMarker& marker);

    QUuid id;
    ConversationSessionMarkerKind kind = ConversationSessionMarkerKind::note;
    // If set, it must be the id of a turn in the same request, so leaving a turn out of the
    // transcript also means dealing with the markers that point to it.
    std::optional<QUuid> transcriptEntryID;
    std::optional<QString> note;

    QJsonObject toJson() const;
    static OutcomeMarkerRequest fromJson(const JsonReader& reader);
    friend bool operator==(const OutcomeMarkerRequest&, const OutcomeMarkerRequest&) = default;
};

// The body of a request for an outcome: a self-contained snapshot of one saved session.
struct CreateOutcomeRequest {
    // validate() accepts exactly this number, so raising it makes requests already stored with the
    // old number fail the check.
    static constexpr qint64 currentSchemaVersion = 1;
    static constexpr qsizetype maximumTranscriptTurnCount = 2000;
    // Limit for the texts of all turns together. It binds before the two limits around it do: 2000
    // turns of 20,000 scalars would come to 40,000,000.
    static constexpr qsizetype maximumTranscriptScalarCount = 2'000'000;
    static constexpr qsizetype maximumTurnScalarCount = 20'000;
    // 4 × 1024 × 1024 bytes. It concerns the encoded body, whose size validate() does not measure,
    // since that works on the fields.
    static constexpr qsizetype maximumEncodedByteCount = 4'194'304;
    static constexpr qsizetype maximumMarkerCount = 200;
    static constexpr qsizetype maximumMarkerNoteScalarCount = 1000;
    static constexpr qsizetype maximumPromptScalarCount = 2000;
    static constexpr qsizetype maximumOutputLocaleScalarCount = 35;

    CreateOutcomeRequest() = default;
    // Stores the fields; prompt and output locale are trimmed, cut and dropped when empty.
    CreateOutcomeRequest(qint64 schemaVersion, QUuid requestID, OutcomeRequestSource source, OutcomeSessionBriefRequest session,
                         std::vector<OutcomeTranscriptTurnRequest> transcript, std::vector<OutcomeMarkerRequest> markers,
                         ConversationSessionOutputType outputType, const std::optional<QString>& prompt,
                         const std::optional<QString>& outputLocale);
    // The request for a saved session. Never fails; validate() judges the result.
    CreateOutcomeRequest(QUuid requestID, const ConversationSessionRecord& record,
                         const std::vector<ConversationTranscriptEntry>& transcript,
                         const std::vector<ConversationSessionMarker>& markers, ConversationSessionOutputType outputType,
                         const std::optional<QString>& prompt, const std::optional<QString>& outputLocale,
                         const QTimeZone& timezone);

    // Throws the first OutcomeRequestValidationError found.
    void validate() const;
    // The result differs from this request in its id and so compares unequal to it when the id is
    // new.
    CreateOutcomeRequest replacingRequestID(QUuid requestID) const;

    // The layout of the body; absent optionals are written as null. Reading stores what it reads.
    QJsonObject toJson() const;
    // Performs no validation of limits or of the links between markers and turns.
    static CreateOutcomeRequest fromJson(const JsonReader& reader);

    qint64 schemaVersion = currentSchemaVersion;
    QUuid requestID;
    OutcomeRequestSource source;
    OutcomeSessionBriefRequest session;
    std::vector<OutcomeTranscriptTurnRequest> transcript;
    std::vector<OutcomeMarkerRequest> markers;
    ConversationSessionOutputType outputType = ConversationSessionOutputType::conciseSummary;
    std::optional<QString> prompt;
    std::optional<QString> outputLocale;

    // Compares the request id as well, so two requests with the same content but different ids are
    // not equal.
    friend bool operator==(const CreateOutcomeRequest&, const CreateOutcomeRequest&) = default;
};

class CreateOutcomeRequestContractCodec;
class PendingOutcomeGenerationReceiptContractCodec;
class OutcomePayloadProcessor;

// Proof that a request passed validate(): only the checking code makes one.
class ValidatedCreateOutcomeRequest {
public:
    // The public way to get an instance; passes on the error that validate() throws.
    static ValidatedCreateOutcomeRequest validating(const CreateOutcomeRequest& request);

    // The reference points into this object and must not outlive it.
    const CreateOutcomeRequest& value() const noexcept { return m_value; }
    friend bool operator==(const ValidatedCreateOutcomeRequest&, const ValidatedCreateOutcomeRequest&) = default;

private:
    // Checks nothing itself, which is why it is private: a friend that calls it directly must have
    // run validate() on the value first, or the type no longer proves anything.
    explicit ValidatedCreateOutcomeRequest(CreateOutcomeRequest value) : m_value(std::move(value)) {}
    friend class CreateOutcomeRequestContractCodec;
    friend class PendingOutcomeGenerationReceiptContractCodec;
    friend class OutcomePayloadProcessor;
    CreateOutcomeRequest m_value;
};

} // namespace ombrelo
