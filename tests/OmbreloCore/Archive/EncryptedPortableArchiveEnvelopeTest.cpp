/*
 * Checks encrypted envelopes from three sides: the scan that judges raw bytes, the quick test for
 * the kind, and the strict reader that turns JSON into an envelope. Input comes in two ways:
 * sealed() runs the codec with a fixed salt and nonce, while objectText() joins raw member texts,
 * so a case can hold JSON that a writer would not produce. The bytes go through scan(), which
 * folds the result into a Scan that is compared as a whole. A full scan judges form and kind; the
 * quick check may accept bytes that the full scan and decrypt() refuse.
 */
#include "OmbreloCore/Archive/EncryptedPortableArchiveEnvelope.h"
#include "OmbreloCore/Archive/EnvelopeFixtures.h"
#include "OmbreloCore/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::envelope;
using Scanner = EncryptedPortableArchiveEnvelopePreflightParser;
using Preflight = Scanner::PreflightError;
namespace Codec = EncryptedPortableArchiveCodec;

namespace {

// What a full scan says: an error, or whether the kind was recognised.
struct Scan {
    // Three outcomes have to be told apart: an error, no error with a recognised kind, and no
    // error with another kind. The last one is why the flag stands beside the error.
    std::optional<Preflight> error;
    bool recognized = false;
    // Compares both fields, so a row that expects an error also fails if the flag comes back true.
    friend bool operator==(const Scan&, const Scan&) = default;
};

Scan scan(const QByteArray& bytes, bool stopAfterKind = false) {
    const Scanner::Result result = Scanner(bytes).inspect(stopAfterKind);
    return {result.error, result.isRecognizedKind};
}

const Scan kRecognized{std::nullopt, true};
// The flag is expected to be false even where the kind was read before the damage, as with a bad
// salt, which follows the kind in the written order.
Scan failed(Preflight error) { return {error, false}; }

} // namespace

TEST(EncryptedPortableArchiveEnvelope, WrittenEnvelopesScanAsEnvelopesInAnyOrderAndSpacing) {
    const QByteArray written = sealed("{}");
    EXPECT_EQ(scan(written), kRecognized);
    EXPECT_TRUE(Codec::isEncryptedEnvelope(written));
    auto members = wellFormedMembers();
    // JSON gives members no order, so sealed_payload may come first and content_type last. The
    // separator below brings its own comma, with white space on both sides of it.
    std::reverse(members.begin(), members.end());
    EXPECT_EQ(scan(objectText(members, " \t,\r\n ")), kRecognized);
    EXPECT_EQ(scan(" \n" + objectText(wellFormedMembers()) + " \n\r\t"), kRecognized);
}

TEST(EncryptedPortableArchiveEnvelope, WriterSortsKeysAndEscapesEverySlash) {
    // The content is long so that its sealed base64 text can be expected to hold slashes of its
    // own, beside the one in the content type.
    const QByteArray written = sealed(QByteArray(3000, 'x'));
    const QStringList keys = Json::parseObject(written).keys();
    EXPECT_EQ(keys, (QStringList{"content_type", "encryption", "key_derivation", "key_derivation_iterations", "kind", "salt",
                                 "schema_version", "sealed_payload"}));
    // QJsonObject returns its keys sorted whatever the text was, so the written order has to be
    // read from byte offsets. The start value of -1 lets a key at any offset pass, while a key
    // that is not found gives -1 and fails. The quotes in the search keep key_derivation from
    // matching key_derivation_iterations.
    qsizetype previous = -1;
    for (const QString& key : keys) {
        const qsizetype at = written.indexOf('"' + key.toLatin1() + '"');
        EXPECT_GT(at, previous);
        previous = at;
    }
    EXPECT_TRUE(written.contains("application\\/vnd.ombriai.archive+json"));
    // An escaped slash counts once on both sides and a bare one only on the left, so equal counts
    // mean that no slash is bare.
    EXPECT_EQ(written.count('/'), written.count("\\/"));
    // sealed() passes the codec's minimum count, so this pins that minimum at 100,000 as well as
    // the writing of the count.
    EXPECT_EQ(Json::parseObject(written).value(QStringLiteral("key_derivation_iterations")).toInt(), 100'000);
}

TEST(EncryptedPortableArchiveEnvelope, TheScanRefusesWhatIsNotOneFlatEnvelope) {
    // The value is raw JSON text, quotes included. replaced() leaves the members as they are when
    // no key matches, so a misspelt key here would test the unchanged envelope.
    const auto with = [](const QByteArray& key, const QByteArray& value) { return objectText(replaced(wellFormedMembers(), key, value)); };
    auto withExtra = wellFormedMembers();
    withExtra.emplace_back("salt", "\"AAECAwQFBgcICQoLDA0ODw==\"");
    // sealed_payload is the last of the members, so this is the one that goes.
    auto withoutPayload = wellFormedMembers();
    withoutPayload.pop_back();
    QByteArray trailingComma = objectText(wellFormedMembers());
    trailingComma.insert(trailingComma.size() - 1, ",");

    const std::vector<std::tuple<const char*, QByteArray, Scan>> rows{
        {"a plain archive", "{\"active_profile_id\":\"x\"}", failed(Preflight::invalidField)},
        {"a second salt", objectText(withExtra), failed(Preflight::invalidField)},
        {"a key in other capitals", objectText(wellFormedMembers()).replace("\"kind\"", "\"Kind\""),
         failed(Preflight::invalidField)},
        {"an unknown key", objectText(wellFormedMembers()).replace("\"encryption\"", "\"extra\""), failed(Preflight::invalidField)},
        {"a key of 65 characters", objectText({{QByteArray(65, 'k'), "1"}}), failed(Preflight::fieldTooLarge)},
        {"the kind in other capitals", with("kind", "\"OMBRIAI_encrypted_archive\""), Scan{std::nullopt, false}},
        {"a salt of 23 characters", with("salt", "\"" + QByteArray(23, 'A') + "\""), failed(Preflight::missingRequiredField)},
        {"a salt of 25 characters", with("salt", "\"" + QByteArray(25, 'A') + "\""), failed(Preflight::fieldTooLarge)},
        {"a salt of escaped slashes", with("salt", "\"" + QByteArray("\\/").repeated(22) + "A=\""), kRecognized},
        {"a sealed payload of 39 characters", with("sealed_payload", "\"" + QByteArray(39, 'A') + "\""),
         failed(Preflight::missingRequiredField)},
        {"a space in the salt", with("salt", "\"AAECAwQFBgcICQoLDA0OD w=\""), failed(Preflight::invalidField)},
        {"an escaped line feed in the payload", with("sealed_payload", "\"" + QByteArray(40, 'A') + "\\n\""), failed(Preflight::invalidField)},
        {"a dash in the payload", with("sealed_payload", "\"" + QByteArray(40, 'A') + "-\""), failed(Preflight::invalidField)},
        {"a raw line feed in a string", with("encryption", "\"aes\n\""), failed(Preflight::invalidJSON)},
        {"a fraction", with("schema_version", "1.0"), failed(Preflight::invalidJSON)},
        {"a leading zero", with("schema_version", "01"), failed(Preflight::invalidJSON)},
        {"an exponent", with("schema_version", "1e0"), failed(Preflight::invalidJSON)},
        {"a negative version", with("schema_version", "-1"), kRecognized},
        {"20 characters of number", with("key_derivation_iterations", "-" + QByteArray(19, '9')), kRecognized},
        {"21 digits", with("key_derivation_iterations", QByteArray(21, '9')), failed(Preflight::fieldTooLarge)},
        {"a string for a number", with("schema_version", "\"1\""), failed(Preflight::invalidJSON)},
        {"a number for a string", with("encryption", "1"), failed(Preflight::invalidJSON)},
        {"null for a string", with("kind", "null"), failed(Preflight::invalidJSON)},
        {"an object for a number", with("schema_version", "{}"), failed(Preflight::invalidJSON)},
        {"a raw non-ASCII byte", with("encryption", "\"aes\xC3\xA9\""), failed(Preflight::invalidField)},
        {"an escaped non-ASCII letter", with("encryption", "\"aes\\u00e9\""), failed(Preflight::invalidField)},
        {"an escaped ASCII letter", with("encryption", "\"\\u0041es-256-gcm\""), kRecognized},
        {"a short escape", with("encryption", "\"\\u004\""), failed(Preflight::invalidJSON)},
        {"an escape that is no hex", with("encryption", "\"\\u00zz\""), failed(Preflight::invalidJSON)},
        {"an unknown escape", with("encryption", "\"\\x41\""), failed(Preflight::invalidJSON)},
        {"a content type of 129 characters", with("content_type", "\"" + QByteArray(129, 'c') + "\""), failed(Preflight::fieldTooLarge)},
        {"trailing white space", objectText(wellFormedMembers()) + "  \n\n", kRecognized},
        {"a trailing byte", objectText(wellFormedMembers()) + "x", failed(Preflight::missingRequiredField)},
        {"an empty object", "{}", failed(Preflight::missingRequiredField)},
        {"a member missing", objectText(withoutPayload),
         failed(Preflight::missingRequiredField)},
        {"nothing", QByteArray(), failed(Preflight::invalidJSON)},
        {"an array", "[" + objectText(wellFormedMembers()) + "]", failed(Preflight::invalidJSON)},
        {"a comma before the end", trailingComma, failed(Preflight::invalidJSON)},
        {"no colon", objectText(wellFormedMembers()).replace("\"kind\":", "\"kind\" "), failed(Preflight::invalidJSON)},
    };
    for (const auto& [name, bytes, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(scan(bytes), expected);
    }
}

TEST(EncryptedPortableArchiveEnvelope, QuickCheckStopsAtTheKindAndStopsAtTheSizeLimit) {
    // The text breaks off right after the kind, so that each check below can add a damaged rest.
    // One member stands before the kind, which the quick check has to pass over first.
    const QByteArray head = "{\"content_type\":\"x\",\"kind\":\"ombriai_encrypted_archive\"";
    EXPECT_TRUE(Codec::isEncryptedEnvelope(head + ",\"salt\": broken"));
    EXPECT_EQ(scan(head + ",\"salt\": broken"), failed(Preflight::invalidJSON));
    // A positive quick check is no promise that the envelope can be opened: decrypt() refuses the
    // same bytes as an invalid envelope.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(head + ",\"salt\": broken", kPassword); }),
              EncryptedPortableArchiveError::of(EncryptedPortableArchiveError::Case::invalidEnvelope));
    EXPECT_FALSE(Codec::isEncryptedEnvelope(objectText(replaced(wellFormedMembers(), "kind", "\"Ombriai_encrypted_archive\""))));

    // Trailing spaces are valid, so padding changes the size and nothing else. The envelope passes
    // at exactly the maximum and is refused one byte above it, although its kind stands near the
    // start.
    QByteArray atLimit = objectText(wellFormedMembers());
    atLimit.append(QByteArray(Codec::maximumEnvelopeByteCount - atLimit.size(), ' '));
    EXPECT_TRUE(Codec::isEncryptedEnvelope(atLimit));
    atLimit.append(' ');
    EXPECT_FALSE(Codec::isEncryptedEnvelope(atLimit));
}

TEST(EncryptedPortableArchiveEnvelope, TheStrictReaderNamesAnExtraKey) {
    QJsonObject object = Json::parseObject(sealed("{}"));
    // The unchanged object has to be read first; otherwise the error below could come from
    // something other than the added key.
    EXPECT_NO_THROW(EncryptedPortableArchiveEnvelope::fromJson(Json::compact(object), Codec::maximumEnvelopeByteCount));
    object.insert(QStringLiteral("comment"), QStringLiteral("hi"));
    try {
        EncryptedPortableArchiveEnvelope::fromJson(Json::compact(object), Codec::maximumEnvelopeByteCount);
        // Reached only when nothing was thrown; without it, a reader that accepts the extra key
        // would pass the test.
        ADD_FAILURE() << "read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Unexpected encrypted archive field comment."));
        EXPECT_EQ(error.codingPath(), QStringLiteral("comment"));
    }
}
