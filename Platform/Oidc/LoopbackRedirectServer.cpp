#include "Platform/Oidc/LoopbackRedirectServer.h"

#include "OmbreloCore/Account/OidcClient.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ombrelo {

namespace {

bool sameText(const QString& a, const QString& b) {
    // Length first, then every character, so the time taken says nothing about a prefix.
    if (a.size() != b.size()) return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}

// "0100007F:1F90" of /proc/net/tcp, or the 32 hex digits of /proc/net/tcp6, as an address and port.
// The kernel prints each 32-bit word of the address in the machine's byte order.
std::optional<std::pair<QHostAddress, quint16>> procSocketAddress(const QByteArray& field) {
    // The position of the colon tells the table apart: 8 hex digits for IPv4, 32 for IPv6;
    // anything else gives no result.
    const qsizetype colon = field.indexOf(':');
    if (colon != 8 && colon != 32) return std::nullopt;
    bool ok = false;
    const quint16 port = static_cast<quint16>(field.mid(colon + 1).toUInt(&ok, 16));
    if (!ok) return std::nullopt;
    quint32 words[4] = {};
    for (qsizetype i = 0; i < colon / 8; ++i) {
        words[i] = field.mid(i * 8, 8).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
    }
    if (colon == 8) return std::pair{QHostAddress(ntohl(words[0])), port};
    Q_IPV6ADDR bytes;
    for (int i = 0; i < 4; ++i) {
        const quint32 word = ntohl(words[i]);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<quint8>(word >> (24 - 8 * b));
    }
    return std::pair{QHostAddress(bytes), port};
}

QString randomPathSegment() {
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    const QByteArray raw(reinterpret_cast<const char*>(words), sizeof words);
    // 16 random bytes give 22 characters once the padding is left out, and the URL alphabet has no
    // '/' or '+', so the result stays a single path segment.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

std::optional<uint> LoopbackRedirectServer::loopbackPeerUser(const QTcpSocket& socket) {
    const QHostAddress peer = socket.peerAddress();
    const quint16 peerPort = socket.peerPort();
    const QHostAddress local = socket.localAddress();
    const quint16 localPort = socket.localPort();
    // The peer's own socket is the entry whose local end is the peer and whose remote end is us.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 8) continue;
            const auto from = procSocketAddress(fields[1]);
            const auto to = procSocketAddress(fields[2]);
            if (!from || !to || from->second != peerPort || to->second != localPort) continue;
            if (!from->first.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4) ||
                !to->first.isEqual(local, QHostAddress::ConvertV4MappedToIPv4))
                continue;
            bool ok = false;
            const uint user = fields[7].toUInt(&ok);
            if (ok) return user;
        }
    }
    return std::nullopt;
}

LoopbackRedirectServer::LoopbackRedirectServer(QString path, QString expectedState, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_expectedState(std::move(expectedState)),
      m_startPath(QStringLiteral("/start/") + randomPathSegment()) {
    if (!m_path.startsWith(u'/')) m_path.prepend(u'/');
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirectServer::accept);
}

LoopbackRedirectServer::~LoopbackRedirectServer() {
    // abort() can emit disconnected at once, and its handler removes the entry, so the loop runs
    // over the copy that keys() returns.
    for (QTcpSocket* socket : m_connections.keys()) socket->abort();
}

bool LoopbackRedirectServer::listen() {
    m_server.setMaxPendingConnections(kMaximumConnections);
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QString LoopbackRedirectServer::redirectURI() const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(m_path); }

QUrl LoopbackRedirectServer::startAddress() const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(m_startPath)); }

void LoopbackRedirectServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // makeRoom() runs only when every slot is taken; once the wait has ended, connections that
        // were still pending are dropped unanswered.
        if (m_finished || (m_connections.size() >= kMaximumConnections && !makeRoom())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, Connection{{}, ++m_accepted, false});
        // The limit covers the whole request head and is not extended by arriving bytes. An
        // answered socket has already left m_connections, so the timer does not cut off its
        // response; with the socket as context, the callback does not outlive it.
        QTimer::singleShot(kRequestMilliseconds, socket, [this, socket] {
            if (m_connections.contains(socket)) drop(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // The browser's request often arrives with the connection.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

bool LoopbackRedirectServer::makeRoom() {
    // Silent connections go first, oldest first; one whose bytes wait to be read is spared.
    QTcpSocket* chosen = nullptr;
    std::pair<bool, qint64> chosenRank;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        int unread = 0;
        // bytesAvailable() sees only what Qt has already buffered; FIONREAD also asks the kernel
        // for bytes the event loop has not fetched yet.
        if (it.key()->bytesAvailable() > 0 || (::ioctl(int(it.key()->socketDescriptor()), FIONREAD, &unread) == 0 && unread > 0))
            continue;
        // false sorts before true, so of (true, 1), (false, 2) and (false, 3) the pair (false, 2)
        // is chosen: the oldest without a request line, although an older connection has sent its
        // line.
        const std::pair<bool, qint64> rank{it->sentRequestLine, it->acceptedAt};
        if (!chosen || rank < chosenRank) {
            chosen = it.key();
            chosenRank = rank;
        }
    }
    if (!chosen) return false;
    drop(chosen);
    return true;
}

void LoopbackRedirectServer::drop(QTcpSocket* socket) {
    m_connections.remove(socket);
    // Cutting the signals before abort() keeps the disconnected and error handlers from running
    // for a socket that is already out of the map. Deletion waits for the event loop because
    // drop() may run from a callback of that same socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LoopbackRedirectServer::read(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    it->buffer.append(socket->readAll());
    if (!it->sentRequestLine && it->buffer.contains("\r\n")) it->sentRequestLine = true;
    const qsizetype end = it->buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (it->buffer.size() > kMaximumRequestBytes) respond(socket, 431, "Request Header Fields Too Large", QStringLiteral("The request is too large."));
        return;
    }
    const QByteArray head = it->buffer.left(end);
    // The head was copied out above, as erasing the entry destroys its buffer; from here on the
    // timeout and makeRoom() no longer touch this socket.
    m_connections.erase(it);
    const qsizetype lineEnd = head.indexOf("\r\n");
    // The cut at the blank line leaves a request without headers as a bare line with no line
    // break, so the whole head is then the request line.
    handle(socket, lineEnd < 0 ? head : head.left(lineEnd));
}

void LoopbackRedirectServer::handle(QTcpSocket* socket, const QByteArray& requestLine) {
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(1).startsWith('/'))
        return respond(socket, 400, "Bad Request", QStringLiteral("This address only completes an OmbriAI sign-in."));
    // Another user on this machine may have read the port and the start address in /proc: only
    // this user's programs (the browser among them) are answered.
    const std::optional<uint> owner = loopbackPeerUser(*socket);
    if (!owner || *owner != ::geteuid()) {
        Log::warning(QStringLiteral("oidc_connection_refused"), {{QStringLiteral("reason"), owner ? "other_user" : "owner_unknown"}});
        return respond(socket, 403, "Forbidden", QStringLiteral("This address only answers the user who started the sign-in."));
    }
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts.at(1)), QUrl::StrictMode);
    const bool start = target.isValid() && target.path() == m_startPath && m_authorizationURL.isValid();
    if (start && !m_finished)
        return respond(socket, 302, "Found", QStringLiteral("Continue to the sign-in page."), m_authorizationURL.toEncoded());
    if (!start && (!target.isValid() || target.path() != m_path))
        return respond(socket, 404, "Not Found", QStringLiteral("This address only completes an OmbriAI sign-in."));
    // Closing the server leaves accepted connections open, so a request can still come in after
    // the result; it gets 409 and changes nothing.
    if (m_finished) return respond(socket, 409, "Conflict", QStringLiteral("This sign-in has already ended. Return to OmbriAI."));

    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // The state is compared before error or code is looked at, so that neither can end the wait
    // without it.
    if (!sameText(state, m_expectedState)) {
        // Not this flow's answer: another program on the machine may be probing the port.
        Log::warning(QStringLiteral("oidc_redirect_refused"), {{QStringLiteral("reason"), "state_mismatch"}});
        return respond(socket, 400, "Bad Request", QStringLiteral("This sign-in answer does not belong to the sign-in OmbriAI started."));
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        // The page is queued before the result is announced, since directly connected slots of
        // finished() run inside the call below.
        respond(socket, 200, "OK", QStringLiteral("The sign-in was not completed. You can close this window and return to OmbriAI."));
        return finishWithError(std::make_exception_ptr(
            OidcError::authorizationFailed(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded))));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        respond(socket, 400, "Bad Request", QStringLiteral("The sign-in answer carried no authorization code."));
        return finishWithError(std::make_exception_ptr(OidcError::authorizationFailed({})));
    }
    respond(socket, 200, "OK", QStringLiteral("Sign-in complete. You can close this window and return to OmbriAI."));
    finishWithCode(code);
}

void LoopbackRedirectServer::respond(QTcpSocket* socket, int status, const QByteArray& reason, const QString& message,
                                     const QByteArray& location) {
    m_connections.remove(socket);
    const QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>OmbriAI</title></head><body><p>" +
                            message.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!location.isEmpty()) response += "Location: " + location + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The redirect's address holds the code, so the page is kept out of caches and its address out
    // of Referer headers.
    response += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // Unlike abort(), this sends the buffered response before closing; the disconnected handler
    // then deletes the socket.
    socket->disconnectFromHost();
}

// The code is stored before finished() is emitted so that a slot can read it at once; a later
// result of either kind returns on m_finished.
void LoopbackRedirectServer::finishWithCode(QString code) {
    if (m_finished) return;
    m_finished = true;
    m_code = std::move(code);
    m_server.close();
    emit finished();
}

void LoopbackRedirectServer::finishWithError(std::exception_ptr error) {
    if (m_finished) return;
    m_finished = true;
    m_error = std::move(error);
    m_server.close();
    emit finished();
}

} // namespace ombrelo
