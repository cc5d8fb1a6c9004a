/*
 * Keeps a mirror of the framework's automatic-check setting and starts update checks, by hand or
 * at launch. Both constructors settle m_updater once; while it is null the setting reads as false
 * and no check starts. After construction the setting changes only through publish(), so changed()
 * follows each write, whereas the constructors set it silently. The launch check polls the
 * framework until it is ready, switched off, cancelled or out of attempts.
 */
#include "OmbreloApp/Updates/AppUpdater.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/BundleInfo.h"

#include <QUrl>

namespace ombrelo {

AppUpdater::AppUpdater(const BundleInfo& bundle, const UpdaterFactory& makeUpdater, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system()) {
    // The configuration is tested first, so an unusable bundle never runs the factory and
    // m_updater stays null.
    if (hasUsableUpdateConfiguration(bundle) && makeUpdater) m_updater = makeUpdater();
    m_automaticallyChecksForUpdates = m_updater && m_updater->automaticallyChecksForUpdates();
}

AppUpdater::AppUpdater(std::shared_ptr<SoftwareUpdater> updater, QObject* parent)
    : QObject(parent), m_updater(std::move(updater)), m_clock(Clock::system()) {
    m_automaticallyChecksForUpdates = m_updater && m_updater->automaticallyChecksForUpdates();
}

bool AppUpdater::isAllowedUpdateURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    // The scheme as written: the comparison is exact (the parser would lower its case).
    const QString scheme = text.left(text.indexOf(u':'));
    // Written as "HTTPS", the scheme fails both comparisons and the address is refused, though
    // url.scheme() would read "https".
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    // Plain http is left to the loopback hosts. The port is not part of host(), and an IPv6 host
    // comes without its brackets, hence "::1".
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool AppUpdater::hasUsableUpdateConfiguration(const BundleInfo& bundle) {
    const std::optional<QString> feed = bundle.string(QString::fromLatin1(kFeedURLKey));
    if (!feed) return false;
    const QString trimmed = feed->trimmed();
    if (trimmed.isEmpty() || !isAllowedUpdateURL(trimmed)) return false;
    const std::optional<QString> key = bundle.string(QString::fromLatin1(kPublicSigningKeyKey));
    return key && !key->trimmed().isEmpty();
}

void AppUpdater::publish(bool value) {
    m_automaticallyChecksForUpdates = value;
    emit changed();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (m_updater) m_updater->setAutomaticallyChecksForUpdates(enabled);
    // Publishes what the framework reports, not the requested value: without a framework, a
    // request for true is published as false.
    publish(m_updater && m_updater->automaticallyChecksForUpdates());
}

void AppUpdater::refresh() { publish(m_updater && m_updater->automaticallyChecksForUpdates()); }

void AppUpdater::checkForUpdates() {
    if (m_updater) m_updater->checkForUpdates();
}

QCoro::Task<bool> AppUpdater::checkForUpdatesOnLaunchIfAllowed(CancellationToken cancellation) {
    if (!m_updater) {
        publish(false);
        co_return false;
    }
    publish(m_updater->automaticallyChecksForUpdates());
    if (!m_automaticallyChecksForUpdates || cancellation.isCancelled()) co_return false;
    // The framework may outlive this wrapper's caller, not the wrapper itself: hold both.
    const std::shared_ptr<SoftwareUpdater> updater = m_updater;
    const std::shared_ptr<Clock> clock = m_clock;
    const OwnerGuard guard = OwnerGuard::of(this);
    AppUpdater* self = this;
    for (int attempt = 1;; ++attempt) {
        // Read again in each round, because the setting can be switched off during the sleep.
        if (!updater->automaticallyChecksForUpdates()) {
            self->publish(false);
            co_return false;
        }
        if (updater->canCheckForUpdates()) {
            updater->checkForUpdates();
            co_return true;
        }
        // The last attempt ends without a sleep: 100 attempts leave 99 sleeps of 100 ms, about 9.9
        // seconds.
        if (attempt == kLaunchCheckAttempts) co_return false;
        QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kLaunchCheckInterval, cancellation);
        const bool slept = co_await guard(std::move(waiting));
        if (!slept || cancellation.isCancelled()) co_return false;
    }
}

} // namespace ombrelo
