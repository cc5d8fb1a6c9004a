#pragma once

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace ombrelo::devbackend {

// A scripted answer: the next `times` requests that match get it instead of the normal one
// (or, with status 0, the normal one after the delay).
struct Rule {
    std::optional<QString> path;   // without the leading "/"; a trailing "*" matches a prefix
    std::optional<QString> method;
    int status = 0;
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QJsonObject> aiAccess;
    std::optional<double> retryAfterSeconds;     // in the body, as "retry_after_seconds"
    std::optional<QString> retryAfterHeader;     // the "Retry-After" header
    std::optional<QByteArray> body;              // a raw body instead of the built error body
    std::map<QString, QString> headers;
    int delayMilliseconds = 0;
    // The request is carried out, then the connection drops before the answer: work done, reply lost.
    bool loseAnswer = false;
    int times = 1; // -1: every matching request

    static Rule fromJson(const QJsonObject& object);
    bool matches(const QString& method, const QString& path) const;
};

struct RecordedRequest {
    QString method;
    QString path;
    QString query;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
    QJsonObject toJson() const;
};

// The deterministic backend: every endpoint of the backend API, a control API under "/__control/",
// and a record of every API request it saw.
class DevBackend {
public:
    DevBackend();
    ~DevBackend();

    // Keeps the identity provider's signing key and the open sessions in this file (created 0600,
    // its folder 0700), so a later run with the same file accepts the sign-ins of this one. A file
    // that cannot be read as one is replaced: the run starts with a new key and no sessions, and the
    // reason is answered (empty when the file was read or is new). Before bind().
    QString keepStateIn(const QString& path);

    // Binds to 127.0.0.1; port 0 picks a free one. Answers the bound port, or -1.
    int bind(int port);
    void run();   // until stop()
    void stop();  // from any thread

private:
    void install();
    // The routes by the API they serve; the backend API's answers go through api().
    void installControlRoutes();
    void installAccountRoutes();
    void installAppVersionRoutes();
    void installTranslationRoutes();
    void installOutcomeRoutes();
    void installReportRoutes();
    std::function<void(const httplib::Request&, httplib::Response&)> api(std::function<void(const httplib::Request&, httplib::Response&)> handler);
    bool answersMaintenance(const httplib::Request& request, httplib::Response& response);
    // Answers from a matching rule (true), or leaves it to the handler; `loseAnswer` tells it to
    // drop the handler's answer.
    bool applyScript(const httplib::Request& request, httplib::Response& response, bool* loseAnswer = nullptr);
    void record(const httplib::Request& request);
    bool waitInterruptibly(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> m_server;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    bool m_maintenance = false;
    std::deque<Rule> m_rules;
    std::vector<RecordedRequest> m_requests;
    std::map<QString, QJsonObject> m_outcomes;   // by lower-case request id
    std::map<QString, QJsonObject> m_outcomeRequests; // the body that made each, to refuse a reused key
    std::map<QString, bool> m_acknowledged;
    // The version manifest set through the control API; none: the running build is the latest.
    std::optional<QJsonObject> m_appVersionManifest;

    // The identity provider: authorization codes waiting for their exchange, and the bearer
    // tokens of signed-in sessions.
    struct AuthorizationGrant {
        QString clientID;
        QString redirectURI;
        QString codeChallenge;
        QString audience;
        QString nonce; // echoed into the ID token
        std::chrono::steady_clock::time_point issuedAt;
    };
    void installIdentityProvider();
    QString signedIdToken(const QJsonObject& claims) const;
    bool verifiesIdToken(const QString& idToken) const;
    std::map<QString, AuthorizationGrant> m_grants; // by code
    std::set<QString> m_sessions;
    QByteArray m_signingKey;
    QString m_stateFile; // empty: nothing outlives the process
    void saveState();    // with m_mutex held
};

} // namespace ombrelo::devbackend
