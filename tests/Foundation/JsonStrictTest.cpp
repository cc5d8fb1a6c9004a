/*
 * Holds Json::parseStrict to the JSON grammar, to unique keys and to its size and depth limits.
 * Refused texts mostly go through strictError, which hands back the DecodingError so that its
 * kind, path or description can be compared; accepted texts are parsed directly.
 */
#include "OmbreloCore/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// If the text is accepted, the test is marked as failed and an empty error is returned, so the
// caller's comparisons can still run.
DecodingError strictError(const QByteArray& bytes, int maxDepth = Json::kMaxDepth) {
    try {
        Json::parseStrict(bytes, Json::kDefaultMaxBytes, maxDepth);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "accepted: " << bytes.toStdString();
    return DecodingError::dataCorrupted({}, {});
}

} // namespace

TEST(JsonStrict, RefusesDuplicateKeysNamingTheirPath) {
    const struct {
        QByteArray text;
        QString path;
    } rows[] = {
        {R"({"a":1,"a":2})", QStringLiteral("a")},
        {R"({"a":{"b":[{"c":1},{"c":1,"d":{"e":0,"e":0}}]}})", QStringLiteral("a.b[1].d.e")},
        {R"([{"x":1},{"x":1,"x":1}])", QStringLiteral("[1].x")},
        {R"({"a":1,"\u0061":2})", QStringLiteral("a")},          // the same key, escaped
        {R"({"k\"q":1,"k\u0022q":2})", QStringLiteral("k\"q")},
        {R"({"1":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0,"10":0,"11":0,"12":0,"13":0,"14":0,"15":0,"16":0,"17":0,"18":0,"9":1})",
         QStringLiteral("9")},                                    // past the small-object fast path
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const DecodingError e = strictError(row.text);
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.codingPath(), row.path);
    }
    // Same keys in different objects, and keys that only look alike, are fine.
    EXPECT_NO_THROW(Json::parseStrict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}],"A":0,"a ":0,"é":1,"e\u0301":2})"));
    EXPECT_EQ(Json::parseStrict(R"({"s":"a\"b\\c\u00e9\ud83d\ude00"})").object().value(QStringLiteral("s")).toString(),
              QStringLiteral("a\"b\\cé😀"));
}

TEST(JsonStrict, RefusesMalformedDeepOrBareInput) {
    // A bare 42, string or null is refused too: the root must be an object or an array.
    for (const QByteArray& bad : {QByteArray("{\"a\":}"), QByteArray("{\"a\":1,}"), QByteArray("[01]"), QByteArray("[1.]"),
                                  QByteArray("[\"\\x\"]"), QByteArray("[\"a\nb\"]"), QByteArray("{} {}"), QByteArray("42"),
                                  QByteArray("\"text\""), QByteArray("null"), QByteArray(""), QByteArray("[tru]"),
                                  QByteArray("{\"a\" 1}"), QByteArray("[\"\\u12G4\"]")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(strictError(bad).description(), QStringLiteral("The given data was not valid JSON."));
    }
    EXPECT_NO_THROW(Json::parseStrict(" [ -0.5e+3 , true , false , null , {} , [] ] "));
    // The brackets balance, so depth is the only ground for refusal.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    EXPECT_EQ(strictError(deep).description(), QStringLiteral("The given data is nested too deeply."));
    // The root counts as a level: with a limit of 2, the root and a use it up, and the array at
    // a.b is one too many. The next text stops at two levels and passes.
    EXPECT_EQ(strictError(R"({"a":{"b":[1]}})", 2).codingPath(), QStringLiteral("a.b"));
    EXPECT_NO_THROW(Json::parseStrict(R"({"a":{"b":1}})", Json::kDefaultMaxBytes, 2));
    // The text is two bytes long and the limit is one.
    EXPECT_THROW(Json::parseStrict("{}", 1), DecodingError);
}
