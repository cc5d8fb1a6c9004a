#pragma once

#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/VirtualAudioDriver.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Makes sure the four virtual devices exist before audio is routed through them, as the build's
// backend says: activate the driver, wait for the installed one, or give up. Main thread.
class VirtualAudioPreparation {
public:
    enum class StatusTone { blue, green, orange };

    // What the preparation needs of its owner.
    struct Host {
        // The app-owned route set, or none when a device is missing; throws what the query throws.
        std::function<QCoro::Task<std::optional<VirtualAudioRouteSet>>()> queryRouteSet;
        // Texts already in the interface language.
        std::function<void(StatusTone, QString)> showStatus;
        // The four device fields: filled from a route set, or cleared.
        std::function<void(const std::optional<VirtualAudioRouteSet>&)> publishDevices;
        // Asks (modally) whether to open the install help; true when the user chose to.
        std::function<bool(QString title, QString informativeText)> confirmDriverDownload;
        std::function<bool(const QUrl&)> openURL;
    };

    static constexpr std::chrono::milliseconds kInstalledDevicesWait{3000};
    static constexpr std::chrono::milliseconds kActivatedDriverWait{12000};
    static constexpr std::chrono::milliseconds kPollInterval{500};

    VirtualAudioPreparation(Host host, VirtualAudioRuntimeConfiguration runtimeConfiguration,
                            std::shared_ptr<VirtualAudioDriverActivator> activator, std::shared_ptr<Clock> clock);

    // Throws TranslationRoutingError, VirtualAudioDriverActivationError, or what the query throws.
    QCoro::Task<> prepareVirtualAudioDevices();
    // The deadline runs on the monotonic clock, so a wall-clock step neither ends nor stretches it.
    QCoro::Task<> waitForAppOwnedVirtualAudioDevices(std::chrono::milliseconds timeout);
    QCoro::Task<> updateVirtualAudioStatus();
    void handleVirtualAudioActivationProgress(VirtualAudioDriverActivationProgress progress);
    bool requestDriverDownloadIfAvailable(const std::exception& error);

    static QString driverDownloadInformativeText(const QString& errorDescription);

private:
    Host m_host;
    VirtualAudioRuntimeConfiguration m_runtimeConfiguration;
    std::shared_ptr<VirtualAudioDriverActivator> m_activator;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<QObject> m_context; // progress events posted to it die with it
};

} // namespace ombrelo
