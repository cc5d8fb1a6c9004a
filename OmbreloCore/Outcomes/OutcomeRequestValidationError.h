#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>

namespace ombrelo {

// The error of every outcome request and receipt check.
class OutcomeRequestValidationError : public AppError {
public:
    enum class Case {
        unsupportedSchema,
        invalidFieldBounds,
        unexpectedField,
        invalidTranscriptCount,
        transcriptTooLarge,
        duplicateTranscriptIdentifier,
        invalidTranscriptTurn,
        invalidMarkerCount,
        invalidMarkerRelationship,
        unsupportedOutputType,
        invalidTimezone,
        requestBodyTooLarge,
        invalidRecoveryDisposition,
    };

    static OutcomeRequestValidationError unsupportedSchema(qint64 version);
    static OutcomeRequestValidationError invalidFieldBounds(const QString& path);
    // field() and the message name the key alone; path() names where it stood ("transcript[2].extra").
    static OutcomeRequestValidationError unexpectedField(const QString& key, const QString& path = {});
    static OutcomeRequestValidationError of(Case kase); // the cases without payload

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    // The case's field: the path of a field out of bounds, the key of an unexpected one.
    const QString& field() const noexcept { return m_field; }
    // Where the field stood, when known; else the field.
    const QString& path() const noexcept { return m_path.isEmpty() ? m_field : m_path; }

    friend bool operator==(const OutcomeRequestValidationError& a, const OutcomeRequestValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_field == b.m_field && a.path() == b.path();
    }

private:
    OutcomeRequestValidationError(Case kase, qint64 version, QString field, const QString& message, QString path = {});
    Case m_case;
    qint64 m_version;
    QString m_field;
    QString m_path;
};

} // namespace ombrelo
