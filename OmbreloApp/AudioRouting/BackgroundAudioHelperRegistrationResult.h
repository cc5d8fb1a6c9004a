#pragma once

namespace ombrelo {

// The outcome of registering the background audio helper's agent.
enum class BackgroundAudioHelperRegistrationResult { disabled, ready, requiresApproval, failed };

} // namespace ombrelo
