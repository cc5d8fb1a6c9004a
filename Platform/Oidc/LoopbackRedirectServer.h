#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <optional>

class QTcpSocket;

namespace ombrelo {

// Waits on 127.0.0.1 for the browser's redirect of one authorization. The browser is first sent to
// a start address on this listener, which answers with a redirect to the authorization page: so
// the address a browser opener gets as its argument (readable by every local user in /proc)
// carries nothing of the authorization. Only connections of programs that run as this user are
// answered: another user who learns the port and the start address gets neither the
// authorization's state nor a way to deliver a code. A request on another path or with another
// state is answered and refused, and the wait goes on: only the redirect that carries this flow's
// state ends it, with its code or its error. Any local program may connect and hold a
// connection, so each gets a short time to send its request (a browser sends it at once), and
// when every slot is taken the oldest waiting one makes room for the newcomer: first one that has
// not sent its request line.
class LoopbackRedirectServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumRequestBytes = 8 * 1024;
    static constexpr int kMaximumConnections = 8;
    static constexpr int kRequestMilliseconds = 2'000;

    LoopbackRedirectServer(QString path, QString expectedState, QObject* parent = nullptr);
    ~LoopbackRedirectServer() override;

    // Listens on 127.0.0.1 on a port of the system's choosing; false when that fails.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString redirectURI() const;
    // The start address (a random path of its own) and where it sends the browser.
    QUrl startAddress() const;
    void setAuthorizationURL(QUrl url) { m_authorizationURL = std::move(url); }

    // The user that owns the other end of a loopback TCP connection, from the kernel's socket
    // tables; none when it cannot be found.
    static std::optional<uint> loopbackPeerUser(const QTcpSocket& socket);

    bool isFinished() const { return m_finished; }
    // The code, or the failure that ended the wait.
    const std::optional<QString>& code() const { return m_code; }
    std::exception_ptr error() const { return m_error; }

    void finishWithError(std::exception_ptr error);

signals:
    void finished();

private:
    struct Connection {
        QByteArray buffer;
        qint64 acceptedAt = 0; // order of arrival
        bool sentRequestLine = false;
    };

    void accept();
    bool makeRoom();
    void drop(QTcpSocket* socket);
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& requestLine);
    void respond(QTcpSocket* socket, int status, const QByteArray& reason, const QString& message,
                 const QByteArray& location = QByteArray());
    void finishWithCode(QString code);

    QTcpServer m_server;
    QString m_path;
    QString m_expectedState;
    QString m_startPath;
    QUrl m_authorizationURL;
    QHash<QTcpSocket*, Connection> m_connections;
    qint64 m_accepted = 0;
    bool m_finished = false;
    std::optional<QString> m_code;
    std::exception_ptr m_error;
};

} // namespace ombrelo
