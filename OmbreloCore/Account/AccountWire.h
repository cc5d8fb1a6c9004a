#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace ombrelo {

// The signed-in user as the backend describes it.
struct AuthenticatedUser {
    qint64 id = 0;
    QString name;
    QString email;
    std::optional<QUrl> avatarURL;

    QJsonObject toJson() const; // "avatar_url" only when present
    // Throws DecodingError naming the key path.
    static AuthenticatedUser fromJson(const QJsonObject& object, const QString& codingPath = {});

    friend bool operator==(const AuthenticatedUser&, const AuthenticatedUser&) = default;
};

// Bodies of the account endpoints. Readers ignore members they do not know and throw
// DecodingError for a missing required member or one of the wrong type.
namespace AccountWire {

// POST api/v1/auth/google: {"id_token", "device_name"}, compact.
QByteArray googleLoginRequest(const QString& idToken, const QString& deviceName);

struct LoginResponse {
    QString token;
    AuthenticatedUser user;
};
LoginResponse decodeLoginResponse(const QByteArray& body);

struct CurrentUserResponse {
    AuthenticatedUser user;
};
CurrentUserResponse decodeCurrentUserResponse(const QByteArray& body);

// The "message" of an error body; none when the body is not such an object.
std::optional<QString> decodeServerErrorMessage(const QByteArray& body);

// An optional empty response: an empty body or JSON null gives none, any other JSON value gives
// one (true); bytes that are not JSON throw DecodingError.
bool decodeOptionalEmptyResponse(const QByteArray& body);

} // namespace AccountWire

} // namespace ombrelo
