/*
 * Holds the record of an outcome request whose generation is still pending, with the last HTTP
 * status, error code and message and the recovery step they permit. The central rule is that a
 * disposition must be backed by the response that led to it, and validateRecoveryMetadata()
 * enforces this. Receipts come from the constructor, which bounds the texts, or from fromJson,
 * which takes them as read, so a decoded receipt needs validate(). Updates produce a new receipt
 * and keep the request, so that a retry can send the same one.
 */
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"

namespace ombrelo {

using OutcomeContractSupport::bounded;
using OutcomeContractSupport::exceeds;

namespace {
// Listed in the order of the enum, since toWire indexes by the enum value and the reverse lookup
// casts the index back. Reordering one side alone would give stored receipts a different meaning.
constexpr std::array<const char16_t*, 5> kDispositions{u"check_again", u"safe_resubmit_same_request",
                                                       u"fresh_request_allowed", u"blocked_no_regenerate", u"terminal"};
}

QString toWire(OutcomeGenerationRecoveryDisposition disposition) {
    return QString::fromUtf16(kDispositions[static_cast<std::size_t>(disposition)]);
}

// The match is exact and case-sensitive; an unknown name gives no value rather than a default
// disposition.
std::optional<OutcomeGenerationRecoveryDisposition> outcomeGenerationRecoveryDispositionFromWire(const QString& raw) {
    for (std::size_t i = 0; i < kDispositions.size(); ++i)
        if (raw == QStringView(kDispositions[i])) return static_cast<OutcomeGenerationRecoveryDisposition>(i);
    return std::nullopt;
}

// With the other three dispositions the answer is false, including safeResubmitSameRequest, which
// repeats the existing request instead of starting a new one.
bool startsFreshRequest(OutcomeGenerationRecoveryDisposition disposition) {
    return disposition == OutcomeGenerationRecoveryDisposition::freshRequestAllowed ||
           disposition == OutcomeGenerationRecoveryDisposition::terminal;
}

PendingOutcomeGenerationReceipt::PendingOutcomeGenerationReceipt(qint64 schemaVersion_, CreateOutcomeRequest request_,
                                                                 OutcomeGenerationRecoveryDisposition recoveryDisposition_,
                                                                 std::optional<qint64> httpStatus_,
                                                                 const std::optional<QString>& errorCode_,
                                                                 const std::optional<QString>& message_, QDateTime updatedAt_)
    : schemaVersion(schemaVersion_), request(std::move(request_)), recoveryDisposition(recoveryDisposition_),
      httpStatus(httpStatus_), errorCode(bounded(errorCode_, maximumErrorCodeScalarCount)),
      message(bounded(message_, maximumMessageScalarCount)), updatedAt(std::move(updatedAt_)) {}

// The version comes first, so a receipt of another schema is reported as such and not as a broken
// field.
void PendingOutcomeGenerationReceipt::validate() const {
    if (schemaVersion != currentSchemaVersion) throw OutcomeRequestValidationError::unsupportedSchema(schemaVersion);
    request.validate();
    validateRecoveryMetadata();
}

// Kept apart from validate() so that an update of an already validated receipt can check the new
// metadata without validating the request again.
void PendingOutcomeGenerationReceipt::validateRecoveryMetadata() const {
    if (exceeds(errorCode, maximumErrorCodeScalarCount))
        throw OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("receipt.error_code"));
    if (exceeds(message, maximumMessageScalarCount))
        throw OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("receipt.message"));
    // Only builds the error; each use has to throw it.
    const auto inconsistent = [] {
        return OutcomeRequestValidationError::of(OutcomeRequestValidationError::Case::invalidRecoveryDisposition);
    };
    // A missing code becomes an empty string, so the comparisons below need no separate test for
    // absence.
    const QString code = errorCode.value_or(QString());
    switch (recoveryDisposition) {
    case OutcomeGenerationRecoveryDisposition::checkAgain:
    case OutcomeGenerationRecoveryDisposition::terminal:
        // These two make no claim about the response, so any status and code, or none, will do
        // once the length limits hold.
        return;
    case OutcomeGenerationRecoveryDisposition::safeResubmitSameRequest: {
        // Both must be present before the status is dereferenced below.
        if (!httpStatus || !errorCode) throw inconsistent();
        // Status and code are accepted only as a pair: 503 with outcomeAPIUnavailableCode passes,
        // but 429 with that same code is inconsistent, although each half is valid in another
        // pair.
        const bool allowed = (*httpStatus == 429 && (code == ServerAPIError::outcomeAccountBusyCode ||
                                                      code == ServerAPIError::summaryRateLimitExceededCode)) ||
                             (*httpStatus == 503 && code == ServerAPIError::outcomeAPIUnavailableCode) ||
                             (*httpStatus == 423 && (code == ServerAPIError::aiAccessTemporarilyLockedCode ||
                                                      code == ServerAPIError::aiAccessPermanentlyLockedCode));
        if (!allowed) throw inconsistent();
        return;
    }
    // A fresh request is allowed only after a 409 or 502 with a listed code. Any other status,
    // such as 500, reaches the final throw whatever its code, so an unclear failure cannot be
    // recorded as permission to start again.
    case OutcomeGenerationRecoveryDisposition::freshRequestAllowed: {
        if (!httpStatus) throw inconsistent();
        if (*httpStatus == 409) {
            if (code != ServerAPIError::outcomeRequestFailedCode && code != ServerAPIError::outcomeIdempotencyKeyReusedCode)
                throw inconsistent();
            return;
        }
        if (*httpStatus == 502) {
            if (!ServerAPIError::deterministicOutcomeProviderFailureCodes().contains(code)) throw inconsistent();
            return;
        }
        throw inconsistent();
    }
    // The code alone decides here; the status is not looked at and may be absent.
    case OutcomeGenerationRecoveryDisposition::blockedNoRegenerate:
        if (code != ServerAPIError::outcomeProviderAmbiguousCode && code != ServerAPIError::outcomeResultAcknowledgedCode)
            throw inconsistent();
        return;
    }
}

// Status, code and text replace the old values instead of merging with them, so passing none
// clears a field. Going through the constructor bounds the new texts, but nothing is validated
// here.
PendingOutcomeGenerationReceipt PendingOutcomeGenerationReceipt::updating(OutcomeGenerationRecoveryDisposition disposition,
                                                                          std::optional<qint64> status,
                                                                          const std::optional<QString>& code,
                                                                          const std::optional<QString>& text,
                                                                          QDateTime when) const {
    return PendingOutcomeGenerationReceipt(schemaVersion, request, disposition, status, code, text, std::move(when));
}

QJsonObject PendingOutcomeGenerationReceipt::toJson() const {
    QJsonObject out{{QStringLiteral("schema_version"), schemaVersion},
                    {QStringLiteral("request"), request.toJson()},
                    {QStringLiteral("recovery_disposition"), toWire(recoveryDisposition)},
                    {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)}};
    // Absent values are left out of the object instead of being written as null.
    if (httpStatus) out.insert(QStringLiteral("http_status"), *httpStatus);
    if (errorCode) out.insert(QStringLiteral("error_code"), *errorCode);
    if (message) out.insert(QStringLiteral("message"), *message);
    return out;
}

// Fields are assigned directly, without the constructor's bounding, so an overlong code or message
// survives decoding and is then rejected by validate() rather than silently shortened.
PendingOutcomeGenerationReceipt PendingOutcomeGenerationReceipt::fromJson(const JsonReader& r) {
    PendingOutcomeGenerationReceipt out;
    out.schemaVersion = r.integer(QStringLiteral("schema_version"));
    out.request = CreateOutcomeRequest::fromJson(r.child(QStringLiteral("request")));
    out.recoveryDisposition = r.enumeration<OutcomeGenerationRecoveryDisposition>(
        QStringLiteral("recovery_disposition"), outcomeGenerationRecoveryDispositionFromWire);
    out.httpStatus = r.optionalInteger(QStringLiteral("http_status"));
    out.errorCode = r.optionalString(QStringLiteral("error_code"));
    out.message = r.optionalString(QStringLiteral("message"));
    out.updatedAt = r.isoDate(QStringLiteral("updated_at"));
    return out;
}

ValidatedPendingOutcomeGenerationReceipt ValidatedPendingOutcomeGenerationReceipt::updating(
    OutcomeGenerationRecoveryDisposition disposition, std::optional<qint64> status, const std::optional<QString>& code,
    const std::optional<QString>& text, QDateTime when) const {
    // The request is copied unchanged by this call, which is why only the version and the recovery
    // metadata are checked below and m_request can be passed on as it is.
    PendingOutcomeGenerationReceipt updated = m_value.updating(disposition, status, code, text, std::move(when));
    if (updated.schemaVersion != PendingOutcomeGenerationReceipt::currentSchemaVersion)
        throw OutcomeRequestValidationError::unsupportedSchema(updated.schemaVersion);
    // Throws before the new wrapper exists, so an inconsistent disposition leaves the current
    // receipt as it was.
    updated.validateRecoveryMetadata();
    return ValidatedPendingOutcomeGenerationReceipt(std::move(updated), m_request);
}

} // namespace ombrelo
