/*
 * Picks the backend base URL from the environment, the bundle or a built-in default, validates it,
 * and builds endpoint URLs from it. fromProcess() gathers the real inputs and leaves every
 * decision to fromRuntime(), which can therefore be run with made-up ones.
 */
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/BundleInfo.h"

#include <QProcessEnvironment>

namespace ombrelo {

namespace {

// The IPv6 address has no brackets because QUrl::host() returns it without them.
const QStringList kLoopbackHosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};

} // namespace

ServerConfigurationError::ServerConfigurationError(QString candidate)
    : AppError(QStringLiteral("dev.ombrelo.server-configuration"), 1,
               QStringLiteral("Invalid server URL: %1. Use HTTPS (or HTTP only for loopback development).").arg(candidate)),
      m_candidate(std::move(candidate)) {}

const QUrl& ServerConfiguration::defaultBaseURL() {
    static const QUrl url(QStringLiteral("https://api.ombriai.app"));
    return url;
}

ServerConfiguration ServerConfiguration::fromRuntime(const QHash<QString, QString>& environment,
                                                     const QJsonObject& bundleInfo) {
    QString candidate;
    if (auto it = environment.constFind(baseURLEnvironmentName); it != environment.constEnd())
        candidate = Text::trimmed(it.value());
    // A variable that is set but blank counts as not set, so the bundle gets its turn.
    if (candidate.isEmpty()) {
        const QJsonValue value = bundleInfo.value(baseURLBundleKey);
        if (value.isString()) candidate = Text::trimmed(value.toString());
    }
    if (candidate.isEmpty()) candidate = defaultBaseURL().toString();

    const QUrl url(candidate, QUrl::StrictMode);
    // A non-empty scheme also guarantees that the colon searched for below exists.
    if (!url.isValid() || url.scheme().isEmpty()) throw ServerConfigurationError(candidate);
    // The scheme as written: QUrl folds its case, the rule compares it exactly.
    const QString writtenScheme = candidate.left(candidate.indexOf(u':'));
    // HTTPS in capitals is refused. So is localhost:8080, where localhost is read as the scheme.
    if (writtenScheme == u"https") return ServerConfiguration(url);
    if (writtenScheme == u"http" && kLoopbackHosts.contains(url.host())) return ServerConfiguration(url);
    throw ServerConfigurationError(candidate);
}

ServerConfiguration ServerConfiguration::fromProcess() {
    QHash<QString, QString> environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    if (process.contains(baseURLEnvironmentName))
        environment.insert(baseURLEnvironmentName, process.value(baseURLEnvironmentName));
    return fromRuntime(environment, BundleInfo::main().values());
}

QUrl ServerConfiguration::url(const QStringList& components) const {
    QUrl out = m_baseURL;
    QString path = out.path();
    while (path.endsWith(u'/')) path.chop(1);
    // A base path of /base/ with the components api and v1 gives /base/api/v1; an empty base path
    // gives /api/v1.
    for (const QString& component : components) path += u'/' + component;
    out.setPath(path);
    return out;
}

} // namespace ombrelo
