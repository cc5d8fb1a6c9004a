#pragma once

#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "Platform/Http/QtHttpTransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <memory>

namespace ombrelo::test {

// dev-backend as a child process on a free loopback port, with its control API.
class DevBackendProcess {
public:
    // `arguments` follow the port's ("--state", FILE).
    explicit DevBackendProcess(const QStringList& arguments = {});
    ~DevBackendProcess();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    ServerConfiguration configuration() const;
    QUrl url(const QString& path) const;

    void script(const QJsonObject& rule);
    // Posts a body to one of its control endpoints ("app-version", "maintenance", ...).
    void control(const QString& endpoint, const QJsonObject& body);
    QJsonArray requests();
    // The outcomes it made: "request_id" (lower case) and "acknowledged".
    QJsonArray outcomes();
    // Stops it with SIGTERM; answers whether it exited on its own with status 0.
    bool terminate();

private:
    QProcess m_process;
    int m_port = 0;
    std::shared_ptr<QtHttpTransport> m_control = std::make_shared<QtHttpTransport>();
};

} // namespace ombrelo::test
