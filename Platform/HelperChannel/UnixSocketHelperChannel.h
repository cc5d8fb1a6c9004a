#pragma once

#include "OmbreloAudioSupport/HelperChannel.h"

#include <QString>
#include <memory>
#include <optional>

namespace ombrelo {

// The helper channel over a Unix stream socket in the user's private runtime folder. Each message
// is a 4-byte big-endian length and a JSON object: requests {"id", "message"}, replies {"id", "reply"}.
namespace UnixSocketHelperChannel {

inline constexpr quint32 kMaximumFrameBytes = 64 * 1024;

// <runtime root>/dev.ombrelo.audio-helper.socket: the service's name is its address.
QString defaultSocketPath();
// The folder must be a real folder of this user with mode 0700 (no link, nobody else's).
bool isPrivateFolder(const QString& path);
// Why the socket's folder cannot be used, for the log and the application; nothing when it can.
// Besides its own folder, the runtime root that holds it is checked when it is the fallback in
// the shared temporary folder (XdgPaths::runtimeRootProblem).
std::optional<QString> socketFolderProblem(const QString& socketPath);

} // namespace UnixSocketHelperChannel

// The application's side. Connections live on the thread that opens them. The helper must run
// as this user (SO_PEERCRED), or the connection ends.
class UnixSocketHelperConnector final : public HelperChannelConnector {
public:
    explicit UnixSocketHelperConnector(QString socketPath = UnixSocketHelperChannel::defaultSocketPath());
    std::shared_ptr<HelperChannelConnection> connect() override;

private:
    QString reachablePath() const;

    QString m_socketPath;
};

// The helper's side: a listener with its own thread, on which connections are accepted and
// requests read. Each connection is offered to the accept handler with the user and process
// that connected (SO_PEERCRED).
class UnixSocketHelperListener final : public HelperChannelListener {
public:
    struct Options {
        QString socketPath = UnixSocketHelperChannel::defaultSocketPath();
    };

    UnixSocketHelperListener();
    explicit UnixSocketHelperListener(Options options);
    ~UnixSocketHelperListener() override;

    void setAcceptHandler(AcceptHandler handler) override;
    bool resume() override;
    void invalidate() override;

    // The peer of a connected socket as the listener reads it (also for tests).
    static HelperPeer peerOf(int socketDescriptor);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
