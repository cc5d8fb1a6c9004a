#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ombrelo {

class ServerConfigurationError : public AppError {
public:
    enum class Case { invalidBaseURL };
    explicit ServerConfigurationError(QString candidate);
    Case kind() const noexcept { return Case::invalidBaseURL; }
    const QString& candidate() const noexcept { return m_candidate; }
    friend bool operator==(const ServerConfigurationError& a, const ServerConfigurationError& b) {
        return a.m_candidate == b.m_candidate;
    }

private:
    QString m_candidate;
};

// The one backend base URL every backend call is made against.
class ServerConfiguration {
public:
    static inline const QString baseURLEnvironmentName = QStringLiteral("OMR_SERVER_BASE_URL");
    static inline const QString baseURLBundleKey = QStringLiteral("OMRServerBaseURL");
    static const QUrl& defaultBaseURL();

    explicit ServerConfiguration(QUrl baseURL) : m_baseURL(std::move(baseURL)) {}

    // The environment wins over the bundle key, which wins over the default. The first non-blank
    // source is the only one validated: HTTPS, or plain HTTP to a loopback host. Throws
    // ServerConfigurationError; a refused value never falls back to a later source.
    static ServerConfiguration fromRuntime(const QHash<QString, QString>& environment, const QJsonObject& bundleInfo);
    // The running process's environment and bundle information.
    static ServerConfiguration fromProcess();

    const QUrl& baseURL() const noexcept { return m_baseURL; }
    // The base URL with path components appended (a component may hold slashes); a path in the
    // base URL stays in front, and its trailing slash makes no difference.
    QUrl url(const QStringList& components) const;

    friend bool operator==(const ServerConfiguration&, const ServerConfiguration&) = default;

private:
    QUrl m_baseURL;
};

} // namespace ombrelo
