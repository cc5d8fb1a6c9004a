#pragma once

#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo::test::envelope {

inline const QString kPassword = QStringLiteral("correct horse battery");

inline QByteArray fixedSalt() { return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"); }
inline QByteArray fixedNonce() { return QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab"); }

// Sealed at the lowest accepted count, so tests that derive keys stay quick.
inline QByteArray sealed(const QByteArray& archive, const QString& password = kPassword) {
    return EncryptedPortableArchiveCodec::encrypt(archive, password, fixedSalt(), fixedNonce(),
                                                  EncryptedPortableArchiveCodec::minimumKeyDerivationIterations);
}

// The error the body throws; anything else fails the test.
template <typename F>
std::optional<EncryptedPortableArchiveError> envelopeError(F&& body) {
    return test::caught<EncryptedPortableArchiveError>(std::forward<F>(body));
}

// A flat JSON object from raw member texts, in the given order.
inline QByteArray objectText(const std::vector<std::pair<QByteArray, QByteArray>>& members, const QByteArray& separator = ",") {
    QByteArray out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += separator;
        out += '"' + members[i].first + "\":" + members[i].second;
    }
    return out + "}";
}

// The eight members of a well-formed envelope as raw JSON texts, in the written order.
inline std::vector<std::pair<QByteArray, QByteArray>> wellFormedMembers() {
    return {{"content_type", "\"application\\/vnd.ombriai.archive+json\""},
            {"encryption", "\"aes-256-gcm\""},
            {"key_derivation", "\"pbkdf2-hmac-sha256\""},
            {"key_derivation_iterations", "310000"},
            {"kind", "\"ombriai_encrypted_archive\""},
            {"salt", "\"AAECAwQFBgcICQoLDA0ODw==\""},
            {"schema_version", "1"},
            {"sealed_payload", "\"" + QByteArray(40, 'A') + "\""}};
}

inline std::vector<std::pair<QByteArray, QByteArray>> replaced(std::vector<std::pair<QByteArray, QByteArray>> members,
                                                               const QByteArray& key, const QByteArray& value) {
    for (auto& member : members)
        if (member.first == key) member.second = value;
    return members;
}

} // namespace ombrelo::test::envelope
