#pragma once

#include "OmbreloCore/Archive/ArchiveCrypto.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <span>

namespace ombrelo {

// Seals archive bytes into the password envelope and opens them again: PBKDF2-HMAC-SHA256 over the
// password (16-byte salt, 32-byte key), AES-256-GCM (12-byte nonce, 16-byte tag), and the header bound
// in as associated data. Stateless; any thread. Throws EncryptedPortableArchiveError; sealing lets the
// crypto library's CryptoLibraryError through.
//
// The password is normalised to NFC before it is counted and derived from, on both sides, so the same
// visible password typed as composed or decomposed characters opens the file.
namespace EncryptedPortableArchiveCodec {

constexpr char contentType[] = "application/vnd.ombriai.archive+json";
constexpr qint64 defaultKeyDerivationIterations = 310'000;
constexpr qint64 minimumKeyDerivationIterations = 100'000;
constexpr qint64 maximumKeyDerivationIterations = 1'000'000;
constexpr qsizetype maximumEnvelopeByteCount = 92'274'688; // 88 MiB
constexpr qsizetype maximumArchiveByteCount = 67'108'864;  // 64 MiB, the archive codec's own limit
constexpr qsizetype saltByteCount = 16;
constexpr qsizetype minimumPasswordCharacterCount = 10; // user-perceived characters
constexpr qsizetype maximumPasswordCharacterCount = 256;

// Fills the bytes from a secure random source; false when the source fails.
using RandomSource = std::function<bool(std::span<unsigned char>)>;

// A fresh salt from the source and a fresh nonce, at the default iteration count.
QByteArray encrypt(const QByteArray& archive, const QString& password, const RandomSource& random = ArchiveCrypto::fillRandom);
// Fully determined by a given salt and nonce; without a nonce a fresh one is drawn.
QByteArray encrypt(const QByteArray& archive, const QString& password, const QByteArray& salt, const std::optional<QByteArray>& nonce,
                   qint64 iterations);
// The archive bytes, unparsed. A wrong password and a changed file are both invalidPassword.
QByteArray decrypt(const QByteArray& envelope, const QString& password);
// The quick check an import makes before asking for a password; never fails.
bool isEncryptedEnvelope(QByteArrayView bytes);

} // namespace EncryptedPortableArchiveCodec

} // namespace ombrelo
