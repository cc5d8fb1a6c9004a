/*
 * Runs the version check from request to published update. refresh() is the way in: it builds the
 * server configuration, awaits fetchManifest(), lets AppVersionPolicy::policy() judge the answer
 * and publishes the outcome. fetchManifest() turns an unusable answer into an
 * AppVersionManifestError, whose kind tells refresh() whether the server is under maintenance or
 * the failure belongs in the log. m_hasChecked and m_isChecking keep checks from repeating unasked
 * or overlapping.
 */
#include "OmbreloApp/Updates/AppVersionManifestManager.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QUrlQuery>

namespace ombrelo {

namespace {

QString manifestErrorMessage(AppVersionManifestError::Case kind) {
    switch (kind) {
    case AppVersionManifestError::Case::invalidManifestURL: return QStringLiteral("The version manifest address could not be built.");
    case AppVersionManifestError::Case::invalidServerResponse: return QStringLiteral("The version manifest answer was not usable.");
    case AppVersionManifestError::Case::serverMaintenance: return QStringLiteral("The server is under maintenance.");
    }
    return {};
}

} // namespace

// The enumerator's position doubles as the numeric error code, so reordering Case changes the
// codes: invalidManifestURL is 0, serverMaintenance 2.
AppVersionManifestError::AppVersionManifestError(Case kind, std::exception_ptr source, int httpStatus)
    : AppError(QStringLiteral("dev.ombrelo.app-version-manifest"), static_cast<int>(kind), manifestErrorMessage(kind), std::move(source)),
      m_case(kind), m_httpStatus(httpStatus) {}

AppVersionManifestManager::AppVersionManifestManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

void AppVersionManifestManager::setChecking(bool checking) {
    if (m_isChecking == checking) return;
    m_isChecking = checking;
    emit isCheckingChanged();
}

void AppVersionManifestManager::publish(std::optional<AppUpdatePolicy> update) {
    // Compares every field, so a check that finds the same update again emits nothing.
    if (m_visibleUpdate == update) return;
    m_visibleUpdate = std::move(update);
    emit visibleUpdateChanged();
}

QCoro::Task<> AppVersionManifestManager::refresh(bool force) {
    if (!force && m_hasChecked) co_return;
    // Holds for a forced call too: it returns at once, without waiting for the check under way.
    if (m_isChecking) co_return;
    // Set before the first await and kept after a failure, so a later unforced call does not try
    // again.
    m_hasChecked = true;
    setChecking(true);
    const OwnerGuard guard = OwnerGuard::of(this);
    std::optional<AppUpdatePolicy> update;
    bool succeeded = false;
    bool maintenance = false;
    try {
        const QHash<QString, QString> environment = m_deps.environment ? m_deps.environment() : QHash<QString, QString>{};
        const QJsonObject bundle = m_deps.bundleInfo ? m_deps.bundleInfo() : QJsonObject{};
        const ServerConfiguration configuration = ServerConfiguration::fromRuntime(environment, bundle);
        QCoro::Task<AppVersionManifest> fetching = fetchManifest(configuration.baseURL());
        const AppVersionManifest manifest = co_await guard(std::move(fetching));
        // No policy means the running build is current, which is still a success: publishing it
        // clears even a required update. That is why succeeded is kept apart from update.
        update = AppVersionPolicy::policy(manifest, m_deps.currentVersion ? m_deps.currentVersion() : CurrentAppVersion{});
        succeeded = true;
    } catch (const AppVersionManifestError& error) {
        maintenance = error.kind() == AppVersionManifestError::Case::serverMaintenance;
        // Maintenance has its own state and banner; any other failure is only seen here.
        if (!maintenance)
            Log::warning(QStringLiteral("app_version_check_failed"),
                         {{QStringLiteral("error"), describeError(error)},
                          {QStringLiteral("status"), error.httpStatus()},
                          {QStringLiteral("cause"), describeError(error.source())}});
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("app_version_check_failed"), {{QStringLiteral("error"), describeError(error)}});
    }
    if (succeeded) {
        publish(std::move(update));
    } else {
        // A required update stays until a check says otherwise; anything else is cleared.
        if (!m_visibleUpdate || m_visibleUpdate->kind != AppUpdatePolicy::Kind::required) publish(std::nullopt);
        if (maintenance && m_deps.markServerMaintenance) m_deps.markServerMaintenance();
    }
    // Comes last, so whoever reacts to the end of the check finds visibleUpdate already settled.
    setChecking(false);
}

QCoro::Task<AppVersionManifest> AppVersionManifestManager::fetchManifest(QUrl baseURL) {
    QUrl url = ServerConfiguration(baseURL).url({QStringLiteral("api/v1/app-version")});
    if (!url.isValid()) throw AppVersionManifestError(AppVersionManifestError::Case::invalidManifestURL);
    const CurrentAppVersion current = m_deps.currentVersion ? m_deps.currentVersion() : CurrentAppVersion{};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
    query.addQueryItem(QStringLiteral("version"), current.version);
    query.addQueryItem(QStringLiteral("build"), current.build);
    url.setQuery(query);
    // Tested again because the query was added after the first test.
    if (!url.isValid()) throw AppVersionManifestError(AppVersionManifestError::Case::invalidManifestURL);

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.setHeader("Accept", "application/json");
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    request.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCache;
    request.timeout = kRequestTimeout;
    const std::shared_ptr<HttpTransport> transport = m_deps.transport;
    // Without a transport no answer can come; the error carries status 0.
    if (!transport) throw AppVersionManifestError(AppVersionManifestError::Case::invalidServerResponse);
    const OwnerGuard guard = OwnerGuard::of(this);
    QCoro::Task<HttpResponse> sending = transport->send(std::move(request), CancellationToken{});
    const HttpResponse response = co_await guard(std::move(sending));
    if (!response.isHttp) throw AppVersionManifestError(AppVersionManifestError::Case::invalidServerResponse);
    // Tested before the general failure: as invalidServerResponse, a 503 would be logged as a
    // warning and markServerMaintenance would not be called.
    if (response.status == 503) throw AppVersionManifestError(AppVersionManifestError::Case::serverMaintenance);
    if (!response.isSuccess())
        throw AppVersionManifestError(AppVersionManifestError::Case::invalidServerResponse, nullptr, response.status);
    try {
        // Decoding inside the try gives a bad body the answer's status and keeps the original
        // exception as source, which refresh() logs as the cause. Outside it, only the general
        // handler there would see the failure, without a status.
        co_return AppVersionManifest::decode(response.body);
    } catch (const std::exception&) {
        throw AppVersionManifestError(AppVersionManifestError::Case::invalidServerResponse, std::current_exception(), response.status);
    }
}

} // namespace ombrelo
