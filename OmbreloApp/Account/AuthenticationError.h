#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <optional>

namespace ombrelo {

enum class AuthenticationErrorCase { server, missingGoogleIDToken, invalidServerResponse };

// A failed account request; its message is the English text the sign-in screen shows.
class AuthenticationError : public TypedAppError<AuthenticationErrorCase> {
public:
    static inline const QString kDomain = QStringLiteral("dev.ombrelo.authentication");

    // An answer outside 200...299 with the backend's "message", if its body had one.
    static AuthenticationError server(int status, std::optional<QString> message);
    static AuthenticationError missingGoogleIDToken();
    static AuthenticationError invalidServerResponse();

    int status() const noexcept { return m_status; } // 0 unless server
    const std::optional<QString>& serverMessage() const noexcept { return m_serverMessage; }

private:
    AuthenticationError(AuthenticationErrorCase kase, QString description, int status, std::optional<QString> message);
    int m_status;
    std::optional<QString> m_serverMessage;
};

} // namespace ombrelo
