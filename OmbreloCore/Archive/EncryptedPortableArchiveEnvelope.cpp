/*
 * Writes the envelope as JSON and reads it back in two ways: a strict reader that fills the
 * struct, and a scan that walks the raw bytes without building a document. The scan checks syntax,
 * field names, duplicates and sizes, and notes where the payload text lies, so that this text can
 * be extracted afterwards without a JSON reader. Its position and findings are members that
 * inspect never resets, so one parser serves one scan, and the payload may be fetched only after a
 * full scan succeeded. Whether the header's values are acceptable is left to the caller, apart
 * from the kind, which the scan compares.
 */
#include "OmbreloCore/Archive/EncryptedPortableArchiveEnvelope.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>

namespace ombrelo {

namespace {

using Field = EncryptedPortableArchiveEnvelopePreflightParser::Field;
using PreflightError = EncryptedPortableArchiveEnvelopePreflightParser::PreflightError;

// The same keys stand in kFields, which decides what is admitted, and in toJson. A key changed in
// one place alone would be written or admitted but then not found.
const QString kEnvelopeSchemaVersion = QStringLiteral("schema_version");
const QString kKind = QStringLiteral("kind");
const QString kContentType = QStringLiteral("content_type");
const QString kEncryption = QStringLiteral("encryption");
const QString kKeyDerivation = QStringLiteral("key_derivation");
const QString kIterations = QStringLiteral("key_derivation_iterations");
const QString kSalt = QStringLiteral("salt");
const QString kSealedPayload = QStringLiteral("sealed_payload");

// The members in declaration order, each with its key.
constexpr std::array<std::pair<Field, const char*>, 8> kFields{{
    {Field::schemaVersion, "schema_version"},
    {Field::kind, "kind"},
    {Field::contentType, "content_type"},
    {Field::encryption, "encryption"},
    {Field::keyDerivation, "key_derivation"},
    {Field::keyDerivationIterations, "key_derivation_iterations"},
    {Field::salt, "salt"},
    {Field::sealedPayload, "sealed_payload"},
}};

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and pass
// for control bytes.
bool needsEscape(char c) { return c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20; }

// A JSON string as the envelope's writer escapes it: quotation mark, backslash, "/" and control bytes.
// Plain runs are copied whole: the sealed payload is most of a file of up to 88 MiB.
void appendString(QByteArray& out, QByteArrayView utf8) {
    out += '"';
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p != end) {
        // For a/b this copies "a", writes the escape for the slash, then starts again at "b";
        // without anything to escape, the whole text is one copy.
        const char* run = std::find_if(p, end, needsEscape);
        out.append(p, run - p);
        if (run == end) break;
        switch (*run) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(*run) < 0x20) {
                out += "\\u00";
                out += QByteArray::number(static_cast<int>(*run), 16).rightJustified(2, '0');
            } else {
                out += '\\';
                out += *run;
            }
        }
        p = run + 1;
    }
    out += '"';
}

qint64 exactInteger(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // A missing key is undefined, while an explicit null is not and fails the next test as a wrong
    // type.
    if (value.isUndefined()) throw DecodingError::keyNotFound({}, key);
    if (!value.isDouble()) throw DecodingError::typeMismatch(key, QStringLiteral("Expected a number."));
    // Two different fallbacks agree only when the value really is a whole number within 64 bits.
    const qint64 a = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so it is refused; a real 0 gives 0 both times and
    // passes.
    if (a != value.toInteger(1)) throw DecodingError::dataCorrupted(key, QStringLiteral("Expected an integer."));
    return a;
}

QString requiredString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) throw DecodingError::keyNotFound({}, key);
    return decodeString(value, key);
}

// "=" is let through at any position here. Where padding may stand is checked later, when
// ArchiveCrypto::decodeBase64 finds no value for a misplaced one.
bool isBase64Character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Keys are written in alphabetical order, which puts the kind ahead of the payload, so a scan that
// stops at the kind does not have to read the long text. The readers themselves take the members
// in any order.
QByteArray EncryptedPortableArchiveEnvelope::toJson() const {
    QByteArray out;
    // The Base64 texts dominate; each "/" in them grows by one byte.
    out.reserve(256 + salt.size() + sealedPayload.size() + sealedPayload.size() / 32);
    // JSON allows no comma after the final member, so the caller marks which one is last.
    const auto member = [&out](const char* key, bool last, const auto& writeValue) {
        out += "  ";
        appendString(out, key);
        out += " : ";
        writeValue();
        out += last ? "\n" : ",\n";
    };
    out += "{\n";
    member("content_type", false, [&] { appendString(out, contentType.toUtf8()); });
    member("encryption", false, [&] { appendString(out, encryption.toUtf8()); });
    member("key_derivation", false, [&] { appendString(out, keyDerivation.toUtf8()); });
    member("key_derivation_iterations", false, [&] { out += QByteArray::number(keyDerivationIterations); });
    member("kind", false, [&] { appendString(out, kind.toUtf8()); });
    member("salt", false, [&] { appendString(out, salt); });
    member("schema_version", false, [&] { out += QByteArray::number(schemaVersion); });
    member("sealed_payload", true, [&] { appendString(out, sealedPayload); });
    out += "}";
    return out;
}

// Demands exactly the eight known members: unknown keys are refused first, then each missing one
// as it is read. An empty string is accepted, which decrypt relies on when it passes the header
// with the payload's text cut out.
EncryptedPortableArchiveEnvelope EncryptedPortableArchiveEnvelope::fromJson(const QByteArray& bytes, qsizetype maximumByteCount) {
    const QJsonDocument document = Json::parseStrict(bytes, maximumByteCount);
    if (!document.isObject()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const bool known = std::any_of(kFields.begin(), kFields.end(), [&](const auto& field) { return key == QLatin1String(field.second); });
        if (!known) throw DecodingError::dataCorrupted(key, QStringLiteral("Unexpected encrypted archive field ") + key + u'.');
    }
    EncryptedPortableArchiveEnvelope out;
    out.schemaVersion = exactInteger(object, kEnvelopeSchemaVersion);
    out.kind = requiredString(object, kKind);
    out.contentType = requiredString(object, kContentType);
    out.encryption = requiredString(object, kEncryption);
    out.keyDerivation = requiredString(object, kKeyDerivation);
    out.keyDerivationIterations = exactInteger(object, kIterations);
    out.salt = requiredString(object, kSalt).toUtf8();
    out.sealedPayload = requiredString(object, kSealedPayload).toUtf8();
    return out;
}

// MARK: the scan

EncryptedPortableArchiveEnvelopePreflightParser::EncryptedPortableArchiveEnvelopePreflightParser(
    QByteArrayView bytes, qint64 maximumSealedPayloadCharacterCount)
    : m_bytes(bytes), m_maximumSealedPayloadCharacterCount(maximumSealedPayloadCharacterCount) {}

// These four are the only whitespace JSON knows. A byte order mark is not skipped, so a file that
// starts with one fails at the opening brace.
void EncryptedPortableArchiveEnvelopePreflightParser::skipWhitespace() {
    while (!atEnd()) {
        const unsigned char c = peek();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++m_index;
    }
}

void EncryptedPortableArchiveEnvelopePreflightParser::expect(char c) {
    if (atEnd() || peek() != static_cast<unsigned char>(c)) throw Failure{PreflightError::invalidJSON};
    ++m_index;
}

// Failures thrown anywhere in the scan end up in the result. Without an error, the flag still has
// to be tested, as a well-formed envelope of another kind returns no error and false.
EncryptedPortableArchiveEnvelopePreflightParser::Result EncryptedPortableArchiveEnvelopePreflightParser::inspect(bool stopAfterRecognizedKind) {
    try {
        skipWhitespace();
        expect('{');
        skipWhitespace();
        if (!atEnd() && peek() == '}') throw Failure{PreflightError::missingRequiredField};
        for (;;) {
            // The early stop skips the checks for missing fields and for text after the object;
            // only what came before the kind has been examined.
            if (parseMember(stopAfterRecognizedKind)) return {std::nullopt, true};
            skipWhitespace();
            if (atEnd()) throw Failure{PreflightError::invalidJSON};
            const unsigned char c = peek();
            ++m_index;
            if (c == '}') break;
            if (c != ',') throw Failure{PreflightError::invalidJSON};
            // After a comma the loop goes straight to the next member, which must begin with a
            // quotation mark, so a comma before the closing brace is refused.
            skipWhitespace();
        }
        skipWhitespace();
        if (!atEnd()) throw Failure{PreflightError::missingRequiredField};
        // Shorter texts are caught here, since parseString enforces upper limits only: 24
        // characters hold the 16-byte salt, and 40 the 28 bytes of nonce and tag. The count is
        // tested for presence before it is read.
        if (m_seenFieldMask != requiredFieldMask || m_saltCharacterCount != 24 || !m_sealedPayloadCharacterCount ||
            *m_sealedPayloadCharacterCount < 40)
            throw Failure{PreflightError::missingRequiredField};
        return {std::nullopt, m_isRecognizedKind};
    } catch (const Failure& failure) {
        // A failure gives false even if a recognised kind had been seen before it.
        return {failure.error, false};
    }
}

// Returns true only when the scan may stop at this member; otherwise the position is left just
// after the value.
bool EncryptedPortableArchiveEnvelopePreflightParser::parseMember(bool stopAfterRecognizedKind) {
    QByteArray keyBytes;
    parseString(64, false, &keyBytes);
    const QString key = QString::fromUtf8(keyBytes); // only ASCII gets through the reader
    const auto field = std::find_if(kFields.begin(), kFields.end(), [&](const auto& f) { return key == QLatin1String(f.second); });
    if (field == kFields.end()) throw Failure{PreflightError::invalidField};
    // A repeated key would leave open which value counts, and the scan and the JSON reader could
    // each settle on a different one.
    if (m_seenFieldMask & bit(field->first)) throw Failure{PreflightError::invalidField};
    m_seenFieldMask |= bit(field->first);
    skipWhitespace();
    expect(':');
    skipWhitespace();
    switch (field->first) {
    case Field::schemaVersion:
    case Field::keyDerivationIterations: parseInteger(); break;
    case Field::kind: {
        QByteArray kind;
        parseString(64, false, &kind);
        // Another kind is no error here; the scan goes on and reports it at the end.
        m_isRecognizedKind = kind == EncryptedPortableArchiveEnvelope::envelopeKind;
        if (m_isRecognizedKind && stopAfterRecognizedKind) return true;
        break;
    }
    case Field::contentType: parseString(128, false, nullptr); break;
    case Field::encryption:
    case Field::keyDerivation: parseString(64, false, nullptr); break;
    case Field::salt: m_saltCharacterCount = parseString(24, true, nullptr); break;
    case Field::sealedPayload: {
        // The position is still on the opening quote, which parseString checks and consumes. With
        // that quote at 100 and 40 plain characters, the text starts at 101, the closing quote is
        // at 141 and the position ends at 142, so the range is 101 to 141, end excluded.
        const qint64 start = m_index + 1;
        m_sealedPayloadCharacterCount = parseString(m_maximumSealedPayloadCharacterCount, true, nullptr);
        m_sealedPayloadRange = {start, m_index - 1};
        break;
    }
    }
    return false;
}

qint64 EncryptedPortableArchiveEnvelopePreflightParser::parseString(qint64 maximumDecodedByteCount, bool base64Only, QByteArray* collected) {
    expect('"');
    qint64 count = 0;
    for (;;) {
        if (base64Only && !collected) {
            // A run of plain Base64 characters at once; what ends it takes the careful path below.
            const char* const start = m_bytes.data() + m_index;
            const char* const end = m_bytes.data() + m_bytes.size();
            const qint64 run = std::find_if_not(start, end, [](char c) { return isBase64Character(static_cast<unsigned char>(c)); }) - start;
            // Compared before the position moves, so the limit covers the whole run; a text of
            // exactly the maximum length passes, as it does in the step below.
            if (count + run > maximumDecodedByteCount) throw Failure{PreflightError::fieldTooLarge};
            count += run;
            m_index += run;
        }
        if (atEnd()) throw Failure{PreflightError::invalidJSON};
        unsigned char c = peek();
        ++m_index;
        // Only a bare quotation mark ends the string; an escaped one is consumed with its
        // backslash further down.
        if (c == '"') return count;
        if (c < 0x20) throw Failure{PreflightError::invalidJSON};
        if (c >= 0x80) throw Failure{PreflightError::invalidField};
        if (c == '\\') {
            if (atEnd()) throw Failure{PreflightError::invalidJSON};
            const unsigned char escape = peek();
            ++m_index;
            switch (escape) {
            case '"': c = 0x22; break;
            case '\\': c = 0x5C; break;
            case '/': c = 0x2F; break;
            case 'b': c = 0x08; break;
            case 'f': c = 0x0C; break;
            case 'n': c = 0x0A; break;
            case 'r': c = 0x0D; break;
            case 't': c = 0x09; break;
            case 'u': c = parseASCIIUnicodeEscape(); break;
            default: throw Failure{PreflightError::invalidJSON};
            }
        }
        // Tested after decoding, so an escaped "/" is accepted in Base64 text while \n is refused.
        if (base64Only && !isBase64Character(c)) throw Failure{PreflightError::invalidField};
        if (++count > maximumDecodedByteCount) throw Failure{PreflightError::fieldTooLarge};
        if (collected) collected->append(static_cast<char>(c));
    }
}

// Takes whole numbers only. At 1.5 it stops before the point and at 012 after the zero, and
// inspect then refuses the next character because it is neither a comma nor a closing brace.
void EncryptedPortableArchiveEnvelopePreflightParser::parseInteger() {
    const qint64 start = m_index;
    const auto isDigit = [this] { return !atEnd() && peek() >= '0' && peek() <= '9'; };
    if (!atEnd() && peek() == '-') ++m_index;
    if (!isDigit()) throw Failure{PreflightError::invalidJSON};
    if (peek() == '0') {
        ++m_index;
    } else {
        while (isDigit()) {
            ++m_index;
            // The sign counts too: the smallest 64-bit value, -9223372036854775808, has exactly 20
            // characters. Whether a number of that length really fits is left to exactInteger.
            if (m_index - start > 20) throw Failure{PreflightError::fieldTooLarge};
        }
    }
}

// Needs a completed scan of the same bytes, which must still be alive, as the parser reads them
// through a view.
QByteArray EncryptedPortableArchiveEnvelopePreflightParser::sealedPayloadText() const {
    // The scan let through only Base64 characters, written plainly or as escapes that it checked.
    const QByteArrayView raw = m_bytes.sliced(m_sealedPayloadRange.first, m_sealedPayloadRange.second - m_sealedPayloadRange.first);
    QByteArray out;
    // Decoding never lengthens the text, so the raw size is enough.
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        const qsizetype escape = raw.indexOf('\\', i);
        const qsizetype runEnd = escape < 0 ? raw.size() : escape;
        out.append(raw.sliced(i, runEnd - i));
        if (escape < 0) break;
        if (escape + 5 < raw.size() && raw[escape + 1] == 'u') {
            int value = 0;
            for (int k = 2; k < 6; ++k) value = value * 16 + hexDigit(static_cast<unsigned char>(raw[escape + k]));
            out.append(static_cast<char>(value));
            i = escape + 6;
        } else {
            out.append(raw[escape + 1]); // "\/": the only other escape of a Base64 character
            i = escape + 2;
        }
    }
    return out;
}

// Called with the position just past the "u". The length is checked up front so that the four
// reads stay inside the bytes.
unsigned char EncryptedPortableArchiveEnvelopePreflightParser::parseASCIIUnicodeEscape() {
    if (m_bytes.size() - m_index < 4) throw Failure{PreflightError::invalidJSON};
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(peek());
        if (digit < 0) throw Failure{PreflightError::invalidJSON};
        value = value * 16 + digit;
        ++m_index;
    }
    if (value >= 0x80) throw Failure{PreflightError::invalidField};
    return static_cast<unsigned char>(value);
}

} // namespace ombrelo
