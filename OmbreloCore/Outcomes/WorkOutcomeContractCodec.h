#pragma once

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>

namespace ombrelo {

// The one JSON form of a WorkOutcomeBundle. Reading is strict: every object at every level is held to
// the exact key set of its place before any typed decoding; the validator judges the values afterwards.
class WorkOutcomeContractCodec {
public:
    enum class ItemKind { decision, actionCandidate, evidenceItem };

    // The encoded size of the largest legal bundle, counting every scalar at its widest JSON spelling
    // (an escaped surrogate pair, 12 bytes) plus room for keys, identifiers, dates and indentation.
    static constexpr qsizetype maximumReferenceBytes = OutcomeEvidenceReference::maximumExcerptCharacterCount * 12 + 1024;
    static constexpr qsizetype maximumItemBytes =
        (WorkOutcomeBundle::maximumItemTextScalarCount + 2 * WorkOutcomeBundle::maximumLabelScalarCount +
         WorkOutcomeBundle::maximumDueDateScalarCount + WorkOutcomeBundle::maximumTimezoneScalarCount) * 12 +
        2048 + WorkOutcomeBundle::maximumEvidenceReferenceCount * maximumReferenceBytes;
    static constexpr qsizetype maximumDocumentByteCount =
        (WorkOutcomeBundle::maximumDecisionCount + WorkOutcomeBundle::maximumActionItemCount +
         WorkOutcomeBundle::maximumOpenQuestionCount + WorkOutcomeBundle::maximumRiskCount) * maximumItemBytes +
        (WorkOutcomeBundle::maximumSummaryScalarCount + WorkOutcomeBundle::maximumRenderedDocumentScalarCount +
         WorkOutcomeBundle::maximumOutputLocaleScalarCount) * 12 + 8192;

    // Throws: the parser's error, DecodingError "Expected an object.", WorkOutcomeValidationError::unexpectedField,
    // or the typed decoding's DecodingError naming the key path.
    static WorkOutcomeBundle decode(const QByteArray& bytes);
    // Pretty-printed, keys sorted; absent optionals left out.
    static QByteArray encode(const WorkOutcomeBundle& bundle);
    static void rejectUnexpectedFields(const QByteArray& bytes);

    // On an already parsed document (the response decoder reads the outcome inside its own tree).
    // The path prefixes the key paths in messages.
    static void rejectUnexpectedFields(const QJsonObject& object, const QString& path = {});
    static WorkOutcomeBundle decodeObject(const QJsonObject& object, const QString& path = {});
    static QJsonObject toJson(const WorkOutcomeBundle& bundle);

    static void rejectUnknown(const QJsonObject& object, const QSet<QString>& allowed, const QString& path = {});
    static void validateItemObjects(const QJsonValue& value, ItemKind kind, const QString& path = {});
};

} // namespace ombrelo
