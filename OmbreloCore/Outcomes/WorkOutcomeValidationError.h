#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>
#include <QUuid>

namespace ombrelo {

// Why an outcome may not be kept. Reported with the type name as domain and the case number as code.
class WorkOutcomeValidationError : public AppError {
public:
    enum class Case {
        unsupportedSchema,
        duplicateTranscriptEntryIdentifier,
        duplicateItemIdentifier,
        duplicateEvidenceReference,
        missingEvidence,
        unsupportedEvidence,
        unknownTranscriptEntry,
        evidenceSpeakerMismatch,
        evidenceTimestampMismatch,
        invalidEvidenceInterval,
        blankEvidenceExcerpt,
        evidenceExcerptMismatch,
        invalidOwnerLabel,
        missingOwnerConfirmation,
        invalidDueText,
        missingDueConfirmation,
        missingDueText,
        invalidDueTimezone,
        invalidDuePrecision,
        blankRequiredText,
        invalidBounds,
        unexpectedField,
        invalidSession,
        invalidTranscriptRevision,
        invalidOutputLocale,
        unsupportedTemplate,
    };

    static WorkOutcomeValidationError unsupportedSchema(qint64 version);
    // The cases whose payload is an identifier (cases 1 to 18).
    static WorkOutcomeValidationError withIdentifier(Case kase, const QUuid& id);
    // blankRequiredText and invalidBounds: the payload is a field name.
    static WorkOutcomeValidationError withField(Case kase, const QString& field);
    // field() and the message name the key alone; path() names where it stood ("outcome.decisions[0].why").
    static WorkOutcomeValidationError unexpectedField(const QString& key, const QString& path = {});
    static WorkOutcomeValidationError of(Case kase); // cases 22 to 25

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    const QUuid& identifier() const noexcept { return m_id; }
    const QString& field() const noexcept { return m_field; }
    // Where the field stood, when known; else the field.
    const QString& path() const noexcept { return m_path.isEmpty() ? m_field : m_path; }

    friend bool operator==(const WorkOutcomeValidationError& a, const WorkOutcomeValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_id == b.m_id && a.m_field == b.m_field && a.path() == b.path();
    }

private:
    WorkOutcomeValidationError(Case kase, qint64 version, QUuid id, QString field, const QString& message, QString path = {});
    Case m_case;
    qint64 m_version;
    QUuid m_id;
    QString m_field;
    QString m_path;
};

} // namespace ombrelo
