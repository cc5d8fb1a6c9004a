#pragma once

#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>

namespace ombrelo {

enum class JsonOutputFormatting { compactSortedKeys, prettyPrintedSortedKeys };

// The strict JSON form of a request: every object level held to its exact key set before typed decoding.
class CreateOutcomeRequestContractCodec {
public:
    // Stored requests and receipts are ours, but read from disk: bounded well above the largest legal request.
    static constexpr qsizetype maximumReadByteCount = Json::kDefaultMaxBytes;

    static QByteArray encode(const CreateOutcomeRequest& request); // validates; pretty-printed, keys sorted
    // Throws requestBodyTooLarge above CreateOutcomeRequest::maximumEncodedByteCount.
    static QByteArray encodeValidated(const ValidatedCreateOutcomeRequest& request, JsonOutputFormatting formatting);
    static CreateOutcomeRequest decode(const QByteArray& bytes); // strict, then validate()

    // The path prefixes the key paths in messages ("request" inside a receipt).
    static void rejectUnexpectedFields(const QJsonObject& object, const QString& path = {});
    static void rejectUnknown(const QJsonObject& object, const QSet<QString>& allowed, const QString& path = {});
};

class PendingOutcomeGenerationReceiptContractCodec {
public:
    static QByteArray encode(const PendingOutcomeGenerationReceipt& receipt); // checks; pretty-printed, keys sorted
    static ValidatedPendingOutcomeGenerationReceipt decodeValidated(const QByteArray& bytes);
    static PendingOutcomeGenerationReceipt decode(const QByteArray& bytes);

    // Encodes an already validated receipt without checking it again.
    static QByteArray encodeValidated(const ValidatedPendingOutcomeGenerationReceipt& receipt, JsonOutputFormatting formatting);
};

// Conversions to and from a saved output's JSON value, with every check of the codecs.
ConversationSessionJSONValue structuredData(const CreateOutcomeRequest& request);
CreateOutcomeRequest createOutcomeRequestFromStructuredData(const ConversationSessionJSONValue& value);
ConversationSessionJSONValue structuredData(const PendingOutcomeGenerationReceipt& receipt);
PendingOutcomeGenerationReceipt pendingOutcomeGenerationReceiptFromStructuredData(const ConversationSessionJSONValue& value);

// A top level that must be an object ("Expected an object.", empty coding path).
QJsonObject parseContractObject(const QByteArray& bytes, qsizetype maxBytes);

} // namespace ombrelo
