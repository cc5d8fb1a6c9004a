#pragma once

#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"

#include <functional>
#include <memory>
#include <mutex>

namespace ombrelo {

class BackgroundAudioHelperController;

// The helper's side of one accepted connection: serves the four calls for that one peer,
// remembers whether the peer holds a claim, and ends that claim when the connection goes away
// without releasing it. Calls arrive on the channel's thread; all but the ping move to the main
// thread, where the controller lives.
class BackgroundAudioHelperConnection final : public BackgroundAudioHelperProtocol,
                                              public std::enable_shared_from_this<BackgroundAudioHelperConnection> {
public:
    // The controller is reached only on the main thread, through its poster, and only while its
    // life token holds: once it is gone, every call answers false.
    explicit BackgroundAudioHelperConnection(BackgroundAudioHelperController& controller);

    void ping(HelperBoolReply reply) override;
    void applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                                     bool outgoingMuted, HelperBoolReply reply) override;
    void claimAudioOwnership(HelperBoolReply reply) override;
    void releaseAudioOwnership(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                               bool outgoingMuted, bool appliesIdleConfiguration, HelperBoolReply reply) override;
    // The connection ended (either way); a second call does nothing.
    void connectionInvalidated();

    bool isClaimed() const;
    bool isInvalidated() const;

private:
    // Runs `work` on the main thread with the controller, or answers false when it is gone.
    void onMain(HelperBoolReply reply, std::function<void(BackgroundAudioHelperController&, HelperBoolReply)> work);

    BackgroundAudioHelperController* m_controller;
    std::weak_ptr<void> m_alive;
    std::function<void(std::function<void()>)> m_post;
    mutable std::mutex m_stateLock;
    bool m_claimed = false;
    bool m_invalidated = false;
};

} // namespace ombrelo
