/*
 * Turns a saved session, its transcript entries and its markers into a request body, checks that
 * body and converts it to and from JSON. The building constructors cut long texts to their limits,
 * while the fromJson functions fill default-constructed values field by field and so keep what
 * they read. validate() therefore has to test the same limits again. It changes nothing and stops
 * at the first broken rule. ValidatedCreateOutcomeRequest::validating runs it and then wraps a
 * copy of the request.
 */
#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"

#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"

#include <QJsonArray>
#include <QSet>

namespace ombrelo {

using OutcomeContractSupport::bounded;
using OutcomeContractSupport::exceeds;
using RequestCase = OutcomeRequestValidationError::Case;

namespace {

// These overloads write an explicit null, so the key stays in the object. An undefined QJsonValue
// would make QJsonObject leave the key out.
QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<QUuid>& id) { return id ? QJsonValue(Json::uuidString(*id)) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<QDateTime>& date) { return date ? OmbriISO8601::encode(*date) : QJsonValue(QJsonValue::Null); }

} // namespace

// MARK: source

OutcomeRequestSource::OutcomeRequestSource(QUuid sessionID_, qint64 transcriptRevision_, std::optional<QDateTime> sourceThroughAt_)
    : sessionID(sessionID_), transcriptRevision(std::max<qint64>(0, transcriptRevision_)), sourceThroughAt(std::move(sourceThroughAt_)) {}

QJsonObject OutcomeRequestSource::toJson() const {
    return QJsonObject{{QStringLiteral("session_id"), Json::uuidString(sessionID)},
                       {QStringLiteral("transcript_revision"), transcriptRevision},
                       {QStringLiteral("source_through_at"), orNull(sourceThroughAt)}};
}

// Assigns the fields directly, so the constructor's clamp does not run: a revision of -3 becomes 0
// when passed to the constructor but stays -3 when read here.
OutcomeRequestSource OutcomeRequestSource::fromJson(const JsonReader& r) {
    OutcomeRequestSource out;
    out.sessionID = r.uuid(QStringLiteral("session_id"));
    out.transcriptRevision = r.integer(QStringLiteral("transcript_revision"));
    out.sourceThroughAt = r.optionalIsoDate(QStringLiteral("source_through_at"));
    return out;
}

// MARK: session brief

OutcomeSessionBriefRequest::OutcomeSessionBriefRequest(const std::optional<QString>& title_,
                                                       std::optional<ConversationWorkSessionPurpose> purpose_,
                                                       const std::optional<QString>& objective_,
                                                       const std::optional<QString>& participantLabel_, const QString& timezone_)
    : title(bounded(title_, 100)), purpose(purpose_), objective(bounded(objective_, 600)),
      participantLabel(bounded(participantLabel_, 100)), timezone(Text::scalarPrefix(timezone_, 100)) {}

// Passes the zone on as its IANA id, such as "Europe/Paris". An invalid QTimeZone has an empty id,
// which is stored here and later rejected by validate() as invalidTimezone.
OutcomeSessionBriefRequest::OutcomeSessionBriefRequest(const ConversationSessionRecord& record, const QTimeZone& zone)
    : OutcomeSessionBriefRequest(record.title, record.purpose, record.objective, record.participantLabel,
                                 QString::fromUtf8(zone.id())) {}

QJsonObject OutcomeSessionBriefRequest::toJson() const {
    return QJsonObject{{QStringLiteral("title"), orNull(title)},
                       {QStringLiteral("purpose"), purpose ? QJsonValue(toWire(*purpose)) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("objective"), orNull(objective)},
                       {QStringLiteral("participant_label"), orNull(participantLabel)},
                       {QStringLiteral("timezone"), timezone}};
}

// Nothing is cut on reading. A title of 150 characters from JSON keeps its length and makes
// validate() report session.title, whereas the constructor would have shortened it to 100.
OutcomeSessionBriefRequest OutcomeSessionBriefRequest::fromJson(const JsonReader& r) {
    OutcomeSessionBriefRequest out;
    out.title = r.optionalString(QStringLiteral("title"));
    out.purpose = r.optionalEnumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire);
    out.objective = r.optionalString(QStringLiteral("objective"));
    out.participantLabel = r.optionalString(QStringLiteral("participant_label"));
    out.timezone = r.string(QStringLiteral("timezone"));
    return out;
}

// MARK: turn and marker

OutcomeTranscriptTurnRequest::OutcomeTranscriptTurnRequest(const ConversationTranscriptEntry& entry)
    : id(entry.id()), speaker(entry.speaker()), startedAt(entry.startedAt()), endedAt(entry.endedAt()), text(entry.originalText()) {}

// Both times go through the same encoder, and the text is written exactly as stored, with no
// trimming.
QJsonObject OutcomeTranscriptTurnRequest::toJson() const {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("speaker"), toWire(speaker)},
                       {QStringLiteral("started_at"), OmbriISO8601::encode(startedAt)},
                       {QStringLiteral("ended_at"), OmbriISO8601::encode(endedAt)},
                       {QStringLiteral("text"), text}};
}

OutcomeTranscriptTurnRequest OutcomeTranscriptTurnRequest::fromJson(const JsonReader& r) {
    OutcomeTranscriptTurnRequest out;
    out.id = r.uuid(QStringLiteral("id"));
    out.speaker = r.enumeration<ConversationParticipant>(QStringLiteral("speaker"), conversationParticipantFromWire);
    out.startedAt = r.isoDate(QStringLiteral("started_at"));
    out.endedAt = r.isoDate(QStringLiteral("ended_at"));
    out.text = r.string(QStringLiteral("text"));
    return out;
}

// The note is cut to the same constant that validate() tests, so a marker built here does not fail
// on the length of its note.
OutcomeMarkerRequest::OutcomeMarkerRequest(const ConversationSessionMarker& marker)
    : id(marker.id), kind(marker.kind), transcriptEntryID(marker.transcriptEntryID),
      note(bounded(marker.note, CreateOutcomeRequest::maximumMarkerNoteScalarCount)) {}

QJsonObject OutcomeMarkerRequest::toJson() const {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("kind"), toWire(kind)},
                       {QStringLiteral("transcript_entry_id"), orNull(transcriptEntryID)},
                       {QStringLiteral("note"), orNull(note)}};
}

// A note longer than the limit is kept as read; validate() then rejects the marker.
OutcomeMarkerRequest OutcomeMarkerRequest::fromJson(const JsonReader& r) {
    OutcomeMarkerRequest out;
    out.id = r.uuid(QStringLiteral("id"));
    out.kind = r.enumeration<ConversationSessionMarkerKind>(QStringLiteral("kind"), conversationSessionMarkerKindFromWire);
    out.transcriptEntryID = r.optionalUuid(QStringLiteral("transcript_entry_id"));
    out.note = r.optionalString(QStringLiteral("note"));
    return out;
}

// MARK: request

CreateOutcomeRequest::CreateOutcomeRequest(qint64 schemaVersion_, QUuid requestID_, OutcomeRequestSource source_,
                                           OutcomeSessionBriefRequest session_,
                                           std::vector<OutcomeTranscriptTurnRequest> transcript_,
                                           std::vector<OutcomeMarkerRequest> markers_, ConversationSessionOutputType outputType_,
                                           const std::optional<QString>& prompt_, const std::optional<QString>& outputLocale_)
    : schemaVersion(schemaVersion_), requestID(requestID_), source(std::move(source_)), session(std::move(session_)),
      transcript(std::move(transcript_)), markers(std::move(markers_)), outputType(outputType_),
      prompt(bounded(prompt_, maximumPromptScalarCount)), outputLocale(bounded(outputLocale_, maximumOutputLocaleScalarCount)) {}

namespace {

// Keeps the order of the entries. The request constructor below takes the end time of the last
// entry as the point the source reaches, so reordering here would break that match.
std::vector<OutcomeTranscriptTurnRequest> turnsOf(const std::vector<ConversationTranscriptEntry>& entries) {
    std::vector<OutcomeTranscriptTurnRequest> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.emplace_back(entry);
    return out;
}

// The order of the markers is kept and duplicates are not removed; validate() rejects repeated
// ids.
std::vector<OutcomeMarkerRequest> markersOf(const std::vector<ConversationSessionMarker>& markers) {
    std::vector<OutcomeMarkerRequest> out;
    out.reserve(markers.size());
    for (const auto& marker : markers) out.emplace_back(marker);
    return out;
}

} // namespace

// The revision is the larger of the entry count and the recorded revision: 12 entries with a
// recorded 9 give 12, with a recorded 15 they give 15. The source time is the end of the last
// entry in list order, not the latest end found, and an empty list leaves it absent because back()
// needs an element. The record's source locale is used just when no output locale was passed.
CreateOutcomeRequest::CreateOutcomeRequest(QUuid requestID_, const ConversationSessionRecord& record,
                                           const std::vector<ConversationTranscriptEntry>& entries,
                                           const std::vector<ConversationSessionMarker>& markers_,
                                           ConversationSessionOutputType outputType_, const std::optional<QString>& prompt_,
                                           const std::optional<QString>& outputLocale_, const QTimeZone& timezone)
    : CreateOutcomeRequest(
          currentSchemaVersion, requestID_,
          OutcomeRequestSource(record.id, std::max<qint64>(static_cast<qint64>(entries.size()), record.transcriptRevision),
                               entries.empty() ? std::nullopt : std::optional<QDateTime>(entries.back().endedAt())),
          OutcomeSessionBriefRequest(record, timezone), turnsOf(entries), markersOf(markers_), outputType_, prompt_,
          outputLocale_ ? outputLocale_ : std::optional<QString>(record.sourceLocale)) {}

// The checks run from cheap counts to the scan of the text, and their order decides which error a
// request with several faults reports. The turns must come before the markers, since the marker
// check looks up the turn ids gathered on the way.
void CreateOutcomeRequest::validate() const {
    if (schemaVersion != currentSchemaVersion) throw OutcomeRequestValidationError::unsupportedSchema(schemaVersion);
    // An empty transcript and one of 2001 turns give the same error; 1 to 2000 turns pass.
    if (transcript.empty() || static_cast<qsizetype>(transcript.size()) > maximumTranscriptTurnCount)
        throw OutcomeRequestValidationError::of(RequestCase::invalidTranscriptCount);
    if (static_cast<qsizetype>(markers.size()) > maximumMarkerCount) throw OutcomeRequestValidationError::of(RequestCase::invalidMarkerCount);
    // The enum has a custom value, but a request that carries it is refused whatever its prompt
    // says.
    if (outputType == ConversationSessionOutputType::custom) throw OutcomeRequestValidationError::of(RequestCase::unsupportedOutputType);

    // The table below refers to optional strings, so the plain timezone string is wrapped in a
    // local that lives as long as the table.
    const std::optional<QString> timezone(session.timezone);
    // The literal limits repeat those in the OutcomeSessionBriefRequest constructor and must
    // change together with them; a larger limit there alone would let the constructor build briefs
    // that fail here.
    const struct {
        const std::optional<QString>& value;
        qsizetype limit;
        const char* path;
    } bounds[] = {
        {session.title, 100, "session.title"},
        {session.objective, 600, "session.objective"},
        {session.participantLabel, 100, "session.participant_label"},
        {timezone, 100, "session.timezone"},
        {prompt, maximumPromptScalarCount, "prompt"},
        {outputLocale, maximumOutputLocaleScalarCount, "output_locale"},
    };
    // The table order sets which path is reported: if both the title and the prompt are too long,
    // the error names session.title.
    for (const auto& bound : bounds)
        if (exceeds(bound.value, bound.limit)) throw OutcomeRequestValidationError::invalidFieldBounds(QString::fromLatin1(bound.path));

    // Runs after the length check, so a timezone that is too long is reported by its path and not
    // as an unknown zone.
    if (session.timezone.isEmpty() || !TimeZones::isKnown(session.timezone))
        throw OutcomeRequestValidationError::of(RequestCase::invalidTimezone);

    QSet<QUuid> turnIDs;
    turnIDs.reserve(static_cast<qsizetype>(transcript.size()));
    // Runs across all turns, while own below starts again at zero for each turn.
    qsizetype total = 0;
    for (const auto& turn : transcript) {
        if (turnIDs.contains(turn.id)) throw OutcomeRequestValidationError::of(RequestCase::duplicateTranscriptIdentifier);
        turnIDs.insert(turn.id);
        // Equal times are accepted, so a turn may have zero length.
        if (turn.endedAt < turn.startedAt) throw OutcomeRequestValidationError::of(RequestCase::invalidTranscriptTurn);
        if (turn.text.isEmpty()) throw OutcomeRequestValidationError::of(RequestCase::invalidTranscriptTurn);
        // Counts Unicode scalars, not UTF-16 units: "a", an emoji stored as a surrogate pair and
        // "b" take four units but count as 3.
        qsizetype own = 0;
        bool visible = false;
        const QChar* p = turn.text.constData();
        const QChar* end = p + turn.text.size();
        while (p < end) {
            // The p + 1 < end test keeps the look-ahead inside the text when a high surrogate
            // comes last. An unpaired surrogate falls to the other branch and counts as one.
            if (p->isHighSurrogate() && p + 1 < end && (p + 1)->isLowSurrogate()) {
                visible = true; // no white space outside the basic plane
                p += 2;
            } else {
                if (!p->isSpace()) visible = true;
                ++p;
            }
            // Testing inside the loop ends the scan at the first scalar over the limit: 20,000
            // pass and the next one throws.
            if (++own > maximumTurnScalarCount) throw OutcomeRequestValidationError::of(RequestCase::invalidTranscriptTurn);
            // Needed besides the limit per turn: 100 turns of 20,000 scalars reach exactly
            // 2,000,000 and pass, and the first scalar of a further turn throws.
            if (++total > maximumTranscriptScalarCount) throw OutcomeRequestValidationError::of(RequestCase::transcriptTooLarge);
        }
        // A turn made up of white space alone is refused with the same error as an empty one.
        if (!visible) throw OutcomeRequestValidationError::of(RequestCase::invalidTranscriptTurn);
    }

    // Repeated marker ids, references to unknown turns and notes that are too long share one error
    // case, so the case alone does not tell them apart.
    QSet<QUuid> markerIDs;
    for (const auto& marker : markers) {
        if (markerIDs.contains(marker.id)) throw OutcomeRequestValidationError::of(RequestCase::invalidMarkerRelationship);
        markerIDs.insert(marker.id);
        // A marker without a transcript entry is valid, and several markers may point to the same
        // turn.
        if (marker.transcriptEntryID && !turnIDs.contains(*marker.transcriptEntryID))
            throw OutcomeRequestValidationError::of(RequestCase::invalidMarkerRelationship);
        if (exceeds(marker.note, maximumMarkerNoteScalarCount)) throw OutcomeRequestValidationError::of(RequestCase::invalidMarkerRelationship);
    }
}

// Keeps the schema version as it is instead of setting the current one. The copy goes through the
// field constructor, so prompt and output locale are bounded again; values already within the
// rules do not change, but ones read from JSON may.
CreateOutcomeRequest CreateOutcomeRequest::replacingRequestID(QUuid newID) const {
    return CreateOutcomeRequest(schemaVersion, newID, source, session, transcript, markers, outputType, prompt, outputLocale);
}

// Array order follows the vectors, so turns and markers come back from fromJson in the order they
// had. Nothing is checked here: a request that would fail validate() can still be written.
QJsonObject CreateOutcomeRequest::toJson() const {
    QJsonArray turns;
    for (const auto& turn : transcript) turns.append(turn.toJson());
    QJsonArray marks;
    for (const auto& marker : markers) marks.append(marker.toJson());
    return QJsonObject{{QStringLiteral("schema_version"), schemaVersion},
                       {QStringLiteral("request_id"), Json::uuidString(requestID)},
                       {QStringLiteral("source"), source.toJson()},
                       {QStringLiteral("session"), session.toJson()},
                       {QStringLiteral("transcript"), turns},
                       {QStringLiteral("markers"), marks},
                       {QStringLiteral("output_type"), toWire(outputType)},
                       {QStringLiteral("prompt"), orNull(prompt)},
                       {QStringLiteral("output_locale"), orNull(outputLocale)}};
}

// Starts from a default value and assigns fields, which bypasses the trimming in the constructors.
// A successful read therefore does not mean a valid request; call validate() or validating()
// afterwards.
CreateOutcomeRequest CreateOutcomeRequest::fromJson(const JsonReader& r) {
    CreateOutcomeRequest out;
    out.schemaVersion = r.integer(QStringLiteral("schema_version"));
    out.requestID = r.uuid(QStringLiteral("request_id"));
    out.source = OutcomeRequestSource::fromJson(r.child(QStringLiteral("source")));
    out.session = OutcomeSessionBriefRequest::fromJson(r.child(QStringLiteral("session")));
    // The callback receives the path of the element, so the nested reader works with the place of
    // that turn in the list.
    out.transcript = r.list(QStringLiteral("transcript"), [](const QJsonValue& v, const QString& path) {
        return OutcomeTranscriptTurnRequest::fromJson(JsonReader(v, path));
    });
    out.markers = r.list(QStringLiteral("markers"), [](const QJsonValue& v, const QString& path) {
        return OutcomeMarkerRequest::fromJson(JsonReader(v, path));
    });
    out.outputType = r.enumeration<ConversationSessionOutputType>(QStringLiteral("output_type"), conversationSessionOutputTypeFromWire);
    out.prompt = r.optionalString(QStringLiteral("prompt"));
    out.outputLocale = r.optionalString(QStringLiteral("output_locale"));
    return out;
}

// If validate() throws, no wrapper comes into being. The wrapper holds its own copy, so later
// changes to the caller's request do not touch the checked one.
ValidatedCreateOutcomeRequest ValidatedCreateOutcomeRequest::validating(const CreateOutcomeRequest& request) {
    request.validate();
    return ValidatedCreateOutcomeRequest(request);
}

} // namespace ombrelo
