/*
 * Declares an error that callers tell apart by kind(), with number() or text() filled in by the
 * cases that carry a value. Instances come from the static factories, which keep the message in
 * step with the stored fields.
 */
#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>

namespace ombrelo {

// Why an archive could not be sealed into or opened from its password envelope.
class EncryptedPortableArchiveError : public AppError {
public:
    // The order matters: positions count from 0 and serve as error codes, so a case inserted in
    // the middle renumbers those after it.
    enum class Case {
        unsupportedSchemaVersion,
        unsupportedAlgorithm,
        unsupportedKeyDerivation,
        keyDerivationFailed,
        archiveTooLarge,
        invalidEnvelope,
        invalidPassword,
        passwordTooShort,
        passwordTooLong,
        invalidKeyDerivationParameters,
    };

    static EncryptedPortableArchiveError unsupportedSchemaVersion(qint64 version);
    static EncryptedPortableArchiveError unsupportedAlgorithm(const QString& encryption);
    static EncryptedPortableArchiveError unsupportedKeyDerivation(const QString& keyDerivation);
    static EncryptedPortableArchiveError keyDerivationFailed(qint32 status);
    // The cases without a value.
    static EncryptedPortableArchiveError of(Case kase);

    Case kind() const noexcept { return m_case; }
    qint64 number() const noexcept { return m_number; }
    const QString& text() const noexcept { return m_text; }
    const QString& errorDescription() const noexcept { return message(); }

    // The message is left out because it follows from these three fields.
    friend bool operator==(const EncryptedPortableArchiveError& a, const EncryptedPortableArchiveError& b) {
        return a.m_case == b.m_case && a.m_number == b.m_number && a.m_text == b.m_text;
    }

private:
    // Not explicit, since the factories return braced lists that convert through it.
    EncryptedPortableArchiveError(Case kase, qint64 number, QString text, const QString& message);
    Case m_case;
    qint64 m_number;
    QString m_text;
};

} // namespace ombrelo
