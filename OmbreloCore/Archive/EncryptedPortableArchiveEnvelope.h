#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <utility>

namespace ombrelo {

// The password envelope around an archive: a flat JSON object naming the algorithms and parameters, with
// the salt and the sealed archive as standard Base64 text.
struct EncryptedPortableArchiveEnvelope {
    static constexpr qint64 currentSchemaVersion = 1;
    static constexpr char envelopeKind[] = "ombriai_encrypted_archive";
    static constexpr char encryptionAlgorithm[] = "aes-256-gcm";
    static constexpr char keyDerivationAlgorithm[] = "pbkdf2-hmac-sha256";

    qint64 schemaVersion = currentSchemaVersion;
    QString kind;
    QString contentType;
    QString encryption;
    QString keyDerivation;
    qint64 keyDerivationIterations = 0;
    QByteArray salt;          // Base64 text
    QByteArray sealedPayload; // Base64 text of the nonce, the ciphertext and the tag

    // Pretty-printed with sorted keys and every "/" written as "\/", UTF-8.
    QByteArray toJson() const;
    // The strict reading: the eight keys, each required with its JSON type, and no other key ("Unexpected
    // encrypted archive field <key>."). Throws DecodingError.
    static EncryptedPortableArchiveEnvelope fromJson(const QByteArray& bytes, qsizetype maximumByteCount);

    friend bool operator==(const EncryptedPortableArchiveEnvelope&, const EncryptedPortableArchiveEnvelope&) = default;
};

// A bounded scan of a file's raw bytes before any JSON reader sees them: one flat object holding exactly
// the eight envelope members in any order, every string ASCII, every length limited as it is counted.
// It never reads outside the input and allocates only for the key and "kind" texts.
class EncryptedPortableArchiveEnvelopePreflightParser {
public:
    enum class PreflightError { invalidJSON, invalidField, fieldTooLarge, missingRequiredField };
    enum class Field { schemaVersion, kind, contentType, encryption, keyDerivation, keyDerivationIterations, salt, sealedPayload };

    struct Result {
        std::optional<PreflightError> error;
        bool isRecognizedKind = false;
    };

    static constexpr qint64 defaultMaximumSealedPayloadCharacterCount = 89'478'524;

    explicit EncryptedPortableArchiveEnvelopePreflightParser(
        QByteArrayView bytes, qint64 maximumSealedPayloadCharacterCount = defaultMaximumSealedPayloadCharacterCount);

    // Whether the kind is the envelope kind, or the first error met. With stopAfterRecognizedKind the scan
    // ends at a matching "kind" member. Call once, on a fresh scanner.
    Result inspect(bool stopAfterRecognizedKind);

    // After a scan without error: where the "sealed_payload" text stands in the input (between its
    // quotation marks, escapes unresolved), and that text with its escapes resolved.
    std::pair<qint64, qint64> sealedPayloadRange() const { return m_sealedPayloadRange; }
    QByteArray sealedPayloadText() const;

private:
    struct Failure {
        PreflightError error;
    };
    static constexpr quint16 bit(Field field) { return static_cast<quint16>(1u << static_cast<unsigned>(field)); }
    static constexpr quint16 requiredFieldMask = 0xFF;

    bool atEnd() const { return m_index >= m_bytes.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_bytes[m_index]); }
    void skipWhitespace();
    void expect(char c);
    // Returns true when the scan should stop (a recognised kind, when asked to stop there).
    bool parseMember(bool stopAfterRecognizedKind);
    qint64 parseString(qint64 maximumDecodedByteCount, bool base64Only, QByteArray* collected);
    void parseInteger();
    unsigned char parseASCIIUnicodeEscape();

    QByteArrayView m_bytes;
    qint64 m_maximumSealedPayloadCharacterCount;
    qint64 m_index = 0;
    quint16 m_seenFieldMask = 0;
    bool m_isRecognizedKind = false;
    std::optional<qint64> m_saltCharacterCount;
    std::optional<qint64> m_sealedPayloadCharacterCount;
    std::pair<qint64, qint64> m_sealedPayloadRange{0, 0};
};

} // namespace ombrelo
