/*
 * Builds the errors that say why an outcome is refused, pairing each case with its message and
 * with the payload it carries: a version, an identifier, a field name or nothing. The factory
 * functions pass cases on to one another, so a case given to the wrong factory still ends up with
 * its own message, only with an empty payload. This works because each case has its text in
 * exactly one place; a new case that none of them handles would bounce between the default
 * branches of withIdentifier and of without end.
 */
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {
const QString kWorkOutcomeErrorDomain = QStringLiteral("OmbreloCore.WorkOutcomeValidationError");
}

// The enum position becomes the error code: unsupportedSchema is 0 and unsupportedTemplate 25.
// Inserting a case in the middle shifts the code of all later ones, so a new case belongs at the
// end if codes are to stay stable.
WorkOutcomeValidationError::WorkOutcomeValidationError(Case kase, qint64 version, QUuid id, QString field, const QString& message, QString path)
    : AppError(kWorkOutcomeErrorDomain, static_cast<int>(kase), message), m_case(kase), m_version(version), m_id(id), m_field(std::move(field)),
      m_path(std::move(path)) {}

WorkOutcomeValidationError WorkOutcomeValidationError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, {}, {}, QStringLiteral("The Outcome uses unsupported schema version %1.").arg(version)};
}

WorkOutcomeValidationError WorkOutcomeValidationError::withIdentifier(Case kase, const QUuid& id) {
    // Uses the same spelling as the codec, so the identifier in a message can be searched for in
    // the encoded JSON.
    const QString i = Json::uuidString(id);
    QString text;
    switch (kase) {
    case Case::duplicateTranscriptEntryIdentifier: text = QStringLiteral("The transcript snapshot repeats entry identifier %1.").arg(i); break;
    case Case::duplicateItemIdentifier: text = QStringLiteral("The Outcome repeats item identifier %1.").arg(i); break;
    // From the validator, the evidence cases carry the transcript entry's identifier, whereas the
    // item and action messages carry the item's own. The exact meaning of identifier() therefore
    // depends on kind().
    case Case::duplicateEvidenceReference: text = QStringLiteral("An Outcome item repeats evidence %1.").arg(i); break;
    case Case::missingEvidence: text = QStringLiteral("Outcome item %1 has no supporting evidence.").arg(i); break;
    case Case::unsupportedEvidence: text = QStringLiteral("Outcome item %1 is not supported by the transcript.").arg(i); break;
    case Case::unknownTranscriptEntry: text = QStringLiteral("Evidence references unknown transcript entry %1.").arg(i); break;
    case Case::evidenceSpeakerMismatch: text = QStringLiteral("Evidence speaker does not match transcript entry %1.").arg(i); break;
    case Case::evidenceTimestampMismatch: text = QStringLiteral("Evidence timestamps do not match transcript entry %1.").arg(i); break;
    case Case::invalidEvidenceInterval: text = QStringLiteral("Evidence has an invalid time interval for %1.").arg(i); break;
    case Case::blankEvidenceExcerpt: text = QStringLiteral("Evidence for transcript entry %1 has a blank excerpt.").arg(i); break;
    case Case::evidenceExcerptMismatch: text = QStringLiteral("Evidence excerpt does not occur in transcript entry %1.").arg(i); break;
    case Case::invalidOwnerLabel: text = QStringLiteral("Action %1 has a blank owner label.").arg(i); break;
    case Case::missingOwnerConfirmation: text = QStringLiteral("Action %1 needs owner confirmation when no owner is stated.").arg(i); break;
    case Case::invalidDueText: text = QStringLiteral("Action %1 has blank source due text.").arg(i); break;
    case Case::missingDueConfirmation: text = QStringLiteral("Action %1 needs confirmation for its unresolved due phrase.").arg(i); break;
    case Case::missingDueText: text = QStringLiteral("Action %1 must preserve source due text for its normalized deadline.").arg(i); break;
    case Case::invalidDueTimezone: text = QStringLiteral("Action %1 has an invalid due timezone.").arg(i); break;
    case Case::invalidDuePrecision: text = QStringLiteral("Action %1 has inconsistent due-date precision.").arg(i); break;
    // Cases without an identifier go to of, which drops the id.
    default: return of(kase);
    }
    return {kase, 0, id, {}, text};
}

WorkOutcomeValidationError WorkOutcomeValidationError::withField(Case kase, const QString& field) {
    // For a blank summary the field is "summary"; for a list item it includes the position, such
    // as "decisions[0].text".
    if (kase == Case::blankRequiredText)
        return {kase, 0, {}, field, QStringLiteral("Outcome field %1 must contain non-whitespace text.").arg(field)};
    if (kase == Case::invalidBounds) return {kase, 0, {}, field, QStringLiteral("Outcome field %1 exceeds its contract bound.").arg(field)};
    if (kase == Case::unexpectedField) return unexpectedField(field);
    // The remaining cases have no field to report, so the given name is dropped.
    return of(kase);
}

// With an empty path, path() falls back to the key, so a caller that knows only the key still gets
// a usable location.
WorkOutcomeValidationError WorkOutcomeValidationError::unexpectedField(const QString& key, const QString& path) {
    return {Case::unexpectedField, 0, {}, key, QStringLiteral("Outcome contains unsupported field %1.").arg(key), path};
}

// Builds a case without payload. Cases that normally carry one are handed to their own factory
// with an empty value, which keeps each message text in a single place.
WorkOutcomeValidationError WorkOutcomeValidationError::of(Case kase) {
    switch (kase) {
    case Case::invalidSession: return {kase, 0, {}, {}, QStringLiteral("The Outcome belongs to a different Session.")};
    case Case::invalidTranscriptRevision:
        return {kase, 0, {}, {}, QStringLiteral("The Outcome does not match the requested transcript revision.")};
    case Case::invalidOutputLocale:
        return {kase, 0, {}, {}, QStringLiteral("The Outcome locale does not match the requested output locale.")};
    case Case::unsupportedTemplate: return {kase, 0, {}, {}, QStringLiteral("The Outcome template is not supported.")};
    // No version is known on this route, so the message reports 0.
    case Case::unsupportedSchema: return unsupportedSchema(0);
    case Case::blankRequiredText:
    case Case::invalidBounds:
    case Case::unexpectedField: return withField(kase, {});
    default: return withIdentifier(kase, {});
    }
}

} // namespace ombrelo
