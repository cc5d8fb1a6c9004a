#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace ombrelo {

// The crypto library refused an operation it should not refuse (out of memory, a broken installation).
class CryptoLibraryError : public AppError {
public:
    explicit CryptoLibraryError(const char* operation);
};

// The primitives of the password-protected archive, over OpenSSL's libcrypto. Key material passed in
// stays the caller's; buffers made here for it are wiped before they are freed.
namespace ArchiveCrypto {

constexpr std::size_t keyByteCount = 32;
constexpr std::size_t nonceByteCount = 12;
constexpr std::size_t tagByteCount = 16;
using Key = std::array<unsigned char, keyByteCount>;

// PBKDF2 with HMAC-SHA256. Returns 0 on success, else a non-zero status of the library.
int pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, quint32 iterations, std::span<unsigned char> out);

// Bytes from the system's secure random source (through the library's generator, which it seeds);
// false when the source fails.
bool fillRandom(std::span<unsigned char> out);

// AES-256-GCM: the nonce, then the ciphertext, then the 16-byte tag. Throws CryptoLibraryError.
QByteArray seal(const Key& key, QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext);
// Splits the combined form and opens it; std::nullopt when it does not authenticate (a wrong key or a
// changed byte alike). The combined form must hold at least the nonce and the tag.
std::optional<QByteArray> open(const Key& key, QByteArrayView combined, QByteArrayView associatedData);

// Standard Base64 read strictly: only the alphabet, "=" padding to a multiple of four characters, nothing
// skipped. std::nullopt for anything else or a result longer than maximumByteCount, before allocating it.
std::optional<QByteArray> decodeBase64(QByteArrayView text, qsizetype maximumByteCount);

// Overwrites a buffer that held a secret.
void wipe(QByteArray& bytes);
void wipe(std::span<unsigned char> bytes);

} // namespace ArchiveCrypto

} // namespace ombrelo
