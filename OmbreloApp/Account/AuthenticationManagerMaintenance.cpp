// The backend's maintenance: the flag, the rule that recognises a maintenance answer, the
// availability probe and the user's check after maintenance.
#include "OmbreloApp/Account/AuthenticationManager.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"


namespace ombrelo {

void AuthenticationManager::markServerMaintenance() {
    setServerUnderMaintenance(true);
    setErrorMessage(std::nullopt);
}

bool AuthenticationManager::handleMaintenanceResponse(const std::exception& error) {
    bool maintenance = false;
    if (auto* server = dynamic_cast<const ServerAPIError*>(&error)) {
        maintenance = server->isMaintenanceResponse();
    } else if (auto* account = dynamic_cast<const AuthenticationError*>(&error)) {
        maintenance = account->kind() == AuthenticationErrorCase::server && account->status() == 503 && !account->serverMessage();
    }
    if (maintenance) markServerMaintenance();
    return maintenance;
}

bool AuthenticationManager::handleMaintenanceResponse(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return handleMaintenanceResponse(e);
    } catch (...) {
        Log::error(QStringLiteral("maintenance_check_unknown_failure"));
    }
    return false;
}

QCoro::Task<> AuthenticationManager::verifyServerAvailability(std::optional<CancellationToken> cancellation) {
    const ServerConfiguration configuration = serverConfiguration();
    HttpRequest probe;
    probe.url = configuration.url({QStringLiteral("api/v1/app-version")});
    probe.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCache;
    probe.timeout = m_dependencies.probeTimeout;
    probe.setHeader("Accept", "application/json");
    probe.setHeader("Cache-Control", "no-cache");
    probe.setHeader("Pragma", "no-cache");
    const std::shared_ptr<HttpTransport> transport = m_dependencies.transport;
    const CancellationToken lifetime = cancellation.value_or(m_lifetime);
    const OwnerGuard guard = OwnerGuard::of(this);
    QCoro::Task<HttpResponse> sending = transport->send(probe, lifetime);
    const HttpResponse response = co_await guard(std::move(sending));
    lifetime.throwIfCancelled();
    if (!response.isHttp) throw AuthenticationError::invalidServerResponse();
    if (response.isSuccess()) co_return;
    throw AuthenticationError::server(response.status, AccountWire::decodeServerErrorMessage(response.body));
}

QCoro::Task<> AuthenticationManager::retryAfterMaintenance() {
    if (!m_isServerUnderMaintenance) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    if (m_user) {
        if (!m_accessToken || m_isRefreshingAccount) co_return;
        const quint64 generation = m_authenticationGeneration;
        setRefreshingAccount(true);
        std::exception_ptr failure;
        try {
            QCoro::Task<QByteArray> asking = request(QStringLiteral("api/v1/auth/me"), "GET", m_accessToken, std::nullopt, QStringList());
            const QByteArray body = co_await guard(std::move(asking));
            AccountWire::decodeCurrentUserResponse(body);
        } catch (...) {
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        setRefreshingAccount(false);
        if (generation != m_authenticationGeneration) co_return;
        if (!failure) {
            setServerUnderMaintenance(false);
            setAccountRefreshErrorMessage(std::nullopt);
        } else if (handleMaintenanceResponse(failure)) {
            setAccountRefreshErrorMessage(std::nullopt); // the status was read: still maintenance
        } else {
            // Anything else leaves the session as it is and says the status is unknown.
            setAccountRefreshErrorMessage(describeError(failure));
        }
        co_return;
    }

    if (m_isBusy) co_return;
    setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> verifying = verifyServerAvailability();
        co_await guard(std::move(verifying));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (!failure) {
        setServerUnderMaintenance(false);
        setErrorMessage(std::nullopt);
        setBusy(false);
        QCoro::Task<> restoring = restoreSession();
        co_await guard(std::move(restoring));
        co_return;
    }
    if (!handleMaintenanceResponse(failure)) setErrorMessage(kMaintenanceCheckFailedMessage);
    setBusy(false);
}

} // namespace ombrelo
