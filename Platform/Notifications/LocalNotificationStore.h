#pragma once

#include "OmbreloCore/Desktop/LocalNotificationCenter.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

// A notification the server is showing: its request and the server's id for it.
struct DeliveredLocalNotification {
    LocalNotificationRequest request;
    quint32 serverID = 0;

    friend bool operator==(const DeliveredLocalNotification&, const DeliveredLocalNotification&) = default;
};

// The notifications still to show and those shown, kept in one private JSON file so that they
// outlive the program: a reminder whose time passes while it is not running is shown at its next
// start, and a shown one the user opens later still finds its request. Main thread only.
class LocalNotificationStore {
public:
    static constexpr qint64 currentSchemaVersion = 1;
    // The oldest shown notifications are forgotten beyond this many.
    static constexpr qsizetype maximumDeliveredCount = 100;

    // Reads the file. One that cannot be read, or that a newer version wrote, is moved aside
    // ("<name>.unreadable-<UTC time>.json", logged) and the store starts empty.
    explicit LocalNotificationStore(QString file);

    const std::vector<LocalNotificationRequest>& pending() const noexcept { return m_pending; }
    const std::vector<DeliveredLocalNotification>& delivered() const noexcept { return m_delivered; }

    // Each change is written before it returns; a failed write throws FileError and leaves the
    // store as it was.
    void addPending(const LocalNotificationRequest& request); // replaces one with the same identifier
    void removePending(const QStringList& identifiers);
    // The pending request leaves for the shown ones (replacing a shown one of the same identifier).
    void markDelivered(const QString& identifier, quint32 serverID);
    std::vector<DeliveredLocalNotification> removeDelivered(const QStringList& identifiers);
    std::optional<DeliveredLocalNotification> removeDeliveredWithServerID(quint32 serverID);

    std::optional<DeliveredLocalNotification> deliveredWithServerID(quint32 serverID) const;
    std::optional<LocalNotificationRequest> pendingRequest(const QString& identifier) const;

private:
    void load();
    void save(const std::vector<LocalNotificationRequest>& pending, const std::vector<DeliveredLocalNotification>& delivered);

    QString m_file;
    std::vector<LocalNotificationRequest> m_pending;
    std::vector<DeliveredLocalNotification> m_delivered;
};

} // namespace ombrelo
