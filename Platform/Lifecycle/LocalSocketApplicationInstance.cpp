/*
 * Decides whether this process is the one running copy for a runtime folder and lets a later copy
 * reach it. claim() tries to lock a file without waiting; the winner opens a local socket, while a
 * loser sends one line over that socket and waits for a one-line answer. An accepted request runs
 * the activation handler, or is remembered until setActivationHandler() supplies one. The lock
 * lasts as long as the descriptor in Impl stays open, so the destructor closes it last.
 */
#include "Platform/Lifecycle/LocalSocketApplicationInstance.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// Both messages end in a newline because that is how the reader finds their end; their sizes also
// bound how much either side reads.
constexpr QByteArrayView kActivateRequest = "activate\n";
constexpr QByteArrayView kActivatedAnswer = "ok\n";

} // namespace

struct LocalSocketApplicationInstance::Impl {
    QString folder;
    std::chrono::milliseconds answerTimeout;
    int lockDescriptor = -1;
    std::unique_ptr<QLocalServer> server;
    std::function<void()> handler;
    // Requests that arrive before there is a handler collapse into this one flag, so the handler
    // later runs once for them.
    bool activationPending = false;

    QString path(const char* name) const { return folder + u'/' + QString::fromLatin1(name); }

    void activate() {
        if (handler) handler();
        else activationPending = true;
    }

    void serve(QLocalSocket* socket) {
        // A request is one short line; anything longer or different is dropped with the connection.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // The line may arrive in pieces. The request is 9 bytes, so up to 9 bytes without a
            // newline wait for more, and a tenth ends the connection.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kActivateRequest.size()) socket->abort();
                return;
            }
            // A longer line comes back cut at 10 bytes and therefore cannot equal the 9-byte
            // request.
            const QByteArray line = socket->readLine(kActivateRequest.size() + 1);
            if (line != kActivateRequest) {
                socket->abort();
                return;
            }
            // Answered before the handler runs, so a slow handler does not use up the other copy's
            // timeout. The answer means the request was received, not that a window is up.
            socket->write(kActivatedAnswer.data(), kActivatedAnswer.size());
            socket->flush();
            socket->disconnectFromServer();
            activate();
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }

    bool listen() {
        server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // Only the holder of the lock listens, so a socket file left here is a dead copy's.
        QLocalServer::removeServer(path(kSocketName));
        if (!server->listen(path(kSocketName))) {
            Log::warning(QStringLiteral("application_instance_listen_failed"), {{QStringLiteral("reason"), server->errorString()}});
            return false;
        }
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) serve(socket);
        });
        return true;
    }

    // Asks the running copy for its window; it may be between taking the lock and listening.
    bool askRunningCopy() const {
        const QDeadlineTimer deadline(answerTimeout);
        // One deadline covers the connection attempts and the answer. A failed attempt is repeated
        // with a new socket after 20 ms; once connected, the first exchange decides.
        while (!deadline.hasExpired()) {
            QLocalSocket socket;
            socket.connectToServer(path(kSocketName));
            if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
                socket.write(kActivateRequest.data(), kActivateRequest.size());
                socket.flush();
                QByteArray answer;
                // Reads at most 4 bytes, one more than the 3 of the expected answer, so an
                // overlong answer compares unequal instead of passing as its prefix.
                while (!answer.endsWith('\n') && answer.size() <= kActivatedAnswer.size() && !deadline.hasExpired()) {
                    if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) break;
                    answer += socket.read(kActivatedAnswer.size() + 1 - answer.size());
                }
                return answer == kActivatedAnswer;
            }
            ::usleep(20'000);
        }
        return false;
    }
};

LocalSocketApplicationInstance::LocalSocketApplicationInstance(QString folder, std::chrono::milliseconds answerTimeout)
    : d(std::make_unique<Impl>()) {
    d->folder = folder.isEmpty() ? Paths::runtimeRoot() : std::move(folder);
    d->answerTimeout = answerTimeout;
}

LocalSocketApplicationInstance::~LocalSocketApplicationInstance() {
    // The socket goes while the lock is still held. In the other order a new copy could take the
    // lock and listen on the same path, and this close would then remove its socket file.
    if (d->server) {
        d->server->close();
        d->server.reset();
    }
    if (d->lockDescriptor >= 0) ::close(d->lockDescriptor);
}

QString LocalSocketApplicationInstance::socketPath() const { return d->path(kSocketName); }

ApplicationInstance::Claim LocalSocketApplicationInstance::claim() {
    // A second open of the lock file would conflict with the first even inside one process, so a
    // repeated claim must not reach flock().
    if (d->lockDescriptor >= 0) return Claim::primary;
    try {
        AtomicFile::ensurePrivateDirectory(d->folder);
    } catch (const std::exception& error) {
        // Without a runtime folder nothing can tell two copies apart; this one runs.
        Log::warning(QStringLiteral("application_instance_unavailable"), {{QStringLiteral("reason"), QString::fromUtf8(error.what())}});
        return Claim::primary;
    }
    const QByteArray lockPath = QFile::encodeName(d->path(kLockFileName));
    // Close-on-exec matters here: a child that inherited the descriptor would keep the lock after
    // this process ended.
    const int descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        Log::warning(QStringLiteral("application_instance_unavailable"), {{QStringLiteral("errno"), errno}});
        return Claim::primary;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        d->lockDescriptor = descriptor;
        // The result does not change the claim: without a listener this copy is still primary, and
        // later starts report it as unresponsive.
        d->listen();
        return Claim::primary;
    }
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    // EWOULDBLOCK alone proves that another copy holds the lock. With other errors locking does
    // not work here, and the copy runs without a lock or a listener.
    if (error != EWOULDBLOCK) {
        Log::warning(QStringLiteral("application_instance_unavailable"), {{QStringLiteral("errno"), error}});
        return Claim::primary;
    }
    return d->askRunningCopy() ? Claim::handedToRunning : Claim::runningButUnresponsive;
}

void LocalSocketApplicationInstance::setActivationHandler(std::function<void()> handler) {
    d->handler = std::move(handler);
    if (d->handler && d->activationPending) {
        // Cleared before the call, so a handler that sets a new handler does not get the same
        // request twice.
        d->activationPending = false;
        d->handler();
    }
}

} // namespace ombrelo
