#include "OmbreloAudioHelper/InstallerMaintenanceMonitor.h"

#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "common/InstallNames.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace ombrelo {

namespace {

enum class MarkerState { absent, present, unreadable };

struct Marker {
    MarkerState state = MarkerState::absent;
    QDateTime modified;
};

Marker readMarker(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? MarkerState::absent : MarkerState::unreadable, {}};
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return {MarkerState::present, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)};
}

} // namespace

QString InstallerMaintenanceMonitor::defaultMarkerPath() {
    return Paths::systemRoot() + QLatin1Char('/') + QFileInfo(QString::fromUtf8(InstallNames::installerMaintenanceMarkerPath)).fileName();
}

std::unique_ptr<InstallerMaintenanceMonitor> InstallerMaintenanceMonitor::make(QString markerPath, std::shared_ptr<Clock> clock,
                                                                              std::function<void()> onMarkerRemoved) {
    if (readMarker(markerPath).state == MarkerState::absent) return nullptr;
    return std::unique_ptr<InstallerMaintenanceMonitor>(
        new InstallerMaintenanceMonitor(std::move(markerPath), std::move(clock), std::move(onMarkerRemoved)));
}

InstallerMaintenanceMonitor::InstallerMaintenanceMonitor(QString markerPath, std::shared_ptr<Clock> clock,
                                                         std::function<void()> onMarkerRemoved)
    : m_path(std::move(markerPath)), m_clock(std::move(clock)), m_onMarkerRemoved(std::move(onMarkerRemoved)) {
    // The folder tells of a removal or rename; the file of writes and attribute changes.
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    m_watcher.addPath(m_path);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { handleEvent(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { handleEvent(); });
    armExpiry(remainingMarkerLifetime().value_or(std::chrono::milliseconds(0)));
}

InstallerMaintenanceMonitor::~InstallerMaintenanceMonitor() {
    *m_alive = false;
    stop();
}

std::optional<std::chrono::milliseconds> InstallerMaintenanceMonitor::remainingMarkerLifetime() {
    const Marker marker = readMarker(m_path);
    const QDateTime now = m_clock->now();
    QDateTime counted;
    switch (marker.state) {
    case MarkerState::absent: return std::nullopt;
    case MarkerState::unreadable:
        if (!m_unreadableSince) m_unreadableSince = now;
        counted = *m_unreadableSince;
        break;
    case MarkerState::present:
        m_unreadableSince.reset();
        if (marker.modified > now) {
            // A future date would hold the helper back until then: count from when we met it.
            if (m_futureDate != marker.modified) {
                m_futureDate = marker.modified;
                m_futureDateSeenAt = now;
            }
            counted = m_futureDateSeenAt;
        } else {
            m_futureDate.reset();
            counted = marker.modified;
        }
        break;
    }
    const qint64 age = counted.msecsTo(now);
    const qint64 lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(kMarkerLifetime).count();
    return std::chrono::milliseconds(std::clamp<qint64>(lifetime - age, 0, lifetime));
}

void InstallerMaintenanceMonitor::armExpiry(std::chrono::milliseconds after) {
    const std::uint64_t generation = ++m_expiryGeneration;
    // The wait before is over: nothing of it stays behind.
    m_expiry.cancel();
    m_expiry = CancellationToken();
    auto alive = m_alive;
    auto clock = m_clock;
    [](InstallerMaintenanceMonitor* self, std::shared_ptr<bool> alive, std::shared_ptr<Clock> clock, std::chrono::milliseconds after,
       std::uint64_t generation, CancellationToken token) -> QCoro::Task<> {
        co_await clock->sleep(after, token);
        if (!*alive || token.isCancelled() || self->m_expiryGeneration != generation) co_return;
        self->handleExpiry();
    }(this, alive, clock, after, generation, m_expiry);
}

void InstallerMaintenanceMonitor::handleEvent() {
    if (m_didFinish) return;
    // A file that was replaced must be watched again.
    if (!m_watcher.files().contains(m_path) && QFile::exists(m_path)) m_watcher.addPath(m_path);
    const auto remaining = remainingMarkerLifetime();
    if (!remaining) return completeWait();
    armExpiry(*remaining);
}

void InstallerMaintenanceMonitor::handleExpiry() {
    if (m_didFinish) return;
    const auto remaining = remainingMarkerLifetime();
    if (remaining && remaining->count() > 0) return armExpiry(*remaining);
    Log::error(QStringLiteral("helper_installer_marker_expired"), {{QStringLiteral("action"), "resume_audio"}});
    completeWait();
}

void InstallerMaintenanceMonitor::completeWait() {
    if (m_didFinish) return;
    stop();
    if (m_onMarkerRemoved) m_onMarkerRemoved();
}

void InstallerMaintenanceMonitor::stop() {
    if (m_didFinish) return;
    m_didFinish = true;
    ++m_expiryGeneration;
    m_expiry.cancel();
    m_watcher.disconnect(this);
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty()) m_watcher.removePaths(watched);
}

} // namespace ombrelo
