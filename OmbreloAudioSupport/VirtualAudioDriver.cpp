#include "OmbreloAudioSupport/VirtualAudioDriver.h"

#include "OmbreloCore/Foundation/BundleInfo.h"

#include <qcoro/qcorofuture.h>

namespace ombrelo {

QString toWire(VirtualAudioRuntimeConfiguration::Backend backend) {
    switch (backend) {
    case VirtualAudioRuntimeConfiguration::Backend::activatedDevices: return QStringLiteral("activated-devices");
    case VirtualAudioRuntimeConfiguration::Backend::installedDevices: return QStringLiteral("installed-devices");
    case VirtualAudioRuntimeConfiguration::Backend::none: return QStringLiteral("none");
    }
    return QStringLiteral("activated-devices");
}

VirtualAudioRuntimeConfiguration::Backend VirtualAudioRuntimeConfiguration::parse(const std::optional<QString>& raw) {
    if (!raw) return Backend::activatedDevices;
    const QString text = raw->trimmed().toLower();
    if (text == QLatin1String("installed-devices")) return Backend::installedDevices;
    if (text == QLatin1String("none")) return Backend::none;
    return Backend::activatedDevices;
}

VirtualAudioRuntimeConfiguration VirtualAudioRuntimeConfiguration::fromBundle(const BundleInfo& bundle) {
    return {parse(bundle.string(QStringLiteral("OMRVirtualAudioBackend")))};
}

VirtualAudioDriverConfiguration VirtualAudioDriverConfiguration::fromBundle(const BundleInfo& bundle) {
    VirtualAudioDriverConfiguration configuration;
    const auto raw = bundle.string(QStringLiteral("OMRVirtualAudioDriverDownloadURL"));
    if (!raw) return configuration;
    const QString text = raw->trimmed();
    if (text.isEmpty()) return configuration;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) configuration.downloadURL = url;
    return configuration;
}

VirtualAudioDriverActivationError::VirtualAudioDriverActivationError(VirtualAudioDriverActivationErrorCase kase, QString description,
                                                                     AppErrorReport::SourceError source)
    : TypedAppError(kase, QString::fromUtf8(kDomain), kActivationFailedCode, std::move(description)), m_source(std::move(source)) {}

VirtualAudioDriverActivationError VirtualAudioDriverActivationError::activationFailed(AppErrorReport::SourceError source) {
    QString description = QStringLiteral("The sound server could not activate OmbriAI Virtual Audio: ") + source.message();
    return {VirtualAudioDriverActivationErrorCase::activationFailed, std::move(description), std::move(source)};
}

QString VirtualAudioDriverActivationError::privacySafeErrorMessage() const {
    return QStringLiteral("The sound server could not activate OmbriAI Virtual Audio.");
}

std::optional<std::pair<QString, qint64>> VirtualAudioDriverActivationError::appErrorIdentity() const {
    return std::make_pair(domain(), qint64(code()));
}

VirtualAudioDriverActivator::VirtualAudioDriverActivator(std::shared_ptr<VirtualAudioDriverBackend> backend,
                                                         VirtualAudioDriverConfiguration configuration)
    : m_backend(std::move(backend)), m_configuration(std::move(configuration)),
      m_self(std::make_shared<VirtualAudioDriverActivator*>(this)) {}

VirtualAudioDriverActivator::~VirtualAudioDriverActivator() {
    *m_self = nullptr;
    if (m_pending && !m_pending->done) {
        m_pending->done = true;
        m_pending->promise.setException(std::make_exception_ptr(CancellationError()));
        m_pending->promise.finish();
    }
}

void VirtualAudioDriverActivator::finish(Pending& pending, const VirtualAudioDriverBackend::Outcome& outcome) {
    pending.done = true;
    pending.progressHandlers.clear();
    if (const auto* result = std::get_if<VirtualAudioDriverActivationResult>(&outcome))
        pending.promise.addResult(*result);
    else
        pending.promise.setException(std::make_exception_ptr(std::get<VirtualAudioDriverActivationError>(outcome)));
    pending.promise.finish();
}

QCoro::Task<VirtualAudioDriverActivationResult> VirtualAudioDriverActivator::activate(ProgressHandler onProgress) {
    std::shared_ptr<Pending> pending = m_pending;
    const bool starts = !pending;
    if (starts) {
        pending = std::make_shared<Pending>();
        pending->promise.start();
        m_pending = pending;
    }
    if (onProgress) pending->progressHandlers.push_back(std::move(onProgress));
    QFuture<VirtualAudioDriverActivationResult> future = pending->promise.future();

    if (starts) {
        std::weak_ptr<Pending> weakPending = pending;
        std::weak_ptr<VirtualAudioDriverActivator*> self = m_self;
        auto progress = [weakPending](VirtualAudioDriverActivationProgress event) {
            const auto held = weakPending.lock();
            if (!held || held->done) return;
            const auto handlers = held->progressHandlers; // a handler may join another caller
            for (const auto& handler : handlers) handler(event);
        };
        auto complete = [pending, self](VirtualAudioDriverBackend::Outcome outcome) {
            if (pending->done) return; // a later outcome of the same request changes nothing
            if (const auto owner = self.lock(); owner && *owner && (*owner)->m_pending == pending) (*owner)->m_pending.reset();
            finish(*pending, outcome);
        };
        m_backend->activate(std::move(progress), std::move(complete));
    }
    co_return co_await future;
}

} // namespace ombrelo
