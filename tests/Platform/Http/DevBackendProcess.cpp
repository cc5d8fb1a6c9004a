/*
 * Runs the dev-backend program as a child process for tests and talks to its control endpoints
 * over HTTP. The constructor blocks until the program prints its listening address, and the port
 * read from that line is the base of all later URLs. Requests wait for their response before
 * returning, so a rule sent by a test is in place before its next step.
 */
#include "DevBackendProcess.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace ombrelo::test {

DevBackendProcess::DevBackendProcess(const QStringList& arguments) {
    m_process.setProgram(binaryPath(QStringLiteral("bin/dev-backend")));
    // Port 0 lets the system choose a free port, so backends can run side by side. The caller's
    // arguments follow.
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    endsWithThisProcess(m_process);
    m_process.start();
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    waitUntil([&] {
        // Output can arrive in pieces, so it is accumulated and the whole text searched again on
        // each pass.
        output += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) m_port = match.captured(1).toInt();
        // A process that has already exited ends the wait early instead of using up the timeout.
        return m_port > 0 || m_process.state() == QProcess::NotRunning;
    });
    // A constructor cannot use the fatal ASSERT form, so tests check isRunning() themselves.
    EXPECT_GT(m_port, 0) << "dev-backend did not start: " << m_process.readAllStandardError().toStdString();
}

DevBackendProcess::~DevBackendProcess() {
    // Skipped when terminate() has already ended the process. Otherwise it gets five seconds to
    // stop before being killed, and the last wait collects the exit.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(1000);
    }
}

ServerConfiguration DevBackendProcess::configuration() const {
    return ServerConfiguration(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)));
}

QUrl DevBackendProcess::url(const QString& path) const { return configuration().url({path}); }

void DevBackendProcess::script(const QJsonObject& rule) {
    HttpRequest request;
    request.method = "POST";
    request.url = url(QStringLiteral("__control/script"));
    request.body = QJsonDocument(rule).toJson(QJsonDocument::Compact);
    request.setHeader("Content-Type", "application/json");
    const HttpResponse response = run(m_control->send(request, CancellationToken::none()));
    EXPECT_EQ(response.status, 200);
}

void DevBackendProcess::control(const QString& endpoint, const QJsonObject& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url(QStringLiteral("__control/") + endpoint);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.setHeader("Content-Type", "application/json");
    const HttpResponse response = run(m_control->send(request, CancellationToken::none()));
    EXPECT_EQ(response.status, 200);
}

QJsonArray DevBackendProcess::requests() {
    HttpRequest request;
    request.url = url(QStringLiteral("__control/requests"));
    const HttpResponse response = run(m_control->send(request, CancellationToken::none()));
    // An answer without a "requests" array gives an empty one.
    return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("requests")).toArray();
}

QJsonArray DevBackendProcess::outcomes() {
    HttpRequest request;
    request.url = url(QStringLiteral("__control/outcomes"));
    const HttpResponse response = run(m_control->send(request, CancellationToken::none()));
    return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("outcomes")).toArray();
}

// Asks the process to stop and reports whether it did so in an orderly way. Dying from the signal
// counts as a crash exit, so the program must handle it and return 0 for this to be true.
bool DevBackendProcess::terminate() {
    m_process.terminate();
    const bool finished = m_process.waitForFinished(scaledMs(std::chrono::seconds(10)));
    return finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

} // namespace ombrelo::test
