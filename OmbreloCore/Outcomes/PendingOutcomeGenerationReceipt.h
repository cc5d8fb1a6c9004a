#pragma once

#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace ombrelo {

// What may be done next with an interrupted or failed request.
enum class OutcomeGenerationRecoveryDisposition {
    checkAgain,
    safeResubmitSameRequest,
    freshRequestAllowed,
    blockedNoRegenerate,
    terminal,
};

QString toWire(OutcomeGenerationRecoveryDisposition disposition);
std::optional<OutcomeGenerationRecoveryDisposition> outcomeGenerationRecoveryDispositionFromWire(const QString& raw);
// The next generation after such a failure is a new request with a new request id.
bool startsFreshRequest(OutcomeGenerationRecoveryDisposition disposition);

// Stored with the session before a request goes out, and kept until its result is saved.
struct PendingOutcomeGenerationReceipt {
    static constexpr qint64 currentSchemaVersion = 1;
    static constexpr qsizetype maximumErrorCodeScalarCount = 120;
    static constexpr qsizetype maximumMessageScalarCount = 1000;

    PendingOutcomeGenerationReceipt() = default;
    // Error code and message are trimmed, cut and dropped when empty.
    PendingOutcomeGenerationReceipt(qint64 schemaVersion, CreateOutcomeRequest request,
                                    OutcomeGenerationRecoveryDisposition recoveryDisposition, std::optional<qint64> httpStatus,
                                    const std::optional<QString>& errorCode, const std::optional<QString>& message,
                                    QDateTime updatedAt);

    void validate() const;
    void validateRecoveryMetadata() const;
    // Same request, new recovery metadata, normalised like the initializer; never fails.
    PendingOutcomeGenerationReceipt updating(OutcomeGenerationRecoveryDisposition recoveryDisposition,
                                             std::optional<qint64> httpStatus, const std::optional<QString>& errorCode,
                                             const std::optional<QString>& message, QDateTime updatedAt) const;

    // Absent optionals are left out.
    QJsonObject toJson() const;
    static PendingOutcomeGenerationReceipt fromJson(const JsonReader& reader);

    qint64 schemaVersion = currentSchemaVersion;
    CreateOutcomeRequest request;
    OutcomeGenerationRecoveryDisposition recoveryDisposition = OutcomeGenerationRecoveryDisposition::checkAgain;
    std::optional<qint64> httpStatus;
    std::optional<QString> errorCode;
    std::optional<QString> message;
    QDateTime updatedAt;

    friend bool operator==(const PendingOutcomeGenerationReceipt&, const PendingOutcomeGenerationReceipt&) = default;
};

// Proof that a receipt, its request and its recovery metadata passed their checks.
class ValidatedPendingOutcomeGenerationReceipt {
public:
    const PendingOutcomeGenerationReceipt& value() const noexcept { return m_value; }
    const ValidatedCreateOutcomeRequest& request() const noexcept { return m_request; }

    // The update, then checked; the request is not checked again: it cannot have changed.
    ValidatedPendingOutcomeGenerationReceipt updating(OutcomeGenerationRecoveryDisposition recoveryDisposition,
                                                      std::optional<qint64> httpStatus, const std::optional<QString>& errorCode,
                                                      const std::optional<QString>& message, QDateTime updatedAt) const;

    friend bool operator==(const ValidatedPendingOutcomeGenerationReceipt&, const ValidatedPendingOutcomeGenerationReceipt&) = default;

private:
    ValidatedPendingOutcomeGenerationReceipt(PendingOutcomeGenerationReceipt value, ValidatedCreateOutcomeRequest request)
        : m_value(std::move(value)), m_request(std::move(request)) {}
    friend class PendingOutcomeGenerationReceiptContractCodec;
    friend class OutcomePayloadProcessor;
    PendingOutcomeGenerationReceipt m_value;
    ValidatedCreateOutcomeRequest m_request;
};

} // namespace ombrelo
