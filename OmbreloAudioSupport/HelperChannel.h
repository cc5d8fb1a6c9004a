#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace ombrelo {

// The link between the application and the background audio helper: one request, one Boolean
// reply. A reply callback is called at most once and may be called from any thread.
using HelperBoolReply = std::function<void(bool)>;

// The application's end of one connection to the helper's service.
class HelperChannelConnection {
public:
    using FailureHandler = std::function<void(const QString& description)>;

    virtual ~HelperChannelConnection() = default;
    // Sends one request. Exactly one of `reply` and `failure` runs later, on the thread that
    // opened the connection; a connection that is gone fails every request.
    virtual void send(const QJsonObject& request, HelperBoolReply reply, FailureHandler failure) = 0;
    // Runs once, on the opening thread, when the connection ends without invalidate(): the helper
    // could not be reached, refused the connection or went away.
    virtual void setEndHandler(std::function<void()> handler) = 0;
    // Drops the connection without calling the end handler; outstanding requests fail.
    virtual void invalidate() = 0;
};

// Opens connections to the helper's service.
class HelperChannelConnector {
public:
    virtual ~HelperChannelConnector() = default;
    // Never null: a helper that cannot be reached shows as a connection that fails and ends.
    virtual std::shared_ptr<HelperChannelConnection> connect() = 0;
};

// Who is on the other end of an accepted connection: the user and the process that connected.
// Only the user is a boundary: any process of that user can act as the application (see the
// helper's service), so nothing else of the process is judged.
struct HelperPeer {
    uid_t userID = uid_t(-1);
    pid_t processID = 0;
};

// The helper's end of one accepted connection.
class HelperChannelPeerConnection {
public:
    // Runs on the listener's thread, one request at a time; the reply may be kept and called
    // later from any thread, at most once. A reply after the connection ended goes nowhere.
    using RequestHandler = std::function<void(const QJsonObject& request, HelperBoolReply reply)>;

    virtual ~HelperChannelPeerConnection() = default;
    virtual void setRequestHandler(RequestHandler handler) = 0;
    // Runs once, on the listener's thread, when the peer goes away or the connection breaks.
    virtual void setEndHandler(std::function<void()> handler) = 0;
    // Starts reading requests; set the handlers first.
    virtual void resume() = 0;
};

// The helper's service: accepts connections and asks its accept handler about each one.
class HelperChannelListener {
public:
    // Runs on the listener's own thread; false refuses (the connection is closed unserved).
    using AcceptHandler = std::function<bool(const HelperPeer& peer, const std::shared_ptr<HelperChannelPeerConnection>& connection)>;

    virtual ~HelperChannelListener() = default;
    virtual void setAcceptHandler(AcceptHandler handler) = 0;
    // Starts serving; until then no connection is accepted. False when the service cannot be
    // offered (its address is taken or unsafe).
    virtual bool resume() = 0;
    // Stops serving and ends every connection.
    virtual void invalidate() = 0;
};

} // namespace ombrelo
