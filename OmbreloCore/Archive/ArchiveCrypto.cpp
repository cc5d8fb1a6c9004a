#include "OmbreloCore/Archive/ArchiveCrypto.h"

#include "OmbreloCore/Foundation/SharedLibrary.h"

#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ombrelo {

namespace {

// Every libcrypto function this file calls. libcrypto is not linked: only the password-protected
// archive uses it, so it is opened when the archive first needs it rather than at every start.
#define OMBRELO_LIBCRYPTO_FUNCTIONS(X)                                                                                              \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_ctrl) X(EVP_EncryptInit_ex) X(EVP_DecryptInit_ex)               \
    X(EVP_EncryptUpdate) X(EVP_DecryptUpdate) X(EVP_EncryptFinal_ex) X(EVP_DecryptFinal_ex) X(EVP_aes_256_gcm) X(EVP_sha256)      \
    X(PKCS5_PBKDF2_HMAC) X(RAND_bytes) X(OPENSSL_cleanse) X(ERR_get_error) X(ERR_clear_error)

struct LibCrypto {
#define OMBRELO_LIBCRYPTO_MEMBER(name) decltype(&::name) name;
    OMBRELO_LIBCRYPTO_FUNCTIONS(OMBRELO_LIBCRYPTO_MEMBER)
#undef OMBRELO_LIBCRYPTO_MEMBER
};

std::atomic<const LibCrypto*> resolvedLibCrypto{nullptr};

// Loads libcrypto and resolves its functions on the first call. Throws SharedLibraryError when it cannot:
// the archive operation fails with that message, and later ones fail alike without opening it again.
const LibCrypto& libCrypto() {
    if (const LibCrypto* resolved = resolvedLibCrypto.load(std::memory_order_acquire)) return *resolved;
    static SharedLibrary library(OMBRELO_LIBCRYPTO_SONAME);
#define OMBRELO_LIBCRYPTO_RESOLVE(name) library.function<decltype(&::name)>(#name),
    static const LibCrypto table{OMBRELO_LIBCRYPTO_FUNCTIONS(OMBRELO_LIBCRYPTO_RESOLVE)};
#undef OMBRELO_LIBCRYPTO_RESOLVE
    resolvedLibCrypto.store(&table, std::memory_order_release);
    return table;
}

#undef OMBRELO_LIBCRYPTO_FUNCTIONS

// The functions if an earlier call loaded them; never loads. For what must not fail or throw (wiping
// in destructors, clearing errors): before the load, libcrypto holds no error of this thread.
const LibCrypto* loadedLibCrypto() noexcept { return resolvedLibCrypto.load(std::memory_order_acquire); }

} // namespace

CryptoLibraryError::CryptoLibraryError(const char* operation)
    : AppError(QStringLiteral("dev.ombrelo.crypto"), 1,
               QStringLiteral("The encryption library failed to %1.").arg(QString::fromLatin1(operation))) {
    if (const LibCrypto* crypto = loadedLibCrypto()) crypto->ERR_clear_error();
}

namespace ArchiveCrypto {

namespace {

// A context exists only once libcrypto is loaded.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { libCrypto().EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytesOf(QByteArrayView view) { return reinterpret_cast<const unsigned char*>(view.data()); }

bool fitsInt(qsizetype size) { return size >= 0 && size <= std::numeric_limits<int>::max(); }

// A context keyed for the direction, with the associated data fed in.
CipherContext keyedContext(bool encrypting, const Key& key, QByteArrayView nonce, QByteArrayView associatedData) {
    const LibCrypto& crypto = libCrypto();
    CipherContext context(crypto.EVP_CIPHER_CTX_new());
    if (!context || nonce.size() != static_cast<qsizetype>(nonceByteCount) || !fitsInt(associatedData.size()))
        throw CryptoLibraryError("prepare the cipher");
    const int ok = encrypting ? crypto.EVP_EncryptInit_ex(context.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                              : crypto.EVP_DecryptInit_ex(context.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    if (ok != 1 || crypto.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceByteCount), nullptr) != 1)
        throw CryptoLibraryError("prepare the cipher");
    const int keyed = encrypting ? crypto.EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytesOf(nonce))
                                 : crypto.EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytesOf(nonce));
    if (keyed != 1) throw CryptoLibraryError("prepare the cipher");
    int length = 0;
    if (!associatedData.isEmpty()) {
        const int fed = encrypting ? crypto.EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                                                              static_cast<int>(associatedData.size()))
                                   : crypto.EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                                                              static_cast<int>(associatedData.size()));
        if (fed != 1) throw CryptoLibraryError("authenticate the header");
    }
    return context;
}

// The value of each Base64 character, or -1.
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}();

} // namespace

int pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, quint32 iterations, std::span<unsigned char> out) {
    if (!fitsInt(password.size()) || !fitsInt(salt.size()) || !fitsInt(static_cast<qsizetype>(out.size())) || iterations == 0 ||
        iterations > static_cast<quint32>(std::numeric_limits<int>::max()))
        return -1;
    // An empty view may have no data pointer; the library wants one.
    static const char empty = 0;
    const char* passwordBytes = password.isEmpty() ? &empty : password.data();
    const unsigned char* saltBytes = salt.isEmpty() ? reinterpret_cast<const unsigned char*>(&empty) : bytesOf(salt);
    const LibCrypto& crypto = libCrypto();
    if (crypto.PKCS5_PBKDF2_HMAC(passwordBytes, static_cast<int>(password.size()), saltBytes, static_cast<int>(salt.size()),
                                 static_cast<int>(iterations), crypto.EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1)
        return 0;
    const int status = static_cast<int>(ERR_GET_REASON(crypto.ERR_get_error()));
    crypto.ERR_clear_error();
    return status != 0 ? status : -1;
}

bool fillRandom(std::span<unsigned char> out) {
    if (!fitsInt(static_cast<qsizetype>(out.size()))) return false;
    const LibCrypto& crypto = libCrypto();
    if (crypto.RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return true;
    crypto.ERR_clear_error();
    return false;
}

QByteArray seal(const Key& key, QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext) {
    if (!fitsInt(plaintext.size() + static_cast<qsizetype>(nonceByteCount + tagByteCount))) throw CryptoLibraryError("encrypt");
    CipherContext context = keyedContext(true, key, nonce, associatedData);
    const LibCrypto& crypto = libCrypto();
    QByteArray out(static_cast<qsizetype>(nonceByteCount) + plaintext.size() + static_cast<qsizetype>(tagByteCount), Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    std::copy(nonce.begin(), nonce.end(), reinterpret_cast<char*>(cursor));
    cursor += nonceByteCount;
    int length = 0;
    if (!plaintext.isEmpty() &&
        crypto.EVP_EncryptUpdate(context.get(), cursor, &length, bytesOf(plaintext), static_cast<int>(plaintext.size())) != 1)
        throw CryptoLibraryError("encrypt");
    int finalLength = 0;
    if (crypto.EVP_EncryptFinal_ex(context.get(), cursor + length, &finalLength) != 1) throw CryptoLibraryError("encrypt");
    cursor += length + finalLength;
    if (crypto.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagByteCount), cursor) != 1)
        throw CryptoLibraryError("encrypt");
    return out;
}

std::optional<QByteArray> open(const Key& key, QByteArrayView combined, QByteArrayView associatedData) {
    const auto overhead = static_cast<qsizetype>(nonceByteCount + tagByteCount);
    if (combined.size() < overhead || !fitsInt(combined.size())) throw CryptoLibraryError("split the sealed payload");
    const QByteArrayView nonce = combined.first(static_cast<qsizetype>(nonceByteCount));
    const QByteArrayView ciphertext = combined.sliced(static_cast<qsizetype>(nonceByteCount), combined.size() - overhead);
    QByteArray tag = combined.last(static_cast<qsizetype>(tagByteCount)).toByteArray();
    CipherContext context = keyedContext(false, key, nonce, associatedData);
    const LibCrypto& crypto = libCrypto();
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    if (!ciphertext.isEmpty() &&
        crypto.EVP_DecryptUpdate(context.get(), cursor, &length, bytesOf(ciphertext), static_cast<int>(ciphertext.size())) != 1)
        throw CryptoLibraryError("decrypt");
    if (crypto.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagByteCount), tag.data()) != 1)
        throw CryptoLibraryError("decrypt");
    int finalLength = 0;
    if (crypto.EVP_DecryptFinal_ex(context.get(), cursor + length, &finalLength) != 1) {
        // Nothing of a text that does not authenticate leaves this function.
        wipe(out);
        crypto.ERR_clear_error();
        return std::nullopt;
    }
    out.truncate(length + finalLength);
    return out;
}

std::optional<QByteArray> decodeBase64(QByteArrayView text, qsizetype maximumByteCount) {
    if (text.size() % 4 != 0) return std::nullopt;
    qsizetype padding = 0;
    if (!text.isEmpty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const qsizetype byteCount = text.size() / 4 * 3 - padding;
    if (byteCount > maximumByteCount) return std::nullopt;
    QByteArray out(byteCount, Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype dataCharacters = text.size() - padding;
    // Whole groups of four characters make three bytes; "=" is no value, so padding inside fails here.
    qsizetype i = 0;
    for (; i + 4 <= dataCharacters; i += 4) {
        const int a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]], c = kBase64Values[in[i + 2]], d = kBase64Values[in[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const quint32 group = static_cast<quint32>(a) << 18 | static_cast<quint32>(b) << 12 | static_cast<quint32>(c) << 6 |
                              static_cast<quint32>(d);
        *cursor++ = static_cast<unsigned char>(group >> 16);
        *cursor++ = static_cast<unsigned char>(group >> 8);
        *cursor++ = static_cast<unsigned char>(group);
    }
    // The last group before the padding: two or three characters for one or two bytes.
    quint32 group = 0;
    for (qsizetype k = i; k < dataCharacters; ++k) {
        const int value = kBase64Values[in[k]];
        if (value < 0) return std::nullopt;
        group = group << 6 | static_cast<quint32>(value);
    }
    if (dataCharacters - i == 3) {
        *cursor++ = static_cast<unsigned char>(group >> 10);
        *cursor++ = static_cast<unsigned char>(group >> 2);
    } else if (dataCharacters - i == 2) {
        *cursor++ = static_cast<unsigned char>(group >> 4);
    }
    return out;
}

namespace {

// Destructors wipe, so this neither loads the library nor throws: a secret wiped before libcrypto is
// loaded (a password refused before anything was derived from it) is cleared by the C library's
// explicit_bzero, which no more than OPENSSL_cleanse may be optimised away.
void secureZero(void* data, std::size_t size) noexcept {
    if (const LibCrypto* crypto = loadedLibCrypto()) crypto->OPENSSL_cleanse(data, size);
    else ::explicit_bzero(data, size);
}

} // namespace

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear(); // shared: another holder still sees it, so only this reference goes
        return;
    }
    if (!bytes.isEmpty()) secureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void wipe(std::span<unsigned char> bytes) {
    if (!bytes.empty()) secureZero(bytes.data(), bytes.size());
}

} // namespace ArchiveCrypto

} // namespace ombrelo
