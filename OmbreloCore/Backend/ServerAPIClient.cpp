/*
 * Sends the client's calls through one shared path and decodes what comes back. Each public call
 * picks a method, path and body and hands them to exchange, which builds the request, awaits the
 * transport and returns the body of a 2xx answer or throws. Summaries and reports are then decoded
 * here, while the outcome calls return raw bytes for the templates in the header to decode.
 */
#include "OmbreloCore/Backend/ServerAPIClient.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {

// A report counts as accepted only when the answer names a report id.
void decodeAcceptedReport(const QByteArray& body) {
    // The id is read for its check alone: a missing or malformed one throws, which decodeAnswer
    // turns into invalidResponse. Its value is not used.
    JsonReader::fromObject(BackendExchange::parseAnswer(body)).uuid(QStringLiteral("report_id"));
}

} // namespace

ServerAPIClient::ServerAPIClient(ServerConfiguration configuration, QString accessToken,
                                 std::shared_ptr<HttpTransport> transport, std::chrono::milliseconds timeout)
    : m_configuration(std::move(configuration)), m_accessToken(std::move(accessToken)), m_transport(std::move(transport)),
      m_timeout(timeout) {}

// The request id is not added to the request here; it only labels the error of an unsuccessful
// answer. A call that must send it puts it in the path or body itself.
QCoro::Task<QByteArray> ServerAPIClient::exchange(QByteArray method, QString path, std::optional<QByteArray> body,
                                                  QUuid requestID, bool reload, CancellationToken cancellation) {
    HttpRequest request = BackendExchange::makeRequest(std::move(method), m_configuration.url({path}), m_accessToken,
                                                       std::move(body), m_timeout, true);
    if (reload) {
        // The policy bypasses the local cache, while the two headers ask caches along the way for
        // a fresh answer.
        request.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCache;
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
    }
    // Nothing of the client is touched after the first suspension: a caller may drop it mid-call.
    const std::shared_ptr<HttpTransport> transport = m_transport;
    // Needed after the await to scrub the token from error texts, hence the local copy.
    const QString accessToken = m_accessToken;
    const HttpResponse response = co_await transport->send(std::move(request), cancellation);
    // A cancellation that arrives together with the answer still wins, so a cancelled caller gets
    // no result.
    cancellation.throwIfCancelled();
    // Must come before the status check: isSuccess is also false for a non-HTTP answer, which
    // would then be read as a server rejection.
    if (!response.isHttp) throw ServerAPIError::invalidResponse();
    if (!response.isSuccess()) throw BackendExchange::unsuccessful(response, requestID, accessToken);
    co_return response.body;
}

QCoro::Task<QByteArray> ServerAPIClient::createOutcomeBody(QByteArray encodedHTTPBody, QUuid requestID,
                                                           CancellationToken cancellation) {
    return exchange("POST", QStringLiteral("api/v2/outcomes"), std::move(encodedHTTPBody), requestID, false, cancellation);
}

QCoro::Task<QByteArray> ServerAPIClient::getOutcomeBody(QUuid requestID, CancellationToken cancellation) {
    // Reloads because the outcome under one id can change between calls, and a cached answer would
    // hide that.
    return exchange("GET", QStringLiteral("api/v2/outcomes/") + Json::uuidPathString(requestID), std::nullopt, requestID,
                    true, cancellation);
}

QCoro::Task<QByteArray> ServerAPIClient::acknowledgeOutcomeBody(QUuid requestID, CancellationToken cancellation) {
    // Sent without a body, so makeRequest adds no Content-Type.
    return exchange("POST", QStringLiteral("api/v2/outcomes/%1/ack").arg(Json::uuidPathString(requestID)), std::nullopt,
                    requestID, false, cancellation);
}

QByteArray ServerAPIClient::encodedSummaryRequestBody(const std::vector<SummaryTurn>& transcript,
                                                      const std::optional<QString>& prompt,
                                                      const std::optional<QString>& outputLocale,
                                                      std::optional<ConversationSessionOutputType> outputType,
                                                      QUuid requestID) {
    // The keys go out in a fixed order.
    Json::OrderedValue turns = Json::OrderedValue::array();
    // An empty transcript still sends "transcript" as an empty array.
    for (const SummaryTurn& turn : transcript)
        turns.append(Json::OrderedValue::object().insert(QStringLiteral("speaker"), toWire(turn.speaker)).insert(QStringLiteral("text"), turn.text));
    Json::OrderedValue body = Json::OrderedValue::object().insert(QStringLiteral("transcript"), std::move(turns));
    // Absent options leave their keys out. With a locale but no prompt or output type, the keys
    // are transcript, request_id, output_locale, in that order.
    if (prompt) body.insert(QStringLiteral("prompt"), *prompt);
    body.insert(QStringLiteral("request_id"), Json::uuidString(requestID));
    if (outputLocale) body.insert(QStringLiteral("output_locale"), *outputLocale);
    if (outputType) body.insert(QStringLiteral("output_type"), toWire(*outputType));
    return body.compact();
}

// The request id returned is the one named in the answer, not a copy of the one sent.
SummaryResponse ServerAPIClient::decodeSummaryResponse(const QByteArray& body) {
    const JsonReader reader = JsonReader::fromObject(BackendExchange::parseAnswer(body));
    return SummaryResponse{reader.string(QStringLiteral("summary")), reader.uuid(QStringLiteral("request_id")),
                           reader.optionalEnumeration<ConversationSessionOutputType>(
                               QStringLiteral("output_type"), conversationSessionOutputTypeFromWire)};
}

QCoro::Task<SummaryResponse> ServerAPIClient::summarize(std::vector<SummaryTurn> transcript, std::optional<QString> prompt,
                                                        std::optional<QString> outputLocale,
                                                        std::optional<ConversationSessionOutputType> outputType,
                                                        QUuid requestID, CancellationToken cancellation) {
    QByteArray body = encodedSummaryRequestBody(transcript, prompt, outputLocale, outputType, requestID);
    const QByteArray answer =
        co_await exchange("POST", QStringLiteral("api/v1/summaries"), std::move(body), requestID, false, cancellation);
    // Parsing errors thrown by the decoder surface as invalidResponse, the same kind as a non-HTTP
    // answer, but with their source attached.
    co_return BackendExchange::decodeAnswer(answer, &ServerAPIClient::decodeSummaryResponse);
}

QCoro::Task<> ServerAPIClient::submitErrorReport(AppErrorReport report, CancellationToken cancellation) {
    // The report's own id doubles as the request id, so a failed submission can be traced to its
    // report.
    const QUuid id = report.reportID;
    const QByteArray answer =
        co_await exchange("POST", QStringLiteral("api/v1/error-reports"), report.encodedBody(), id, false, cancellation);
    BackendExchange::decodeAnswer(answer, decodeAcceptedReport);
}

QCoro::Task<> ServerAPIClient::submitUserReport(AppUserReport report, CancellationToken cancellation) {
    const QUuid id = report.reportID;
    const QByteArray answer =
        co_await exchange("POST", QStringLiteral("api/v1/reports"), Json::compact(report.toJson()), id, false, cancellation);
    // Finishing without an exception is the only sign of success; a 2xx answer without a valid
    // report id still throws.
    BackendExchange::decodeAnswer(answer, decodeAcceptedReport);
}

} // namespace ombrelo
