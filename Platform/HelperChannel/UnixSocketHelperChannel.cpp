/*
 * Carries JSON requests from the application to its helper over a Unix stream socket and brings a
 * bool back, matched by id. The connector checks the folder, connects, and holds requests back
 * until the peer's user is known; the listener claims the address, offers newcomers to the accept
 * handler and reads their requests on its own thread. Both sides cut the byte stream with
 * takeFrames and end the connection at a bad frame. Ending is final on either side, and on the
 * application's side it fails the calls still pending.
 */
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"

#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "Platform/Foundation/XdgPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

const QString kId = QStringLiteral("id");
const QString kMessage = QStringLiteral("message");
const QString kReply = QStringLiteral("reply");

// The length leaves out its own four bytes: an 8-byte body gives 00 00 00 08 and 12 bytes in all.
// The size limit is applied by takeFrames at the receiving end, not here.
QByteArray frame(const QJsonObject& object) {
    const QByteArray body = Json::compact(object);
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), out.data());
    return out + body;
}

// Takes whole frames off the front of `buffer`. False on a frame that is too long or no JSON
// object: the connection is then broken off.
bool takeFrames(QByteArray& buffer, std::vector<QJsonObject>& out) {
    // A read can stop anywhere in the stream, so a partial frame stays in the buffer for the next
    // call. With a length of 10 and 9 bytes buffered, 9 < 14 stops the loop; once 14 are there,
    // the frame is taken.
    while (buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // Checked before waiting for the body, so a huge announced length is not buffered first;
        // it also keeps 4 + length from overflowing. Exactly 65,536 bytes still pass.
        if (length > UnixSocketHelperChannel::kMaximumFrameBytes) return false;
        if (quint32(buffer.size()) < 4 + length) break;
        try {
            out.push_back(Json::parseObject(buffer.mid(4, qsizetype(length)), UnixSocketHelperChannel::kMaximumFrameBytes));
        } catch (const std::exception&) {
            // Frames already in `out` stay there, and both callers handle them before they end the
            // connection.
            return false;
        }
        buffer.remove(0, qsizetype(4 + length));
    }
    return true;
}

// A failure has to stay distinguishable from an answer: the zeroed struct would read as uid 0,
// which is root.
std::optional<ucred> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return std::nullopt;
    return credentials;
}

} // namespace

QString UnixSocketHelperChannel::defaultSocketPath() {
    return Paths::runtimeRoot() + QLatin1Char('/') + QLatin1String(BackgroundAudioHelperIPC::serviceName);
}

bool UnixSocketHelperChannel::isPrivateFolder(const QString& path) {
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR whatever it points to. The
    // mask 077 keeps the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // fails. A missing folder gives false.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> UnixSocketHelperChannel::socketFolderProblem(const QString& socketPath) {
    const QString folder = QFileInfo(socketPath).path();
    // For /a/b/c.socket the folder is /a/b and the path judged here is /a. The folder itself is
    // left to isPrivateFolder, since the listener may still have to create it.
    return XdgPaths::runtimeRootProblem(QFileInfo(folder).path());
}

// ---------------------------------------------------------------------------------------------
// The application's side.

namespace {

// One client connection, used on a single thread without locks. It must be owned by a shared_ptr,
// because open() and end() use weak_from_this and shared_from_this. The signal lambdas hold weak
// references, so an open socket does not keep a dropped connection alive.
class UnixSocketConnection final : public HelperChannelConnection, public std::enable_shared_from_this<UnixSocketConnection> {
public:
    explicit UnixSocketConnection(QString path) : m_path(std::move(path)) {}

    // Calls neither failure nor end handlers; an owner that wants its pending calls to fail has to
    // call invalidate() first.
    ~UnixSocketConnection() override {
        if (m_socket) {
            m_socket->disconnect();
            m_socket->abort();
            delete m_socket;
        }
    }

    void open() {
        std::optional<QString> problem = UnixSocketHelperChannel::socketFolderProblem(m_path);
        if (!problem && !UnixSocketHelperChannel::isPrivateFolder(QFileInfo(m_path).path()))
            problem = QStringLiteral("the helper's folder is not private");
        if (problem) {
            // Reported through the event loop, so the caller has the connection in hand and can
            // set its end handler before the failure arrives. Requests sent in between wait in
            // m_pending and fail with this reason.
            QMetaObject::invokeMethod(&m_context,
                                      [weak = weak_from_this(), why = *problem] {
                                          if (auto self = weak.lock()) self->end(why);
                                      }, Qt::QueuedConnection);
            return;
        }
        m_socket = new QLocalSocket;
        std::weak_ptr<UnixSocketConnection> weak = weak_from_this();
        QObject::connect(m_socket, &QLocalSocket::connected, &m_context, [weak] {
            if (auto self = weak.lock()) self->onConnected();
        });
        QObject::connect(m_socket, &QLocalSocket::readyRead, &m_context, [weak] {
            if (auto self = weak.lock()) self->onReadyRead();
        });
        QObject::connect(m_socket, &QLocalSocket::disconnected, &m_context, [weak] {
            if (auto self = weak.lock()) self->end(QStringLiteral("the helper closed the connection"));
        });
        QObject::connect(m_socket, &QLocalSocket::errorOccurred, &m_context, [weak](QLocalSocket::LocalSocketError) {
            if (auto self = weak.lock()) self->end(QStringLiteral("the helper cannot be reached"));
        });
        m_socket->connectToServer(m_path);
    }

    // For each request at most one of `reply` and `failure` runs, because its entry leaves
    // m_pending before either is called.
    void send(const QJsonObject& request, HelperBoolReply reply, FailureHandler failure) override {
        if (m_ended) {
            // Queued so that the failure never runs inside send(). The event belongs to m_context
            // and is dropped if the connection is destroyed first.
            QMetaObject::invokeMethod(&m_context, [failure] { if (failure) failure(QStringLiteral("the connection has ended")); },
                                      Qt::QueuedConnection);
            return;
        }
        const qint64 id = ++m_nextId;
        m_pending.emplace(id, Pending{std::move(reply), std::move(failure)});
        const QByteArray bytes = frame({{kId, id}, {kMessage, request}});
        // Until onConnected has checked the peer, frames only pile up in m_queued, in order, so no
        // request is written to a helper that fails the check.
        if (m_connected) m_socket->write(bytes);
        else m_queued += bytes;
    }

    void setEndHandler(std::function<void()> handler) override { m_endHandler = std::move(handler); }

    void invalidate() override {
        // Cleared first: the owner who invalidates is not told of the end, while pending calls
        // still fail.
        m_endHandler = nullptr;
        end(QStringLiteral("the connection was invalidated"));
    }

private:
    struct Pending {
        HelperBoolReply reply;
        FailureHandler failure;
    };

    void onConnected() {
        // The service must be this user's: the folder is private, and the peer says so too.
        const auto credentials = peerCredentials(int(m_socket->socketDescriptor()));
        // Unreadable credentials count as another user's; the queued requests then fail unsent.
        if (!credentials || credentials->uid != ::getuid()) return end(QStringLiteral("the helper runs as another user"));
        m_connected = true;
        if (!m_queued.isEmpty()) m_socket->write(std::exchange(m_queued, {}));
    }

    void onReadyRead() {
        m_buffer += m_socket->readAll();
        std::vector<QJsonObject> frames;
        const bool ok = takeFrames(m_buffer, frames);
        for (const QJsonObject& object : frames) {
            // Ids start at 1, so the -1 for a missing id matches no entry. Unknown ids and replies
            // that are no bool are skipped without ending the connection.
            const qint64 id = object.value(kId).toInteger(-1);
            const QJsonValue value = object.value(kReply);
            auto it = m_pending.find(id);
            if (it == m_pending.end() || !value.isBool()) continue;
            // Taken out of the map before the callback, which may call send() or invalidate() and
            // so change m_pending. If it ends the connection, the map is empty and the remaining
            // frames find no match.
            Pending pending = std::move(it->second);
            m_pending.erase(it);
            if (pending.reply) pending.reply(value.toBool());
        }
        if (!ok) end(QStringLiteral("the helper sent an unreadable message"));
    }

    // The flag is set before anything else, so a signal or callback that leads back here returns
    // at once and the first reason given wins.
    void end(const QString& why) {
        if (m_ended) return;
        m_ended = true;
        m_connected = false;
        auto keep = shared_from_this(); // callbacks may drop the last reference
        if (m_socket) {
            // Cut off before abort(), which can emit further signals. Deletion is deferred because
            // end() may be running inside one of this socket's own signals.
            m_socket->disconnect(&m_context);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        // Moved into a local so that failure handlers cannot disturb the loop; a send() from one
        // of them gets its own queued failure. The end handler runs last, after the pending calls
        // have failed.
        auto pending = std::exchange(m_pending, {});
        for (auto& [id, call] : pending)
            if (call.failure) call.failure(why);
        if (auto handler = std::exchange(m_endHandler, nullptr)) handler();
    }

    QString m_path;
    QObject m_context; // delivers socket signals on this thread; gone with the connection
    QLocalSocket* m_socket = nullptr;
    bool m_connected = false;
    bool m_ended = false;
    QByteArray m_queued;
    QByteArray m_buffer;
    qint64 m_nextId = 0;
    std::map<qint64, Pending> m_pending;
    std::function<void()> m_endHandler;
};

} // namespace

UnixSocketHelperConnector::UnixSocketHelperConnector(QString socketPath) : m_socketPath(std::move(socketPath)) {}

// A helper still running since an update listens under the socket's earlier name; it is reached
// there until its next start takes today's name.
QString UnixSocketHelperConnector::reachablePath() const {
    // The fallback applies only to the standard file name; a custom path is used as given. If
    // neither name exists, today's path is returned and the connection ends through the socket's
    // error.
    const QFileInfo socket(m_socketPath);
    if (socket.exists() || socket.fileName() != QLatin1String(BackgroundAudioHelperIPC::serviceName)) return m_socketPath;
    const QString earlier = socket.path() + QLatin1Char('/') + QLatin1String(BackgroundAudioHelperIPC::earlierServiceName);
    return QFileInfo::exists(earlier) ? earlier : m_socketPath;
}

std::shared_ptr<HelperChannelConnection> UnixSocketHelperConnector::connect() {
    auto connection = std::make_shared<UnixSocketConnection>(reachablePath());
    connection->open();
    return connection;
}

// ---------------------------------------------------------------------------------------------
// The helper's side.

HelperPeer UnixSocketHelperListener::peerOf(int fd) {
    HelperPeer peer;
    const auto credentials = peerCredentials(fd);
    if (!credentials) return peer;
    peer.userID = credentials->uid;
    peer.processID = credentials->pid;
    return peer;
}

namespace {

// One accepted connection, living on the listener's thread.
class PeerConnection final : public HelperChannelPeerConnection {
public:
    // What a reply may still reach: the socket, while the connection lives. Guarded by `mutex`,
    // which also keeps the socket alive while a reply is being posted to it.
    struct Outlet {
        std::mutex mutex;
        QLocalSocket* socket = nullptr;
    };

    explicit PeerConnection(QLocalSocket* socket) : m_socket(socket), m_outlet(std::make_shared<Outlet>()) {
        m_outlet->socket = socket;
    }

    ~PeerConnection() override { close(); }

    void setRequestHandler(RequestHandler handler) override { m_requestHandler = std::move(handler); }
    void setEndHandler(std::function<void()> handler) override { m_endHandler = std::move(handler); }

    // The accept path does not call this, so the accept handler can set its request handler first
    // and then resume. The flag prevents a second set of connects, which would run each slot
    // twice.
    void resume() override {
        if (!m_socket || m_resumed) return;
        m_resumed = true;
        QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] { onReadyRead(); });
        QObject::connect(m_socket, &QLocalSocket::disconnected, m_socket, [this] { end(); });
        QObject::connect(m_socket, &QLocalSocket::errorOccurred, m_socket, [this](QLocalSocket::LocalSocketError) { end(); });
        // Bytes that arrived before the connects may have had their readyRead already, so they are
        // picked up here.
        if (m_socket->bytesAvailable() > 0) onReadyRead();
    }

    void end() {
        if (m_ended) return;
        m_ended = true;
        close();
        // Both handlers are let go at the end: one that holds this connection's shared_ptr would
        // otherwise keep it alive in a cycle.
        if (auto handler = std::exchange(m_endHandler, nullptr)) handler();
        m_requestHandler = nullptr;
    }

    bool ended() const { return m_ended; }

private:
    // Empties the outlet under its lock, so a reply is either posted before this point or finds
    // null and is dropped. The exchange turns a second close(), such as the destructor's after
    // end(), into a no-op.
    void close() {
        QLocalSocket* socket = nullptr;
        {
            std::lock_guard lock(m_outlet->mutex);
            socket = std::exchange(m_outlet->socket, nullptr);
        }
        m_socket = nullptr;
        if (!socket) return;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    void onReadyRead() {
        if (!m_socket) return;
        m_buffer += m_socket->readAll();
        std::vector<QJsonObject> frames;
        const bool ok = takeFrames(m_buffer, frames);
        for (const QJsonObject& object : frames) {
            // The request handler may have led to end() on an earlier frame; the rest of the batch
            // is then dropped.
            if (m_ended) return;
            const qint64 id = object.value(kId).toInteger(-1);
            const QJsonValue message = object.value(kMessage);
            if (id < 0 || !message.isObject()) {
                end();
                return;
            }
            // May be called later and from another thread. It holds the outlet rather than the
            // connection, so keeping it does not keep the connection alive. `answered` is shared
            // by all copies of the function, so only the first call through any of them counts.
            HelperBoolReply reply = [outlet = m_outlet, id, answered = std::make_shared<std::atomic<bool>>(false)](bool value) {
                if (answered->exchange(true)) return;
                std::lock_guard lock(outlet->mutex);
                if (!outlet->socket) return;
                QLocalSocket* socket = outlet->socket;
                const QByteArray bytes = frame({{kId, id}, {kReply, value}});
                // Written on the socket's own thread; a socket deleted meanwhile drops the event.
                QMetaObject::invokeMethod(socket, [socket, bytes] { socket->write(bytes); }, Qt::QueuedConnection);
            };
            // Without a handler the request is answered with false, so the caller is not left
            // waiting.
            if (m_requestHandler) m_requestHandler(message.toObject(), std::move(reply));
            else reply(false);
        }
        if (!ok) end();
    }

    QLocalSocket* m_socket;
    std::shared_ptr<Outlet> m_outlet;
    RequestHandler m_requestHandler;
    std::function<void()> m_endHandler;
    QByteArray m_buffer;
    bool m_resumed = false;
    bool m_ended = false;
};

} // namespace

// `handlerMutex` guards only the accept handler, which other threads may set. The server, the
// connections and `invalidated` are touched on `thread` alone, through onThread or accept(), and
// need no lock.
struct UnixSocketHelperListener::Impl {
    Options options;
    QThread thread;
    QObject* context = nullptr; // lives on `thread`
    QLocalServer* server = nullptr;
    std::mutex handlerMutex;
    AcceptHandler acceptHandler;
    std::vector<std::shared_ptr<PeerConnection>> connections; // on `thread`
    bool invalidated = false;

    // Waits until the work is done, which lets it capture the caller's locals by reference. Called
    // on the listener's own thread, for instance from an accept or request handler, it would
    // deadlock; so resume(), invalidate() and the destructor belong on other threads.
    template <typename F>
    void onThread(F work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::BlockingQueuedConnection);
    }

    void accept() {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            const HelperPeer peer = peerOf(int(socket->socketDescriptor()));
            auto connection = std::make_shared<PeerConnection>(socket);
            AcceptHandler handler;
            {
                std::lock_guard lock(handlerMutex);
                // Copied so that the handler runs without the lock and may itself call
                // setAcceptHandler().
                handler = acceptHandler;
            }
            if (!handler || !handler(peer, connection)) {
                connection->end();
                continue;
            }
            std::weak_ptr<PeerConnection> weak = connection;
            // This reference keeps an accepted connection alive; its signal lambdas capture a
            // plain `this`.
            connections.push_back(connection);
            // Forget ended connections now and then; their end handler has run.
            std::erase_if(connections, [](const auto& c) { return c->ended(); });
        }
    }
};

UnixSocketHelperListener::UnixSocketHelperListener() : UnixSocketHelperListener(Options{}) {}

UnixSocketHelperListener::UnixSocketHelperListener(Options options) : d(std::make_unique<Impl>()) {
    d->options = std::move(options);
    d->thread.setObjectName(QStringLiteral("dev.ombrelo.audio-helper.channel"));
    d->context = new QObject;
    // Has no parent, since Qt does not move a child object to another thread on its own. Work
    // posted before the event loop runs waits in the queue.
    d->context->moveToThread(&d->thread);
    d->thread.start();
}

UnixSocketHelperListener::~UnixSocketHelperListener() {
    invalidate();
    // Must come before quit(): without a running event loop this blocking call would not return.
    QMetaObject::invokeMethod(d->context, [context = d->context] { delete context; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

void UnixSocketHelperListener::setAcceptHandler(AcceptHandler handler) {
    std::lock_guard lock(d->handlerMutex);
    d->acceptHandler = std::move(handler);
}

bool UnixSocketHelperListener::resume() {
    bool listening = false;
    d->onThread([&] {
        // A repeated resume() reports true while the server stands; after invalidate() it gives
        // false for good.
        if (d->server || d->invalidated) {
            listening = d->server != nullptr;
            return;
        }
        const QString path = d->options.socketPath;
        const QString folder = QFileInfo(path).path();
        const auto refuse = [&](const QString& why) {
            Log::error(QStringLiteral("helper_channel_folder_refused"), {{QStringLiteral("folder"), folder}, {QStringLiteral("reason"), why}});
        };
        // The parent is judged before anything is created in it; the folder is then made if needed
        // and checked as it really is on disk.
        if (const auto problem = UnixSocketHelperChannel::socketFolderProblem(path)) return refuse(*problem);
        try {
            AtomicFile::ensurePrivateDirectory(folder);
        } catch (const std::exception& error) {
            return refuse(describeError(error));
        }
        if (!UnixSocketHelperChannel::isPrivateFolder(folder)) return refuse(QStringLiteral("the folder is not a private folder of this user"));
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        const auto taken = [&](const QString& why) {
            Log::error(QStringLiteral("helper_channel_address_taken"), {{QStringLiteral("path"), path}, {QStringLiteral("reason"), why}});
        };
        if (::lstat(native.constData(), &info) == 0) {
            // Never remove anything but an old socket.
            if (!S_ISSOCK(info.st_mode)) return taken(QStringLiteral("something other than a socket is there"));
            // A socket file outlives a helper that crashed and would make listen() fail. If the
            // probe connects within 500 ms, the running helper keeps its address; otherwise the
            // file is removed. The caller of resume() waits along.
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(500)) return taken(QStringLiteral("another helper serves it"));
            ::unlink(native.constData());
        }
        auto* server = new QLocalServer(d->context);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            taken(server->errorString());
            delete server;
            return;
        }
        ::chmod(native.constData(), 0600);
        // Connecting after listen() loses no signal: newConnection comes from this thread's event
        // loop, which is busy with this work until it returns.
        QObject::connect(server, &QLocalServer::newConnection, d->context, [impl = d.get()] { impl->accept(); });
        d->server = server;
        listening = true;
    });
    return listening;
}

void UnixSocketHelperListener::invalidate() {
    d->onThread([&] {
        // The destructor calls invalidate() again after an explicit call, which then does nothing.
        if (d->invalidated) return;
        d->invalidated = true;
        if (d->server) {
            // Read before close(), which clears the name.
            const QString path = d->server->fullServerName();
            d->server->close();
            delete d->server;
            d->server = nullptr;
            ::unlink(QFile::encodeName(path).constData());
        }
        auto connections = std::exchange(d->connections, {});
        for (auto& connection : connections) connection->end();
    });
}

} // namespace ombrelo
