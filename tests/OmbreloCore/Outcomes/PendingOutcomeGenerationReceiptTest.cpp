/*
 * Checks what may follow a failed outcome request: the policy turns an error into a disposition,
 * and the receipt stores that disposition with a status, code and message. Building or updating a
 * receipt trims and cuts its text, while validate() changes nothing and throws on what does not
 * fit. Decoding through the codec yields the validated wrapper, whose updating() returns another
 * validated receipt or throws.
 */
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/OutcomeGenerationRecoverySafetyPolicy.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"
#include "OutcomeFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using D = OutcomeGenerationRecoveryDisposition;
using Case = OutcomeRequestValidationError::Case;

namespace {

// Building does not check that the parts fit together; that is left to validate(), so invalid
// combinations can be made here.
PendingOutcomeGenerationReceipt pendingReceipt(D disposition, std::optional<qint64> status = std::nullopt,
                                        std::optional<QString> code = std::nullopt) {
    return PendingOutcomeGenerationReceipt(1, request(), disposition, status, code, std::nullopt, at(1));
}

// Encodes a plain receipt and decodes it again, because decodeValidated is the way these tests
// obtain the validated type that updating() needs.
ValidatedPendingOutcomeGenerationReceipt validated() {
    return PendingOutcomeGenerationReceiptContractCodec::decodeValidated(
        PendingOutcomeGenerationReceiptContractCodec::encode(pendingReceipt(D::checkAgain)));
}

} // namespace

TEST(PendingOutcomeGenerationReceipt, RecoveryMetadataMustFitItsDisposition) {
    const QString none;
    // Checking again and terminal put no demand on the metadata in these rows. Resubmitting needs
    // a known status and code as a pair: outcome_api_unavailable passes with 503 but not with 429,
    // and case counts. A fresh request also needs a matching pair, so outcome_request_failed fails
    // with 500 or with no status. Blocking rests on the code: it passes without a status, but a
    // bare 409 does not.
    const struct {
        D disposition;
        std::optional<qint64> status;
        std::optional<QString> code;
        bool passes;
    } rows[] = {
        {D::checkAgain, std::nullopt, std::nullopt, true},
        {D::checkAgain, 500, QStringLiteral("anything"), true},
        {D::terminal, 404, std::nullopt, true},
        {D::safeResubmitSameRequest, 429, QStringLiteral("outcome_account_busy"), true},
        {D::safeResubmitSameRequest, 429, QStringLiteral("summary_rate_limit_exceeded"), true},
        {D::safeResubmitSameRequest, 503, QStringLiteral("outcome_api_unavailable"), true},
        {D::safeResubmitSameRequest, 423, QStringLiteral("ai_access_permanently_locked"), true},
        {D::safeResubmitSameRequest, 429, QStringLiteral("outcome_api_unavailable"), false},
        {D::safeResubmitSameRequest, std::nullopt, QStringLiteral("outcome_account_busy"), false},
        {D::safeResubmitSameRequest, 429, std::nullopt, false},
        {D::safeResubmitSameRequest, 429, QStringLiteral("Outcome_Account_Busy"), false},
        {D::freshRequestAllowed, 502, QStringLiteral("outcome_provider_refusal"), true},
        {D::freshRequestAllowed, 409, QStringLiteral("idempotency_key_reused"), true},
        {D::freshRequestAllowed, 502, std::nullopt, false},
        {D::freshRequestAllowed, 500, QStringLiteral("outcome_request_failed"), false},
        {D::freshRequestAllowed, std::nullopt, QStringLiteral("outcome_request_failed"), false},
        {D::blockedNoRegenerate, std::nullopt, QStringLiteral("outcome_result_acknowledged"), true},
        {D::blockedNoRegenerate, 409, std::nullopt, false},
    };
    for (const auto& row : rows) {
        // A missing status shows as 0 in the trace, which no row uses as a real value.
        SCOPED_TRACE((toWire(row.disposition) + u' ' + QString::number(row.status.value_or(0)) + u' ' + row.code.value_or(none)).toStdString());
        // Built outside the try block, so an exception from construction fails the test instead of
        // passing as a refusal.
        const auto r = pendingReceipt(row.disposition, row.status, row.code);
        if (row.passes) {
            EXPECT_NO_THROW(r.validate());
        } else {
            try {
                r.validate();
                // Reached when validate() accepted a row it should refuse. Without it, such a row
                // would pass unnoticed.
                ADD_FAILURE();
            } catch (const OutcomeRequestValidationError& e) {
                EXPECT_EQ(e.kind(), Case::invalidRecoveryDisposition);
            }
        }
    }
}

TEST(PendingOutcomeGenerationReceipt, NormalisesOnBuildingAndUpdatingButJudgesWhatItReads) {
    // A code of nothing but spaces is stored as no code at all, and the message is shortened to
    // 1000 characters.
    const auto built = PendingOutcomeGenerationReceipt(1, request(), D::checkAgain, 500, QStringLiteral("   "),
                                                       QStringLiteral(" ") + QString(1200, u'm'), at(1));
    EXPECT_FALSE(built.errorCode.has_value());
    EXPECT_EQ(built.message->size(), 1000);

    // A long server message alone never makes recording a failure throw.
    const auto updated = validated().updating(D::checkAgain, 500, QString(130, u'c').prepend(u' '),
                                              QString(5000, u'm'), at(2));
    // The 131 characters lose their leading space and are then cut to 120. Checking again accepts
    // any code, so the shortened one does no harm here.
    EXPECT_EQ(updated.value().errorCode->size(), 120);
    EXPECT_EQ(updated.value().message->size(), 1000);
    EXPECT_EQ(updated.value().request, request());
    EXPECT_THROW(validated().updating(D::safeResubmitSameRequest, 429, QString(130, u'c'), std::nullopt, at(2)),
                 OutcomeRequestValidationError); // cut code is not a known pair
    // Trimming happens before the pair is judged, so the padded code still matches 429, and the
    // overlong message does not get in the way.
    const auto ok = validated().updating(D::safeResubmitSameRequest, 429, QStringLiteral(" outcome_account_busy\n"),
                                         QString(5000, u'm'), at(2));
    EXPECT_EQ(*ok.value().errorCode, QStringLiteral("outcome_account_busy"));

    PendingOutcomeGenerationReceipt read = pendingReceipt(D::checkAgain);
    // Assigned directly, so the shortening done on building is bypassed. At 121, one over the
    // limit, validate() must refuse the code rather than cut it.
    read.errorCode = QString(121, u'c');
    try {
        read.validate();
        ADD_FAILURE();
    } catch (const OutcomeRequestValidationError& e) {
        EXPECT_EQ(e, OutcomeRequestValidationError::invalidFieldBounds(QStringLiteral("receipt.error_code")));
    }
    // Starts again from a valid receipt, as the long code would otherwise still be there to cause
    // an error.
    read = pendingReceipt(D::checkAgain);
    read.schemaVersion = 2;
    // The lambda returns the caught error. If nothing is thrown it returns an unrelated one, so
    // the comparison fails instead of passing by accident.
    EXPECT_EQ([&] { try { read.validate(); } catch (const OutcomeRequestValidationError& e) { return e; } return OutcomeRequestValidationError::of(Case::invalidTimezone); }(),
              OutcomeRequestValidationError::unsupportedSchema(2));
    // The version is put back first, so the throw below can come only from the emptied transcript.
    // It shows that validate() also covers the request inside.
    read.schemaVersion = 1;
    read.request.transcript.clear();
    EXPECT_THROW(read.validate(), OutcomeRequestValidationError);

    // Status, code and message are unset here, and unset values are left out rather than written
    // as null.
    const QJsonObject json = pendingReceipt(D::checkAgain).toJson();
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("recovery_disposition"), QStringLiteral("request"),
                                        QStringLiteral("schema_version"), QStringLiteral("updated_at")}));
    EXPECT_TRUE(startsFreshRequest(D::freshRequestAllowed) && startsFreshRequest(D::terminal));
    EXPECT_FALSE(startsFreshRequest(D::checkAgain) || startsFreshRequest(D::safeResubmitSameRequest) ||
                 startsFreshRequest(D::blockedNoRegenerate));
}

TEST(OutcomeGenerationRecoverySafetyPolicy, MapsFailuresToWhatMayBeDoneNext) {
    // Varies the status and code and holds the other arguments fixed, so differing results come
    // from those two.
    const auto rejected = [](int status, std::optional<QString> code) {
        return ServerAPIError::rejected(status, std::move(code), std::nullopt, std::nullopt, true);
    };
    AIServiceAccess locked;
    locked.status = AIServiceAccess::Status::temporarilyLocked;
    // exception_ptr lets one table hold errors of unrelated types, even a plain int. The code is
    // weighed before the bare status: 410 is terminal with "gone" but blocked with
    // outcome_result_acknowledged. What is not recognised ends in checkAgain, the choice that
    // starts no new request.
    const struct {
        const char* name;
        std::exception_ptr error;
        D expected;
    } rows[] = {
        {"404", std::make_exception_ptr(rejected(404, std::nullopt)), D::terminal},
        {"410", std::make_exception_ptr(rejected(410, QStringLiteral("gone"))), D::terminal},
        {"409 failed", std::make_exception_ptr(rejected(409, QStringLiteral("outcome_request_failed"))), D::freshRequestAllowed},
        {"409 ambiguous is checked first", std::make_exception_ptr(rejected(409, QStringLiteral("outcome_provider_ambiguous"))), D::blockedNoRegenerate},
        {"acknowledged", std::make_exception_ptr(rejected(410, QStringLiteral("outcome_result_acknowledged"))), D::blockedNoRegenerate},
        {"in progress", std::make_exception_ptr(rejected(409, QStringLiteral("outcome_request_in_progress"))), D::checkAgain},
        {"500 without code", std::make_exception_ptr(rejected(500, std::nullopt)), D::checkAgain},
        {"invalid response", std::make_exception_ptr(ServerAPIError::invalidResponse()), D::checkAgain},
        {"access restricted", std::make_exception_ptr(ServerAPIError::accessRestricted(423, locked, std::nullopt, true)), D::checkAgain},
        {"network failure", std::make_exception_ptr(AppError(QStringLiteral("dev.ombrelo.network"), 1, QStringLiteral("offline"))), D::checkAgain},
        {"cancellation", std::make_exception_ptr(CancellationError()), D::checkAgain},
        {"not even an exception", std::make_exception_ptr(42), D::checkAgain},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The policy receives the pointer, not a typed error, so it must sort out the type itself
        // and let nothing escape, even for the thrown 42.
        EXPECT_EQ(OutcomeGenerationRecoverySafetyPolicy::dispositionAfterGETFailure(row.error), row.expected);
    }
    // One outcome is no disposition at all, so callers have to handle an empty result.
    EXPECT_FALSE(OutcomeGenerationRecoverySafetyPolicy::dispositionAfterLocalFailure(false).has_value());
    EXPECT_EQ(OutcomeGenerationRecoverySafetyPolicy::dispositionAfterLocalFailure(true), D::checkAgain);
}
