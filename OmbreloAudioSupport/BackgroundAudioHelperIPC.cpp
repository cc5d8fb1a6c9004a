#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"

namespace ombrelo {

BackgroundAudioHelperRegistrationState BackgroundAudioHelperRegistrationState::fromStatus(int status) {
    switch (status) {
    case 0: return notRegistered();
    case 1: return enabled();
    case 2: return requiresApproval();
    case 3: return notFound();
    default: return unknown(status);
    }
}

BackgroundAudioHelperRegistrationAction BackgroundAudioHelperRegistrationPolicy::action(const BackgroundAudioHelperRegistrationState& state,
                                                                                       bool tokenMatches) {
    using Kind = BackgroundAudioHelperRegistrationState::Kind;
    using Action = BackgroundAudioHelperRegistrationAction;
    switch (state.kind()) {
    case Kind::notRegistered:
    case Kind::notFound: return Action::registerAgent;
    case Kind::enabled: return tokenMatches ? Action::ready : Action::reregister;
    case Kind::requiresApproval: return tokenMatches ? Action::requiresApproval : Action::reregister;
    case Kind::unknown: return Action::fail;
    }
    return Action::fail;
}

bool BackgroundAudioHelperRoutingPolicy::shouldRunOutgoing(bool virtualMicrophoneIsRunning, bool isMuted) {
    return virtualMicrophoneIsRunning && !isMuted;
}

} // namespace ombrelo
