/*
 * Checks for the virtual devices and, when they are missing, brings them up in the way the
 * configured backend allows. prepareVirtualAudioDevices asks the host for the route set first,
 * then activates the driver or polls through waitForAppOwnedVirtualAudioDevices, and reports
 * failure by throwing. Status texts, device fields, questions and links all go through the host
 * callbacks. Activation progress comes back as queued calls on m_context.
 */
#include "OmbreloApp/AudioRouting/VirtualAudioPreparation.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QMetaObject>

namespace ombrelo {
namespace {
constexpr char kDriverInstallHint[] =
    "The app can open the installation steps now. Run scripts/virtual-audio up as the README's \"Virtual audio devices\" "
    "section says, then press Start again.";
QString localized(const char* text) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(text)); }
} // namespace

// Queued calls run on the thread m_context belongs to, which is the one that constructs this
// object, so construct it on the main thread.
VirtualAudioPreparation::VirtualAudioPreparation(Host host, VirtualAudioRuntimeConfiguration runtimeConfiguration,
                                                 std::shared_ptr<VirtualAudioDriverActivator> activator, std::shared_ptr<Clock> clock)
    : m_host(std::move(host)), m_runtimeConfiguration(runtimeConfiguration), m_activator(std::move(activator)),
      m_clock(std::move(clock)), m_context(std::make_unique<QObject>()) {}

QCoro::Task<> VirtualAudioPreparation::prepareVirtualAudioDevices() {
    // When the devices are already there, nothing is activated and no status is shown.
    if (co_await m_host.queryRouteSet()) co_return;
    m_host.showStatus(StatusTone::blue, localized("Preparing OmbriAI virtual audio..."));

    using Backend = VirtualAudioRuntimeConfiguration::Backend;
    switch (m_runtimeConfiguration.backend) {
    case Backend::activatedDevices: {
        std::optional<VirtualAudioDriverActivationError> activationError;
        try {
            QObject* context = m_context.get();
            auto onProgress = [this, context](VirtualAudioDriverActivationProgress progress) {
                // Shown once the current main-thread work yields; dropped when this object is gone.
                QMetaObject::invokeMethod(
                    context, [this, progress] { handleVirtualAudioActivationProgress(progress); }, Qt::QueuedConnection);
            };
            const auto result = co_await m_activator->activate(std::move(onProgress));
            if (result == VirtualAudioDriverActivationResult::willCompleteAfterReboot)
                throw TranslationRoutingError::virtualAudioDriverRequiresReboot();
            // A finished activation does not yet mean that the devices are listed, hence the wait
            // of up to 12 seconds.
            co_await waitForAppOwnedVirtualAudioDevices(kActivatedDriverWait);
            co_return;
        } catch (const VirtualAudioDriverActivationError& error) {
            // Copied out of the handler, because the error object ends with it and the question to
            // the user is asked afterwards.
            activationError = error;
        }
        // If the user declines, no download address is configured or the link does not open, the
        // activation error itself reaches the caller.
        if (requestDriverDownloadIfAvailable(*activationError)) throw TranslationRoutingError::virtualAudioDriverDownloadStarted();
        throw *activationError;
    }
    case Backend::installedDevices: {
        QString cause;
        try {
            co_await waitForAppOwnedVirtualAudioDevices(kInstalledDevicesWait);
            co_return;
        } catch (const std::exception& error) {
            // The handler also takes a std::exception thrown by the device query, so a failing
            // query ends in the same routing error as a timeout.
            cause = describeError(error);
        }
        // The screens show what is missing; the log keeps why the wait ended.
        Log::error(QStringLiteral("virtual_audio_devices_missing"), {{QStringLiteral("error"), cause}});
        // Clears the device fields before throwing, so the screens do not keep devices from an
        // earlier check.
        m_host.publishDevices(std::nullopt);
        throw TranslationRoutingError::installedDevicesUnavailable();
    }
    case Backend::none:
        throw TranslationRoutingError::virtualAudioDevicesUnavailable();
    }
}

QCoro::Task<> VirtualAudioPreparation::waitForAppOwnedVirtualAudioDevices(std::chrono::milliseconds timeout) {
    const auto deadline = m_clock->monotonicNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
    // Time spent in the query counts towards the deadline too. With instant queries, a 3000 ms
    // timeout asks at 0, 500 and so on up to 2500 ms.
    while (m_clock->monotonicNow() < deadline) {
        if (co_await m_host.queryRouteSet()) co_return;
        co_await m_clock->sleep(kPollInterval);
    }
    // Catches devices that appeared during the last sleep, and gives a zero timeout one query.
    if (co_await m_host.queryRouteSet()) co_return;
    throw TranslationRoutingError::virtualAudioDevicesUnavailable();
}

QCoro::Task<> VirtualAudioPreparation::updateVirtualAudioStatus() {
    const auto routes = co_await m_host.queryRouteSet();
    // Published before the check, so a missing route set clears the fields as well as throwing.
    m_host.publishDevices(routes);
    if (!routes) throw TranslationRoutingError::virtualAudioDevicesUnavailable();
    m_host.showStatus(StatusTone::green, InterfaceLanguageManager::shared().localizedFormat(QStringLiteral("Virtual audio ready: %@"), {routes->userFacingName()}));
}

void VirtualAudioPreparation::handleVirtualAudioActivationProgress(VirtualAudioDriverActivationProgress progress) {
    switch (progress) {
    case VirtualAudioDriverActivationProgress::replacingExistingExtension:
        m_host.showStatus(StatusTone::blue, localized("Updating OmbriAI Virtual Audio..."));
        break;
    case VirtualAudioDriverActivationProgress::waitingForUserApproval:
        m_host.showStatus(StatusTone::orange, localized("Approve OmbriAI Virtual Audio when the system asks, to continue."));
        break;
    }
}

QString VirtualAudioPreparation::driverDownloadInformativeText(const QString& errorDescription) {
    return errorDescription + QStringLiteral("\n\n") + localized(kDriverInstallHint);
}

bool VirtualAudioPreparation::requestDriverDownloadIfAvailable(const std::exception& error) {
    const auto& url = m_activator->configuration().downloadURL;
    if (!url) return false;
    // The question is asked only when there is an address to open. The result is true only if the
    // user agreed and the host reports the link as opened.
    if (!m_host.confirmDriverDownload(localized("Install OmbriAI Virtual Audio?"), driverDownloadInformativeText(describeError(error))))
        return false;
    return m_host.openURL(*url);
}

} // namespace ombrelo
