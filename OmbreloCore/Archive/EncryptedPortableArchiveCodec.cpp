/*
 * Carries archive bytes through password check, key derivation, sealing and JSON text, and takes
 * that path backwards to open them. Both directions build the associated data from the header's
 * values with one function, so the header must be filled in before sealing and validated before
 * opening. The cheap checks come ahead of the derivation, which is the slow step. The password
 * bytes and the key live in scoped objects that wipe them when the call ends or a later step
 * throws. When opening, a byte scan runs first and tells which part of the text the strict JSON
 * reader may skip.
 */
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"

#include "OmbreloCore/Archive/EncryptedPortableArchiveEnvelope.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo::EncryptedPortableArchiveCodec {

namespace {

using EnvelopeCase = EncryptedPortableArchiveError::Case;
using Preflight = EncryptedPortableArchiveEnvelopePreflightParser;

// Base64 writes four characters for every three bytes, rounded up: 16 salt bytes take 6 groups, so
// 24 characters, the last two of them "=".
constexpr qsizetype kSaltTextLength = 24;
// An empty archive still seals to a 12-byte nonce and a 16-byte tag: 28 bytes, 10 groups, 40
// characters.
constexpr qsizetype kMinimumSealedPayloadTextLength = 40;
constexpr qsizetype kMinimumSealedPayloadByteCount =
    static_cast<qsizetype>(ArchiveCrypto::nonceByteCount + ArchiveCrypto::tagByteCount);
// GCM ciphertext is as long as its plaintext, so the largest archive seals to 67,108,864 + 28 =
// 67,108,892 bytes.
constexpr qsizetype kMaximumSealedPayloadByteCount = maximumArchiveByteCount + kMinimumSealedPayloadByteCount;

[[noreturn]] void fail(EnvelopeCase kase) { throw EncryptedPortableArchiveError::of(kase); }

// Both ends are included. Sealing and opening share this test, so no file is written with a count
// that opening would refuse.
bool iterationsInRange(qint64 iterations) {
    return iterations >= minimumKeyDerivationIterations && iterations <= maximumKeyDerivationIterations;
}

// The password's bytes as derived from: NFC, UTF-8. Checked for length first, in user-perceived characters.
class PasswordBytes {
public:
    explicit PasswordBytes(const QString& password) {
        const QString nfc = password.normalized(QString::NormalizationForm_C);
        // Counted only one past the limit: a pasted text may be long.
        const qsizetype count = Text::graphemeCount(Text::graphemePrefix(nfc, maximumPasswordCharacterCount + 1));
        // The count stops at 257, so a longer text of any length ends up in the second test.
        if (count < minimumPasswordCharacterCount) fail(EnvelopeCase::passwordTooShort);
        if (count > maximumPasswordCharacterCount) fail(EnvelopeCase::passwordTooLong);
        // Assigned last: if a length check throws, the destructor does not run, and m_bytes is
        // still empty.
        m_bytes = nfc.toUtf8();
    }
    ~PasswordBytes() { ArchiveCrypto::wipe(m_bytes); }
    // A copy would share the QByteArray's buffer, and wipe only drops its reference to a shared
    // buffer instead of overwriting it. For the same reason bytes() hands out a reference; don't
    // keep a copy of it.
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A derived key that is wiped when it goes.
struct DerivedKey {
    ArchiveCrypto::Key key{};
    DerivedKey(const PasswordBytes& password, QByteArrayView salt, qint64 iterations) {
        // Callers have checked the iteration range already, at most 1,000,000, so the cast to 32
        // bits loses nothing.
        const int status = ArchiveCrypto::pbkdf2HmacSha256(password.bytes(), salt, static_cast<quint32>(iterations), key);
        if (status != 0) throw EncryptedPortableArchiveError::keyDerivationFailed(status);
    }
    ~DerivedKey() { ArchiveCrypto::wipe(key); }
    DerivedKey(const DerivedKey&) = delete;
    DerivedKey& operator=(const DerivedKey&) = delete;
};

// Seven lines of the header, joined by line feeds: what the seal binds besides the payload.
QByteArray authenticatedMetadata(const EncryptedPortableArchiveEnvelope& header) {
    // The bytes must come out the same when sealing and opening, so a changed order, separator or
    // number format makes existing files fail to authenticate. The salt goes in as its Base64
    // text, with no line feed after it. Only values count: other whitespace or member order in the
    // JSON leaves these bytes as they are.
    QByteArray out;
    out += QByteArray::number(header.schemaVersion) + '\n';
    out += header.kind.toUtf8() + '\n';
    out += header.contentType.toUtf8() + '\n';
    out += header.encryption.toUtf8() + '\n';
    out += header.keyDerivation.toUtf8() + '\n';
    out += QByteArray::number(header.keyDerivationIterations) + '\n';
    out += header.salt;
    return out;
}

// A higher schema version is reported before any other field is judged, since such a file may
// differ in all of them. A lower one, zero and negatives included, is simply invalid. The
// iteration range also bounds how much derivation work a file can ask for.
void validate(const EncryptedPortableArchiveEnvelope& header) {
    if (header.schemaVersion > EncryptedPortableArchiveEnvelope::currentSchemaVersion)
        throw EncryptedPortableArchiveError::unsupportedSchemaVersion(header.schemaVersion);
    if (header.schemaVersion != EncryptedPortableArchiveEnvelope::currentSchemaVersion) fail(EnvelopeCase::invalidEnvelope);
    if (header.kind != QLatin1String(EncryptedPortableArchiveEnvelope::envelopeKind)) fail(EnvelopeCase::invalidEnvelope);
    if (header.contentType != QLatin1String(contentType)) fail(EnvelopeCase::invalidEnvelope);
    if (header.encryption != QLatin1String(EncryptedPortableArchiveEnvelope::encryptionAlgorithm))
        throw EncryptedPortableArchiveError::unsupportedAlgorithm(header.encryption);
    if (header.keyDerivation != QLatin1String(EncryptedPortableArchiveEnvelope::keyDerivationAlgorithm))
        throw EncryptedPortableArchiveError::unsupportedKeyDerivation(header.keyDerivation);
    if (!iterationsInRange(header.keyDerivationIterations)) fail(EnvelopeCase::invalidKeyDerivationParameters);
}

} // namespace

QByteArray encrypt(const QByteArray& archive, const QString& password, const RandomSource& random) {
    QByteArray salt(saltByteCount, Qt::Uninitialized);
    // The source supplies the salt only; passing no nonce below makes the other overload draw one
    // from ArchiveCrypto::fillRandom.
    if (!random(std::span(reinterpret_cast<unsigned char*>(salt.data()), static_cast<std::size_t>(salt.size()))))
        fail(EnvelopeCase::invalidEnvelope);
    return encrypt(archive, password, salt, std::nullopt, defaultKeyDerivationIterations);
}

QByteArray encrypt(const QByteArray& archive, const QString& password, const QByteArray& salt, const std::optional<QByteArray>& nonce,
                   qint64 iterations) {
    // The password is judged first, so a short one is reported even when the archive is too large
    // as well.
    const PasswordBytes passwordBytes(password);
    if (archive.size() > maximumArchiveByteCount) fail(EnvelopeCase::archiveTooLarge);
    if (salt.size() != saltByteCount || !iterationsInRange(iterations)) fail(EnvelopeCase::invalidKeyDerivationParameters);
    // A caller that gives a nonce must not use it again with the same password, salt and
    // iterations for other content: GCM loses its protection when a key and nonce repeat.
    if (nonce && nonce->size() != static_cast<qsizetype>(ArchiveCrypto::nonceByteCount)) fail(EnvelopeCase::invalidEnvelope);
    const DerivedKey key(passwordBytes, salt, iterations);

    EncryptedPortableArchiveEnvelope envelope;
    envelope.schemaVersion = EncryptedPortableArchiveEnvelope::currentSchemaVersion;
    envelope.kind = QString::fromLatin1(EncryptedPortableArchiveEnvelope::envelopeKind);
    envelope.contentType = QString::fromLatin1(contentType);
    envelope.encryption = QString::fromLatin1(EncryptedPortableArchiveEnvelope::encryptionAlgorithm);
    envelope.keyDerivation = QString::fromLatin1(EncryptedPortableArchiveEnvelope::keyDerivationAlgorithm);
    envelope.keyDerivationIterations = iterations;
    envelope.salt = salt.toBase64();

    QByteArray nonceBytes;
    if (nonce) {
        nonceBytes = *nonce;
    } else {
        nonceBytes.resize(static_cast<qsizetype>(ArchiveCrypto::nonceByteCount));
        if (!ArchiveCrypto::fillRandom(std::span(reinterpret_cast<unsigned char*>(nonceBytes.data()), ArchiveCrypto::nonceByteCount)))
            fail(EnvelopeCase::invalidEnvelope);
    }
    // Every header field has to be set by now, because the metadata is read from the envelope
    // here. The payload itself is not part of it.
    envelope.sealedPayload = ArchiveCrypto::seal(key.key, nonceBytes, authenticatedMetadata(envelope), archive).toBase64();
    QByteArray out = envelope.toJson();
    // The largest archive becomes 89,478,524 Base64 characters, which leaves 2,796,164 bytes for
    // the header and the escaped "/" characters. How many of those there are is known only once
    // the text is written.
    if (out.size() > maximumEnvelopeByteCount) fail(EnvelopeCase::archiveTooLarge);
    return out;
}

QByteArray decrypt(const QByteArray& bytes, const QString& password) {
    if (bytes.size() > maximumEnvelopeByteCount) fail(EnvelopeCase::archiveTooLarge);
    const PasswordBytes passwordBytes(password);
    Preflight scanner(bytes);
    const Preflight::Result scan = scanner.inspect(false);
    // An unknown kind is not a scan error, so both results need testing.
    if (scan.error || !scan.isRecognizedKind) fail(EnvelopeCase::invalidEnvelope);
    EncryptedPortableArchiveEnvelope envelope;
    try {
        // The strict reader reads the header with the payload's text left out: the scan has checked that
        // text already, and a general JSON reader takes seconds and twice the memory over a long one.
        const auto [payloadStart, payloadEnd] = scanner.sealedPayloadRange();
        // The range runs from just after the opening quote up to the closing one, so the member
        // stays in place as an empty string and the reader still finds it.
        envelope = EncryptedPortableArchiveEnvelope::fromJson(bytes.left(payloadStart) + bytes.sliced(payloadEnd), maximumEnvelopeByteCount);
    } catch (const AppError&) {
        fail(EnvelopeCase::invalidEnvelope);
    }
    envelope.sealedPayload = scanner.sealedPayloadText();
    validate(envelope);
    if (envelope.salt.size() != kSaltTextLength || envelope.sealedPayload.size() < kMinimumSealedPayloadTextLength ||
        envelope.sealedPayload.size() > Preflight::defaultMaximumSealedPayloadCharacterCount)
        fail(EnvelopeCase::invalidEnvelope);
    const std::optional<QByteArray> salt = ArchiveCrypto::decodeBase64(envelope.salt, saltByteCount);
    // Of 24 characters, only those ending in "==" decode to 16 bytes; one "=" would give 17 and
    // none 18, both over the limit passed in.
    if (!salt || salt->size() != saltByteCount) fail(EnvelopeCase::invalidEnvelope);
    std::optional<QByteArray> sealed = ArchiveCrypto::decodeBase64(envelope.sealedPayload, kMaximumSealedPayloadByteCount);
    // ArchiveCrypto::open throws CryptoLibraryError for fewer than 28 bytes, so short input is
    // turned away here with the envelope's own error.
    if (!sealed || sealed->size() < kMinimumSealedPayloadByteCount) fail(EnvelopeCase::invalidEnvelope);
    envelope.sealedPayload = QByteArray(); // the text is not needed again; the decoded bytes take its place
    const DerivedKey key(passwordBytes, *salt, envelope.keyDerivationIterations);
    std::optional<QByteArray> archive = ArchiveCrypto::open(key.key, *sealed, authenticatedMetadata(envelope));
    if (!archive) fail(EnvelopeCase::invalidPassword);
    if (archive->size() > maximumArchiveByteCount) fail(EnvelopeCase::archiveTooLarge);
    return std::move(*archive);
}

bool isEncryptedEnvelope(QByteArrayView bytes) {
    if (bytes.size() > maximumEnvelopeByteCount) return false;
    // The scan ends at a recognised kind and leaves the rest unread, so true does not promise that
    // decrypt will accept the file. The parser keeps its position, hence a new one for each check.
    const Preflight::Result scan = Preflight(bytes).inspect(true);
    return !scan.error && scan.isRecognizedKind;
}

} // namespace ombrelo::EncryptedPortableArchiveCodec
