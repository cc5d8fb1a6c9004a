/*
 * Turns an answer the backend refused, or one that could not be used, into a ServerAPIError, and
 * answers what a caller may do next with an outcome request. Control runs from response() through
 * decodePayload() to one of the factories, and the private constructor derives the user-facing
 * text through describe() once, at creation. The predicates further down read only the stored
 * case, status, code and access, so they give the same answer for the life of the object. Most of
 * them demand the rejected case, and several demand an exact pair of status and code.
 */
#include "OmbreloCore/Backend/ServerAPIError.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {

const QString kServiceMaintenanceCode = QStringLiteral("service_maintenance");

// The three fields are independent: a body may carry any mix of them, and a missing one stays null
// without making the payload invalid.
struct ServerErrorPayload {
    std::optional<QString> message;
    std::optional<QString> code;
    std::optional<AIServiceAccess> aiAccess;
};

// Any shape other than the expected one counts as no payload at all.
std::optional<ServerErrorPayload> decodePayload(const QByteArray& data) {
    // A body of exactly kMaximumErrorBodyBytes is still parsed; one byte more gives no payload.
    // The caller then sees neither code nor message, just as with an empty body.
    if (data.isEmpty() || data.size() > ServerAPIError::kMaximumErrorBodyBytes) return std::nullopt;
    try {
        const JsonReader reader = JsonReader::fromObject(Json::parseObject(data));
        ServerErrorPayload payload;
        payload.message = reader.optionalString(QStringLiteral("message"));
        // The code sits one level deeper than the message:
        // {"message":"Busy","error":{"code":"outcome_account_busy"}} gives message Busy and code
        // outcome_account_busy.
        if (auto detail = reader.optionalChild(QStringLiteral("error")))
            payload.code = detail->optionalString(QStringLiteral("code"));
        if (reader.has(QStringLiteral("ai_access")))
            payload.aiAccess = AIServiceAccess::fromJson(reader.value(QStringLiteral("ai_access")), QStringLiteral("ai_access"));
        return payload;
    } catch (const DecodingError&) {
        // A DecodingError from any one field discards the fields already read too, so a bad
        // ai_access value also loses a readable message and code.
        return std::nullopt;
    }
}

} // namespace

// The codes that, together with status 502, permit a new request. outcomeProviderAmbiguousCode
// must stay out of this set: outcomeRetryMustUseExistingRequestID() ties that code to the old
// request ID, and listing it here would permit both at once.
const QSet<QString>& ServerAPIError::deterministicOutcomeProviderFailureCodes() {
    static const QSet<QString> codes{outcomeProviderUnavailableCode, outcomeInvalidProviderResponseCode,
                                     outcomeProviderOutputLimitCode,  outcomeProviderRefusalCode,
                                     outcomeProviderIncompleteCode,   outcomeProviderResponseErrorCode,
                                     outcomeProviderEmptyResponseCode};
    return codes;
}

// The AppError base is initialized before the members, so describe() reads code, message and
// access while the parameters are still intact; the moves into the members come afterwards. The
// base gets -1 as its number for invalidResponse, while m_status keeps the 0 passed by the
// factory.
ServerAPIError::ServerAPIError(Case kase, int status, std::optional<QString> code, std::optional<QString> message,
                               std::optional<QUuid> requestID, bool reportedByServer,
                               std::optional<AIServiceAccess> access, std::optional<AppErrorReport::SourceError> source)
    : AppError(kDomain, kase == Case::invalidResponse ? -1 : status, describe(kase, status, code, message, access)),
      m_case(kase), m_status(status), m_errorCode(std::move(code)), m_serverMessage(std::move(message)),
      m_requestID(std::move(requestID)), m_reportedByServer(reportedByServer), m_access(std::move(access)),
      m_source(std::move(source)) {}

ServerAPIError ServerAPIError::invalidResponse(std::optional<AppErrorReport::SourceError> source) {
    return ServerAPIError(Case::invalidResponse, 0, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                          std::move(source));
}

ServerAPIError ServerAPIError::rejected(int status, std::optional<QString> code, std::optional<QString> message,
                                        std::optional<QUuid> requestID, bool reportedByServer) {
    return ServerAPIError(Case::rejected, status, std::move(code), std::move(message), std::move(requestID),
                          reportedByServer, std::nullopt, std::nullopt);
}

// Code and message are left null here. stableOutcomeErrorCode() derives a code from the access
// status instead, and describe() picks a fixed text.
ServerAPIError ServerAPIError::accessRestricted(int status, AIServiceAccess access, std::optional<QUuid> requestID,
                                                bool reportedByServer) {
    return ServerAPIError(Case::accessRestricted, status, std::nullopt, std::nullopt, std::move(requestID),
                          reportedByServer, std::move(access), std::nullopt);
}

ServerAPIError ServerAPIError::response(const HttpResponse& response, const QByteArray& data,
                                        std::optional<QUuid> requestID) {
    const auto payload = decodePayload(data);
    const auto owner = response.header("X-OMR-Error-Report-Owner");
    // A missing header means the server did not report the error; the value itself is matched
    // without regard to case.
    const bool reportedByServer = owner && owner->compare("server", Qt::CaseInsensitive) == 0;
    // A lock takes precedence over the code and message in the same body, which are then dropped.
    // An ai_access entry that says available is no restriction, so such an answer stays an
    // ordinary rejection and keeps both.
    if (payload && payload->aiAccess && payload->aiAccess->status != AIServiceAccess::Status::available)
        return accessRestricted(response.status, *payload->aiAccess, requestID, reportedByServer);
    return rejected(response.status, payload ? payload->code : std::nullopt, payload ? payload->message : std::nullopt,
                    requestID, reportedByServer);
}

QString ServerAPIError::describe(Case kase, int status, const std::optional<QString>& code,
                                 const std::optional<QString>& message, const std::optional<AIServiceAccess>& access) {
    switch (kase) {
    case Case::invalidResponse:
        return QStringLiteral("The server returned an invalid response.");
    case Case::accessRestricted:
        if (access && access->status == AIServiceAccess::Status::permanentlyLocked)
            return QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake.");
        // Covers every access status other than permanentlyLocked.
        return QStringLiteral("AI access is temporarily paused. Try again later.");
    case Case::rejected:
        // A bare 503 counts as maintenance, including one whose body decodePayload() gave up on. A
        // 503 with code outcome_api_unavailable and no message does not, and gets the generic text
        // with status 503. Keep this test in step with isMaintenanceResponse(), or text and
        // predicate will disagree.
        if (status == 503 && (code == kServiceMaintenanceCode || (!code && !message))) return maintenanceMessage;
        if (message) return *message;
        return QStringLiteral("The server rejected the request with status %1.").arg(status);
    }
    return {};
}

bool ServerAPIError::isMaintenanceResponse() const {
    return m_case == Case::rejected && m_status == 503 &&
           (m_errorCode == kServiceMaintenanceCode || (!m_errorCode && !m_serverMessage));
}

std::optional<QString> ServerAPIError::stableOutcomeErrorCode() const {
    switch (m_case) {
    case Case::rejected: return m_errorCode;
    case Case::accessRestricted:
        // m_access can be dereferenced without a check because the accessRestricted() factory, the
        // one source of this case, always fills it.
        if (m_access->status == AIServiceAccess::Status::temporarilyLocked) return aiAccessTemporarilyLockedCode;
        if (m_access->status == AIServiceAccess::Status::permanentlyLocked) return aiAccessPermanentlyLockedCode;
        return std::nullopt;
    case Case::invalidResponse: return std::nullopt;
    }
    return std::nullopt;
}

// A null code compares unequal to every string, so a rejection without a code never matches. The
// status plays no part.
bool ServerAPIError::rejectedWith(const QString& code) const { return m_case == Case::rejected && m_errorCode == code; }

bool ServerAPIError::isOutcomeProviderAmbiguous() const { return rejectedWith(outcomeProviderAmbiguousCode); }

// A new ID is ruled out for an ambiguous provider result and for a request still in progress,
// whatever the status.
bool ServerAPIError::outcomeRetryMustUseExistingRequestID() const {
    return rejectedWith(outcomeProviderAmbiguousCode) || rejectedWith(outcomeRequestInProgressCode);
}

bool ServerAPIError::blocksOutcomeRegeneration() const {
    return rejectedWith(outcomeProviderAmbiguousCode) || rejectedWith(outcomeResultAcknowledgedCode);
}

bool ServerAPIError::provesTerminalOutcomeRecoveryState() const {
    if (m_case != Case::rejected) return false;
    // 404 and 410 suffice whatever their code, while the two blocking codes suffice at any status.
    // So a 404 without a code is terminal, and a 409 with outcome_request_in_progress is not.
    return m_status == 404 || m_status == 410 || blocksOutcomeRegeneration();
}

bool ServerAPIError::allowsFreshOutcomeRequestAfterRecovery() const {
    if (m_case != Case::rejected || outcomeRetryMustUseExistingRequestID()) return false;
    // The code alone is not enough: outcome_request_failed under a status other than 409 gives
    // false.
    return m_status == 409 && m_errorCode == outcomeRequestFailedCode;
}

bool ServerAPIError::allowsOutcomePOSTResubmissionWithSameRequestID() const {
    // A locked account qualifies only with status 423; the same restriction sent with 403 gives
    // false.
    if (m_case == Case::accessRestricted) return m_status == 423 && m_access->isRestricted();
    if (m_case != Case::rejected) return false;
    // A maintenance 503 gives false here, since its code is service_maintenance or absent.
    if (m_status == 503) return m_errorCode == outcomeAPIUnavailableCode;
    if (m_status == 429) return m_errorCode == outcomeAccountBusyCode || m_errorCode == summaryRateLimitExceededCode;
    return false;
}

bool ServerAPIError::allowsFreshOutcomeRequestAfterProviderFailure() const {
    return m_case == Case::rejected && m_status == 502 && m_errorCode &&
           deterministicOutcomeProviderFailureCodes().contains(*m_errorCode);
}

bool ServerAPIError::allowsFreshOutcomeRequestAfterDeterministicConflict() const {
    return m_case == Case::rejected && m_status == 409 && m_errorCode == outcomeIdempotencyKeyReusedCode;
}

std::optional<std::pair<QString, qint64>> ServerAPIError::appErrorIdentity() const {
    // Must yield the same domain and number as the constructor hands to AppError.
    return std::make_pair(kDomain, static_cast<qint64>(m_case == Case::invalidResponse ? -1 : m_status));
}

bool operator==(const ServerAPIError& a, const ServerAPIError& b) {
    // The request ID counts, so the same refusal of two different requests compares unequal. The
    // description needs no comparison, as it follows entirely from fields compared here.
    return a.m_case == b.m_case && a.m_status == b.m_status && a.m_errorCode == b.m_errorCode &&
           a.m_serverMessage == b.m_serverMessage && a.m_requestID == b.m_requestID &&
           a.m_reportedByServer == b.m_reportedByServer && a.m_access == b.m_access && a.m_source == b.m_source;
}

} // namespace ombrelo
