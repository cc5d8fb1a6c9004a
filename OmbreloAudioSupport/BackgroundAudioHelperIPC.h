#pragma once

#include "OmbreloAudioSupport/HelperChannel.h"
#include "OmbreloCore/Model/IdleConfigurationKeys.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace ombrelo {

// Names the application and the background audio helper agree on.
namespace BackgroundAudioHelperIPC {
inline constexpr char legacyServiceLabel[] = "dev.ombrelo.audio-helper.legacy";
inline constexpr char obsoleteLegacyServiceLabel[] = "dev.ombrelo.audio-helper";
inline constexpr char serviceName[] = "dev.ombrelo.audio-helper.socket";
// The socket's name in earlier versions: a helper still running since an update serves it there.
inline constexpr char earlierServiceName[] = "dev.ombrelo.audio-helper.xpc";
inline constexpr char mainAppBundleIdentifier[] = "dev.ombrelo.app";
inline constexpr const char* sharedDefaultsSuiteName = mainAppBundleIdentifier;
inline constexpr const char* idleConfigurationDidChangeNotification = IdleConfigurationKeys::idleConfigurationDidChangeNotification;
inline constexpr const char* physicalInputDeviceUIDKey = IdleConfigurationKeys::physicalInputDeviceUIDKey;
inline constexpr const char* physicalOutputDeviceUIDKey = IdleConfigurationKeys::physicalOutputDeviceUIDKey;
inline constexpr const char* outgoingMutedKey = IdleConfigurationKeys::outgoingMutedKey;
} // namespace BackgroundAudioHelperIPC

// The four calls from the application to the helper, in this order, each answered by one
// Boolean through its reply callback (called at most once). A missing UID travels as none.
// The helper's connection object implements it; on the application's side a proxy sends each
// call over the helper channel.
class BackgroundAudioHelperProtocol {
public:
    static constexpr const char* kPingSelector = "pingWithReply:";
    static constexpr const char* kApplyIdleAudioConfigurationSelector =
        "applyIdleAudioConfigurationWithPhysicalInputDeviceUID:physicalOutputDeviceUID:outgoingMuted:withReply:";
    static constexpr const char* kClaimAudioOwnershipSelector = "claimAudioOwnershipWithReply:";
    static constexpr const char* kReleaseAudioOwnershipSelector =
        "releaseAudioOwnershipWithPhysicalInputDeviceUID:physicalOutputDeviceUID:outgoingMuted:appliesIdleConfiguration:withReply:";

    virtual ~BackgroundAudioHelperProtocol() = default;
    virtual void ping(HelperBoolReply reply) = 0;
    virtual void applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                                             bool outgoingMuted, HelperBoolReply reply) = 0;
    virtual void claimAudioOwnership(HelperBoolReply reply) = 0;
    virtual void releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                                       bool outgoingMuted, bool appliesIdleConfiguration, HelperBoolReply reply) = 0;
};

// The calls as messages of the helper channel: {"selector": ..., and the arguments by name}.
namespace BackgroundAudioHelperWire {
QJsonObject ping();
QJsonObject applyIdleAudioConfiguration(const std::optional<QString>& physicalInputDeviceUID,
                                        const std::optional<QString>& physicalOutputDeviceUID, bool outgoingMuted);
QJsonObject claimAudioOwnership();
QJsonObject releaseAudioOwnership(const std::optional<QString>& physicalInputDeviceUID,
                                  const std::optional<QString>& physicalOutputDeviceUID, bool outgoingMuted,
                                  bool appliesIdleConfiguration);
// Hands a received message to the exported object. A message it cannot read (unknown selector,
// a missing or mistyped argument, a UID that is not text) is answered false and reaches nothing.
void dispatch(const QJsonObject& message, BackgroundAudioHelperProtocol& target, HelperBoolReply reply);
} // namespace BackgroundAudioHelperWire

// The application's view of the helper: every call goes out as one message on a connection; a
// failed message reaches the error handler instead of the reply.
class BackgroundAudioHelperRemoteProxy final : public BackgroundAudioHelperProtocol {
public:
    BackgroundAudioHelperRemoteProxy(std::shared_ptr<HelperChannelConnection> connection, HelperChannelConnection::FailureHandler errorHandler)
        : m_connection(std::move(connection)), m_errorHandler(std::move(errorHandler)) {}

    void ping(HelperBoolReply reply) override;
    void applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                                     bool outgoingMuted, HelperBoolReply reply) override;
    void claimAudioOwnership(HelperBoolReply reply) override;
    void releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                               bool outgoingMuted, bool appliesIdleConfiguration, HelperBoolReply reply) override;

private:
    std::shared_ptr<HelperChannelConnection> m_connection;
    HelperChannelConnection::FailureHandler m_errorHandler;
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
