/*
 * Tests password-sealed exports from the bottom up: first key derivation, AES-GCM and strict
 * Base64 against fixed answers, then whole envelopes. The envelope tests mostly use the sealed
 * fixture, which gives the same bytes for the same input, so a single member can be changed or cut
 * and the exact error predicted. Two kinds of failure are kept apart throughout: a file whose form
 * is wrong is an invalid envelope, while a well-formed file that fails authentication is reported
 * as a wrong password. Several cases carry more than one fault, because the order of the checks is
 * part of what is tested.
 */
#include "OmbreloCore/Archive/ArchiveCrypto.h"
#include "OmbreloCore/Archive/EnvelopeFixtures.h"
#include "OmbreloCore/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::envelope;
using EnvelopeCase = EncryptedPortableArchiveError::Case;
using EnvelopeError = EncryptedPortableArchiveError;
namespace Codec = EncryptedPortableArchiveCodec;

namespace {

// These 48 bytes grow by a 12-byte nonce and a 16-byte tag to 76, one more than a multiple of
// three, so the Base64 text has 104 characters and ends in two padding signs. Another length may
// lose the padding that some damage rows need.
const QByteArray kArchive = R"({"format":"ombriai_configuration","note":"a/b!"})"; // its sealed form ends in padding

// The sealed file with one member's raw JSON value replaced.
QByteArray withMember(const QByteArray& envelope, const QString& key, const QJsonValue& value) {
    // The envelope is parsed and written again, so layout may change but the other values do not.
    QJsonObject object = Json::parseObject(envelope);
    // Also adds a key that is not there yet, which the row with an extra member uses.
    object.insert(key, value);
    return Json::compact(object);
}

QString payloadOf(const QByteArray& envelope) {
    return Json::parseObject(envelope).value(QStringLiteral("sealed_payload")).toString();
}

} // namespace

TEST(ArchiveCrypto, Pbkdf2HmacSha256MatchesKnownAnswers) {
    struct Row {
        // The row with zero bytes inside gives its lengths explicitly, since a QByteArray made
        // from a plain literal would end at the first zero.
        QByteArray password, salt;
        quint32 iterations;
        const char* derived;
    };
    // The output lengths differ on purpose. SHA-256 yields 32 bytes at a time, so 16 bytes cut one
    // block short, 40 need part of a second block and 64 need two full ones.
    const std::vector<Row> rows{
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "89b69d0516f829893c696226650a8687"},
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Row& row : rows) {
        const QByteArray expected = QByteArray::fromHex(row.derived);
        // The size of the expected answer sets how many bytes are derived; the function fills the
        // whole span it is given.
        QByteArray out(expected.size(), '\0');
        // Zero means success. The assertion stops here on failure, so a buffer that was never
        // filled is not compared.
        ASSERT_EQ(ArchiveCrypto::pbkdf2HmacSha256(row.password, row.salt, row.iterations,
                                                  std::span(reinterpret_cast<unsigned char*>(out.data()), static_cast<std::size_t>(out.size()))),
                  0);
        EXPECT_EQ(out.toHex(), QByteArray(row.derived)) << row.password.toStdString() << " " << row.iterations;
    }
}

TEST(ArchiveCrypto, AesGcmMatchesAKnownAnswerAndRefusesAnyChange) {
    // The 256-bit GCM test case with associated data from the algorithm's original test vectors.
    ArchiveCrypto::Key key{};
    const QByteArray keyBytes = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    // The copy writes as many bytes as the hex text holds, so that text must be exactly 32 bytes
    // long to fill the key.
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const QByteArray plaintext = QByteArray::fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const QByteArray aad = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    // The result is the nonce, the ciphertext and the tag in one piece: 12, 60 and 16 bytes, 88 in
    // all. The associated data is not in it and has to be supplied again when opening.
    const QByteArray sealed = ArchiveCrypto::seal(key, nonce, aad, plaintext);
    EXPECT_EQ(sealed.toHex(), "cafebabefacedbaddecaf888"
                              "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
                              "76fc6ece0f4e1768cddf8853bb2d551b");
    EXPECT_EQ(ArchiveCrypto::open(key, sealed, aad), plaintext);
    QByteArray changed = sealed;
    // Byte 20 lies behind the 12 bytes of nonce, so this flips a single bit of the ciphertext. The
    // cast is needed because the exclusive or gives an int.
    changed[20] = static_cast<char>(changed[20] ^ 1);
    EXPECT_FALSE(ArchiveCrypto::open(key, changed, aad));
    // The sealed bytes are untouched here; the longer associated data alone makes opening fail.
    EXPECT_FALSE(ArchiveCrypto::open(key, sealed, aad + "x"));
}

TEST(ArchiveCrypto, Base64IsReadStrictly) {
    // Accepted text comes in full groups of four, with at most two padding signs and only at the
    // end. Missing padding, blanks, line breaks and the URL alphabet's minus sign are refused
    // instead of skipped. Empty text is valid and gives empty data, which is not the same as no
    // value.
    const std::vector<std::pair<QByteArray, std::optional<QByteArray>>> rows{
        {"", QByteArray()},
        {"AAECAw==", QByteArray::fromHex("00010203")},
        {"AAECAwQ=", QByteArray::fromHex("0001020304")},
        {"AAECAwQF", QByteArray::fromHex("000102030405")},
        {"AAECAw", std::nullopt},
        {"AAECAw=", std::nullopt},
        {"AAECA===", std::nullopt},
        {"AA=CAw==", std::nullopt},
        {"AAEC Aw==", std::nullopt},
        {"AAEC\nAw==", std::nullopt},
        {"AAEC-w==", std::nullopt},
        {"====", std::nullopt},
    };
    // The limit of 100 bytes is far above every row, so only the form of the text decides.
    for (const auto& [text, expected] : rows) EXPECT_EQ(ArchiveCrypto::decodeBase64(text, 100), expected) << text.toStdString();
    // Eight characters without padding stand for six bytes, one over the limit of 5.
    EXPECT_FALSE(ArchiveCrypto::decodeBase64("AAECAwQF", 5)); // longer than allowed, refused before it is made
}

TEST(EncryptedPortableArchiveCodec, SealsAndOpensWithFreshOrFixedRandomness) {
    const QByteArray first = Codec::encrypt(kArchive, kPassword);
    const QByteArray second = Codec::encrypt(kArchive, kPassword);
    // The same archive and password give different files, because the salt is drawn anew for each
    // call, as the next line confirms.
    EXPECT_NE(first, second);
    EXPECT_NE(Json::parseObject(first).value(QStringLiteral("salt")), Json::parseObject(second).value(QStringLiteral("salt")));
    // The number of rounds used when the caller names none; it is stored in the file so that
    // opening can repeat the derivation.
    EXPECT_EQ(Json::parseObject(first).value(QStringLiteral("key_derivation_iterations")).toInt(), 310'000);
    EXPECT_EQ(Codec::decrypt(first, kPassword), kArchive);
    // The fixture fixes what is normally random. The damage tests depend on this to know the bytes
    // they change.
    EXPECT_EQ(sealed(kArchive), sealed(kArchive));
    EXPECT_EQ(Codec::decrypt(sealed(kArchive), kPassword), kArchive);

    const QByteArray empty = sealed(QByteArray());
    // Nothing but nonce and tag remain, 28 bytes, which take ten Base64 groups or 40 characters.
    // An empty archive is therefore the shortest payload that can be opened.
    EXPECT_EQ(payloadOf(empty).size(), 40);
    EXPECT_EQ(Codec::decrypt(empty, kPassword), QByteArray());
}

TEST(EncryptedPortableArchiveCodec, PasswordsCountUserPerceivedCharactersAndAreNormalisedFirst) {
    // One character below the minimum of 10.
    const QString nine(9, u'p');
    const QString emoji = QStringLiteral("👩‍👩‍👧‍👦").repeated(10); // ten characters, many bytes each
    EXPECT_EQ(envelopeError([&] { sealed(kArchive, nine); }), EnvelopeError::of(EnvelopeCase::passwordTooShort));
    // The file itself is sealed with the usual password, so the error can only come from opening,
    // which applies the same length limits as sealing.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(sealed(kArchive), nine); }), EnvelopeError::of(EnvelopeCase::passwordTooShort));
    EXPECT_EQ(envelopeError([&] { sealed(kArchive, QString(257, u'p')); }), EnvelopeError::of(EnvelopeCase::passwordTooLong));
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(sealed(kArchive), QString(257, u'p')); }), EnvelopeError::of(EnvelopeCase::passwordTooLong));
    // 256 characters are still allowed; the limit is inclusive.
    EXPECT_EQ(Codec::decrypt(sealed(kArchive, QString(256, u'p')), QString(256, u'p')), kArchive);
    EXPECT_EQ(Codec::decrypt(sealed(kArchive, emoji), emoji), kArchive);
    // 257 decomposed accents are 257 characters whatever their length in code units.
    EXPECT_EQ(envelopeError([&] { sealed(kArchive, QStringLiteral("e\u0301").repeated(257)); }), EnvelopeError::of(EnvelopeCase::passwordTooLong));

    // The two spellings differ in code units for é and î, and each has to open what the other
    // sealed.
    const QString composed = QStringLiteral("caf\u00e9 au lait, s'il vous pla\u00eet");
    const QString decomposed = QStringLiteral("cafe\u0301 au lait, s'il vous plai\u0302t");
    EXPECT_EQ(Codec::decrypt(sealed(kArchive, decomposed), composed), kArchive);
    EXPECT_EQ(Codec::decrypt(sealed(kArchive, composed), decomposed), kArchive);
    // Normalisation joins letter and accent but does not drop the accent, so the unaccented text
    // is a different password.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(sealed(kArchive, composed), QStringLiteral("cafe au lait, s'il vous plait")); }),
              EnvelopeError::of(EnvelopeCase::invalidPassword));
}

TEST(EncryptedPortableArchiveCodec, SealingChecksItsInputsInOrder) {
    // Both the archive and the password break a rule, and the password is the one reported.
    EXPECT_EQ(envelopeError([&] { Codec::encrypt(QByteArray(Codec::maximumArchiveByteCount + 1, 'x'), QStringLiteral("short")); }),
              EnvelopeError::of(EnvelopeCase::passwordTooShort));
    // With a good password the size is next. It wins over the 3-byte nonce and the single
    // iteration, which are wrong as well.
    EXPECT_EQ(envelopeError([&] { Codec::encrypt(QByteArray(Codec::maximumArchiveByteCount + 1, 'x'), kPassword, fixedSalt(), QByteArray(3, 'n'), 1); }),
              EnvelopeError::of(EnvelopeCase::archiveTooLarge));
    // The salt is one byte short of 16, while 100,000 iterations is the lowest count allowed, so
    // the salt is the only fault.
    EXPECT_EQ(envelopeError([&] { Codec::encrypt(kArchive, kPassword, QByteArray(15, 's'), std::nullopt, 100'000); }),
              EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters));
    // Both neighbours of the permitted range of 100,000 to 1,000,000 are tried, along with zero
    // and a negative count, which must not wrap round to a large unsigned one.
    for (qint64 iterations : {99'999LL, 1'000'001LL, 0LL, -310'000LL})
        EXPECT_EQ(envelopeError([&] { Codec::encrypt(kArchive, kPassword, fixedSalt(), std::nullopt, iterations); }),
                  EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters));
    // A nonce must have 12 bytes; with 11 the error is the general one for envelopes, not the one
    // for key derivation.
    EXPECT_EQ(envelopeError([&] { Codec::encrypt(kArchive, kPassword, fixedSalt(), QByteArray(11, 'n'), 100'000); }),
              EnvelopeError::of(EnvelopeCase::invalidEnvelope));
    // A random source reports failure by returning false, and sealing must then stop instead of
    // going on with a buffer that was never filled.
    const Codec::RandomSource failing = [](std::span<unsigned char>) { return false; };
    EXPECT_EQ(envelopeError([&] { Codec::encrypt(kArchive, kPassword, failing); }), EnvelopeError::of(EnvelopeCase::invalidEnvelope));
}

TEST(EncryptedPortableArchiveCodec, TheLargestArchiveSealsAndOpensAndOneByteMoreDoesNot) {
    // Padded with blanks to exactly the largest size allowed.
    QByteArray largest = QByteArray("{\"format\":0}").leftJustified(Codec::maximumArchiveByteCount, ' ');
    const QByteArray envelope = sealed(largest);
    // Base64 makes the payload a third longer, so the limit for envelopes has to leave room for
    // that above the limit for archives. Otherwise the largest archive could be sealed but never
    // opened.
    EXPECT_LE(envelope.size(), Codec::maximumEnvelopeByteCount);
    EXPECT_EQ(Codec::decrypt(envelope, kPassword), largest);
    // The same buffer, now a single byte over the limit.
    largest.append('x');
    EXPECT_EQ(envelopeError([&] { sealed(largest); }), EnvelopeError::of(EnvelopeCase::archiveTooLarge));
}

TEST(EncryptedPortableArchiveCodec, OpeningChecksSizeThenPasswordThenTheFile) {
    // Here size comes before the password, the reverse of sealing. The limit is the envelope's
    // own, and an oversized file is turned away before anything in it is read.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(QByteArray(Codec::maximumEnvelopeByteCount + 1, ' '), QStringLiteral("short")); }),
              EnvelopeError::of(EnvelopeCase::archiveTooLarge));
    // The text is no envelope either, but the password is checked before the file is parsed.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt("not an envelope", QStringLiteral("short")); }), EnvelopeError::of(EnvelopeCase::passwordTooShort));
    EXPECT_EQ(envelopeError([&] { Codec::decrypt("not an envelope", kPassword); }), EnvelopeError::of(EnvelopeCase::invalidEnvelope));
    // The file is well formed, so only authentication can tell that the password is wrong.
    EXPECT_EQ(envelopeError([&] { Codec::decrypt(sealed(kArchive), QStringLiteral("another password")); }), EnvelopeError::of(EnvelopeCase::invalidPassword));
}

// Every part of a sealed file, changed or cut, ends in the error of its kind.
TEST(EncryptedPortableArchiveCodec, DamagedEnvelopesEndInTheirErrors) {
    // Sealed with 100000 iterations, a number that the rows below replace as text; another count
    // in the fixture would leave those rows unchanged.
    const QByteArray good = sealed(kArchive);
    const QString payload = payloadOf(good);
    const QString salt = Json::parseObject(good).value(QStringLiteral("salt")).toString();
    // Replaces one character by another from the Base64 alphabet, so the text still decodes and
    // only the bytes differ. An A becomes B and anything else becomes A, so the result is never
    // the same as before.
    const auto flipped = [&](qsizetype at) {
        QString text = payload;
        text[at] = text[at] == u'A' ? u'B' : u'A';
        return text;
    };
    // What can be seen from the form alone gives an invalid envelope or a more exact error. What
    // only the tag can reveal gives a wrong password: 100,001 iterations are in range but lead to
    // another key. Likewise, a payload cut by one character has 103 and cannot be decoded, but cut
    // by four it has 100, decodes to 75 bytes and fails authentication.
    const std::vector<std::tuple<const char*, QByteArray, EnvelopeError>> rows{
        {"schema 2", withMember(good, "schema_version", 2), EnvelopeError::unsupportedSchemaVersion(2)},
        {"schema 0", withMember(good, "schema_version", 0), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"schema -1", withMember(good, "schema_version", -1), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"schema as text", withMember(good, "schema_version", "1"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"another kind", withMember(good, "kind", "ombriai_encrypted_archive2"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"kind in other capitals", withMember(good, "kind", "OMBRIAI_ENCRYPTED_ARCHIVE"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"another content type", withMember(good, "content_type", "application/json"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"another algorithm", withMember(good, "encryption", "aes-128-gcm"), EnvelopeError::unsupportedAlgorithm("aes-128-gcm")},
        {"another key derivation", withMember(good, "key_derivation", "scrypt"), EnvelopeError::unsupportedKeyDerivation("scrypt")},
        {"other iterations in range", withMember(good, "key_derivation_iterations", 100'001), EnvelopeError::of(EnvelopeCase::invalidPassword)},
        {"iterations 99,999", withMember(good, "key_derivation_iterations", 99'999), EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters)},
        {"iterations 1,000,001", withMember(good, "key_derivation_iterations", 1'000'001),
         EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters)},
        {"iterations 0", withMember(good, "key_derivation_iterations", 0), EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters)},
        {"iterations negative", withMember(good, "key_derivation_iterations", -310'000), EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters)},
        {"iterations past 64 bits", QByteArray(good).replace("100000", "99999999999999999999"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"iterations as a fraction", QByteArray(good).replace("100000", "100000.5"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"another salt", withMember(good, "salt", "AAECAwQFBgcICQoLDA0ODg=="), EnvelopeError::of(EnvelopeCase::invalidPassword)},
        {"salt without padding", withMember(good, "salt", "AAECAwQFBgcICQoLDA0ODwAA"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"salt with padding inside", withMember(good, "salt", "AAECAwQFBgcI=QoLDA0ODw=="), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"salt of 15 bytes", withMember(good, "salt", "AAECAwQFBgcICQoLDA0O"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload changed, still Base64", withMember(good, "sealed_payload", flipped(payload.size() / 2)), EnvelopeError::of(EnvelopeCase::invalidPassword)},
        {"payload nonce changed", withMember(good, "sealed_payload", flipped(0)), EnvelopeError::of(EnvelopeCase::invalidPassword)},
        {"payload with a stray character", withMember(good, "sealed_payload", payload.left(8) + u'*' + payload.mid(9)),
         EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload missing its padding", withMember(good, "sealed_payload", QString(payload).remove(u'=')),
         EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload with padding inside", withMember(good, "sealed_payload", payload.left(8) + u'=' + payload.mid(9)),
         EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload shorter than nonce and tag", withMember(good, "sealed_payload", QString::fromLatin1(QByteArray(27, 'x').toBase64())),
         EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload cut by one character", withMember(good, "sealed_payload", payload.chopped(1)), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"payload cut by a whole group", withMember(good, "sealed_payload", payload.chopped(4)), EnvelopeError::of(EnvelopeCase::invalidPassword)},
        {"an extra member", withMember(good, "note", "hello"), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
        {"a member as null", withMember(good, "encryption", QJsonValue::Null), EnvelopeError::of(EnvelopeCase::invalidEnvelope)},
    };
    // Without padding the row that strips it would leave the payload intact, and that envelope
    // would open.
    ASSERT_TRUE(payload.endsWith(u'='));
    for (const auto& [name, bytes, expected] : rows) {
        SCOPED_TRACE(name);
        // Each row uses the correct password, so a wrong-password error here comes from the
        // changed file alone.
        EXPECT_EQ(envelopeError([&] { Codec::decrypt(bytes, kPassword); }), expected);
    }
    // The header is bound as read: the same salt text written with an escape still opens.
    ASSERT_EQ(salt, QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    // The escape stands for the letter A, so the file's bytes change but the parsed salt does not.
    // It opens only because authentication covers the values read and not the raw text.
    EXPECT_EQ(Codec::decrypt(QByteArray(good).replace("\"AAECAw", "\"\\u0041AECAw"), kPassword), kArchive);
    // Errors that carry a value must show it in their text: here the algorithm's name and below
    // the schema number.
    EXPECT_EQ(EnvelopeError::unsupportedAlgorithm("aes-128-gcm").errorDescription(),
              QStringLiteral("This encrypted export uses the unsupported algorithm aes-128-gcm."));
    EXPECT_EQ(EnvelopeError::unsupportedSchemaVersion(2).errorDescription(),
              QStringLiteral("This encrypted export uses schema 2. Update OmbriAI before importing it."));
}

TEST(EncryptedPortableArchiveCodec, AnEnvelopeCutAnywhereIsNoEnvelope) {
    const QByteArray good = sealed(kArchive);
    // Tries every shorter length from nothing to all but the last byte. Even the last cut, which
    // loses only the end of the outer object, has to be refused as a broken file and never
    // reported as a wrong password.
    for (qsizetype length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(envelopeError([&] { Codec::decrypt(good.left(length), kPassword); }), EnvelopeError::of(EnvelopeCase::invalidEnvelope));
    }
}

TEST(EncryptedPortableArchiveError, MessagesAreTheFixedEnglishTexts) {
    // Covers the messages the damage test does not compare. The limits of 10 and 256 characters
    // appear in the texts as plain numbers, so changing a limit means changing its message too.
    const std::vector<std::pair<EnvelopeError, QString>> rows{
        {EnvelopeError::unsupportedKeyDerivation("scrypt"), "This encrypted export uses the unsupported key derivation scrypt."},
        {EnvelopeError::keyDerivationFailed(-4), "OmbriAI could not derive the encryption key (status -4)."},
        {EnvelopeError::of(EnvelopeCase::archiveTooLarge), "The encrypted OmbriAI export is too large."},
        {EnvelopeError::of(EnvelopeCase::invalidEnvelope), "This is not a valid encrypted OmbriAI export."},
        {EnvelopeError::of(EnvelopeCase::invalidPassword), "The password is incorrect or the encrypted export was changed."},
        {EnvelopeError::of(EnvelopeCase::passwordTooShort), "Use a password with at least 10 characters."},
        {EnvelopeError::of(EnvelopeCase::passwordTooLong), "The password must not exceed 256 characters."},
        {EnvelopeError::of(EnvelopeCase::invalidKeyDerivationParameters), "The encrypted export contains unsafe key-derivation parameters."},
    };
    for (const auto& [error, message] : rows) EXPECT_EQ(error.errorDescription(), message);
}
