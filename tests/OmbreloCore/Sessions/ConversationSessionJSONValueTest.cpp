#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionStatus.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;
using Value = ConversationSessionJSONValue;
using Kind = Value::Kind;

namespace {

QByteArray nestedArrays(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Wraps a value in arrays one level at a time, without recursion.
Value wrapped(int depth) {
    Value value = Value::number(1);
    for (int i = 0; i < depth; ++i) value = Value::array({value});
    return value;
}

} // namespace

TEST(ConversationSessionJSONValue, DecodesEachKindInTheFixedOrder) {
    struct Case {
        const char* json;
        Kind kind;
    };
    for (const Case& c : std::vector<Case>{{"true", Kind::bool_}, {"1", Kind::number}, {"0", Kind::number}, {"\"1\"", Kind::string},
                                           {"null", Kind::null}, {"[]", Kind::array}, {"{}", Kind::object}})
        EXPECT_EQ(Value::decode(c.json).kind(), c.kind) << c.json;
    EXPECT_TRUE(Value::decode("true").toBool());
    EXPECT_EQ(Value::decode("1").toDouble(), 1.0);
    EXPECT_EQ(Value::decode("\"1\"").toString(), QStringLiteral("1"));
    EXPECT_EQ(decodingError([] { Value::decode("tru"); }).kind(), DecodingError::Kind::dataCorrupted);
}

TEST(ConversationSessionJSONValue, ObjectsKeepNullMembersAndNestedOrder) {
    const Value value = Value::decode(R"({"a": null, "b": [1, "x", false]})");
    ASSERT_EQ(value.kind(), Kind::object);
    EXPECT_EQ(value.toObject().at(QStringLiteral("a")).kind(), Kind::null);
    const Value::Array& b = value.toObject().at(QStringLiteral("b")).toArray();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].kind(), Kind::number);
    EXPECT_EQ(b[1].kind(), Kind::string);
    EXPECT_EQ(b[2].kind(), Kind::bool_);
    EXPECT_EQ(value.encoded(), QByteArray(R"({"a":null,"b":[1,"x",false]})"));
    EXPECT_EQ(Value::decode(value.encoded()), value);
}

TEST(ConversationSessionJSONValue, LargeIntegersKeepOnlyDoublePrecision) {
    // 2^53 + 1 is not a double; nested too, so the whole value has one kind of number.
    const Value value = Value::decode(R"({"n": [9007199254740993]})");
    const Value again = Value::decode(value.encoded());
    EXPECT_EQ(again.toObject().at(QStringLiteral("n")).toArray()[0].toDouble(), 9007199254740992.0);
    EXPECT_EQ(again, value);
}

TEST(ConversationSessionJSONValue, EqualityIgnoresMemberOrderButNotArrayOrderOrKind) {
    const Value ab = Value::object({{QStringLiteral("a"), Value::number(1)}, {QStringLiteral("b"), Value::number(2)}});
    EXPECT_EQ(ab, Value::decode(R"({"b": 2, "a": 1})"));
    EXPECT_NE(Value::decode("[1, 2]"), Value::decode("[2, 1]"));
    EXPECT_NE(Value::number(1), Value::string(QStringLiteral("1")));
    EXPECT_NE(Value::null(), Value::array({}));
}

TEST(ConversationSessionJSONValue, NestingIsCappedOnDecodeAndConstruction) {
    // Deep input from outside fails as unreadable data instead of exhausting the stack.
    const DecodingError deep = decodingError([] { Value::decode(nestedArrays(100'000)); });
    EXPECT_EQ(deep.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodingError([] { Value::decode(nestedArrays(Value::maximumDepth + 1)); }).kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(Value::decode(nestedArrays(Value::maximumDepth)).depth(), Value::maximumDepth);

    // Building one in code stops at the cap too, so encoding and comparing never go deeper.
    int built = 0;
    Value value = Value::number(1);
    try {
        for (; built < 100'000; ++built) value = Value::array({value});
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    }
    EXPECT_EQ(built, Value::maximumDepth);
    EXPECT_EQ(value.depth(), Value::maximumDepth);
    EXPECT_EQ(Value::decode(value.encoded()), value);
    EXPECT_EQ(value, wrapped(Value::maximumDepth));
    EXPECT_NE(value, wrapped(Value::maximumDepth - 1));

    QJsonValue json = QJsonArray();
    for (int i = 0; i < Value::maximumDepth; ++i) json = QJsonArray{json};
    EXPECT_EQ(decodingError([&] { Value v(json); }).kind(), DecodingError::Kind::dataCorrupted);
}

TEST(ConversationSessionJSONValue, SavedOutputWithTooDeepStructuredDataIsUnreadable) {
    QJsonObject artifact = ConversationSessionArtifact(uuid(1), uuid(2), ConversationSessionOutputType::meetingNotes, QStringLiteral("Notes"),
                                                       QString(), std::nullopt, 0, std::nullopt, at(0),
                                                       ConversationSessionArtifactStatus::completed, std::nullopt)
                               .toJson();
    QJsonValue deep = QJsonArray();
    for (int i = 0; i < Value::maximumDepth; ++i) deep = QJsonArray{deep};
    artifact.insert(QStringLiteral("structured_data"), deep);
    const DecodingError error = decodingError([&] { ConversationSessionArtifact::fromJson(artifact); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.codingPath(), QStringLiteral("structured_data"));
}

TEST(WorkSessionVocabulary, StatusAndCoverageMatchExactly) {
    EXPECT_EQ(conversationWorkSessionStatusFromWire(QStringLiteral("interrupted")), ConversationWorkSessionStatus::interrupted);
    EXPECT_EQ(toWire(ConversationWorkSessionStatus::active), QStringLiteral("active"));
    EXPECT_EQ(conversationTranscriptCoverageFromWire(QStringLiteral("none")), ConversationTranscriptCoverage::none);
    for (const char* raw : {"Active", " active", "", "full "}) {
        EXPECT_FALSE(conversationWorkSessionStatusFromWire(QString::fromUtf8(raw))) << raw;
        EXPECT_FALSE(conversationTranscriptCoverageFromWire(QString::fromUtf8(raw))) << raw;
    }
}
