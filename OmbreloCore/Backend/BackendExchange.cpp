/*
 * Builds the authorised requests of the backend clients and turns unsuccessful answers into
 * errors, masking the access token in the server's texts.
 */
#include "OmbreloCore/Backend/BackendExchange.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo::BackendExchange {

namespace {

// Too short to be a real credential: replacing it would only garble the text.
constexpr qsizetype kMinimumScrubbedTokenLength = 8;

// Absent text, a token under 8 characters and text without the token come back unchanged; the
// match is case-sensitive.
std::optional<QString> scrub(const std::optional<QString>& text, const QString& token) {
    if (!text || token.size() < kMinimumScrubbedTokenLength || !text->contains(token)) return text;
    QString out = *text;
    out.replace(token, QStringLiteral("[REDACTED]"));
    return out;
}

} // namespace

HttpRequest makeRequest(QByteArray method, QUrl url, const QString& accessToken, std::optional<QByteArray> body,
                        std::chrono::milliseconds timeout, bool acceptJson) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = timeout;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    if (acceptJson) request.setHeader("Accept", "application/json");
    // Tests body before it is moved below; a present but empty body still gets the header.
    if (body) request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

ServerAPIError unsuccessful(const HttpResponse& response, std::optional<QUuid> requestID, const QString& accessToken) {
    const ServerAPIError error = ServerAPIError::response(response, response.body, requestID);
    // Only a rejected error has its texts scrubbed; the other kinds are returned as they are.
    if (error.kind() != ServerAPIError::Case::rejected) return error;
    const auto message = scrub(error.serverMessage(), accessToken);
    const auto code = scrub(error.errorCode(), accessToken);
    if (message == error.serverMessage() && code == error.errorCode()) return error;
    // Rebuilt with the same status, request id and origin flag, so nothing but the two texts
    // differs.
    return ServerAPIError::rejected(error.status(), code, message, requestID, error.wasReportedByServer());
}

QJsonObject parseAnswer(const QByteArray& body) { return Json::parseObject(body, kMaximumAnswerBytes); }

} // namespace ombrelo::BackendExchange
