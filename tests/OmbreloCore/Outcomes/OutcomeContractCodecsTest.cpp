/*
 * Checks how outcome requests and pending receipts are written to and read from JSON, and which
 * error each kind of bad input gives. Most cases take a valid document, change one thing and
 * decode it again, so the error can be traced to that change. The expected order is unknown keys
 * first, then types and missing fields, then bounds and other rules. thrown() and as() carry the
 * exception from the call to the comparison.
 */
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"
#include "OutcomeFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using Case = OutcomeRequestValidationError::Case;

namespace {

// Keeps whatever f throws alive beyond the handler; a null result means that f returned normally.
template <typename F>
std::exception_ptr thrown(F f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Gives back a copy of the expected error so that its fields can be compared. Another
// std::exception is recorded with its text and thrown on, which ends the test, since there is no E
// to return.
template <typename E>
E as(std::exception_ptr p) {
    try {
        // Rethrowing a null exception_ptr is undefined, so null skips the throw and reaches the
        // "nothing thrown" failure below.
        if (p) std::rethrow_exception(p);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "other error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

// Works on its own copy, so the caller's base document stays valid for the next case. An existing
// key is replaced, a new one added.
QJsonObject withKey(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

// A valid receipt with its optional fields left out; the cases below spoil one part of it at a
// time.
QJsonObject receiptJson() {
    return PendingOutcomeGenerationReceipt(1, request(), OutcomeGenerationRecoveryDisposition::checkAgain, std::nullopt,
                                           std::nullopt, std::nullopt, at(1))
        .toJson();
}

} // namespace

TEST(OutcomeContractCodecs, RequestRoundTripsAndRefusesUnknownKeysAtEveryLevel) {
    const CreateOutcomeRequest r = request();
    const QByteArray pretty = CreateOutcomeRequestContractCodec::encode(r);
    // Four spaces before a top-level key show that encode() indents by default.
    EXPECT_TRUE(pretty.contains("\n    \"markers\""));
    EXPECT_EQ(CreateOutcomeRequestContractCodec::decode(pretty), r);
    EXPECT_EQ(createOutcomeRequestFromStructuredData(structuredData(r)), r);

    const QJsonObject base = r.toJson();
    const auto nested = [&](const QString& key, const QJsonObject& inner) { return withKey(base, key, inner); };
    QJsonArray turns = base.value(QStringLiteral("transcript")).toArray();
    // toObject() returns a copy, so the changed turn has to be assigned back into the array. The
    // other turns stay valid, which ties the error to index 2.
    turns[2] = withKey(turns[2].toObject(), QStringLiteral("confidence"), 0.5);
    // In each row the key is the bare name and the path says where it stands, with array positions
    // counted from 0. "Title" is refused although "title" exists, as keys are case-sensitive.
    const struct {
        QJsonObject document;
        QString key;
        QString where;
    } rows[] = {
        {withKey(base, QStringLiteral("extra"), 1), QStringLiteral("extra"), QStringLiteral("extra")},
        {nested(QStringLiteral("source"), withKey(base.value(QStringLiteral("source")).toObject(), QStringLiteral("x"), 1)),
         QStringLiteral("x"), QStringLiteral("source.x")},
        {nested(QStringLiteral("session"), withKey(base.value(QStringLiteral("session")).toObject(), QStringLiteral("Title"), 1)),
         QStringLiteral("Title"), QStringLiteral("session.Title")},
        {withKey(base, QStringLiteral("transcript"), turns), QStringLiteral("confidence"), QStringLiteral("transcript[2].confidence")},
        {withKey(base, QStringLiteral("markers"), QJsonArray{QJsonObject{{QStringLiteral("id"), Json::uuidString(uuid(5))},
                                                                          {QStringLiteral("kind"), QStringLiteral("note")},
                                                                          {QStringLiteral("color"), QStringLiteral("red")}}}),
         QStringLiteral("color"), QStringLiteral("markers[0].color")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where.toStdString());
        const auto e = as<OutcomeRequestValidationError>(thrown([&] { CreateOutcomeRequestContractCodec::decode(compact(row.document)); }));
        EXPECT_EQ(e, OutcomeRequestValidationError::unexpectedField(row.key, row.where));
        EXPECT_EQ(e.field(), row.key);
        EXPECT_EQ(e.path(), row.where);
        EXPECT_EQ(e.message(), QStringLiteral("The Outcome request contains unsupported field %1.").arg(row.key));
    }

    // Shapes the key pass skips are reported by the typed decoding, with their path.
    const auto typeError = as<DecodingError>(thrown([&] { CreateOutcomeRequestContractCodec::decode(compact(withKey(base, QStringLiteral("source"), QStringLiteral("s")))); }));
    // A string has no keys to check, so the first error comes from the decoding that expects an
    // object.
    EXPECT_EQ(typeError.kind(), DecodingError::Kind::typeMismatch);
    QJsonArray mixed = base.value(QStringLiteral("transcript")).toArray();
    // The fixture has three turns, so the appended number stands at index 3, the position named in
    // the path.
    mixed.append(7);
    EXPECT_EQ(as<DecodingError>(thrown([&] { CreateOutcomeRequestContractCodec::decode(compact(withKey(base, QStringLiteral("transcript"), mixed))); })).codingPath(),
              QStringLiteral("transcript[3]"));
    // Values out of bounds are judged after reading.
    QJsonObject session = base.value(QStringLiteral("session")).toObject();
    // The type is right and only the length is too great, so the error is one of bounds and not of
    // decoding.
    session.insert(QStringLiteral("title"), QString(150, u't'));
    EXPECT_EQ(as<OutcomeRequestValidationError>(thrown([&] { CreateOutcomeRequestContractCodec::decode(compact(withKey(base, QStringLiteral("session"), session))); })),
              OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("session.title")));
    // A duplicated key, invisible to QJsonDocument, is refused with its path.
    QByteArray twice = compact(base);
    // Done on the bytes because a QJsonObject holds one value per key. The text becomes
    // "timezone":"UTC","timezone": followed by the old value. The search relies on the compact
    // form, with no space after the colon.
    twice.replace("\"timezone\":", "\"timezone\":\"UTC\",\"timezone\":");
    EXPECT_EQ(as<DecodingError>(thrown([&] { CreateOutcomeRequestContractCodec::decode(twice); })).codingPath(),
              QStringLiteral("session.timezone"));
    EXPECT_EQ(as<DecodingError>(thrown([] { CreateOutcomeRequestContractCodec::decode("[]"); })).description(), QStringLiteral("Expected an object."));
    EXPECT_THROW(CreateOutcomeRequestContractCodec::decode("42"), DecodingError);
}

TEST(OutcomeContractCodecs, EncodedBodyIsLimitedToFourMebibytesExactly) {
    // 69 full turns of three-byte characters, then a last turn sized to land on the limit.
    std::vector<ConversationTranscriptEntry> entries;
    // A full turn takes 20000 × 3 = 60,000 bytes, so 69 of them take 4,140,000 of the 4,194,304
    // allowed. At most 54,304 bytes are left for the JSON around them and the last text, which
    // therefore stays below 20000 characters itself.
    for (int i = 0; i < 70; ++i) entries.push_back(entry(i, i < 69 ? QString(20000, QChar(0x4E00)) : QString()));
    CreateOutcomeRequest target = request(entries);
    // The last turn's key and empty quotes are already counted, so the difference is exactly the
    // room for its text.
    const qsizetype missing = CreateOutcomeRequest::maximumEncodedByteCount - Json::compact(target.toJson()).size();
    ASSERT_GT(missing, 0);
    // The remainder is filled with one-byte letters: 10,000 missing bytes would give 3333 wide
    // characters and one "a".
    target.transcript.back().text = QString(missing / 3, QChar(0x4E00)) + QString(missing % 3, u'a');
    ASSERT_EQ(Json::compact(target.toJson()).size(), CreateOutcomeRequest::maximumEncodedByteCount);
    // Validation doesn't measure the encoded size: the longer request below passes it as well and
    // is refused only when encoded.
    const auto exact = ValidatedCreateOutcomeRequest::validating(target);
    // A body of exactly the maximum size is still accepted.
    EXPECT_EQ(CreateOutcomeRequestContractCodec::encodeValidated(exact, JsonOutputFormatting::compactSortedKeys).size(),
              CreateOutcomeRequest::maximumEncodedByteCount);
    // The indented text of the same request is longer and is refused by encode().
    EXPECT_EQ(as<OutcomeRequestValidationError>(thrown([&] { CreateOutcomeRequestContractCodec::encode(target); })).kind(), Case::requestBodyTooLarge);
    // One ASCII letter adds one byte, the smallest step over the limit.
    target.transcript.back().text += u'a';
    const auto over = ValidatedCreateOutcomeRequest::validating(target);
    EXPECT_EQ(as<OutcomeRequestValidationError>(thrown([&] { CreateOutcomeRequestContractCodec::encodeValidated(over, JsonOutputFormatting::compactSortedKeys); })),
              OutcomeRequestValidationError::of(Case::requestBodyTooLarge));
    // Reading measures nothing: the over-long compact body still decodes.
    EXPECT_NO_THROW(CreateOutcomeRequestContractCodec::decode(Json::compact(target.toJson())));
}

TEST(OutcomeContractCodecs, ReceiptReadingIsStrictInEveryLevel) {
    const QJsonObject base = receiptJson();
    const auto validatedReceipt = PendingOutcomeGenerationReceiptContractCodec::decodeValidated(compact(base));
    EXPECT_EQ(validatedReceipt.value().request, request());
    EXPECT_EQ(validatedReceipt.request().value(), request());
    const auto round = pendingOutcomeGenerationReceiptFromStructuredData(structuredData(validatedReceipt.value()));
    EXPECT_EQ(round, validatedReceipt.value());

    // Only captures the exception; as<> at each use states which type is expected.
    const auto error = [](const QJsonObject& doc) { return thrown([&] { PendingOutcomeGenerationReceiptContractCodec::decodeValidated(compact(doc)); }); };
    EXPECT_EQ(as<OutcomeRequestValidationError>(error(withKey(base, QStringLiteral("note"), 1))),
              OutcomeRequestValidationError::unexpectedField(QStringLiteral("note")));
    // Two faults at once, an unknown key and a missing request, show which is reported first. With
    // the key removed, the missing request comes to light.
    QJsonObject noRequest = withKey(base, QStringLiteral("note"), 1);
    noRequest.remove(QStringLiteral("request"));
    EXPECT_EQ(as<OutcomeRequestValidationError>(error(noRequest)).field(), QStringLiteral("note")); // key pass first
    noRequest.remove(QStringLiteral("note"));
    const auto missing = as<DecodingError>(error(noRequest));
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(missing.description(), QStringLiteral("Missing request."));
    // A request that isn't an object is described in the same words as an absent one.
    EXPECT_EQ(as<DecodingError>(error(withKey(base, QStringLiteral("request"), QStringLiteral("r")))).description(), QStringLiteral("Missing request."));

    // Holds the whole request, not just its source. The unknown key sits two levels down, so the
    // path gains the receipt's prefix, "request.source.y", while the message names only "y".
    QJsonObject innerSource = base.value(QStringLiteral("request")).toObject();
    innerSource.insert(QStringLiteral("source"), withKey(innerSource.value(QStringLiteral("source")).toObject(), QStringLiteral("y"), 1));
    const auto inner = as<OutcomeRequestValidationError>(error(withKey(base, QStringLiteral("request"), innerSource)));
    EXPECT_EQ(inner.message(), QStringLiteral("The Outcome request contains unsupported field y."));
    EXPECT_EQ(inner.field(), QStringLiteral("y"));
    EXPECT_EQ(inner.path(), QStringLiteral("request.source.y"));

    EXPECT_EQ(as<OutcomeRequestValidationError>(error(withKey(base, QStringLiteral("schema_version"), 2))),
              OutcomeRequestValidationError::unsupportedSchema(2));
    // An empty array has the right type but breaks the rule on the number of turns, and the
    // unsupported schema is added as a second fault.
    QJsonObject badRequest = base.value(QStringLiteral("request")).toObject();
    badRequest.insert(QStringLiteral("transcript"), QJsonArray{});
    EXPECT_EQ(as<OutcomeRequestValidationError>(error(withKey(withKey(base, QStringLiteral("schema_version"), 2), QStringLiteral("request"), badRequest))).kind(),
              Case::invalidTranscriptCount); // the request's error comes first
    // This value is known but not allowed for this receipt, so a rule refuses it; "retry" below is
    // no known value and already fails in decoding.
    EXPECT_EQ(as<OutcomeRequestValidationError>(error(withKey(base, QStringLiteral("recovery_disposition"), QStringLiteral("fresh_request_allowed")))).kind(),
              Case::invalidRecoveryDisposition);
    EXPECT_EQ(as<DecodingError>(error(withKey(base, QStringLiteral("recovery_disposition"), QStringLiteral("retry")))).kind(),
              DecodingError::Kind::dataCorrupted);
    // An explicit null reads like an absent field.
    QJsonObject nulls = withKey(base, QStringLiteral("http_status"), QJsonValue::Null);
    EXPECT_FALSE(PendingOutcomeGenerationReceiptContractCodec::decode(compact(nulls)).httpStatus.has_value());

    // Integers survive the stored value's doubles.
    const PendingOutcomeGenerationReceipt stored(1, request(), OutcomeGenerationRecoveryDisposition::safeResubmitSameRequest, 429,
                                                 QStringLiteral("outcome_account_busy"), QStringLiteral("busy"), at(1));
    EXPECT_EQ(*pendingOutcomeGenerationReceiptFromStructuredData(structuredData(stored)).httpStatus, 429);
}
