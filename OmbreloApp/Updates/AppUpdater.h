#pragma once

#include "OmbreloCore/Desktop/SoftwareUpdater.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class BundleInfo;

// The application's one wrapper around the software-update framework. Updates count as
// configured only when the bundle names a usable feed and a signing key and a framework is
// there to read them; without one the window relies on the version manifest alone. It
// publishes the automatic-check setting as last read back from the framework. Main thread.
class AppUpdater final : public QObject {
    Q_OBJECT
public:
    // The bundle entries the framework itself reads.
    static constexpr const char* kFeedURLKey = "SoftwareUpdateFeedURL";
    static constexpr const char* kPublicSigningKeyKey = "SoftwareUpdatePublicSigningKey";
    static constexpr std::chrono::milliseconds kLaunchCheckInterval{100};
    static constexpr int kLaunchCheckAttempts = 100;

    using UpdaterFactory = std::function<std::shared_ptr<SoftwareUpdater>()>;

    // Configured exactly when the bundle's configuration is usable and the factory gives a framework.
    AppUpdater(const BundleInfo& bundle, const UpdaterFactory& makeUpdater, std::shared_ptr<Clock> clock = Clock::system(),
               QObject* parent = nullptr);
    // Configured exactly when given a framework.
    explicit AppUpdater(std::shared_ptr<SoftwareUpdater> updater = nullptr, QObject* parent = nullptr);

    static bool isAllowedUpdateURL(const QString& text);
    static bool hasUsableUpdateConfiguration(const BundleInfo& bundle);

    bool isConfigured() const { return m_updater != nullptr; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    bool canCheckForUpdates() const { return m_updater && m_updater->canCheckForUpdates(); }

    void setAutomaticallyChecksForUpdates(bool enabled);
    // Reads the framework's setting again (when the settings sheet appears).
    void refresh();
    // The check the user starts (menu command, settings, the required-update card); nothing unconfigured.
    void checkForUpdates();
    // The framework's launch-time check when automatic checks are on: waits up to about ten
    // seconds for it to be ready. True when a check was started.
    QCoro::Task<bool> checkForUpdatesOnLaunchIfAllowed(CancellationToken cancellation = {});

signals:
    // The published setting was written (also with an equal value).
    void changed();

private:
    void publish(bool value);

    std::shared_ptr<SoftwareUpdater> m_updater;
    std::shared_ptr<Clock> m_clock;
    bool m_automaticallyChecksForUpdates = false;
};

} // namespace ombrelo
