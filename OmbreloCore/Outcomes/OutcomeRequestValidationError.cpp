/*
 * Builds outcome request errors: each named factory pairs a case with its payload and an English
 * message and passes them to one private constructor. The general factory covers the cases without
 * payload and hands the three that carry one to their own factories with a zero or empty payload.
 * The limits stand here only as message text; nothing in these functions checks them.
 */
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"

namespace ombrelo {

namespace {
const QString kRequestErrorDomain = QStringLiteral("OmbreloCore.OutcomeRequestValidationError");
}

// The case's position in the enum becomes the integer handed to AppError, so a case inserted
// before others shifts the numbers after it: invalidTranscriptCount is now 3.
OutcomeRequestValidationError::OutcomeRequestValidationError(Case kase, qint64 version, QString field, const QString& message, QString path)
    : AppError(kRequestErrorDomain, static_cast<int>(kase), message), m_case(kase), m_version(version), m_field(std::move(field)),
      m_path(std::move(path)) {}

OutcomeRequestValidationError OutcomeRequestValidationError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, {},
            QStringLiteral("The Outcome request uses unsupported schema version %1.").arg(version)};
}

// The path is stored as the field and the separate path stays empty, so path() falls back to the
// field and both accessors give the same text.
OutcomeRequestValidationError OutcomeRequestValidationError::invalidFieldBounds(const QString& path) {
    return {Case::invalidFieldBounds, 0, path,
            QStringLiteral("The Outcome request field %1 exceeds its Unicode scalar limit.").arg(path)};
}

OutcomeRequestValidationError OutcomeRequestValidationError::unexpectedField(const QString& key, const QString& path) {
    return {Case::unexpectedField, 0, key, QStringLiteral("The Outcome request contains unsupported field %1.").arg(key), path};
}

OutcomeRequestValidationError OutcomeRequestValidationError::of(Case kase) {
    QString text;
    // There is no default label, so a compiler that checks enum switches can point out a new case
    // that has no text here.
    switch (kase) {
    case Case::invalidTranscriptCount: text = QStringLiteral("An Outcome requires between 1 and 2,000 transcript turns."); break;
    case Case::transcriptTooLarge: text = QStringLiteral("The Outcome transcript exceeds 2,000,000 Unicode scalars."); break;
    case Case::duplicateTranscriptIdentifier: text = QStringLiteral("The Outcome transcript contains duplicate identifiers."); break;
    case Case::invalidTranscriptTurn: text = QStringLiteral("The Outcome transcript contains an invalid turn."); break;
    case Case::invalidMarkerCount: text = QStringLiteral("An Outcome request supports at most 200 markers."); break;
    case Case::invalidMarkerRelationship: text = QStringLiteral("An Outcome marker does not match the transcript snapshot."); break;
    case Case::unsupportedOutputType: text = QStringLiteral("Custom output types are not supported by the Outcome endpoint."); break;
    case Case::invalidTimezone: text = QStringLiteral("The Outcome request timezone is invalid."); break;
    case Case::requestBodyTooLarge: text = QStringLiteral("The encoded Outcome request exceeds 4 MiB."); break;
    case Case::invalidRecoveryDisposition: text = QStringLiteral("The pending Outcome recovery disposition is inconsistent."); break;
    // The result compares equal to unsupportedSchema(0), and its message names version 0.
    case Case::unsupportedSchema: return unsupportedSchema(0);
    case Case::invalidFieldBounds: return invalidFieldBounds({});
    case Case::unexpectedField: return unexpectedField({});
    }
    return {kase, 0, {}, text};
}

} // namespace ombrelo
