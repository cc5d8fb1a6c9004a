/*
 * Keeps pending, delivered and opened notifications in one JSON file that several processes may
 * change. Each change goes through update(), which takes an exclusive lock, loads the whole file,
 * lets a callback edit the lists in memory and saves them only if it returns true. Lookups go
 * through read(), which takes the same lock and hands back a snapshot. Nothing is cached between
 * calls, so each call sees what another process last wrote. A request moves from pending to
 * delivered inside a single update, so no reader finds it in both lists or in neither.
 */
#include "Platform/Notifications/LocalNotificationStore.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// The file's lock for one read or read-modify-write, shared by every process of this user.
class NotificationStoreFileLock {
public:
    // Waits without a time limit until the lock is free. The lock sits on a neighbouring ".lock"
    // file because load() may rename the store itself, and a lock on a renamed file would no
    // longer guard the name.
    explicit NotificationStoreFileLock(const QString& storeFile) {
        const QString folder = QFileInfo(storeFile).absolutePath();
        // O_CREAT creates the file but no missing folder, so the folder has to come first.
        AtomicFile::ensurePrivateDirectory(folder);
        // The lock belongs to the open file, not to the process: without O_CLOEXEC a program
        // started meanwhile would inherit the descriptor and could keep the lock held after this
        // object is gone. O_NOFOLLOW makes the open fail if a symbolic link lies at the name.
        m_descriptor = ::open(QFile::encodeName(storeFile + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_descriptor < 0) return; // unlocked beats not working at all; the write itself stays atomic
        // A signal can interrupt the wait, in which case it starts again.
        while (::flock(m_descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~NotificationStoreFileLock() {
        // Closing the only descriptor releases the lock. The lock file stays on disk: were it
        // deleted, one process could hold the old file while another locks a new one of the same
        // name.
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    // A copy would close the same descriptor a second time.
    NotificationStoreFileLock(const NotificationStoreFileLock&) = delete;
    NotificationStoreFileLock& operator=(const NotificationStoreFileLock&) = delete;

private:
    int m_descriptor = -1;
};

QJsonObject encodeNotificationRequest(const LocalNotificationRequest& request) {
    QJsonObject userInfo;
    for (auto it = request.userInfo.cbegin(); it != request.userInfo.cend(); ++it) userInfo.insert(it.key(), it.value());
    return {{QStringLiteral("identifier"), request.identifier},
            {QStringLiteral("title"), request.title},
            {QStringLiteral("body"), request.body},
            {QStringLiteral("plays_default_sound"), request.playsDefaultSound},
            {QStringLiteral("user_info"), userInfo},
            {QStringLiteral("fire_at"), OmbriISO8601::formatPlain(request.fireAt)},
            {QStringLiteral("late_title"), request.lateTitle}};
}

// Must accept what encodeNotificationRequest writes, for all three lists. The user info is a flat
// map of strings. Only the late title may be absent here; it then becomes an empty string.
LocalNotificationRequest decodeNotificationRequest(const JsonReader& reader) {
    LocalNotificationRequest request;
    request.identifier = reader.string(QStringLiteral("identifier"));
    request.title = reader.string(QStringLiteral("title"));
    request.body = reader.string(QStringLiteral("body"));
    request.playsDefaultSound = reader.boolean(QStringLiteral("plays_default_sound"));
    const JsonReader userInfo = reader.child(QStringLiteral("user_info"));
    for (const QString& key : userInfo.object().keys()) request.userInfo.insert(key, userInfo.string(key));
    // Whole seconds, as the writer keeps them: a fraction would be lost by the next write and the
    // request then no longer be the one that was shown.
    request.fireAt = QDateTime::fromSecsSinceEpoch(reader.isoDate(QStringLiteral("fire_at")).toSecsSinceEpoch(), Qt::UTC);
    request.lateTitle = reader.optionalString(QStringLiteral("late_title")).value_or(QString());
    return request;
}

// An unknown server run is left out rather than written with empty names, and decodeDelivered then
// leaves the field at its default.
QJsonObject encodeDelivered(const DeliveredLocalNotification& shown) {
    QJsonObject entry{{QStringLiteral("request"), encodeNotificationRequest(shown.request)},
                      {QStringLiteral("server_id"), static_cast<qint64>(shown.serverID)}};
    if (shown.server.isKnown())
        entry.insert(QStringLiteral("server"),
                     QJsonObject{{QStringLiteral("bus_id"), shown.server.busID}, {QStringLiteral("unique_name"), shown.server.uniqueName}});
    return entry;
}

DeliveredLocalNotification decodeDelivered(const QJsonValue& value, const QString& path) {
    const JsonReader reader(value, path);
    DeliveredLocalNotification shown;
    shown.request = decodeNotificationRequest(reader.child(QStringLiteral("request")));
    const qint64 serverID = reader.integer(QStringLiteral("server_id"));
    // Checked before the cast, which would wrap silently: 4294967295 is accepted, while 4294967296
    // would turn into id 0. The exception reaches load(), so one such entry makes the whole file
    // count as unreadable.
    if (serverID < 0 || serverID > std::numeric_limits<quint32>::max())
        throw DecodingError::dataCorrupted(reader.pathFor(QStringLiteral("server_id")), QStringLiteral("The server's id is out of range."));
    shown.serverID = static_cast<quint32>(serverID);
    // Written since the server's run is kept; without it the notification is never closed.
    if (const std::optional<JsonReader> server = reader.optionalChild(QStringLiteral("server")))
        shown.server = {server->string(QStringLiteral("bus_id")), server->string(QStringLiteral("unique_name"))};
    return shown;
}

// The writer replaces an entry of the same identifier, so a list never holds two; of two, the
// later one is the newer.
template <typename T, typename Identifier>
void keepLastOfEachIdentifier(std::vector<T>& entries, Identifier identifierOf) {
    // Walks from the back so that the first entry met for an identifier is the newest, then
    // reverses the result to restore the file's order: A1, B1, A2 is collected as A2, B1 and ends
    // as B1, A2.
    QSet<QString> seen;
    std::vector<T> kept;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!seen.contains(identifierOf(*it))) {
            // The identifier is taken before the entry is moved from in the next line.
            seen.insert(identifierOf(*it));
            kept.push_back(std::move(*it));
        }
    entries.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

} // namespace

LocalNotificationStore::LocalNotificationStore(QString file) : m_file(std::move(file)) {}

// Expects the caller to hold the file lock, since it may rename the file as well as read it.
// Decoding is all or nothing: an exception anywhere discards what was read so far and leads to the
// renaming below.
LocalNotificationStore::Contents LocalNotificationStore::load() const {
    QString failure;
    try {
        // No link followed, only a regular file, its size checked before reading: whatever lies at
        // the name, the lock is held no longer than reading 8 MiB takes.
        const std::optional<FileContents> file = AtomicFile::readRegularIfExists(m_file, maximumFileBytes);
        // No file yet is an ordinary empty store, with nothing logged or moved.
        if (!file) return {};
        const QJsonDocument document = Json::parseStrict(file->bytes, maximumFileBytes);
        if (!document.isObject()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an object."));
        const JsonReader root(document.object());
        const qint64 version = root.integer(QStringLiteral("schema_version"));
        if (version > currentSchemaVersion || version < 1)
            throw AppError(QStringLiteral("dev.ombrelo.notifications"), 2,
                           QStringLiteral("Schema version %1 is not supported.").arg(version));
        Contents contents;
        const auto decodeRequest = [](const QJsonValue& value, const QString& path) { return decodeNotificationRequest(JsonReader(value, path)); };
        contents.pending = root.list(QStringLiteral("pending"), decodeRequest);
        contents.delivered = root.list(QStringLiteral("delivered"), decodeDelivered);
        // Written by this version only; an older file has none.
        if (root.object().contains(QStringLiteral("opened"))) contents.opened = root.list(QStringLiteral("opened"), decodeRequest);
        const auto requestIdentifier = [](const LocalNotificationRequest& request) { return request.identifier; };
        keepLastOfEachIdentifier(contents.pending, requestIdentifier);
        keepLastOfEachIdentifier(contents.delivered, [](const DeliveredLocalNotification& shown) { return shown.request.identifier; });
        keepLastOfEachIdentifier(contents.opened, requestIdentifier);
        return contents;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // Reached only after an exception. The unreadable file is renamed so that its content is kept
    // when the next save writes under the usual name: "store.json" becomes "store.unreadable-",
    // the UTC time and ".json".
    const QFileInfo info(m_file);
    const QString aside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-") +
                                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                                              QStringLiteral(".json"));
    const bool moved = QFile::rename(m_file, aside);
    Log::warning(QStringLiteral("local_notification_store_unreadable"),
                 {{QStringLiteral("error"), failure}, {QStringLiteral("moved_aside"), moved ? QStringLiteral("true") : QStringLiteral("false")}});
    return {};
}

// Writes the complete state, so an entry missing from the contents is gone from the file. Call it
// under the same lock as the load() the contents came from, or another process's change in between
// is overwritten.
void LocalNotificationStore::save(const Contents& contents) {
    QJsonArray pendingArray;
    for (const LocalNotificationRequest& request : contents.pending) pendingArray.append(encodeNotificationRequest(request));
    QJsonArray deliveredArray;
    for (const DeliveredLocalNotification& shown : contents.delivered) deliveredArray.append(encodeDelivered(shown));
    QJsonArray openedArray;
    for (const LocalNotificationRequest& request : contents.opened) openedArray.append(encodeNotificationRequest(request));
    AtomicFile::writeJson(m_file, QJsonObject{{QStringLiteral("schema_version"), currentSchemaVersion},
                                              {QStringLiteral("pending"), pendingArray},
                                              {QStringLiteral("delivered"), deliveredArray},
                                              {QStringLiteral("opened"), openedArray}});
}

// The lock is released on return, so the result can be outdated at once; a decision that leads to
// a write belongs inside update().
LocalNotificationStore::Contents LocalNotificationStore::read() const {
    const NotificationStoreFileLock lock(m_file);
    return load();
}

// The callback runs with the lock held and must not call this store's reading or changing methods:
// they would open the lock file anew and wait forever for the lock this call holds. Returning
// false leaves the file untouched, whatever was edited in memory.
void LocalNotificationStore::update(const std::function<bool(Contents&)>& change) {
    const NotificationStoreFileLock lock(m_file);
    Contents contents = load();
    if (change(contents)) save(contents);
}

// A request with a known identifier replaces the earlier one and goes to the end of the list. A
// delivered entry of that identifier stays.
void LocalNotificationStore::addPending(const LocalNotificationRequest& request) {
    update([&](Contents& contents) {
        std::erase_if(contents.pending, [&](const auto& kept) { return kept.identifier == request.identifier; });
        contents.pending.push_back(request);
        return true;
    });
}

void LocalNotificationStore::removePending(const QStringList& identifiers) {
    update([&](Contents& contents) {
        return std::erase_if(contents.pending, [&](const auto& kept) { return identifiers.contains(kept.identifier); }) > 0;
    });
}

// Returns false and changes nothing if the request is no longer pending in just this form, for
// instance because it was removed or replaced while the server was being asked.
bool LocalNotificationStore::markDelivered(const LocalNotificationRequest& request, quint32 serverID, const NotificationServerInstance& server) {
    bool marked = false;
    update([&](Contents& contents) {
        // Compares the whole request, not the identifier alone, so a newer request under the same
        // identifier stays pending.
        const auto found = std::find(contents.pending.begin(), contents.pending.end(), request);
        if (found == contents.pending.end()) return false;
        // Drops the earlier showing of this identifier, and any entry holding the same id from the
        // same server run. An entry with id 7 from another run stays, because ids are unique only
        // within a run.
        std::erase_if(contents.delivered, [&](const auto& shown) {
            return shown.request.identifier == request.identifier || (shown.serverID == serverID && shown.server == server);
        });
        // The copy must be made before the erase, which invalidates `found`.
        contents.delivered.push_back({*found, serverID, server});
        contents.pending.erase(found);
        // Drops the oldest entries from the front. With a maximum of 3 and 4 entries, end() - 3 is
        // the second entry, so just the first goes.
        if (static_cast<qsizetype>(contents.delivered.size()) > maximumDeliveredCount)
            contents.delivered.erase(contents.delivered.begin(), contents.delivered.end() - maximumDeliveredCount);
        marked = true;
        return true;
    });
    return marked;
}

// Returns the removed entries with their server id and run, which are needed to close them on the
// server. Identifiers without an entry are ignored.
std::vector<DeliveredLocalNotification> LocalNotificationStore::removeDelivered(const QStringList& identifiers) {
    std::vector<DeliveredLocalNotification> removed;
    update([&](Contents& contents) {
        std::vector<DeliveredLocalNotification> kept;
        for (const DeliveredLocalNotification& shown : contents.delivered)
            (identifiers.contains(shown.request.identifier) ? removed : kept).push_back(shown);
        contents.delivered = std::move(kept);
        return !removed.empty();
    });
    return removed;
}

// Both id and run have to match, since another run may have given out the same number.
std::optional<DeliveredLocalNotification> LocalNotificationStore::removeDeliveredWithServerID(quint32 serverID, const NotificationServerInstance& server) {
    std::optional<DeliveredLocalNotification> found;
    const auto isIt = [&](const DeliveredLocalNotification& shown) { return shown.serverID == serverID && shown.server == server; };
    update([&](Contents& contents) {
        for (const DeliveredLocalNotification& shown : contents.delivered)
            if (isIt(shown)) found = shown;
        if (!found) return false;
        std::erase_if(contents.delivered, isIt);
        return true;
    });
    return found;
}

// Entries without a known run are kept, as nothing tells whether their server has gone. `isGone`
// is called under the file lock.
void LocalNotificationStore::forgetDeliveredOf(const std::function<bool(const NotificationServerInstance&)>& isGone) {
    update([&](Contents& contents) {
        return std::erase_if(contents.delivered, [&](const auto& shown) { return shown.server.isKnown() && isGone(shown.server); }) > 0;
    });
}

void LocalNotificationStore::addOpened(const LocalNotificationRequest& request) {
    update([&](Contents& contents) {
        std::erase_if(contents.opened, [&](const auto& kept) { return kept.identifier == request.identifier; });
        contents.opened.push_back(request);
        if (static_cast<qsizetype>(contents.opened.size()) > maximumOpenedCount)
            contents.opened.erase(contents.opened.begin(), contents.opened.end() - maximumOpenedCount);
        return true;
    });
}

// Emptying the list and reading it happen under one lock, so two processes calling this never both
// receive the same entry. An empty list causes no write.
std::vector<LocalNotificationRequest> LocalNotificationStore::takeOpened() {
    std::vector<LocalNotificationRequest> taken;
    update([&](Contents& contents) {
        taken = std::move(contents.opened);
        // A moved-from vector has no guaranteed content, so it is cleared before being saved.
        contents.opened.clear();
        return !taken.empty();
    });
    return taken;
}

std::optional<DeliveredLocalNotification> LocalNotificationStore::deliveredWithServerID(quint32 serverID, const NotificationServerInstance& server) const {
    // The loop keeps the temporary returned by read() alive until it ends; the file is read once
    // and the lock is already released while searching.
    for (const DeliveredLocalNotification& shown : read().delivered)
        if (shown.serverID == serverID && shown.server == server) return shown;
    return std::nullopt;
}

std::optional<LocalNotificationRequest> LocalNotificationStore::pendingRequest(const QString& identifier) const {
    for (const LocalNotificationRequest& request : read().pending)
        if (request.identifier == identifier) return request;
    return std::nullopt;
}

} // namespace ombrelo
