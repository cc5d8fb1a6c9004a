#pragma once

#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"

#include <exception>
#include <optional>

namespace ombrelo {

// Maps a failure to what may be done next with the request; an unrecognised error always means "check again".
namespace OutcomeGenerationRecoverySafetyPolicy {

OutcomeGenerationRecoveryDisposition dispositionAfterGETFailure(const std::exception& error);
OutcomeGenerationRecoveryDisposition dispositionAfterGETFailure(std::exception_ptr error);
// checkAgain once the backend's response had arrived (it holds a result under this request id); else none.
std::optional<OutcomeGenerationRecoveryDisposition> dispositionAfterLocalFailure(bool remoteResponseObtained);

} // namespace OutcomeGenerationRecoverySafetyPolicy

} // namespace ombrelo
