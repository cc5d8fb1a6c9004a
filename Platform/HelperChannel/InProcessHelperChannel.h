#pragma once

#include "OmbreloAudioSupport/HelperChannel.h"

#include <QJsonObject>
#include <memory>
#include <vector>

namespace ombrelo {

// Both ends of the helper channel in one process, for tests: the connector opens connections to
// the listener, whose accept handler sees the peer a test set. Requests and replies travel as
// queued events of the thread that made the channel, so every call is asynchronous as on a real
// socket. A test can make the helper unreachable or break every connection (a helper that died).
class InProcessHelperChannel final : public HelperChannelConnector, public HelperChannelListener {
public:
    InProcessHelperChannel();
    ~InProcessHelperChannel() override;

    // --- the test's controls ---
    void setPeer(HelperPeer peer);
    void setReachable(bool reachable); // unreachable: new connections end at once
    void breakConnections();           // every open connection ends on both sides
    int openConnectionCount() const;
    int connectAttempts() const;
    std::vector<QJsonObject> requests() const; // every request delivered to the helper's side, in order

    // --- HelperChannelConnector ---
    std::shared_ptr<HelperChannelConnection> connect() override;

    // --- HelperChannelListener ---
    void setAcceptHandler(AcceptHandler handler) override;
    bool resume() override;
    void invalidate() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace ombrelo
