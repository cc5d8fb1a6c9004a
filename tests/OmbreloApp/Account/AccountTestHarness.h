/*
 * Runs a real AuthenticationManager over fakes that a test can script and inspect. Requests go to
 * a handler that looks up the path in a table of queued answers, while tokens, sign-in results and
 * time come from the other fakes. The constructor fills in answers for a working backend and
 * builds the manager, so a test changes only what it needs and then calls restore, signIn or
 * signOut.
 */
#pragma once

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Http/RecordingHttpTransport.h"
#include "Platform/Oidc/ScriptedOidcClient.h"
#include "Platform/Secrets/InMemorySecretStore.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <map>
#include <variant>

namespace ombrelo::test {

// The account manager over in-process fakes: a backend answering per path, an in-memory secret
// store, a scripted browser sign-in and a manual clock.
struct AccountHarness {
    using Answer = std::variant<HttpResponse, std::exception_ptr>;

    TemporaryRoots roots;
    std::shared_ptr<RecordingHttpTransport> http = std::make_shared<RecordingHttpTransport>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<ScriptedOidcClient> oidc = std::make_shared<ScriptedOidcClient>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QJsonObject bundle{{QStringLiteral("GIDClientID"), QStringLiteral("111-abc.apps.googleusercontent.com")},
                       {QStringLiteral("GIDServerClientID"), QStringLiteral("222-def.apps.googleusercontent.com")},
                       {QStringLiteral("OMRServerBaseURL"), QStringLiteral("https://api.test.example")}};
    // The manager reads this, the bundle, the host name and the window flag through callbacks, so
    // a test can change them without calling remake.
    QHash<QString, QString> environment;
    std::optional<QString> hostName = QStringLiteral("Workstation");
    bool window = true;
    std::map<QString, std::deque<Answer>> answers; // by path; the last one repeats
    // Declared last and so destroyed first, while the members its callbacks read still exist.
    std::unique_ptr<AuthenticationManager> manager;

    static inline const QString kStoredToken = QStringLiteral("stored-bearer-5d1e");
    static inline const QByteArray kUser = R"({"id":7,"name":"Ada","email":"ada@example.com"})";

    // The handler and the manager's callbacks capture this, so the harness must stay at one
    // address.
    AccountHarness() {
        http->setHandler([this](const HttpRequest& request) -> HttpResponse {
            auto it = answers.find(request.url.path());
            if (it == answers.end() || it->second.empty()) return HttpResponse{true, 404, {}, {}};
            // Copied, because pop_front below destroys the queued element.
            const Answer answer = it->second.front();
            // With A and B queued, the calls get A, B, B and so on.
            if (it->second.size() > 1) it->second.pop_front();
            if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
            return std::get<HttpResponse>(answer);
        });
        answer("/api/v1/app-version", 200, R"({"latest":{}})");
        answer("/api/v1/auth/me", 200, "{\"user\":" + kUser + "}");
        answer("/api/v1/auth/google", 200, "{\"token\":\"new-bearer-9c2a\",\"user\":" + kUser + "}");
        answer("/api/v1/auth/session", 204, "");
        remake();
    }

    // The old manager is gone before the new one is built. Stored secrets, recorded requests and
    // answers remain, as they would for a program started again.
    void remake() {
        manager.reset();
        manager = std::make_unique<AuthenticationManager>(AuthenticationManager::Dependencies{
            http, AuthTokenStore(secrets, false), oidc, clock, [this] { return environment; }, [this] { return bundle; },
            [this] { return hostName; }, [this] { return window; }});
    }

    // Replaces everything queued for the path, the constructor's answer included, whereas then()
    // adds behind what is there. So answer(p, A) followed by then(p, B) gives A once and B from
    // there on.
    void answer(const QString& path, int status, const QByteArray& body, HttpHeaders headers = {}) {
        answers[path] = {HttpResponse{true, status, std::move(headers), body}};
    }
    void fail(const QString& path, std::exception_ptr error) { answers[path] = {error}; }
    void then(const QString& path, int status, const QByteArray& body) { answers[path].push_back(HttpResponse{true, status, {}, body}); }

    std::optional<QString> storedToken() const {
        const auto bytes = secrets->stored(AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount);
        if (!bytes) return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    void storeToken(const QString& token = kStoredToken) const {
        secrets->put(AuthTokenStore::kDefaultService, AuthTokenStore::kDefaultAccount, token.toUtf8());
    }

    // An empty path selects every request. The comparison leaves out the query string.
    std::vector<HttpRequest> requests(const QString& path = {}) const {
        std::vector<HttpRequest> out;
        for (const HttpRequest& request : http->requests())
            if (path.isEmpty() || request.url.path() == path) out.push_back(request);
        return out;
    }

    void restore() { run(manager->restoreSession()); }
    // The token is queued before the sign-in starts, because the scripted client must have a
    // result ready when asked.
    void signIn(std::optional<QString> idToken = QStringLiteral("google-id-token-e7")) {
        oidc->enqueueIdToken(std::move(idToken));
        run(manager->signIn());
    }
    void signOut() { run(manager->signOut()); }
    // Gets there through a stored token and the auth/me answer, without the browser sign-in, so no
    // request to auth/google is recorded.
    void signedIn() {
        storeToken();
        restore();
        EXPECT_TRUE(manager->user());
    }
};

} // namespace ombrelo::test
