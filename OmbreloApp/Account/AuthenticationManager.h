#pragma once

#include "OmbreloApp/Account/AuthenticationError.h"
#include "OmbreloCore/Account/AccountWire.h"
#include "OmbreloCore/Account/AuthTokenStore.h"
#include "OmbreloCore/Account/OidcClient.h"
#include "OmbreloCore/Backend/AIServiceAccess.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The sign-in configuration: the application's OAuth client, the backend's client (the audience
// of the ID token) and the identity provider's two endpoints.
struct GoogleOAuthConfiguration {
    QString clientID;
    QString serverClientID;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    friend bool operator==(const GoogleOAuthConfiguration&, const GoogleOAuthConfiguration&) = default;
};

// The one owner of the backend session: restores it from the stored token, signs in through the
// browser, signs out, tracks the backend's maintenance and the account's AI-access lock. Its state
// drives the main window. Main thread only; every published property notifies on each assignment.
class AuthenticationManager : public QObject {
    Q_OBJECT
public:
    // The backend this account talks to (the About box names it).
    ServerConfiguration serverConfiguration() const;
    static inline const QString kClientIDBundleKey = QStringLiteral("GIDClientID");
    static inline const QString kServerClientIDBundleKey = QStringLiteral("GIDServerClientID");
    static inline const QString kAuthorizationEndpointBundleKey = QStringLiteral("OMROAuthAuthorizationEndpoint");
    static inline const QString kTokenEndpointBundleKey = QStringLiteral("OMROAuthTokenEndpoint");
    // The run command of a local backend names its own clients; a build's bundle keys come second.
    static inline const QString kClientIDEnvironmentName = QStringLiteral("OMR_GOOGLE_CLIENT_ID");
    static inline const QString kServerClientIDEnvironmentName = QStringLiteral("OMR_GOOGLE_SERVER_CLIENT_ID");
    static inline const QString kAuthorizationEndpointEnvironmentName = QStringLiteral("OMR_OAUTH_AUTHORIZATION_ENDPOINT");
    static inline const QString kTokenEndpointEnvironmentName = QStringLiteral("OMR_OAUTH_TOKEN_ENDPOINT");
    static inline const QString kDefaultAuthorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    static inline const QString kDefaultTokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    static inline const QString kFallbackDeviceName = QStringLiteral("OmbriAI for Linux");

    static inline const QString kSavedSessionUnreadableMessage =
        QStringLiteral("The saved login session could not be read. You can sign in again.");
    static inline const QString kSessionInvalidMessage = QStringLiteral("Your login session is no longer valid. Sign in again.");
    static inline const QString kSessionUnverifiedMessage =
        QStringLiteral("The saved session could not be verified. Check the server connection and try again.");
    static inline const QString kNotConfiguredMessage = QStringLiteral(
        "Google OAuth is not configured. Set GOOGLE_CLIENT_ID, GOOGLE_SERVER_CLIENT_ID, and GOOGLE_REVERSED_CLIENT_ID in .env, then rebuild the app.");
    static inline const QString kNoWindowMessage = QStringLiteral("The app window is not ready for Google sign-in.");
    static inline const QString kMaintenanceCheckFailedMessage =
        QStringLiteral("The maintenance status could not be checked. Check your connection and try again.");
    static inline const QString kSignOutIncompletePrefix =
        QStringLiteral("You are signed out, but the saved login session could not be removed: ");

    struct Dependencies {
        std::shared_ptr<HttpTransport> transport;
        AuthTokenStore tokenStore;
        std::shared_ptr<OidcClient> oidcClient;
        std::shared_ptr<Clock> clock = Clock::system();
        // Read afresh for every request: the process environment and the bundle information.
        std::function<QHash<QString, QString>()> environment = &processEnvironment;
        std::function<QJsonObject()> bundleInfo = &mainBundleInfo;
        // The computer's name as the user knows it; none when the system gives none.
        std::function<std::optional<QString>()> hostName = &localHostName;
        // Whether the application shows a window the sign-in belongs to.
        std::function<bool()> hasPresentingWindow = &hasApplicationWindow;
        std::chrono::milliseconds requestTimeout{60'000};
        std::chrono::milliseconds probeTimeout{10'000};
    };

    explicit AuthenticationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AuthenticationManager() override;

    // The application's instance, installed by the composition root.
    static AuthenticationManager& shared(); // throws std::logic_error before one is installed
    static AuthenticationManager* sharedIfInstalled();
    static std::unique_ptr<AuthenticationManager> replaceShared(std::unique_ptr<AuthenticationManager> manager);

    // Published state.
    const std::optional<AuthenticatedUser>& user() const noexcept { return m_user; }
    bool isBusy() const noexcept { return m_isBusy; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }
    bool isServerUnderMaintenance() const noexcept { return m_isServerUnderMaintenance; }
    const std::optional<AIServiceAccess>& aiAccess() const noexcept { return m_aiAccess; }
    // The re-read of the signed-in account after maintenance: running, and the last one's failure.
    bool isRefreshingAccount() const noexcept { return m_isRefreshingAccount; }
    const std::optional<QString>& accountRefreshErrorMessage() const noexcept { return m_accountRefreshErrorMessage; }

    // The bearer token every backend client sends; set and cleared with the user.
    const std::optional<QString>& accessToken() const noexcept { return m_accessToken; }
    quint64 authenticationGeneration() const noexcept { return m_authenticationGeneration; }
    bool isAuthorizationFlowRunning() const noexcept { return m_currentAuthorizationFlow.has_value(); }
    // True for the whole of a sign-in (probe, browser, login), which cancelSignIn() can end.
    bool isSigningIn() const noexcept { return m_signInCancellation.has_value(); }
    // A restore found a saved token and waits for the backend to confirm it.
    bool isVerifyingSavedSession() const noexcept { return m_isVerifyingSavedSession; }
    // While the sign-in waits for the browser: where it starts, whether a browser opened, how long it waits.
    const std::optional<OidcBrowserWait>& signInBrowserWait() const noexcept { return m_signInBrowserWait; }
    bool hasPendingAIRestrictionRefresh() const noexcept { return m_temporaryAIRestrictionRefresh.has_value(); }

    // Account operations; none throws, each refuses to start while another runs.
    QCoro::Task<> restoreSession();
    // Starts reading the saved token for the next restoreSession(): the desktop's secret store
    // takes tens of milliseconds, which the window's construction hides. A save or a delete
    // of the token in between drops the read.
    void readSavedTokenAhead();
    QCoro::Task<> signIn();
    QCoro::Task<> signOut();
    // Ends a running sign-in at once, wherever it is; nothing is signed in and no failure is shown.
    void cancelSignIn();

    // Maintenance.
    void markServerMaintenance();
    bool handleMaintenanceResponse(const std::exception& error);
    bool handleMaintenanceResponse(std::exception_ptr error);
    QCoro::Task<> retryAfterMaintenance();

    // Records an AI-access state the backend reported for the signed-in account.
    void applyAIServiceAccess(const AIServiceAccess& access);

    static std::optional<QString> nonEmpty(const std::optional<QString>& text);
    static std::optional<QString> reversedClientID(const QString& clientID);
    static std::optional<GoogleOAuthConfiguration> googleOAuthConfiguration(const QJsonObject& bundleInfo,
                                                                            const QHash<QString, QString>& environment);

    static QHash<QString, QString> processEnvironment();
    static QJsonObject mainBundleInfo();
    static std::optional<QString> localHostName();
    static bool hasApplicationWindow();

signals:
    void userChanged();
    void isBusyChanged();
    void errorMessageChanged();
    void isServerUnderMaintenanceChanged();
    void aiAccessChanged();
    void isRefreshingAccountChanged();
    void accountRefreshErrorMessageChanged();
    void signInBrowserWaitChanged();

private:
    QCoro::Task<QByteArray> request(QString path, QByteArray method, std::optional<QString> token, std::optional<QByteArray> body,
                                    QStringList secrets, std::optional<CancellationToken> cancellation = std::nullopt);
    QCoro::Task<> verifyServerAvailability(std::optional<CancellationToken> cancellation = std::nullopt);
    QCoro::Task<QString> googleIDToken(GoogleOAuthConfiguration configuration, CancellationToken flow);
    QCoro::Task<> refreshAIAccessAfter(std::chrono::milliseconds delay, CancellationToken cancellation);
    QCoro::Task<> refreshAIAccess();
    void scheduleTemporaryAIRestrictionRefresh(const std::optional<AIServiceAccess>& access);
    void cancelTemporaryAIRestrictionRefresh();
    void resetAIAccess();
    void endSession(); // a new generation with nobody signed in
    QCoro::Task<std::optional<QString>> loadSavedToken(AuthTokenStore store);

    void setUser(std::optional<AuthenticatedUser> user);
    void setBusy(bool busy);
    void setErrorMessage(std::optional<QString> message);
    void setServerUnderMaintenance(bool maintenance);
    void setAIAccess(std::optional<AIServiceAccess> access);
    void setRefreshingAccount(bool refreshing);
    void setAccountRefreshErrorMessage(std::optional<QString> message);
    void setSignInBrowserWait(std::optional<OidcBrowserWait> wait);

    Dependencies m_dependencies;
    CancellationToken m_lifetime; // cancelled when the manager goes: requests and the browser flow end

    std::optional<AuthenticatedUser> m_user;
    bool m_isBusy = false;
    std::optional<QFuture<std::optional<QString>>> m_savedTokenRead;
    bool m_isVerifyingSavedSession = false;
    std::optional<QString> m_errorMessage;
    bool m_isServerUnderMaintenance = false;
    std::optional<AIServiceAccess> m_aiAccess;
    bool m_isRefreshingAccount = false;
    std::optional<QString> m_accountRefreshErrorMessage;

    std::optional<QString> m_accessToken;
    quint64 m_authenticationGeneration = 0;
    std::optional<CancellationToken> m_currentAuthorizationFlow;
    std::optional<CancellationToken> m_signInCancellation;
    std::optional<OidcBrowserWait> m_signInBrowserWait;
    std::optional<CancellationToken> m_temporaryAIRestrictionRefresh;
};

} // namespace ombrelo
