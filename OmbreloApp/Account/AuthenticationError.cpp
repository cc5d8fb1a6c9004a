/*
 * Builds the errors of account requests; each factory fixes the case and its English text, and the
 * shared private constructor derives the numeric code.
 */
#include "OmbreloApp/Account/AuthenticationError.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

namespace ombrelo {

// A non-zero status becomes the code, otherwise the position of the case plus one: a 401 gives
// 401, missingGoogleIDToken gives 1 + 1 = 2, invalidServerResponse gives 3. Reordering the cases
// would change these codes.
AuthenticationError::AuthenticationError(AuthenticationErrorCase kase, QString description, int status, std::optional<QString> message)
    : TypedAppError(kase, kDomain, status != 0 ? status : static_cast<int>(kase) + 1, std::move(description)), m_status(status),
      m_serverMessage(std::move(message)) {}

AuthenticationError AuthenticationError::server(int status, std::optional<QString> message) {
    QString description;
    // The backend's own text wins, even for a 503. The message is also kept apart from the
    // description, so restoreSession() can tell a 503 without one.
    if (message) description = *message;
    else if (status == 503) description = ServerAPIError::maintenanceMessage;
    else description = QStringLiteral("Authentication failed with status %1.").arg(status);
    return AuthenticationError(AuthenticationErrorCase::server, description, status, std::move(message));
}

AuthenticationError AuthenticationError::missingGoogleIDToken() {
    return AuthenticationError(AuthenticationErrorCase::missingGoogleIDToken,
                               QStringLiteral("Google did not return an ID token. Check GIDClientID and GIDServerClientID."), 0, std::nullopt);
}

AuthenticationError AuthenticationError::invalidServerResponse() {
    return AuthenticationError(AuthenticationErrorCase::invalidServerResponse,
                               QStringLiteral("The authentication server returned an invalid response."), 0, std::nullopt);
}

} // namespace ombrelo
