#pragma once

#include "OmbreloApp/Updates/AppVersionManifest.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class HttpTransport;

class AppVersionManifestError : public AppError {
public:
    enum class Case { invalidManifestURL, invalidServerResponse, serverMaintenance };
    // The source is what made an answer unusable (its decoding error), the status the answer's own (0: none).
    explicit AppVersionManifestError(Case kind, std::exception_ptr source = nullptr, int httpStatus = 0);
    Case kind() const noexcept { return m_case; }
    int httpStatus() const noexcept { return m_httpStatus; }

private:
    Case m_case;
    int m_httpStatus;
};

// Fetches the backend's version manifest and publishes the update the window shows. Without
// force it checks once per process. A failed check clears an available update but keeps a
// required one until a check succeeds: an offline re-check must not lift the block. Main thread.
class AppVersionManifestManager final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{10'000};

    struct Dependencies {
        std::shared_ptr<HttpTransport> transport;
        std::function<QHash<QString, QString>()> environment;   // the process environment
        std::function<QJsonObject()> bundleInfo;               // the main bundle's information
        std::function<CurrentAppVersion()> currentVersion = &CurrentAppVersion::current;
        // The backend answered 503: the whole application goes into its maintenance state.
        std::function<void()> markServerMaintenance;
    };

    explicit AppVersionManifestManager(Dependencies dependencies, QObject* parent = nullptr);

    const std::optional<AppUpdatePolicy>& visibleUpdate() const noexcept { return m_visibleUpdate; }
    bool isChecking() const noexcept { return m_isChecking; }
    bool hasChecked() const noexcept { return m_hasChecked; }

    QCoro::Task<> refresh(bool force);

signals:
    void visibleUpdateChanged();
    void isCheckingChanged();

private:
    QCoro::Task<AppVersionManifest> fetchManifest(QUrl baseURL);
    void setChecking(bool checking);
    void publish(std::optional<AppUpdatePolicy> update);

    Dependencies m_deps;
    std::optional<AppUpdatePolicy> m_visibleUpdate;
    bool m_isChecking = false;
    bool m_hasChecked = false;
};

} // namespace ombrelo
