#pragma once

#include "OmbreloCore/Model/IdleConfigurationKeys.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Names the application and the background audio helper agree on.
namespace BackgroundAudioHelperIPC {
inline constexpr char agentPlistName[] = "dev.ombrelo.audio-helper.plist";
inline constexpr char legacyAgentPlistName[] = "dev.ombrelo.audio-helper.legacy.plist";
inline constexpr char legacyServiceLabel[] = "dev.ombrelo.audio-helper.legacy";
inline constexpr char obsoleteLegacyServiceLabel[] = "dev.ombrelo.audio-helper";
inline constexpr char serviceName[] = "dev.ombrelo.audio-helper.xpc";
inline constexpr char mainAppBundleIdentifier[] = "dev.ombrelo.app";
inline constexpr const char* sharedDefaultsSuiteName = mainAppBundleIdentifier;
inline constexpr const char* idleConfigurationDidChangeNotification = IdleConfigurationKeys::idleConfigurationDidChangeNotification;
inline constexpr const char* physicalInputDeviceUIDKey = IdleConfigurationKeys::physicalInputDeviceUIDKey;
inline constexpr const char* physicalOutputDeviceUIDKey = IdleConfigurationKeys::physicalOutputDeviceUIDKey;
inline constexpr const char* outgoingMutedKey = IdleConfigurationKeys::outgoingMutedKey;
} // namespace BackgroundAudioHelperIPC

// The four calls from the application to the helper, in this order, each answered by one
// Boolean. A missing UID travels as none. The helper channel carries them by these selectors.
class BackgroundAudioHelperProtocol {
public:
    static constexpr const char* kPingSelector = "pingWithReply:";
    static constexpr const char* kApplyIdleAudioConfigurationSelector =
        "applyIdleAudioConfigurationWithPhysicalInputDeviceUID:physicalOutputDeviceUID:outgoingMuted:withReply:";
    static constexpr const char* kClaimAudioOwnershipSelector = "claimAudioOwnershipWithReply:";
    static constexpr const char* kReleaseAudioOwnershipSelector =
        "releaseAudioOwnershipWithPhysicalInputDeviceUID:physicalOutputDeviceUID:outgoingMuted:appliesIdleConfiguration:withReply:";

    virtual ~BackgroundAudioHelperProtocol() = default;
    virtual QCoro::Task<bool> ping() = 0;
    virtual QCoro::Task<bool> applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                          std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted) = 0;
    virtual QCoro::Task<bool> claimAudioOwnership() = 0;
    virtual QCoro::Task<bool> releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID,
                                                    std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                    bool appliesIdleConfiguration) = 0;
};

// The helper's launch-agent registration as the service manager reports it.
class BackgroundAudioHelperRegistrationState {
public:
    enum class Kind { unknown, notRegistered, enabled, requiresApproval, notFound };

    static BackgroundAudioHelperRegistrationState unknown(int status) { return {Kind::unknown, status}; }
    static BackgroundAudioHelperRegistrationState notRegistered() { return {Kind::notRegistered, 0}; }
    static BackgroundAudioHelperRegistrationState enabled() { return {Kind::enabled, 1}; }
    static BackgroundAudioHelperRegistrationState requiresApproval() { return {Kind::requiresApproval, 2}; }
    static BackgroundAudioHelperRegistrationState notFound() { return {Kind::notFound, 3}; }
    // 0 not registered, 1 enabled, 2 requires approval, 3 not found; anything else is unknown.
    static BackgroundAudioHelperRegistrationState fromStatus(int status);

    Kind kind() const noexcept { return m_kind; }
    int unknownValue() const noexcept { return m_value; } // meaningful for `unknown`

    friend bool operator==(const BackgroundAudioHelperRegistrationState& a, const BackgroundAudioHelperRegistrationState& b) {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::unknown || a.m_value == b.m_value);
    }

private:
    BackgroundAudioHelperRegistrationState(Kind kind, int value) : m_kind(kind), m_value(value) {}
    Kind m_kind;
    int m_value;
};

enum class BackgroundAudioHelperRegistrationAction { registerAgent, reregister, ready, requiresApproval, fail };

namespace BackgroundAudioHelperRegistrationPolicy {
BackgroundAudioHelperRegistrationAction action(const BackgroundAudioHelperRegistrationState& state, bool tokenMatches);
}

namespace BackgroundAudioHelperRoutingPolicy {
// The helper passes the microphone through only while a calling application uses the virtual
// microphone and outgoing audio is not muted.
bool shouldRunOutgoing(bool virtualMicrophoneIsRunning, bool isMuted);
} // namespace BackgroundAudioHelperRoutingPolicy

} // namespace ombrelo
