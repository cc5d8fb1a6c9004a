#pragma once

#include "OmbreloCore/Desktop/LocalNotificationCenter.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

// One run of a notification server: the session bus's id (a new bus each login) and the server's
// unique name on it (a new one each time the server starts). A server's ids mean something only to
// the run that handed them out: the next one counts from 1 again.
struct NotificationServerInstance {
    QString busID;
    QString uniqueName;

    bool isKnown() const noexcept { return !busID.isEmpty() && !uniqueName.isEmpty(); }
    friend bool operator==(const NotificationServerInstance&, const NotificationServerInstance&) = default;
};

// A notification the server is showing: its request, the server's id for it and which server run
// showed it (unknown in files written before that was kept: such a notification is never closed).
struct DeliveredLocalNotification {
    LocalNotificationRequest request;
    quint32 serverID = 0;
    NotificationServerInstance server;

    friend bool operator==(const DeliveredLocalNotification&, const DeliveredLocalNotification&) = default;
};

// The notifications still to show, those shown and those the user opened while the application
// was not the one showing them, in one private JSON file: the one record of the user's reminders.
// The application and the session's reminder deliverer both change it, so every call takes the
// file's lock (flock on "<file>.lock") and reads the file afresh; nothing is cached between calls.
class LocalNotificationStore {
public:
    static constexpr qint64 currentSchemaVersion = 1;
    // The oldest shown notifications are forgotten beyond this many.
    static constexpr qsizetype maximumDeliveredCount = 100;
    static constexpr qsizetype maximumOpenedCount = 20;
    static constexpr qsizetype maximumFileBytes = 8 * 1024 * 1024;

    struct Contents {
        std::vector<LocalNotificationRequest> pending;
        std::vector<DeliveredLocalNotification> delivered;
        // Opened by the user; waiting for the application to show their item.
        std::vector<LocalNotificationRequest> opened;
    };

    // A file that cannot be read (not a regular file, a link, larger than maximumFileBytes, a key
    // named twice in one object, a value out of range), or that a newer version wrote, is moved aside
    // ("<name>.unreadable-<UTC time>.json", logged) and the store starts empty. What the writer never
    // writes but can be made sense of is read as the writer would have left it: a time with a
    // fraction of a second keeps its whole second, and of two entries of one list with one
    // identifier the later (the newer) one is kept.
    explicit LocalNotificationStore(QString file);

    const QString& file() const noexcept { return m_file; }

    Contents read() const;
    std::vector<LocalNotificationRequest> pending() const { return read().pending; }
    std::vector<DeliveredLocalNotification> delivered() const { return read().delivered; }

    // Each change is written before it returns; a failed write throws FileError and leaves the
    // file as it was.
    void addPending(const LocalNotificationRequest& request); // replaces one with the same identifier
    void removePending(const QStringList& identifiers);
    // The pending request leaves for the shown ones (replacing a shown one of the same identifier),
    // provided it is still pending exactly as given; false when it was removed or replaced meanwhile.
    bool markDelivered(const LocalNotificationRequest& request, quint32 serverID, const NotificationServerInstance& server);
    std::vector<DeliveredLocalNotification> removeDelivered(const QStringList& identifiers);
    std::optional<DeliveredLocalNotification> removeDeliveredWithServerID(quint32 serverID, const NotificationServerInstance& server);
    // Forgets the shown notifications of the server runs that `isGone` names; those of an unknown run stay.
    void forgetDeliveredOf(const std::function<bool(const NotificationServerInstance&)>& isGone);
    void addOpened(const LocalNotificationRequest& request);
    std::vector<LocalNotificationRequest> takeOpened();

    std::optional<DeliveredLocalNotification> deliveredWithServerID(quint32 serverID, const NotificationServerInstance& server) const;
    std::optional<LocalNotificationRequest> pendingRequest(const QString& identifier) const;

private:
    // Under the file's lock: reads, lets `change` edit, writes when it says so.
    void update(const std::function<bool(Contents&)>& change);
    Contents load() const;
    void save(const Contents& contents);

    QString m_file;
};

} // namespace ombrelo
