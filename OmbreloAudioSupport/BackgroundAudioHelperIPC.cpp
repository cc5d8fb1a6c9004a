/*
 * Carries the four helper calls over the helper channel and decides what to do about the helper's
 * registration. On the application's side a proxy method builds a message and sends it; on the
 * receiving side dispatch checks the selector, reads the arguments and calls the target, which is
 * given the reply to answer. The registration and routing functions at the end are pure: they map
 * their arguments to a decision and keep no state.
 */
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"

namespace ombrelo {

namespace {

// The builders and dispatch share these keys. Changing their text breaks calls between an
// application and a helper that spell them differently, such as a helper still running since an
// update.
const QString kSelector = QStringLiteral("selector");
const QString kInput = QStringLiteral("physical_input_device_uid");
const QString kOutput = QStringLiteral("physical_output_device_uid");
const QString kMuted = QStringLiteral("outgoing_muted");
const QString kApplies = QStringLiteral("applies_idle_configuration");

// Writes none as an explicit null, so the key is present in the message; readOptionalText takes
// null and a missing key alike.
QJsonValue optionalText(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }

// A UID argument: text, or null/absent for none. Anything else makes the message unreadable.
bool readOptionalText(const QJsonObject& message, const QString& key, std::optional<QString>& out) {
    const QJsonValue value = message.value(key);
    // The reset matters when the caller's variable already holds text; the comma then makes the
    // result true, because none is a valid argument.
    if (value.isUndefined() || value.isNull()) return out.reset(), true;
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

bool readBool(const QJsonObject& message, const QString& key, bool& out) {
    const QJsonValue value = message.value(key);
    // Nothing is converted: a missing key, null, the number 1 or the text "true" all fail, and out
    // keeps its earlier value.
    if (!value.isBool()) return false;
    out = value.toBool();
    return true;
}

} // namespace

QJsonObject BackgroundAudioHelperWire::ping() { return {{kSelector, QString::fromUtf8(BackgroundAudioHelperProtocol::kPingSelector)}}; }

QJsonObject BackgroundAudioHelperWire::applyIdleAudioConfiguration(const std::optional<QString>& physicalInputDeviceUID,
                                                                   const std::optional<QString>& physicalOutputDeviceUID,
                                                                   bool outgoingMuted) {
    return {{kSelector, QString::fromUtf8(BackgroundAudioHelperProtocol::kApplyIdleAudioConfigurationSelector)},
            {kInput, optionalText(physicalInputDeviceUID)},
            {kOutput, optionalText(physicalOutputDeviceUID)},
            {kMuted, outgoingMuted}};
}

QJsonObject BackgroundAudioHelperWire::claimAudioOwnership() {
    return {{kSelector, QString::fromUtf8(BackgroundAudioHelperProtocol::kClaimAudioOwnershipSelector)}};
}

QJsonObject BackgroundAudioHelperWire::releaseAudioOwnership(const std::optional<QString>& physicalInputDeviceUID,
                                                             const std::optional<QString>& physicalOutputDeviceUID, bool outgoingMuted,
                                                             bool appliesIdleConfiguration) {
    return {{kSelector, QString::fromUtf8(BackgroundAudioHelperProtocol::kReleaseAudioOwnershipSelector)},
            {kInput, optionalText(physicalInputDeviceUID)},
            {kOutput, optionalText(physicalOutputDeviceUID)},
            {kMuted, outgoingMuted},
            {kApplies, appliesIdleConfiguration}};
}

// Each path uses the reply once: it is moved into the one target call made, or answered false at
// the end. A known selector whose arguments cannot be read falls through to that last line, so the
// target is called only after all arguments of the call have been read.
void BackgroundAudioHelperWire::dispatch(const QJsonObject& message, BackgroundAudioHelperProtocol& target, HelperBoolReply reply) {
    const QString selector = message.value(kSelector).toString();
    std::optional<QString> input, output;
    bool muted = false, applies = false;
    if (selector == QLatin1String(BackgroundAudioHelperProtocol::kPingSelector)) return target.ping(std::move(reply));
    if (selector == QLatin1String(BackgroundAudioHelperProtocol::kClaimAudioOwnershipSelector))
        return target.claimAudioOwnership(std::move(reply));
    if (selector == QLatin1String(BackgroundAudioHelperProtocol::kApplyIdleAudioConfigurationSelector)) {
        if (readOptionalText(message, kInput, input) && readOptionalText(message, kOutput, output) && readBool(message, kMuted, muted))
            return target.applyIdleAudioConfiguration(std::move(input), std::move(output), muted, std::move(reply));
    } else if (selector == QLatin1String(BackgroundAudioHelperProtocol::kReleaseAudioOwnershipSelector)) {
        if (readOptionalText(message, kInput, input) && readOptionalText(message, kOutput, output) && readBool(message, kMuted, muted) &&
            readBool(message, kApplies, applies))
            return target.releaseAudioOwnership(std::move(input), std::move(output), muted, applies, std::move(reply));
    }
    reply(false);
}

void BackgroundAudioHelperRemoteProxy::ping(HelperBoolReply reply) {
    // The reply belongs to this one message and is moved, while the error handler is copied
    // because later calls on the same proxy need it too.
    m_connection->send(BackgroundAudioHelperWire::ping(), std::move(reply), m_errorHandler);
}

void BackgroundAudioHelperRemoteProxy::applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                                  std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                                  HelperBoolReply reply) {
    m_connection->send(BackgroundAudioHelperWire::applyIdleAudioConfiguration(physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted),
                       std::move(reply), m_errorHandler);
}

void BackgroundAudioHelperRemoteProxy::claimAudioOwnership(HelperBoolReply reply) {
    m_connection->send(BackgroundAudioHelperWire::claimAudioOwnership(), std::move(reply), m_errorHandler);
}

void BackgroundAudioHelperRemoteProxy::releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID,
                                                            std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                            bool appliesIdleConfiguration, HelperBoolReply reply) {
    m_connection->send(BackgroundAudioHelperWire::releaseAudioOwnership(physicalInputDeviceUID, physicalOutputDeviceUID, outgoingMuted,
                                                                        appliesIdleConfiguration),
                       std::move(reply), m_errorHandler);
}

BackgroundAudioHelperRegistrationState BackgroundAudioHelperRegistrationState::fromStatus(int status) {
    switch (status) {
    case 0: return notRegistered();
    case 1: return enabled();
    case 2: return requiresApproval();
    case 3: return notFound();
    // The raw number is kept, so 7 and 8 become unequal unknown states.
    default: return unknown(status);
    }
}

// The token counts only for the enabled and requires-approval states, where a mismatch leads to
// registering again. Not registered and not found lead to registration whatever the token says,
// and an unknown status fails even when the token matches.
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
    // Both conditions are needed: running but muted gives false, and so does unmuted but not
    // running.
    return virtualMicrophoneIsRunning && !isMuted;
}

} // namespace ombrelo
