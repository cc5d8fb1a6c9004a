/*
 * Drives AuthenticationManager through restoring, signing in, signing out, maintenance and
 * temporary AI locks, with an HTTP backend, secret store, browser flow and clock that the tests
 * control through AccountHarness. A test first arranges stored tokens, canned answers or failures,
 * then runs an action to its end, and only then checks the manager's public state against the
 * requests that were recorded. Table-driven tests build or remake the manager for each case,
 * because the user, the error message, the maintenance flag and the generation counter all carry
 * over between calls. Where timing matters, the tests hold a request or advance the clock by hand,
 * so nothing depends on real delays.
 */
#include "AccountTestHarness.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::AccountHarness;

namespace {

// Wrapped as an exception_ptr so that it can sit in a case table beside plain status answers. The
// text matters: a sign-in whose probe fails this way must show it unchanged.
std::exception_ptr transportFailure() {
    return std::make_exception_ptr(
        HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("Could not connect to the server.")));
}

// A missing or malformed body gives an empty object, so a lookup yields an empty string and the
// expectation fails normally.
QJsonObject jsonBody(const HttpRequest& request) { return QJsonDocument::fromJson(request.body.value_or(QByteArray())).object(); }

// An absent header comes back as nullopt, which is what the EXPECT_FALSE checks on headers rely
// on.
std::optional<QByteArray> header(const HttpRequest& request, const char* name) { return request.header(name); }

// Counts the emissions of one of the manager's signals.
template <typename Signal>
std::shared_ptr<int> counting(AuthenticationManager* manager, Signal signal) {
    // The lambda shares ownership because the connection lasts as long as the manager. The harness
    // is declared before the counter in the tests and so outlives it; a reference to a local int
    // would dangle if the manager emitted while being destroyed.
    auto count = std::make_shared<int>(0);
    // Signal arguments are ignored, so this counts emissions and not changes of value. Setting a
    // flag twice to the same value counts as 2 if the manager emits twice.
    QObject::connect(manager, signal, [count] { ++*count; });
    return count;
}

} // namespace

// MARK: restore

TEST(AuthenticationManagerRestore, WithNothingStoredOnlyRaisesAndLowersBusy) {
    AccountHarness h;
    // Failing the write lets the sign-in get through the login and then break on saving the token,
    // a sure way to leave an error message.
    h.secrets->fail(InMemorySecretStore::Operation::write, SecretStoreError(1, QStringLiteral("x")));
    h.signIn(); // leaves an error message behind
    ASSERT_TRUE(h.manager->errorMessage());
    const auto before = h.manager->errorMessage();
    const auto busy = counting(h.manager.get(), &AuthenticationManager::isBusyChanged);
    // The failed sign-in above has already sent requests, so the restore is measured against this
    // count and not against zero.
    const auto sent = h.requests().size();
    h.restore();
    // One emission for raising busy and one for lowering it; a restore that returned before
    // touching the flag would give 0.
    EXPECT_EQ(*busy, 2);
    EXPECT_FALSE(h.manager->isBusy());
    // With no token there is nothing to report, so the restore must leave the earlier message
    // alone instead of clearing it.
    EXPECT_EQ(h.manager->errorMessage(), before);
    EXPECT_EQ(h.requests().size(), sent);
}

// The normal path: the stored token is sent to the account endpoint, and the user in the answer
// becomes the signed-in user.
TEST(AuthenticationManagerRestore, AStoredTokenThatTheBackendKnowsSignsTheUserIn) {
    AccountHarness h;
    h.storeToken();
    const auto generation = h.manager->authenticationGeneration();
    h.restore();
    ASSERT_TRUE(h.manager->user());
    EXPECT_EQ(h.manager->user()->id, 7);
    EXPECT_EQ(h.manager->user()->avatarURL, std::nullopt);
    EXPECT_EQ(h.manager->accessToken(), AccountHarness::kStoredToken);
    // One restore moves the generation by exactly one, although it sets both the token and the
    // user.
    EXPECT_EQ(h.manager->authenticationGeneration(), generation + 1);
    EXPECT_FALSE(h.manager->errorMessage());
    const auto me = h.requests(QStringLiteral("/api/v1/auth/me"));
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].method, QByteArray("GET"));
    EXPECT_EQ(header(me[0], "Authorization"), "Bearer " + AccountHarness::kStoredToken.toUtf8());
    EXPECT_EQ(header(me[0], "Accept"), QByteArray("application/json"));
    // A GET has no body, so it must not declare a content type.
    EXPECT_FALSE(header(me[0], "Content-Type"));
    // The account read is allowed a minute, against ten seconds for the probe that opens a
    // sign-in.
    EXPECT_EQ(me[0].timeout, 60s);

    // Signed in, or busy: a restore does nothing.
    h.restore();
    EXPECT_EQ(h.requests(QStringLiteral("/api/v1/auth/me")).size(), 1u);
}

TEST(AuthenticationManagerRestore, ATokenReadAheadServesTheNextRestoreOnceAndNoWriteLeavesItStale) {
    using Operation = InMemorySecretStore::Operation;
    {
        AccountHarness h;
        h.storeToken();
        // Starts the store read early; the restore below must take its result instead of reading
        // again, which the count of one read proves.
        h.manager->readSavedTokenAhead();
        h.restore();
        ASSERT_TRUE(h.manager->user());
        EXPECT_EQ(h.manager->accessToken(), AccountHarness::kStoredToken);
        EXPECT_EQ(h.secrets->calls(Operation::read), 1);
        // The read served one restore: a later one (after a sign-out) reads the store again.
        h.signOut();
        // The sign-out emptied the store, so a token remembered from the first read would wrongly
        // sign the user in here.
        h.restore();
        EXPECT_FALSE(h.manager->user());
        // One read ahead plus one by the second restore. The sign-out must not add a read of its
        // own, or the total would be higher.
        EXPECT_EQ(h.secrets->calls(Operation::read), 2);
    }
    {
        // The token read ahead is deleted by a sign-out before the window restores: nobody is signed in.
        AccountHarness h;
        h.storeToken();
        h.manager->readSavedTokenAhead();
        // Nobody is signed in yet, but the sign-out still deletes the stored token, and it must
        // also drop the copy that was read ahead.
        h.signOut();
        h.restore();
        EXPECT_FALSE(h.manager->user());
        EXPECT_TRUE(h.requests(QStringLiteral("/api/v1/auth/me")).empty());
    }
    {
        // A read that fails says so at the restore, as a read of its own would.
        AccountHarness h;
        h.storeToken();
        // Set before the early read, so the failure happens there. It has to be held back until
        // the restore, which is where the message is expected.
        h.secrets->fail(Operation::read, SecretStoreError(1, QStringLiteral("locked")));
        h.manager->readSavedTokenAhead();
        h.restore();
        EXPECT_FALSE(h.manager->user());
        EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kSavedSessionUnreadableMessage);
    }
}

TEST(AuthenticationManagerRestore, EveryAnswerEndsInAClearState) {
    struct Case {
        const char* name;
        // Either a status with its body, or an exception that the transport raises in place of an
        // answer.
        std::variant<std::pair<int, QByteArray>, std::exception_ptr> answer;
        // Whether the token is still in the secret store afterwards. It is dropped only when the
        // backend refuses it with 401 or 403; other failures say nothing certain about the token.
        bool tokenKept;
        std::optional<QString> message;
        bool maintenance;
    };
    const QString invalid = AuthenticationManager::kSessionInvalidMessage;
    const QString unverified = AuthenticationManager::kSessionUnverifiedMessage;
    // A 503 splits two ways: with a readable JSON message it is an ordinary failure and shows the
    // unverified text, while an empty or non-JSON body means maintenance and shows no text. A 200
    // whose body can't be decoded, such as an id sent as "7" instead of 7, counts as unverified
    // and keeps the token.
    const std::vector<Case> cases{
        {"401", std::pair{401, QByteArray(R"({"message":"expired"})")}, false, invalid, false},
        {"403", std::pair{403, QByteArray()}, false, invalid, false},
        {"500", std::pair{500, QByteArray(R"({"message":"boom"})")}, true, unverified, false},
        {"503 empty", std::pair{503, QByteArray()}, true, std::nullopt, true},
        {"503 not JSON", std::pair{503, QByteArray("<html>maintenance</html>")}, true, std::nullopt, true},
        {"503 with a message", std::pair{503, QByteArray(R"({"message":"Back soon"})")}, true, unverified, false},
        {"200 garbage", std::pair{200, QByteArray("\x01\x02 not json")}, true, unverified, false},
        {"200 wrong shape", std::pair{200, QByteArray(R"({"user":{"id":"7","name":"A","email":"a@b"}})")}, true, unverified, false},
        {"200 without user", std::pair{200, QByteArray("{}")}, true, unverified, false},
        {"no connection", transportFailure(), true, unverified, false},
        {"time-out", std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::timedOut, QStringLiteral("The request timed out."))),
         true, unverified, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.storeToken();
        if (auto* answer = std::get_if<std::pair<int, QByteArray>>(&c.answer)) h.answer(QStringLiteral("/api/v1/auth/me"), answer->first, answer->second);
        else h.fail(QStringLiteral("/api/v1/auth/me"), std::get<std::exception_ptr>(c.answer));
        const auto generation = h.manager->authenticationGeneration();
        h.restore();
        EXPECT_FALSE(h.manager->user());
        // The token in memory goes even when the stored one stays. After a 500, for example,
        // accessToken() is empty while the store still has the token for a later restore.
        EXPECT_FALSE(h.manager->accessToken());
        EXPECT_FALSE(h.manager->isBusy());
        // A restore that found a token moves the generation by one even when it ends with nobody
        // signed in.
        EXPECT_EQ(h.manager->authenticationGeneration(), generation + 1);
        EXPECT_EQ(h.storedToken().has_value(), c.tokenKept);
        EXPECT_EQ(h.manager->errorMessage(), c.message);
        EXPECT_EQ(h.manager->isServerUnderMaintenance(), c.maintenance);
    }
}

TEST(AuthenticationManagerRestore, AnUnreadableStoreOrAnInvalidServerAddressIsSaidPlainly) {
    {
        AccountHarness h;
        // No token is stored here, yet the result must differ from an empty store: a failed read
        // is reported, while an empty store is passed over silently.
        h.secrets->fail(InMemorySecretStore::Operation::read, SecretStoreError(2, QStringLiteral("The secret store is locked")));
        const auto generation = h.manager->authenticationGeneration();
        h.restore();
        EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kSavedSessionUnreadableMessage);
        // The attempt ended before there was a token to adopt, so the generation stays put, unlike
        // a restore that the backend turns down.
        EXPECT_EQ(h.manager->authenticationGeneration(), generation);
        EXPECT_TRUE(h.requests().empty());
    }
    {
        AccountHarness h;
        h.storeToken();
        // The environment supplies a server address that is plain HTTP on a remote host. The
        // restore must give up before sending, because the request would carry the bearer token in
        // clear text.
        h.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://api.example.com"));
        h.restore();
        EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kSessionUnverifiedMessage);
        // A wrong address says nothing about the token, so it is kept and can be used once the
        // address is right.
        EXPECT_TRUE(h.storedToken());
        EXPECT_TRUE(h.requests().empty()); // never sent over plain HTTP off the machine
    }
}

// MARK: sign-in

TEST(AuthenticationManagerSignIn, ProbesThenRunsTheBrowserFlowThenExchangesTheIdToken) {
    AccountHarness h;
    // Raised beforehand so that the check further down can show that the sign-in lowers it.
    h.manager->markServerMaintenance();
    const auto generation = h.manager->authenticationGeneration();
    h.signIn();
    ASSERT_TRUE(h.manager->user());
    EXPECT_EQ(h.manager->user()->email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(h.manager->accessToken(), QStringLiteral("new-bearer-9c2a"));
    EXPECT_EQ(h.storedToken(), QStringLiteral("new-bearer-9c2a"));
    // The probe, the browser flow and the login together count as one step of the generation.
    EXPECT_EQ(h.manager->authenticationGeneration(), generation + 1);
    EXPECT_FALSE(h.manager->errorMessage());
    EXPECT_FALSE(h.manager->isServerUnderMaintenance());
    EXPECT_FALSE(h.manager->isBusy());
    EXPECT_FALSE(h.manager->isAuthorizationFlowRunning());

    const auto all = h.requests();
    // Only the probe and the login pass through the HTTP transport. The browser flow goes to the
    // OIDC client and is recorded separately in h.oidc.
    ASSERT_EQ(all.size(), 2u);
    const HttpRequest& probe = all[0];
    EXPECT_EQ(probe.url.toString(), QStringLiteral("https://api.test.example/api/v1/app-version"));
    EXPECT_EQ(probe.method, QByteArray("GET"));
    EXPECT_EQ(probe.timeout, 10s);
    // The probe asks whether the server is up right now, so a cached answer would be worthless.
    // The policy rules out the local cache, and the two headers below ask caches on the way to
    // step aside.
    EXPECT_EQ(probe.cachePolicy, HttpRequest::CachePolicy::reloadIgnoringLocalCache);
    EXPECT_EQ(header(probe, "Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(header(probe, "Pragma"), QByteArray("no-cache"));
    EXPECT_FALSE(header(probe, "Authorization"));
    EXPECT_FALSE(probe.body);

    ASSERT_EQ(h.oidc->requests().size(), 1u);
    const OidcAuthorizationRequest& flow = h.oidc->requests().front();
    EXPECT_EQ(flow.clientID, QStringLiteral("111-abc.apps.googleusercontent.com"));
    EXPECT_EQ(flow.scopes, (QStringList{QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")}));
    EXPECT_EQ(flow.responseType, QStringLiteral("code"));
    // Neither the bundle nor the environment names an identity provider here, so both endpoints
    // fall back to the built-in ones.
    EXPECT_EQ(flow.authorizationEndpoint, QUrl(AuthenticationManager::kDefaultAuthorizationEndpoint));
    EXPECT_EQ(flow.tokenEndpoint, QUrl(AuthenticationManager::kDefaultTokenEndpoint));
    // The vectors are compared in order, so reordering the parameters fails the test. The audience
    // is the server client ID, not the client ID that opens the flow.
    EXPECT_EQ(flow.additionalParameters,
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("audience"), QStringLiteral("222-def.apps.googleusercontent.com")},
                                                        {QStringLiteral("include_granted_scopes"), QStringLiteral("true")},
                                                        {QStringLiteral("prompt"), QStringLiteral("select_account")}}));

    const HttpRequest& login = all[1];
    EXPECT_EQ(login.method, QByteArray("POST"));
    EXPECT_EQ(login.url.path(), QStringLiteral("/api/v1/auth/google"));
    // There is no bearer token before this exchange; the ID token in the body is the credential.
    EXPECT_FALSE(header(login, "Authorization"));
    EXPECT_EQ(header(login, "Content-Type"), QByteArray("application/json"));
    // Compared byte for byte. QJsonObject writes its keys in sorted order, so device_name comes
    // before id_token however they were inserted.
    EXPECT_EQ(login.body, QByteArray(R"({"device_name":"Workstation","id_token":"google-id-token-e7"})"));
}

TEST(AuthenticationManagerSignIn, NamesTheDeviceForLinuxWhenTheHostHasNoName) {
    AccountHarness h;
    h.hostName = std::nullopt;
    h.signIn();
    // at(0) throws if no login was sent, so the test fails there instead of reading past the end.
    EXPECT_EQ(jsonBody(h.requests(QStringLiteral("/api/v1/auth/google")).at(0)).value(QStringLiteral("device_name")).toString(),
              QStringLiteral("OmbriAI for Linux"));
}

TEST(AuthenticationManagerSignIn, ConfigurationComesFromTheBundleAndTheEnvironment) {
    // The client ID is padded with spaces, a newline and a tab, and must come out as "a.b.c".
    const QJsonObject good{{QStringLiteral("GIDClientID"), QStringLiteral(" \n a.b.c \t")}, {QStringLiteral("GIDServerClientID"), QStringLiteral("server")}};
    const auto configuration = AuthenticationManager::googleOAuthConfiguration(good, {});
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->clientID, QStringLiteral("a.b.c"));
    EXPECT_EQ(configuration->tokenEndpoint, QUrl(QStringLiteral("https://oauth2.googleapis.com/token")));

    // The environment names the identity provider first, then the bundle, then the built-in one.
    QJsonObject withBundle = good;
    // Each endpoint is resolved on its own: here the authorization endpoint comes from the bundle
    // and the token endpoint from the environment. The latter is plain HTTP, which is accepted
    // because it points to the loopback address.
    withBundle.insert(QStringLiteral("OMROAuthAuthorizationEndpoint"), QStringLiteral("https://idp.example/authorize"));
    const QHash<QString, QString> environment{{QStringLiteral("OMR_OAUTH_TOKEN_ENDPOINT"), QStringLiteral("http://127.0.0.1:8080/oauth/token")}};
    const auto overridden = AuthenticationManager::googleOAuthConfiguration(withBundle, environment);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->authorizationEndpoint, QUrl(QStringLiteral("https://idp.example/authorize")));
    EXPECT_EQ(overridden->tokenEndpoint, QUrl(QStringLiteral("http://127.0.0.1:8080/oauth/token")));

    // A run command names the clients in the environment, over the bundle's; a blank one does not count.
    const QHash<QString, QString> clients{{QStringLiteral("OMR_GOOGLE_CLIENT_ID"), QStringLiteral(" dev-client.apps.example ")},
                                          {QStringLiteral("OMR_GOOGLE_SERVER_CLIENT_ID"), QStringLiteral("  ")}};
    // The two client IDs are also resolved separately. The environment's client ID wins after
    // trimming, while its blank server client ID is skipped and "server" from the bundle is used.
    const auto fromEnvironment = AuthenticationManager::googleOAuthConfiguration(good, clients);
    ASSERT_TRUE(fromEnvironment);
    EXPECT_EQ(fromEnvironment->clientID, QStringLiteral("dev-client.apps.example"));
    EXPECT_EQ(fromEnvironment->serverClientID, QStringLiteral("server"));
    const QHash<QString, QString> bothClients{{QStringLiteral("OMR_GOOGLE_CLIENT_ID"), QStringLiteral("dev-client.apps.example")},
                                              {QStringLiteral("OMR_GOOGLE_SERVER_CLIENT_ID"), QStringLiteral("dev-server.apps.example")}};
    // With an empty bundle the environment alone is enough, provided it names both clients.
    const auto withoutBundle = AuthenticationManager::googleOAuthConfiguration(QJsonObject{}, bothClients);
    ASSERT_TRUE(withoutBundle);
    EXPECT_EQ(withoutBundle->serverClientID, QStringLiteral("dev-server.apps.example"));

    // Inputs that must give no configuration at all. A number where text is expected counts as
    // missing, and a remote plain HTTP endpoint spoils an otherwise good configuration instead of
    // falling back to the built-in one.
    const std::vector<std::pair<const char*, std::pair<QJsonObject, QHash<QString, QString>>>> missing{
        {"no client", {QJsonObject{{QStringLiteral("GIDServerClientID"), QStringLiteral("s")}}, {}}},
        {"blank client", {QJsonObject{{QStringLiteral("GIDClientID"), QStringLiteral("  ")}, {QStringLiteral("GIDServerClientID"), QStringLiteral("s")}}, {}}},
        {"client not text", {QJsonObject{{QStringLiteral("GIDClientID"), 5}, {QStringLiteral("GIDServerClientID"), QStringLiteral("s")}}, {}}},
        {"no server client", {QJsonObject{{QStringLiteral("GIDClientID"), QStringLiteral("a.b")}}, {}}},
        {"plain HTTP off the machine", {good, {{QStringLiteral("OMR_OAUTH_AUTHORIZATION_ENDPOINT"), QStringLiteral("http://idp.example/auth")}}}},
    };
    for (const auto& [name, input] : missing) {
        SCOPED_TRACE(name);
        // Each input is tried twice: directly on the static function, then through a whole
        // sign-in, which has to turn the empty result into a message.
        EXPECT_FALSE(AuthenticationManager::googleOAuthConfiguration(input.first, input.second));
        AccountHarness h;
        h.bundle = input.first;
        // Replacing the bundle also removes whatever server address it had. It is put back so that
        // the OAuth settings are the only thing wrong.
        h.bundle.insert(QStringLiteral("OMRServerBaseURL"), QStringLiteral("https://api.test.example"));
        h.environment = input.second;
        const auto busy = counting(h.manager.get(), &AuthenticationManager::isBusyChanged);
        h.signIn();
        EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kNotConfiguredMessage);
        // The configuration is checked before busy is raised, so the signal is not emitted at all,
        // not even as a raise and a lower.
        EXPECT_EQ(*busy, 0);
        EXPECT_TRUE(h.requests().empty());
    }

    AccountHarness h;
    // Without a window the sign-in stops with its own message before the browser flow is started.
    h.window = false;
    h.signIn();
    EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kNoWindowMessage);
    EXPECT_TRUE(h.oidc->requests().empty());
}

TEST(AuthenticationManagerSignIn, TextHelpersTrimAndReverse) {
    EXPECT_EQ(AuthenticationManager::nonEmpty(std::nullopt), std::nullopt);
    EXPECT_EQ(AuthenticationManager::nonEmpty(QStringLiteral(" \n\t")), std::nullopt);
    // The no-break space is trimmed as well, not only ASCII whitespace.
    EXPECT_EQ(AuthenticationManager::nonEmpty(QStringLiteral("\u00a0id\n")), QStringLiteral("id"));
    EXPECT_EQ(AuthenticationManager::reversedClientID(QStringLiteral("one.two.three")), QStringLiteral("three.two.one"));
    // Empty parts are dropped before reversing: "a.b..c" splits into a, b and c, giving "c.b.a"
    // with no double dot.
    EXPECT_EQ(AuthenticationManager::reversedClientID(QStringLiteral("a.b..c")), QStringLiteral("c.b.a"));
    EXPECT_EQ(AuthenticationManager::reversedClientID(QStringLiteral("nodots")), std::nullopt);
    // Dropping the empty parts leaves only "a". At least two parts are needed, so this counts as
    // having no dots.
    EXPECT_EQ(AuthenticationManager::reversedClientID(QStringLiteral(".a.")), std::nullopt);
}

TEST(AuthenticationManagerSignIn, EachFailureShowsItsTextAndLeavesNobodySignedIn) {
    // One of the cases below captures this by reference, so it must outlive the table. The same
    // value is handed to signIn, which makes the echoed token match the one in use.
    const QString idToken = QStringLiteral("google-id-token-e7");
    struct Case {
        const char* name;
        // Runs on a fresh harness just before the sign-in, to script the single thing that goes
        // wrong.
        std::function<void(AccountHarness&)> arrange;
        std::optional<QString> message;
        // The defaults describe a failure after the probe: the browser was opened and no
        // maintenance was found. Cases that fail in the probe have to spell out both values.
        bool maintenance = false;
        bool browserOpened = true;
    };
    // A message from the backend is shown as it is, and without one a text with the status is
    // used, such as 401. A 503 without a message means maintenance and shows nothing; the body
    // "null" is valid JSON but still has no message. If the backend repeats the ID token in its
    // message, it must be replaced with [REDACTED] before it reaches the screen.
    const std::vector<Case> cases{
        {"probe in maintenance", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/app-version"), 503, {}); }, std::nullopt, true, false},
        {"probe without connection", [](AccountHarness& h) { h.fail(QStringLiteral("/api/v1/app-version"), transportFailure()); },
         QStringLiteral("Could not connect to the server."), false, false},
        {"probe refused with a message",
         [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/app-version"), 502, R"({"message":"Bad gateway"})"); },
         QStringLiteral("Bad gateway"), false, false},
        {"browser flow abandoned", [](AccountHarness& h) { h.oidc->enqueueError(std::make_exception_ptr(OidcError::abandoned())); },
         QStringLiteral("The sign-in in the browser was not finished. Try again.")},
        {"no ID token", [](AccountHarness& h) { h.oidc->enqueueIdToken(std::nullopt); },
         QStringLiteral("Google did not return an ID token. Check GIDClientID and GIDServerClientID.")},
        {"empty ID token", [](AccountHarness& h) { h.oidc->enqueueIdToken(QString()); },
         QStringLiteral("Google did not return an ID token. Check GIDClientID and GIDServerClientID.")},
        {"the client found no ID token to check the nonce in",
         [](AccountHarness& h) { h.oidc->enqueueError(std::make_exception_ptr(OidcError::missingIdToken())); },
         QStringLiteral("Google did not return an ID token. Check GIDClientID and GIDServerClientID.")},
        {"rejected with a message", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 401, R"({"message":"Unknown account"})"); },
         QStringLiteral("Unknown account")},
        {"rejected without a message", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 401, {}); },
         QStringLiteral("Authentication failed with status 401.")},
        {"503 with a message", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 503, R"({"message":"Back at noon"})"); },
         QStringLiteral("Back at noon")},
        {"503 without a message", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 503, "null"); }, std::nullopt, true},
        {"login without user", [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 200, R"({"token":"t"})"); },
         QStringLiteral("No value associated with key \"user\".")},
        {"login with a string id",
         [](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 200, R"({"token":"t","user":{"id":"7","name":"A","email":"e"}})"); },
         QStringLiteral("user.id: Expected a number.")},
        {"token cannot be stored",
         [](AccountHarness& h) { h.secrets->fail(InMemorySecretStore::Operation::write, SecretStoreError(2, QStringLiteral("The secret store is locked"))); },
         QStringLiteral("The secret store could not save the login session: The secret store is locked (2).")},
        {"backend echoes the ID token",
         [&](AccountHarness& h) { h.answer(QStringLiteral("/api/v1/auth/google"), 400, QByteArray(R"({"message":"bad token )") + idToken.toUtf8() + "\"}"); },
         QStringLiteral("bad token [REDACTED]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.manager->markServerMaintenance(); // a successful probe clears it, a failed one leaves it
        c.arrange(h);
        h.signIn(idToken);
        EXPECT_FALSE(h.manager->user());
        EXPECT_FALSE(h.manager->accessToken());
        // Holds also for the logins that return the token "t" with a missing or malformed user:
        // nothing may be stored until the whole answer has been decoded.
        EXPECT_FALSE(h.storedToken());
        EXPECT_FALSE(h.manager->isBusy());
        // For the wrongly typed id the full wording is not compared; it is enough that a message
        // exists and mentions the field.
        if (c.message && c.message->endsWith(QStringLiteral("Expected a number."))) {
            ASSERT_TRUE(h.manager->errorMessage());
            EXPECT_TRUE(h.manager->errorMessage()->contains(QStringLiteral("id"))) << h.manager->errorMessage()->toStdString();
        } else {
            EXPECT_EQ(h.manager->errorMessage(), c.message);
        }
        // The flag was raised before the sign-in and only a successful probe lowers it. With no
        // connection, maintenance is false but the browser was not opened, so true is expected; a
        // 401 from the login comes after a good probe, so false is expected.
        EXPECT_EQ(h.manager->isServerUnderMaintenance(), c.maintenance || !c.browserOpened);
        EXPECT_EQ(h.oidc->requests().size(), c.browserOpened ? 1u : 0u);
    }
}

// Cancel ends a sign-in wherever it is (the probe, the wait for the browser, the login), shows no
// failure and keeps nothing; the next sign-in runs as usual.
TEST(AuthenticationManagerSignIn, CancelEndsTheSignInAtEachStepAndShowsNoFailure) {
    enum class Step { probe, browser, login };
    // An arbitrary but recognisable value, compared as a whole below to show that the manager
    // passes on what the OIDC client reports.
    const OidcBrowserWait wait{QUrl(QStringLiteral("http://127.0.0.1:40123/start/QmFzZTY0")), OidcBrowserWait::Browser::unavailable, 10min};
    for (const Step step : {Step::probe, Step::browser, Step::login}) {
        SCOPED_TRACE(int(step));
        AccountHarness h;
        h.oidc->enqueueIdToken(QStringLiteral("google-id-token-e7"));
        h.oidc->setBrowserWait(wait);
        // Holding stops the sign-in at a known point. For the login step the browser flow is held
        // first, because holding HTTP from the start would already stop the probe.
        if (step == Step::probe) h.http->setHolding(true);
        else h.oidc->setHolding(true);
        QSignalSpy waits(h.manager.get(), &AuthenticationManager::signInBrowserWaitChanged);
        // A QCoro task starts running at once and returns at its first suspension, so
        // isSigningIn() is already true on the next line. The task is kept because it has to be
        // run to its end after the cancel.
        QCoro::Task<> signingIn = h.manager->signIn();
        EXPECT_TRUE(h.manager->isSigningIn());
        if (step == Step::probe) {
            // Cancelling before the request is really pending would test an earlier point than the
            // one named by the step.
            ASSERT_TRUE(test::waitUntil([&] { return h.http->pendingCount() == 1; }));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return h.manager->signInBrowserWait().has_value(); }));
            EXPECT_EQ(*h.manager->signInBrowserWait(), wait);
        }
        if (step == Step::login) {
            // HTTP is held only now that the probe has passed, and before the browser flow is
            // released. In the other order the login could be answered before the cancel.
            h.http->setHolding(true);
            h.oidc->release();
            ASSERT_TRUE(test::waitUntil([&] { return h.http->pendingCount() == 1; }));
            // The wait describes only the time spent in the browser, so it must be gone once the
            // login is under way.
            EXPECT_FALSE(h.manager->signInBrowserWait());
        }
        h.manager->cancelSignIn();
        // The cancel only asks for the end; the coroutine has to finish before the state below is
        // settled. It must also finish normally, since a cancel is not shown as an error.
        test::run(std::move(signingIn));
        EXPECT_FALSE(h.manager->isBusy());
        EXPECT_FALSE(h.manager->isSigningIn());
        EXPECT_FALSE(h.manager->isAuthorizationFlowRunning());
        EXPECT_FALSE(h.manager->signInBrowserWait());
        EXPECT_FALSE(h.manager->user());
        EXPECT_FALSE(h.manager->errorMessage());
        EXPECT_FALSE(h.storedToken());
        // Only the login step got as far as sending the ID token; in the other two the cancel must
        // keep the login from being sent.
        EXPECT_EQ(h.requests(QStringLiteral("/api/v1/auth/google")).size(), step == Step::login ? 1u : 0u);
        // Two emissions once the browser step is reached, one when the wait is set and one when it
        // is cleared. A cancel in the probe must not emit at all.
        EXPECT_EQ(waits.size(), step == Step::probe ? 0 : 2);

        // The holds have to be lifted first, or the next sign-in would wait forever. It shows that
        // a cancel leaves nothing behind that blocks or cancels a later attempt.
        h.http->setHolding(false);
        h.oidc->setHolding(false);
        h.oidc->setBrowserWait(std::nullopt);
        h.signIn();
        EXPECT_TRUE(h.manager->user());
    }
}

// MARK: sign-out

TEST(AuthenticationManagerSignOut, EndsTheSessionWhateverTheBackendAnswers) {
    // None of these answers may change the outcome, neither a refusal nor a body that can't be
    // parsed nor a lost connection: the local session ends anyway and no error is shown.
    const std::vector<std::pair<const char*, std::variant<std::pair<int, QByteArray>, std::exception_ptr>>> answers{
        {"empty object", std::pair{200, QByteArray("{}")}},
        {"204 empty", std::pair{204, QByteArray()}},
        {"error status", std::pair{500, QByteArray(R"({"message":"x"})")}},
        {"garbage", std::pair{200, QByteArray("{{")}},
        {"no connection", transportFailure()},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        AccountHarness h;
        h.signedIn();
        // Gives the sign-out a lock to clear; otherwise the check on aiAccess() would pass without
        // proving anything.
        h.manager->applyAIServiceAccess(AIServiceAccess{AIServiceAccess::Status::permanentlyLocked, std::nullopt});
        if (auto* a = std::get_if<std::pair<int, QByteArray>>(&answer)) h.answer(QStringLiteral("/api/v1/auth/session"), a->first, a->second);
        else h.fail(QStringLiteral("/api/v1/auth/session"), std::get<std::exception_ptr>(answer));
        const auto generation = h.manager->authenticationGeneration();
        h.signOut();
        EXPECT_FALSE(h.manager->user());
        EXPECT_FALSE(h.manager->accessToken());
        EXPECT_FALSE(h.manager->aiAccess());
        EXPECT_FALSE(h.storedToken());
        EXPECT_FALSE(h.manager->errorMessage());
        EXPECT_EQ(h.manager->authenticationGeneration(), generation + 1);
        const auto deletes = h.requests(QStringLiteral("/api/v1/auth/session"));
        ASSERT_EQ(deletes.size(), 1u);
        EXPECT_EQ(deletes[0].method, QByteArray("DELETE"));
        // The request carries the old token even though the manager has none afterwards, so the
        // token must be taken before the session is cleared.
        EXPECT_EQ(header(deletes[0], "Authorization"), "Bearer " + AccountHarness::kStoredToken.toUtf8());
    }
}

TEST(AuthenticationManagerSignOut, WithoutATokenSendsNothingButStillClearsTheStore) {
    AccountHarness h;
    // The token is only in the store and was not restored, so the manager holds none. There is no
    // session it could end on the backend, but the stored copy must still go.
    h.storeToken();
    h.signOut();
    EXPECT_TRUE(h.requests().empty());
    EXPECT_FALSE(h.storedToken());
}

TEST(AuthenticationManagerSignOut, SaysSoWhenTheStoredTokenSurvives) {
    AccountHarness h;
    h.signedIn();
    // Only the deletion fails. The session in memory must end all the same, and the message has to
    // tell the user that the saved login is still there.
    h.secrets->fail(InMemorySecretStore::Operation::remove, SecretStoreError(2, QStringLiteral("The secret store is locked")));
    h.signOut();
    EXPECT_FALSE(h.manager->user());
    EXPECT_FALSE(h.manager->accessToken());
    EXPECT_EQ(h.manager->errorMessage(),
              AuthenticationManager::kSignOutIncompletePrefix +
                  QStringLiteral("The secret store could not delete the login session: The secret store is locked (2)."));
    EXPECT_TRUE(h.storedToken());
    // The message is built from the store's error, and the surviving token must not leak into it.
    EXPECT_FALSE(h.manager->errorMessage()->contains(AccountHarness::kStoredToken));
}

// MARK: maintenance

TEST(AuthenticationManagerMaintenance, RecognisesOnlyMaintenanceAnswers) {
    AccountHarness h;
    // Covers both error types that can carry a 503. With a ServerAPIError the service_maintenance
    // code decides even when there is a message, and a bare 503 counts too, but another code does
    // not. With an AuthenticationError there is no code, so a message alone makes the 503 an
    // ordinary failure.
    const std::vector<std::tuple<const char*, std::exception_ptr, bool>> cases{
        {"service_maintenance with a message",
         std::make_exception_ptr(ServerAPIError::rejected(503, QStringLiteral("service_maintenance"), QStringLiteral("Later"), std::nullopt, false)), true},
        {"bare 503", std::make_exception_ptr(ServerAPIError::rejected(503, std::nullopt, std::nullopt, std::nullopt, false)), true},
        {"503 with another code",
         std::make_exception_ptr(ServerAPIError::rejected(503, QStringLiteral("overloaded"), std::nullopt, std::nullopt, false)), false},
        {"account 503 without a message", std::make_exception_ptr(AuthenticationError::server(503, std::nullopt)), true},
        {"account 503 with a message", std::make_exception_ptr(AuthenticationError::server(503, QStringLiteral("Later"))), false},
        {"account 500", std::make_exception_ptr(AuthenticationError::server(500, std::nullopt)), false},
        {"transport", transportFailure(), false},
    };
    for (const auto& [name, error, expected] : cases) {
        SCOPED_TRACE(name);
        // The cases share one harness, and a flag left raised by one case would spoil the next one
        // that expects false.
        h.remake();
        h.storeToken(); // leaves an error on a failed restore
        // A 500 leaves an error message without raising the flag. An empty 503 would raise it and
        // hide what handleMaintenanceResponse does.
        h.answer(QStringLiteral("/api/v1/auth/me"), 500, {});
        h.restore();
        ASSERT_TRUE(h.manager->errorMessage());
        EXPECT_EQ(h.manager->handleMaintenanceResponse(error), expected);
        EXPECT_EQ(h.manager->isServerUnderMaintenance(), expected);
        // Recognised maintenance also removes the old error message, while an unrecognised error
        // leaves it in place. The expectation is therefore the reverse of the flag.
        EXPECT_EQ(h.manager->errorMessage().has_value(), !expected);
    }
    EXPECT_EQ(AuthenticationError::server(503, std::nullopt).message(), ServerAPIError::maintenanceMessage);
}

TEST(AuthenticationManagerMaintenance, AnySuccessfulAnswerClearsTheFlagAndEachAssignmentNotifies) {
    AccountHarness h;
    const auto flag = counting(h.manager.get(), &AuthenticationManager::isServerUnderMaintenanceChanged);
    h.manager->markServerMaintenance();
    h.manager->markServerMaintenance();
    // The second call changes nothing but still emits, so listeners must not take the signal as
    // proof of a new value.
    EXPECT_EQ(*flag, 2);
    h.storeToken();
    // The restore reads the account and sends no probe, which shows that the flag is lowered by
    // other successful answers as well.
    h.restore();
    EXPECT_FALSE(h.manager->isServerUnderMaintenance());
}

TEST(AuthenticationManagerMaintenance, RetryChecksOnlyWhileTheFlagIsSet) {
    {
        AccountHarness h;
        // With the flag down the retry must return without sending anything, even though nobody is
        // signed in.
        test::run(h.manager->retryAfterMaintenance());
        EXPECT_TRUE(h.requests().empty());
    }
    {   // Signed out, the backend is back: the stored session comes back too.
        AccountHarness h;
        h.manager->markServerMaintenance();
        // The flag is raised first and the token stored after it; the retry then has to find the
        // token itself, since no restore is called here.
        h.storeToken();
        test::run(h.manager->retryAfterMaintenance());
        EXPECT_FALSE(h.manager->isServerUnderMaintenance());
        EXPECT_TRUE(h.manager->user());
        EXPECT_FALSE(h.manager->isBusy());
        // The probe comes first, and only when it succeeds is the stored session restored.
        EXPECT_EQ(h.requests().at(0).url.path(), QStringLiteral("/api/v1/app-version"));
    }
    {   // Signed out, still in maintenance: no message.
        AccountHarness h;
        h.manager->markServerMaintenance();
        h.answer(QStringLiteral("/api/v1/app-version"), 503, {});
        test::run(h.manager->retryAfterMaintenance());
        EXPECT_TRUE(h.manager->isServerUnderMaintenance());
        // Maintenance that goes on is already shown by the flag, so a second text would only
        // repeat it.
        EXPECT_FALSE(h.manager->errorMessage());
    }
    {   // Signed out, no connection.
        AccountHarness h;
        h.manager->markServerMaintenance();
        h.fail(QStringLiteral("/api/v1/app-version"), transportFailure());
        test::run(h.manager->retryAfterMaintenance());
        // A lost connection doesn't prove that maintenance is over, so the flag stays up; this
        // time there is a message, because the check itself failed.
        EXPECT_TRUE(h.manager->isServerUnderMaintenance());
        EXPECT_EQ(h.manager->errorMessage(), AuthenticationManager::kMaintenanceCheckFailedMessage);
        EXPECT_FALSE(h.manager->isBusy());
    }
    {   // Signed in: the account is read again; another failure changes nothing.
        AccountHarness h;
        h.signedIn();
        h.manager->markServerMaintenance();
        // With a user signed in, the retry reads the account instead of probing, so this is the
        // endpoint that has to fail.
        h.fail(QStringLiteral("/api/v1/auth/me"), transportFailure());
        test::run(h.manager->retryAfterMaintenance());
        EXPECT_TRUE(h.manager->isServerUnderMaintenance());
        // A failed check stays silent here and the user remains signed in, unlike the signed-out
        // case above, which reports it.
        EXPECT_FALSE(h.manager->errorMessage());
        EXPECT_TRUE(h.manager->user());
        h.answer(QStringLiteral("/api/v1/auth/me"), 200, "{\"user\":" + AccountHarness::kUser + "}");
        test::run(h.manager->retryAfterMaintenance());
        EXPECT_FALSE(h.manager->isServerUnderMaintenance());
        // Checked after both retries: neither of them used the probe.
        EXPECT_TRUE(h.requests(QStringLiteral("/api/v1/app-version")).empty());
    }
}

// MARK: AI access

TEST(AuthenticationManagerAIAccess, ATemporaryLockIsCheckedAgainOneSecondAfterItsEnd) {
    AccountHarness h;
    h.signedIn();
    // Connected after signing in, so that changes made during the sign-in are not counted.
    const auto changes = counting(h.manager.get(), &AuthenticationManager::aiAccessChanged);
    const QDateTime now = h.clock->now();
    // The end is written with milliseconds so that the string loses nothing of the clock's time;
    // the checks below are accurate to a tenth of a second.
    const AIServiceAccess lock{AIServiceAccess::Status::temporarilyLocked, now.addSecs(90).toString(Qt::ISODateWithMs)};
    h.manager->applyAIServiceAccess(lock);
    EXPECT_EQ(h.manager->aiAccess(), lock);
    EXPECT_TRUE(h.manager->hasPendingAIRestrictionRefresh());
    const auto reads = [&] { return h.requests(QStringLiteral("/api/v1/auth/me")).size(); };
    const std::size_t before = reads();
    // The lock ends after 90 s and the check is due one second later, at 91 s. At 90.9 s nothing
    // may be sent yet, and the next 100 ms reach the mark exactly.
    h.clock->advance(90'900ms);
    // Lets queued work run first; otherwise the count could be unchanged only because the request
    // had not been sent yet.
    test::processPendingEvents();
    EXPECT_EQ(reads(), before);
    h.clock->advance(100ms);
    // The lock is lifted by the account answer, which reports none, and not by the clock passing
    // its end.
    EXPECT_TRUE(test::waitUntil([&] { return !h.manager->aiAccess(); }));
    EXPECT_EQ(reads(), before + 1);
    EXPECT_FALSE(h.manager->hasPendingAIRestrictionRefresh());
    // One change when the lock was applied and one when it was lifted.
    EXPECT_EQ(*changes, 2);
}

TEST(AuthenticationManagerAIAccess, TheCheckWaitsAtLeastASecondAndAtMostADay) {
    // The delay is the time to the end plus one second, kept within limits. An end ten seconds ago
    // gives -9 s, raised to 1 s; an end in three days gives 259,201 s, cut to 86,400 s.
    const std::vector<std::tuple<const char*, qint64, std::chrono::milliseconds>> cases{
        {"ended ten seconds ago", -10, 1000ms}, {"ends in three days", 3 * 86'400, 86'400'000ms}};
    for (const auto& [name, offset, expected] : cases) {
        SCOPED_TRACE(name);
        AccountHarness h;
        h.signedIn();
        h.manager->applyAIServiceAccess({AIServiceAccess::Status::temporarilyLocked, h.clock->now().addSecs(offset).toString(Qt::ISODate)});
        const std::size_t before = h.requests(QStringLiteral("/api/v1/auth/me")).size();
        // Stops one millisecond short of the limit and then steps onto it, so a delay that is off
        // in either direction fails.
        h.clock->advance(expected - 1ms);
        test::processPendingEvents();
        EXPECT_EQ(h.requests(QStringLiteral("/api/v1/auth/me")).size(), before);
        h.clock->advance(1ms);
        EXPECT_TRUE(test::waitUntil([&] { return h.requests(QStringLiteral("/api/v1/auth/me")).size() == before + 1; }));
    }
}

TEST(AuthenticationManagerAIAccess, OnlyTheLatestReportOfASignedInUserSchedulesAnything) {
    AccountHarness h;
    h.manager->applyAIServiceAccess({AIServiceAccess::Status::permanentlyLocked, std::nullopt});
    EXPECT_FALSE(h.manager->aiAccess()); // nobody signed in
    h.signedIn();
    // Reports that are stored but schedule nothing: a permanent lock even though it has an end, no
    // lock, a temporary lock without an end, and one whose end is not in the expected format. Only
    // a temporary lock with a readable end is worth checking again.
    for (const AIServiceAccess& access : {AIServiceAccess{AIServiceAccess::Status::permanentlyLocked, h.clock->now().toString(Qt::ISODate)},
                                          AIServiceAccess{AIServiceAccess::Status::available, std::nullopt},
                                          AIServiceAccess{AIServiceAccess::Status::temporarilyLocked, std::nullopt},
                                          AIServiceAccess{AIServiceAccess::Status::temporarilyLocked, QStringLiteral("2026-03-01 10:00")}}) {
        h.manager->applyAIServiceAccess(access);
        EXPECT_EQ(h.manager->aiAccess(), access);
        EXPECT_FALSE(h.manager->hasPendingAIRestrictionRefresh());
    }
    const std::size_t before = h.requests(QStringLiteral("/api/v1/auth/me")).size();
    h.manager->applyAIServiceAccess({AIServiceAccess::Status::temporarilyLocked, h.clock->now().addSecs(10).toString(Qt::ISODate)});
    // Replaces the first report and must cancel its timer as well. At 20 s the first check, due at
    // 11 s, would have fired, while the second is not due before 101 s.
    h.manager->applyAIServiceAccess({AIServiceAccess::Status::temporarilyLocked, h.clock->now().addSecs(100).toString(Qt::ISODate)});
    h.clock->advance(20s);
    test::processPendingEvents();
    EXPECT_EQ(h.requests(QStringLiteral("/api/v1/auth/me")).size(), before); // the first one never fires
    h.signOut();
    EXPECT_FALSE(h.manager->hasPendingAIRestrictionRefresh());
    // Brings the total to 220 s, well past the second check. The sign-out must have cancelled it,
    // since nobody is left whose access could be read.
    h.clock->advance(200s);
    test::processPendingEvents();
    EXPECT_EQ(h.requests(QStringLiteral("/api/v1/auth/me")).size(), before);
}

TEST(AuthenticationManagerAIAccess, AFailedCheckKeepsTheLockAndNotesMaintenance) {
    AccountHarness h;
    h.signedIn();
    const AIServiceAccess lock{AIServiceAccess::Status::temporarilyLocked, h.clock->now().addSecs(5).toString(Qt::ISODate)};
    h.manager->applyAIServiceAccess(lock);
    // Scripted after signing in, so that only the scheduled check meets the 503.
    h.answer(QStringLiteral("/api/v1/auth/me"), 503, {});
    // The lock ends after 5 s, so its check is due at 6 s.
    h.clock->advance(6s);
    EXPECT_TRUE(test::waitUntil([&] { return h.manager->isServerUnderMaintenance(); }));
    // A failed check gives no news about the lock, so the last report stands. The user stays
    // signed in too, whereas a restore that meets the same answer ends with nobody signed in.
    EXPECT_EQ(h.manager->aiAccess(), lock);
    EXPECT_TRUE(h.manager->user());
}
