/*
 * Turns the bodies of the create and acknowledge answers into typed values, refusing keys outside
 * a fixed set before the envelope's fields are read. Both decoders parse under a byte limit and
 * then read through JsonReader; the create decoder also decodes the nested outcome and checks it
 * against its envelope.
 */
#include "OmbreloCore/Outcomes/OutcomeResponses.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"

namespace ombrelo {

namespace {

// Throws at the first key that is not in the list. It looks at names only, so a missing key passes
// here and is left to the later reads.
void rejectForeignKeys(const QJsonObject& object, std::initializer_list<const char*> allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : allowed) known = known || it.key() == QLatin1StringView(key);
        if (!known) throw WorkOutcomeValidationError::unexpectedField(it.key());
    }
}

} // namespace

CreateOutcomeResponse CreateOutcomeResponseContractCodec::decode(const QByteArray& body) {
    const QJsonObject object = parseContractObject(body, maximumBodyByteCount);
    rejectForeignKeys(object, {"request_id", "replayed", "outcome"});
    const auto outcomeValue = object.constFind(QStringLiteral("outcome"));
    if (outcomeValue == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound, {}, QStringLiteral("Missing outcome."));
    // An outcome of null is present but not an object, so it fails here and not as a missing key.
    if (!outcomeValue.value().isObject()) throw DecodingError::dataCorrupted({}, QStringLiteral("Expected an object."));

    // The outcome alone, with all its own checks, before the envelope's typed decoding.
    const QJsonObject outcomeObject = outcomeValue.value().toObject();
    WorkOutcomeContractCodec::rejectUnexpectedFields(outcomeObject, QStringLiteral("outcome"));
    WorkOutcomeBundle standalone = WorkOutcomeContractCodec::decodeObject(outcomeObject, QStringLiteral("outcome"));

    const JsonReader r = JsonReader::fromObject(object);
    CreateOutcomeResponse response;
    response.requestID = r.uuid(QStringLiteral("request_id"));
    response.replayed = r.boolean(QStringLiteral("replayed"));
    response.outcome = std::move(standalone);
    // The id stands in the envelope and in the outcome, and two different ones mean the parts do
    // not belong together. The id the caller sent is not compared here.
    if (response.requestID != response.outcome.requestID)
        throw DecodingError::dataCorrupted({}, QStringLiteral("Outcome response fields are inconsistent."));
    return response;
}

AcknowledgeOutcomeResponse AcknowledgeOutcomeResponseContractCodec::decode(const QByteArray& body) {
    const QJsonObject object = parseContractObject(body, maximumBodyByteCount);
    rejectForeignKeys(object, {"request_id", "acknowledged"});
    const JsonReader r = JsonReader::fromObject(object);
    AcknowledgeOutcomeResponse response;
    response.requestID = r.uuid(QStringLiteral("request_id"));
    // False is returned as a normal value, not thrown, so the caller has to look at it.
    response.acknowledged = r.boolean(QStringLiteral("acknowledged"));
    return response;
}

} // namespace ombrelo
