#pragma once

#include "OmbreloCore/Foundation/Clock.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// Holds the helper back while the installer's maintenance marker exists: the wait ends when the
// marker goes away, or 1800 seconds after its date. Only "no such file" means there is no
// marker; a marker whose attributes cannot be read is waited out like a fresh one, and a date in
// the future counts as the moment it was first seen. Lives on the main thread.
class InstallerMaintenanceMonitor : public QObject {
public:
    static constexpr std::chrono::seconds kMarkerLifetime{1800};

    // The marker of this installation: <system root>/dev.ombrelo.installer.maintenance.
    static QString defaultMarkerPath();

    // Null when there is no marker (the caller goes on without waiting).
    static std::unique_ptr<InstallerMaintenanceMonitor> make(QString markerPath, std::shared_ptr<Clock> clock,
                                                            std::function<void()> onMarkerRemoved);
    ~InstallerMaintenanceMonitor() override;

    // Re-examines the marker; also called once by the owner right after making the monitor.
    void handleEvent();
    void stop(); // ends the wait without calling back
    bool isFinished() const noexcept { return m_didFinish; }

    // The marker's remaining validity; absent when it is gone. Exposed for tests.
    std::optional<std::chrono::milliseconds> remainingMarkerLifetime();

private:
    InstallerMaintenanceMonitor(QString markerPath, std::shared_ptr<Clock> clock, std::function<void()> onMarkerRemoved);
    void armExpiry(std::chrono::milliseconds after);
    void handleExpiry();
    void completeWait();

    QString m_path;
    std::shared_ptr<Clock> m_clock;
    std::function<void()> m_onMarkerRemoved;
    QFileSystemWatcher m_watcher;
    bool m_didFinish = false;
    std::uint64_t m_expiryGeneration = 0;
    CancellationToken m_expiry; // of the current wait for the marker's end
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A date in the future, and when we first met it: the marker counts from then.
    std::optional<QDateTime> m_futureDate;
    QDateTime m_futureDateSeenAt;
    // A marker we could not read, and when: it counts from then.
    std::optional<QDateTime> m_unreadableSince;
};

} // namespace ombrelo
