/*
 * Declares one error value with three cases, built by static factories and not changed by any
 * method declared here. The case decides which optional fields are filled: a code and message for
 * rejected, an access state for accessRestricted, a source error for invalidResponse. Callers
 * normally start from response() or invalidResponse(), show errorDescription(), and then ask the
 * predicates whether an outcome request may be sent again and under which request ID.
 */
#pragma once

#include "OmbreloCore/Backend/AIServiceAccess.h"
#include "OmbreloCore/Backend/HttpMessage.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QSet>
#include <QUuid>
#include <optional>

namespace ombrelo {

// The error of every backend call that got an answer: an unusable answer, a refusal, or a
// refusal because the account's AI features are locked. Transport failures stay their own errors.
class ServerAPIError : public AppError, public AppErrorIdentityProviding {
public:
    enum class Case { invalidResponse, rejected, accessRestricted };

    static inline const QString kDomain = QStringLiteral("dev.ombrelo.server-api");
    // The codes from here to summaryRateLimitExceededCode are compared exactly, including letter
    // case, with the code found in an error body.
    static inline const QString outcomeProviderAmbiguousCode = QStringLiteral("outcome_provider_ambiguous");
    static inline const QString outcomeProviderUnavailableCode = QStringLiteral("outcome_provider_unavailable");
    static inline const QString outcomeInvalidProviderResponseCode = QStringLiteral("outcome_invalid_provider_response");
    static inline const QString outcomeProviderOutputLimitCode = QStringLiteral("outcome_provider_output_limit");
    static inline const QString outcomeProviderRefusalCode = QStringLiteral("outcome_provider_refusal");
    static inline const QString outcomeProviderIncompleteCode = QStringLiteral("outcome_provider_incomplete");
    static inline const QString outcomeProviderResponseErrorCode = QStringLiteral("outcome_provider_response_error");
    static inline const QString outcomeProviderEmptyResponseCode = QStringLiteral("outcome_provider_empty_response");
    static inline const QString outcomeRequestInProgressCode = QStringLiteral("outcome_request_in_progress");
    static inline const QString outcomeRequestFailedCode = QStringLiteral("outcome_request_failed");
    static inline const QString outcomeResultAcknowledgedCode = QStringLiteral("outcome_result_acknowledged");
    static inline const QString outcomeAccountBusyCode = QStringLiteral("outcome_account_busy");
    static inline const QString outcomeAPIUnavailableCode = QStringLiteral("outcome_api_unavailable");
    static inline const QString outcomeIdempotencyKeyReusedCode = QStringLiteral("idempotency_key_reused");
    static inline const QString summaryRateLimitExceededCode = QStringLiteral("summary_rate_limit_exceeded");
    // This code and the next are not looked for in a body: stableOutcomeErrorCode() produces them
    // from the access status, so locked accounts can be told apart by code like other refusals.
    static inline const QString aiAccessTemporarilyLockedCode = QStringLiteral("ai_access_temporarily_locked");
    static inline const QString aiAccessPermanentlyLockedCode = QStringLiteral("ai_access_permanently_locked");
    static inline const QString maintenanceMessage = QStringLiteral(
        "OmbriAI is temporarily unavailable while system maintenance is in progress. Please try again later.");
    static const QSet<QString>& deterministicOutcomeProviderFailureCodes();

    // Error bodies larger than this are not read.
    static constexpr qsizetype kMaximumErrorBodyBytes = 1024 * 1024;

    // Carries no request ID and is never marked as reported by the server; the optional source
    // records the underlying error.
    static ServerAPIError invalidResponse(std::optional<AppErrorReport::SourceError> source = std::nullopt);
    static ServerAPIError rejected(int status, std::optional<QString> code, std::optional<QString> message,
                                   std::optional<QUuid> requestID, bool reportedByServer);
    // Expects a locked access state, which response() checks beforehand. With an available one,
    // stableOutcomeErrorCode() has nothing to return.
    static ServerAPIError accessRestricted(int status, AIServiceAccess access, std::optional<QUuid> requestID,
                                           bool reportedByServer);
    // The error of an answer whose status lies outside 200...299: always rejected or accessRestricted.
    static ServerAPIError response(const HttpResponse& response, const QByteArray& data, std::optional<QUuid> requestID);

    Case kind() const noexcept { return m_case; }
    int status() const noexcept { return m_status; } // 0 for invalidResponse
    const std::optional<QString>& errorCode() const noexcept { return m_errorCode; }
    // The text as the server sent it, which may be null; errorDescription() gives the text chosen
    // for display.
    const std::optional<QString>& serverMessage() const noexcept { return m_serverMessage; }
    const std::optional<QUuid>& requestID() const noexcept { return m_requestID; }

    QString errorDescription() const { return message(); }
    bool isMaintenanceResponse() const;
    bool wasReportedByServer() const { return m_reportedByServer; }
    // Null unless the case is accessRestricted.
    std::optional<AIServiceAccess> aiAccessRestriction() const { return m_access; }
    const std::optional<AppErrorReport::SourceError>& sourceError() const noexcept { return m_source; }
    // For a rejection this is the server's own code, which may be null; for a locked account it is
    // one of the two access codes; for invalidResponse it is null.
    std::optional<QString> stableOutcomeErrorCode() const;

    // All the predicates from here on are false for invalidResponse. For accessRestricted only
    // allowsOutcomePOSTResubmissionWithSameRequestID() can be true, since the others require
    // rejected.
    bool isOutcomeProviderAmbiguous() const;
    bool outcomeRetryMustUseExistingRequestID() const;
    bool blocksOutcomeRegeneration() const;
    bool allowsFreshOutcomeRequestAfterRecovery() const;
    bool provesTerminalOutcomeRecoveryState() const;
    bool allowsOutcomePOSTResubmissionWithSameRequestID() const;
    bool allowsFreshOutcomeRequestAfterProviderFailure() const;
    bool allowsFreshOutcomeRequestAfterDeterministicConflict() const;

    std::optional<std::pair<QString, qint64>> appErrorIdentity() const override;

    friend bool operator==(const ServerAPIError& a, const ServerAPIError& b);

private:
    // Private so that the factories alone decide which fields go with which case; the
    // implementation relies on those pairings.
    ServerAPIError(Case kase, int status, std::optional<QString> code, std::optional<QString> message,
                   std::optional<QUuid> requestID, bool reportedByServer, std::optional<AIServiceAccess> access,
                   std::optional<AppErrorReport::SourceError> source);
    // Static because it runs while the AppError base is being built, before any member of this
    // class exists.
    static QString describe(Case kase, int status, const std::optional<QString>& code,
                            const std::optional<QString>& message, const std::optional<AIServiceAccess>& access);
    bool rejectedWith(const QString& code) const;

    Case m_case;
    int m_status;
    // Filled only for rejected, and null even there when the body had no readable code.
    std::optional<QString> m_errorCode;
    std::optional<QString> m_serverMessage;
    std::optional<QUuid> m_requestID;
    bool m_reportedByServer;
    // Always filled when m_case is accessRestricted; stableOutcomeErrorCode() and the resubmission
    // check dereference it on that basis.
    std::optional<AIServiceAccess> m_access;
    std::optional<AppErrorReport::SourceError> m_source;
};

} // namespace ombrelo
