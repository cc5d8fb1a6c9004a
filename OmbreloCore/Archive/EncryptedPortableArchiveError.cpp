/*
 * Builds the errors for sealing and opening an archive, each holding a case, a number, a text and
 * a finished English message. The four named factories put their value both in the message and in
 * a field, so callers can read it without parsing the sentence. The remaining cases get a fixed
 * message from the switch in of(), which also hands the value-carrying cases back to those
 * factories.
 */
#include "OmbreloCore/Archive/EncryptedPortableArchiveError.h"

namespace ombrelo {

// The case's position in the enum becomes the integer code given to AppError, so invalidPassword
// is reported as 6.
EncryptedPortableArchiveError::EncryptedPortableArchiveError(Case kase, qint64 number, QString text, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.EncryptedPortableArchiveError"), static_cast<int>(kase), message), m_case(kase),
      m_number(number), m_text(std::move(text)) {}

EncryptedPortableArchiveError EncryptedPortableArchiveError::unsupportedSchemaVersion(qint64 version) {
    return {Case::unsupportedSchemaVersion, version, {},
            QStringLiteral("This encrypted export uses schema ") + QString::number(version) +
                QStringLiteral(". Update OmbriAI before importing it.")};
}

EncryptedPortableArchiveError EncryptedPortableArchiveError::unsupportedAlgorithm(const QString& encryption) {
    return {Case::unsupportedAlgorithm, 0, encryption,
            QStringLiteral("This encrypted export uses the unsupported algorithm ") + encryption + u'.'};
}

EncryptedPortableArchiveError EncryptedPortableArchiveError::unsupportedKeyDerivation(const QString& keyDerivation) {
    return {Case::unsupportedKeyDerivation, 0, keyDerivation,
            QStringLiteral("This encrypted export uses the unsupported key derivation ") + keyDerivation + u'.'};
}

// The 32-bit status widens into the shared number field with its sign kept: -1 reads as "(status
// -1)" and number() returns -1.
EncryptedPortableArchiveError EncryptedPortableArchiveError::keyDerivationFailed(qint32 status) {
    return {Case::keyDerivationFailed, status, {},
            QStringLiteral("OmbriAI could not derive the encryption key (status ") + QString::number(status) + QStringLiteral(").")};
}

EncryptedPortableArchiveError EncryptedPortableArchiveError::of(Case kase) {
    switch (kase) {
    case Case::archiveTooLarge: return {kase, 0, {}, QStringLiteral("The encrypted OmbriAI export is too large.")};
    case Case::invalidEnvelope: return {kase, 0, {}, QStringLiteral("This is not a valid encrypted OmbriAI export.")};
    case Case::invalidPassword: return {kase, 0, {}, QStringLiteral("The password is incorrect or the encrypted export was changed.")};
    case Case::passwordTooShort: return {kase, 0, {}, QStringLiteral("Use a password with at least 10 characters.")};
    case Case::passwordTooLong: return {kase, 0, {}, QStringLiteral("The password must not exceed 256 characters.")};
    case Case::invalidKeyDerivationParameters:
        return {kase, 0, {}, QStringLiteral("The encrypted export contains unsafe key-derivation parameters.")};
    // A value-carrying case asked for without its value gets zero or an empty text, so this one
    // reads "schema 0".
    case Case::unsupportedSchemaVersion: return unsupportedSchemaVersion(0);
    case Case::unsupportedAlgorithm: return unsupportedAlgorithm({});
    case Case::unsupportedKeyDerivation: return unsupportedKeyDerivation({});
    case Case::keyDerivationFailed: return keyDerivationFailed(0);
    }
    // Reached only when kase holds a number outside the enum; the error then has an empty message.
    return {kase, 0, {}, {}};
}

} // namespace ombrelo
