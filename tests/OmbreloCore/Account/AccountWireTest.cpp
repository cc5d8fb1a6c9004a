/*
 * Checks how account answers from the server are decoded and how a login request is written. Login
 * and current-user bodies are read strictly, so a missing or mistyped required member throws,
 * while error bodies are read leniently and yield no message when unusable.
 */
#include "OmbreloCore/Account/AccountWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(AccountWire, TheUserReadsItsFourMembersAndWritesTheAvatarOnlyWhenThere) {
    const auto login = AccountWire::decodeLoginResponse(
        R"({"token":"t-1","user":{"id":7,"name":"Ada","email":"ada@example.com","extra":true},"more":1})");
    EXPECT_EQ(login.token, QStringLiteral("t-1"));
    EXPECT_EQ(login.user, (AuthenticatedUser{7, QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt}));
    // The keys come out in alphabetical order, not in the order they were read, and an absent
    // avatar leaves no key rather than a null.
    EXPECT_EQ(Json::compact(login.user.toJson()), QByteArray(R"({"email":"ada@example.com","id":7,"name":"Ada"})"));

    const auto withAvatar = AccountWire::decodeCurrentUserResponse(
        R"({"user":{"id":8,"name":"B","email":"b@example.com","avatar_url":"https://cdn.example/a.png"}})");
    EXPECT_EQ(withAvatar.user.avatarURL, QUrl(QStringLiteral("https://cdn.example/a.png")));
    EXPECT_EQ(withAvatar.user.toJson().value(QStringLiteral("avatar_url")).toString(), QStringLiteral("https://cdn.example/a.png"));
    // An explicit null reads the same as a missing avatar_url.
    EXPECT_EQ(AccountWire::decodeCurrentUserResponse(R"({"user":{"id":8,"name":"B","email":"e","avatar_url":null}})").user.avatarURL,
              std::nullopt);
}

TEST(AccountWire, AMissingOrMistypedRequiredMemberFailsTheWholeAnswer) {
    // The bodies fail in turn for no user, an id sent as text, a numeric token, no email, an array
    // at the top and no content.
    for (const QByteArray& body : {QByteArray(R"({"token":"t"})"), QByteArray(R"({"token":"t","user":{"id":"7","name":"A","email":"e"}})"),
                                   QByteArray(R"({"token":1,"user":{"id":7,"name":"A","email":"e"}})"),
                                   QByteArray(R"({"token":"t","user":{"id":7,"name":"A"}})"), QByteArray("[]"), QByteArray("")}) {
        EXPECT_THROW(AccountWire::decodeLoginResponse(body), DecodingError) << body.toStdString();
    }
    // The id must be a whole number; 7.5 is refused rather than rounded to 7 or 8.
    EXPECT_THROW(AccountWire::decodeCurrentUserResponse(R"({"user":{"id":7.5,"name":"A","email":"e"}})"), DecodingError);
}

TEST(AccountWire, ErrorBodiesAndEmptyAnswersAreReadLeniently) {
    EXPECT_EQ(AccountWire::decodeServerErrorMessage(R"({"message":"Nope","code":1})"), QStringLiteral("Nope"));
    for (const QByteArray& body : {QByteArray(), QByteArray("not json"), QByteArray(R"({"message":5})"), QByteArray(R"(["message"])")})
        EXPECT_EQ(AccountWire::decodeServerErrorMessage(body), std::nullopt) << body.toStdString();

    // The result tells whether there was a value at all: no bytes and null give false, any other
    // JSON value tried here gives true. Malformed text still throws, so a broken answer is not
    // taken for an empty one.
    EXPECT_FALSE(AccountWire::decodeOptionalEmptyResponse(""));
    EXPECT_FALSE(AccountWire::decodeOptionalEmptyResponse("null"));
    EXPECT_TRUE(AccountWire::decodeOptionalEmptyResponse("{}"));
    EXPECT_TRUE(AccountWire::decodeOptionalEmptyResponse("true"));
    EXPECT_THROW(AccountWire::decodeOptionalEmptyResponse("{{"), DecodingError);
    EXPECT_THROW(AccountWire::decodeOptionalEmptyResponse("1,2"), DecodingError);

    EXPECT_EQ(AccountWire::googleLoginRequest(QStringLiteral("id"), QStringLiteral("box")),
              QByteArray(R"({"device_name":"box","id_token":"id"})"));
}
