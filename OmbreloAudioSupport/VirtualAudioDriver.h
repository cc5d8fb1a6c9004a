#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class BundleInfo;

// Which virtual-audio backend this build is meant for ("OMRVirtualAudioBackend"): null sinks and
// remapped sources that the application loads on the sound server itself ("activated-devices"),
// the same devices set up with the installation (scripts/virtual-audio) that the background audio
// helper also serves ("installed-devices"), or none. The wire values are what bundle-info.json and error reports carry.
struct VirtualAudioRuntimeConfiguration {
    enum class Backend { activatedDevices, installedDevices, none };

    Backend backend = Backend::activatedDevices;

    // Trimmed and case-blind: "installed-devices" is installedDevices, "none" none; anything else, or nothing, is activatedDevices.
    static Backend parse(const std::optional<QString>& raw);
    static VirtualAudioRuntimeConfiguration fromBundle(const BundleInfo& bundle);
    friend bool operator==(const VirtualAudioRuntimeConfiguration&, const VirtualAudioRuntimeConfiguration&) = default;
};

QString toWire(VirtualAudioRuntimeConfiguration::Backend backend);
inline constexpr std::array kAllVirtualAudioBackends{VirtualAudioRuntimeConfiguration::Backend::activatedDevices,
                                                     VirtualAudioRuntimeConfiguration::Backend::installedDevices,
                                                     VirtualAudioRuntimeConfiguration::Backend::none};

// Where the user can learn how to get the virtual devices ("OMRVirtualAudioDriverDownloadURL").
struct VirtualAudioDriverConfiguration {
    std::optional<QUrl> downloadURL;

    static VirtualAudioDriverConfiguration fromBundle(const BundleInfo& bundle);
};

enum class VirtualAudioDriverActivationProgress { waitingForUserApproval, replacingExistingExtension };
enum class VirtualAudioDriverActivationResult { completed, willCompleteAfterReboot };

enum class VirtualAudioDriverActivationErrorCase { activationFailed };

// The sound server could not make the virtual devices; carries what the server reported.
class VirtualAudioDriverActivationError : public TypedAppError<VirtualAudioDriverActivationErrorCase>,
                                          public AppErrorIdentityProviding,
                                          public PrivacySafeErrorMessageProviding,
                                          public AppErrorSourceProviding {
public:
    static constexpr const char* kDomain = "dev.ombrelo.virtual-audio-driver";
    static constexpr int kActivationFailedCode = 1002;

    static VirtualAudioDriverActivationError activationFailed(AppErrorReport::SourceError source);

    const AppErrorReport::SourceError& sourceError() const noexcept { return m_source; }
    QString errorDescription() const { return message(); }
    QString privacySafeErrorMessage() const override;
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const override;
    std::vector<AppErrorReport::SourceError> appErrorSources() const override { return {m_source}; }

private:
    VirtualAudioDriverActivationError(VirtualAudioDriverActivationErrorCase kase, QString description,
                                      AppErrorReport::SourceError source);
    AppErrorReport::SourceError m_source;
};

// What makes the virtual devices exist. Callbacks run on the main thread; `onComplete` runs once.
class VirtualAudioDriverBackend {
public:
    using Outcome = std::variant<VirtualAudioDriverActivationResult, VirtualAudioDriverActivationError>;
    using ProgressHandler = std::function<void(VirtualAudioDriverActivationProgress)>;
    using CompletionHandler = std::function<void(Outcome)>;

    virtual ~VirtualAudioDriverBackend() = default;
    virtual void activate(ProgressHandler onProgress, CompletionHandler onComplete) = 0;
};

// The application's one activator, on the main thread. A call made while an activation is pending
// joins it: the backend runs once and every caller gets its progress and its outcome.
class VirtualAudioDriverActivator {
public:
    using ProgressHandler = VirtualAudioDriverBackend::ProgressHandler;

    VirtualAudioDriverActivator(std::shared_ptr<VirtualAudioDriverBackend> backend, VirtualAudioDriverConfiguration configuration);
    ~VirtualAudioDriverActivator(); // pending callers end with a CancellationError

    VirtualAudioDriverActivator(const VirtualAudioDriverActivator&) = delete;
    VirtualAudioDriverActivator& operator=(const VirtualAudioDriverActivator&) = delete;

    const VirtualAudioDriverConfiguration& configuration() const noexcept { return m_configuration; }
    bool isActivating() const noexcept { return m_pending != nullptr; }

    // Throws VirtualAudioDriverActivationError.
    QCoro::Task<VirtualAudioDriverActivationResult> activate(ProgressHandler onProgress = {});

private:
    struct Pending {
        QPromise<VirtualAudioDriverActivationResult> promise;
        std::vector<ProgressHandler> progressHandlers;
        bool done = false;
    };
    static void finish(Pending& pending, const VirtualAudioDriverBackend::Outcome& outcome);

    std::shared_ptr<VirtualAudioDriverBackend> m_backend;
    VirtualAudioDriverConfiguration m_configuration;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<VirtualAudioDriverActivator*> m_self; // cleared on destruction; callbacks check it
};

} // namespace ombrelo
