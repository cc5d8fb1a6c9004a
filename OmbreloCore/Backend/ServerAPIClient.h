/*
 * Declares the client through which the application reaches the outcome, summary and report
 * endpoints. The outcome templates pair a raw byte exchange with a decoder supplied by the caller,
 * while summaries and reports bring their own encoding and decoding. All of them end in the
 * private exchange, so authorisation, timeout, cancellation and error mapping are the same for
 * each call. Configuration, token, transport and timeout are fixed at construction; another token
 * needs another client.
 */
#pragma once

#include "OmbreloCore/Backend/AppUserReport.h"
#include "OmbreloCore/Backend/BackendExchange.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"

#include <memory>
#include <vector>

namespace ombrelo {

// One transcript line of a summary request.
struct SummaryTurn {
    ConversationParticipant speaker;
    QString text;
};

// The decoded answer to a summary request; outputType stays empty when the answer gives none.
struct SummaryResponse {
    QString summary;
    QUuid requestID;
    std::optional<ConversationSessionOutputType> outputType;
    friend bool operator==(const SummaryResponse&, const SummaryResponse&) = default;
};

// The authorised client for outcomes, summaries, error reports and user reports. Short-lived and
// immutable: one request per call, no retries; callers decide what to repeat.
class ServerAPIClient {
public:
    // The transport must not be null, since exchange calls it without a check. It is shared, so
    // several clients can use one.
    ServerAPIClient(ServerConfiguration configuration, QString accessToken, std::shared_ptr<HttpTransport> transport,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Outcome calls on encoded bytes: the outcome codecs build the body and decode the answer.
    // A decode failure becomes ServerAPIError.invalidResponse carrying the codec's error.
    template <typename Response>
    QCoro::Task<Response> createOutcome(QByteArray encodedHTTPBody, QUuid requestID,
                                        std::function<Response(const QByteArray&)> decode,
                                        CancellationToken cancellation = CancellationToken::none()) {
        // Encoded bytes and decoder are taken by value and so live in the coroutine across the
        // suspension; the caller's originals may go.
        const QByteArray body = co_await createOutcomeBody(std::move(encodedHTTPBody), requestID, cancellation);
        // Whatever decode throws as a std::exception becomes invalidResponse, except
        // CancellationError, which passes through. An empty std::function counts too, as calling
        // it throws std::bad_function_call.
        co_return BackendExchange::decodeAnswer(body, decode);
    }
    template <typename Response>
    QCoro::Task<Response> getOutcome(QUuid requestID, std::function<Response(const QByteArray&)> decode,
                                     CancellationToken cancellation = CancellationToken::none()) {
        // Errors of the exchange itself are thrown here, before decode runs, and keep their own
        // kind.
        const QByteArray body = co_await getOutcomeBody(requestID, cancellation);
        co_return BackendExchange::decodeAnswer(body, decode);
    }
    template <typename Response>
    QCoro::Task<Response> acknowledgeOutcome(QUuid requestID, std::function<Response(const QByteArray&)> decode,
                                             CancellationToken cancellation = CancellationToken::none()) {
        // The answer's body is decoded as for the other two calls, so decode has to accept
        // whatever a successful acknowledgement returns.
        const QByteArray body = co_await acknowledgeOutcomeBody(requestID, cancellation);
        co_return BackendExchange::decodeAnswer(body, decode);
    }
    // The raw exchanges behind them: the success body bytes, or a thrown error.
    QCoro::Task<QByteArray> createOutcomeBody(QByteArray encodedHTTPBody, QUuid requestID, CancellationToken cancellation);
    // Asks for a fresh answer past any cache, unlike the two POST calls.
    QCoro::Task<QByteArray> getOutcomeBody(QUuid requestID, CancellationToken cancellation);
    QCoro::Task<QByteArray> acknowledgeOutcomeBody(QUuid requestID, CancellationToken cancellation);

    // Arguments are owned by the coroutine. The request id is written into the body and also
    // labels any error.
    QCoro::Task<SummaryResponse> summarize(std::vector<SummaryTurn> transcript, std::optional<QString> prompt,
                                           std::optional<QString> outputLocale,
                                           std::optional<ConversationSessionOutputType> outputType, QUuid requestID,
                                           CancellationToken cancellation = CancellationToken::none());
    // Any transcript entry with speaker() and originalText(): the recognised (or corrected) text.
    template <typename Entry>
    QCoro::Task<SummaryResponse> summarizeEntries(const std::vector<Entry>& transcript, std::optional<QString> prompt,
                                                  std::optional<QString> outputLocale,
                                                  std::optional<ConversationSessionOutputType> outputType, QUuid requestID,
                                                  CancellationToken cancellation = CancellationToken::none()) {
        // This is a plain function, not a coroutine: the entries are copied into turns before it
        // returns, so the referenced transcript need not outlive the returned task.
        std::vector<SummaryTurn> turns;
        turns.reserve(transcript.size());
        for (const auto& entry : transcript) turns.push_back(SummaryTurn{entry.speaker(), entry.originalText()});
        return summarize(std::move(turns), std::move(prompt), std::move(outputLocale), outputType, requestID, cancellation);
    }

    // Both submissions complete without a value once the answer names a report id, and throw
    // otherwise.
    QCoro::Task<> submitErrorReport(AppErrorReport report, CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<> submitUserReport(AppUserReport report, CancellationToken cancellation = CancellationToken::none());

    // Static and free of client state, so the bytes of a request can be built or checked without a
    // transport.
    static QByteArray encodedSummaryRequestBody(const std::vector<SummaryTurn>& transcript, const std::optional<QString>& prompt,
                                                const std::optional<QString>& outputLocale,
                                                std::optional<ConversationSessionOutputType> outputType, QUuid requestID);
    static SummaryResponse decodeSummaryResponse(const QByteArray& body);

private:
    // Returns the body of a successful answer; reload asks for one that no cache has stored.
    QCoro::Task<QByteArray> exchange(QByteArray method, QString path, std::optional<QByteArray> body, QUuid requestID,
                                     bool reload, CancellationToken cancellation);

    // Being const, these members also rule out assigning one client to another.
    const ServerConfiguration m_configuration;
    const QString m_accessToken;
    // exchange takes its own reference before suspending, which keeps the transport alive even if
    // the client is destroyed meanwhile.
    const std::shared_ptr<HttpTransport> m_transport;
    const std::chrono::milliseconds m_timeout;
};

} // namespace ombrelo
