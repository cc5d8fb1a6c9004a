#pragma once

#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QUuid>
#include <functional>
#include <optional>

namespace ombrelo {

// What the backend clients share: building an authorised request and reading an answer.
namespace BackendExchange {

// Success bodies larger than this are refused as unreadable.
constexpr qsizetype kMaximumAnswerBytes = 8 * 1024 * 1024;

// Headers "Authorization" (always, "Bearer " + token, sent as given), "Accept" when asked, and
// "Content-Type" only with a body.
HttpRequest makeRequest(QByteArray method, QUrl url, const QString& accessToken, std::optional<QByteArray> body,
                        std::chrono::milliseconds timeout, bool acceptJson);

// The error of an unsuccessful answer. The token is scrubbed from the backend's texts, so an
// echoed credential never reaches a message shown or logged.
ServerAPIError unsuccessful(const HttpResponse& response, std::optional<QUuid> requestID, const QString& accessToken);

// Parses a success body as one JSON object; any failure (size, syntax, shape) is a DecodingError.
QJsonObject parseAnswer(const QByteArray& body);

// Runs decode over a success body; a failure becomes ServerAPIError.invalidResponse with its source.
template <typename F>
auto decodeAnswer(const QByteArray& body, F decode) -> decltype(decode(body)) {
    try {
        if (body.size() > kMaximumAnswerBytes)
            throw DecodingError::dataCorrupted({}, QStringLiteral("The given data is too large."));
        return decode(body);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw ServerAPIError::invalidResponse(AppErrorReport::SourceError::capturing(error));
    }
}

} // namespace BackendExchange

} // namespace ombrelo
