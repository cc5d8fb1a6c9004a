#pragma once

#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the mute toggle needs of the view model beyond the routing host. Main thread.
class OutgoingMuteHost : public AudioRoutingHost {
public:
    virtual bool isBusy() const = 0;
    virtual bool isHandoffRunning() const = 0;
    virtual bool isFinishingBacklog() const = 0;
    virtual void setOutgoingMutedAndStore(bool muted) = 0;
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    virtual QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                                    std::optional<QString> warning) = 0;
    virtual void logBypassError(QString event, QString description) = 0;
    virtual void finishBacklogIfReady() = 0;
    // The running session's side, owned by the live engine: stop or restart the local speech
    // (and the outgoing pass-through in the original-audio mode), with their own texts and reports.
    virtual QCoro::Task<> muteRunningSession() = 0;
    virtual QCoro::Task<> unmuteRunningSession() = 0;
};

// The outgoing mute: while idle it is carried to the background helper; while a session runs the
// engine stops or restarts the local direction. Main thread. The owner's guard ends before the
// mute and its host go.
class AudioRoutingOutgoingMute {
public:
    using StatusColor = AudioRoutingHost::StatusColor;

    AudioRoutingOutgoingMute(OutgoingMuteHost& host, OwnerGuard owner) : m_host(host), m_guard(std::move(owner)) {}

    QCoro::Task<> toggleOutgoingMute();

private:
    QCoro::Task<> muteWhileIdle();
    QCoro::Task<> unmuteWhileIdle();
    void finish();

    OutgoingMuteHost& m_host;
    OwnerGuard m_guard;
};

} // namespace ombrelo
