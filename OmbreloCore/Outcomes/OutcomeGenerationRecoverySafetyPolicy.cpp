/*
 * Decides, from the error of a failed lookup or from whether a response had arrived, what may be
 * done next with an outcome request.
 */
#include "OmbreloCore/Outcomes/OutcomeGenerationRecoverySafetyPolicy.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

namespace ombrelo::OutcomeGenerationRecoverySafetyPolicy {

OutcomeGenerationRecoveryDisposition dispositionAfterGETFailure(const std::exception& error) {
    const auto* server = dynamic_cast<const ServerAPIError*>(&error);
    if (!server) return OutcomeGenerationRecoveryDisposition::checkAgain;
    // The order is the priority: an error that blocks regeneration stays blocked even if it also
    // satisfies a later test, and terminal applies only when neither earlier test does.
    if (server->blocksOutcomeRegeneration()) return OutcomeGenerationRecoveryDisposition::blockedNoRegenerate;
    if (server->allowsFreshOutcomeRequestAfterRecovery()) return OutcomeGenerationRecoveryDisposition::freshRequestAllowed;
    if (server->provesTerminalOutcomeRecoveryState()) return OutcomeGenerationRecoveryDisposition::terminal;
    return OutcomeGenerationRecoveryDisposition::checkAgain;
}

OutcomeGenerationRecoveryDisposition dispositionAfterGETFailure(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is not allowed, so null skips to the last line, as do
        // exceptions not derived from std::exception.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return dispositionAfterGETFailure(e);
    } catch (...) {
    }
    return OutcomeGenerationRecoveryDisposition::checkAgain;
}

std::optional<OutcomeGenerationRecoveryDisposition> dispositionAfterLocalFailure(bool remoteResponseObtained) {
    if (remoteResponseObtained) return OutcomeGenerationRecoveryDisposition::checkAgain;
    return std::nullopt;
}

} // namespace ombrelo::OutcomeGenerationRecoverySafetyPolicy
