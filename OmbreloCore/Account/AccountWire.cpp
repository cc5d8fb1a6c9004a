#include "OmbreloCore/Account/AccountWire.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

QJsonObject AuthenticatedUser::toJson() const {
    QJsonObject out{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("email"), email}};
    if (avatarURL) out.insert(QStringLiteral("avatar_url"), avatarURL->toString(QUrl::FullyEncoded));
    return out;
}

AuthenticatedUser AuthenticatedUser::fromJson(const QJsonObject& object, const QString& codingPath) {
    const JsonReader reader = JsonReader::fromObject(object, codingPath);
    AuthenticatedUser user;
    user.id = reader.integer(QStringLiteral("id"));
    user.name = reader.string(QStringLiteral("name"));
    user.email = reader.string(QStringLiteral("email"));
    if (const auto avatar = reader.optionalString(QStringLiteral("avatar_url"))) {
        const QUrl url(*avatar, QUrl::StrictMode);
        if (!url.isValid() || avatar->isEmpty())
            throw DecodingError::dataCorrupted(reader.pathFor(QStringLiteral("avatar_url")), QStringLiteral("Invalid URL string."));
        user.avatarURL = url;
    }
    return user;
}

namespace AccountWire {

QByteArray googleLoginRequest(const QString& idToken, const QString& deviceName) {
    return Json::compact(QJsonObject{{QStringLiteral("id_token"), idToken}, {QStringLiteral("device_name"), deviceName}});
}

LoginResponse decodeLoginResponse(const QByteArray& body) {
    const JsonReader reader(Json::parseObject(body));
    LoginResponse response;
    response.token = reader.string(QStringLiteral("token"));
    response.user = AuthenticatedUser::fromJson(reader.child(QStringLiteral("user")).object(), reader.pathFor(QStringLiteral("user")));
    return response;
}

CurrentUserResponse decodeCurrentUserResponse(const QByteArray& body) {
    const JsonReader reader(Json::parseObject(body));
    return CurrentUserResponse{
        AuthenticatedUser::fromJson(reader.child(QStringLiteral("user")).object(), reader.pathFor(QStringLiteral("user")))};
}

std::optional<QString> decodeServerErrorMessage(const QByteArray& body) {
    try {
        const QJsonValue message = Json::parseObject(body).value(QStringLiteral("message"));
        if (message.isString()) return message.toString();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool decodeOptionalEmptyResponse(const QByteArray& body) {
    if (body.isEmpty()) return false;
    // Wrapped in an array so a bare value ("null", "true", "3") parses like an object does.
    const QJsonDocument document = Json::parse("[" + body + "]");
    const QJsonArray values = document.array();
    if (values.size() != 1) throw DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    return !values.at(0).isNull();
}

} // namespace AccountWire

} // namespace ombrelo
