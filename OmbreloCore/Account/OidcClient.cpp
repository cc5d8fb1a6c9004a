/*
 * Builds the errors of a browser sign-in and filters the provider's own error code before it can
 * appear in a text. The two factories that quote the provider, for a refused authorization and a
 * failed token request, pass its raw code through plainProviderError() first and fall back to a
 * text without a code when that returns nothing. The others use fixed texts or the caller's words.
 */
#include "OmbreloCore/Account/OidcClient.h"

namespace ombrelo {

// The numeric code is the enumerator's position plus one, so invalidConfiguration is 1 and
// missingIdToken is 7. Reordering the enum changes the codes.
OidcError::OidcError(OidcErrorCase kase, QString message)
    : TypedAppError(kase, kDomain, static_cast<int>(kase) + 1, std::move(message)) {}

OidcError OidcError::invalidConfiguration(const QString& what) {
    return OidcError(OidcErrorCase::invalidConfiguration, QStringLiteral("The sign-in provider is not set up correctly: %1.").arg(what));
}

OidcError OidcError::browserUnavailable() {
    return OidcError(OidcErrorCase::browserUnavailable, QStringLiteral("The web browser could not be opened for sign-in."));
}

OidcError OidcError::authorizationFailed(const QString& providerError) {
    const QString code = OidcClient::plainProviderError(providerError);
    // Only the text differs for a cancelled sign-in; the case stays authorizationFailed, so
    // callers can't tell the two apart by case.
    if (code == u"access_denied")
        return OidcError(OidcErrorCase::authorizationFailed, QStringLiteral("The sign-in was cancelled in the browser."));
    return OidcError(OidcErrorCase::authorizationFailed,
                     code.isEmpty() ? QStringLiteral("The sign-in provider refused the sign-in.")
                                    : QStringLiteral("The sign-in provider refused the sign-in (%1).").arg(code));
}

OidcError OidcError::abandoned() {
    return OidcError(OidcErrorCase::abandoned, QStringLiteral("The sign-in in the browser was not finished. Try again."));
}

OidcError OidcError::tokenRequestFailed(int status, const QString& providerError) {
    const QString code = OidcClient::plainProviderError(providerError);
    // Chaining arg() works because status fills %1 before the code fills %2: 400 and
    // "invalid_grant" end as "(status 400, invalid_grant)".
    return OidcError(OidcErrorCase::tokenRequestFailed,
                     code.isEmpty() ? QStringLiteral("The sign-in provider did not complete the sign-in (status %1).").arg(status)
                                    : QStringLiteral("The sign-in provider did not complete the sign-in (status %1, %2).").arg(status).arg(code));
}

OidcError OidcError::invalidTokenResponse() {
    return OidcError(OidcErrorCase::invalidTokenResponse, QStringLiteral("The sign-in provider returned an invalid token response."));
}

OidcError OidcError::missingIdToken() {
    return OidcError(OidcErrorCase::missingIdToken, QStringLiteral("The sign-in provider returned no ID token."));
}

// All or nothing: one character outside the set empties the result instead of being dropped, so
// "access_denied" passes whole and "bad request" gives an empty string because of its space.
QString OidcClient::plainProviderError(const QString& raw) {
    if (raw.isEmpty() || raw.size() > 64) return {};
    for (const QChar c : raw) {
        // Explicit ASCII ranges, since QChar's own letter and digit tests would also accept other
        // scripts.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                           c == u'-' || c == u'.';
        if (!plain) return {};
    }
    return raw;
}

} // namespace ombrelo
