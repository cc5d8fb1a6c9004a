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
#include <algorithm>

namespace ombrelo {

namespace {

constexpr qsizetype kMaximumNotificationStoreBytes = 8 * 1024 * 1024;

QJsonObject encodeNotificationRequest(const LocalNotificationRequest& request) {
    QJsonObject userInfo;
    for (auto it = request.userInfo.cbegin(); it != request.userInfo.cend(); ++it) userInfo.insert(it.key(), it.value());
    return {{QStringLiteral("identifier"), request.identifier},
            {QStringLiteral("title"), request.title},
            {QStringLiteral("body"), request.body},
            {QStringLiteral("plays_default_sound"), request.playsDefaultSound},
            {QStringLiteral("user_info"), userInfo},
            {QStringLiteral("fire_at"), OmbriISO8601::formatPlain(request.fireAt)}};
}

LocalNotificationRequest decodeNotificationRequest(const JsonReader& reader) {
    LocalNotificationRequest request;
    request.identifier = reader.string(QStringLiteral("identifier"));
    request.title = reader.string(QStringLiteral("title"));
    request.body = reader.string(QStringLiteral("body"));
    request.playsDefaultSound = reader.boolean(QStringLiteral("plays_default_sound"));
    const JsonReader userInfo = reader.child(QStringLiteral("user_info"));
    for (const QString& key : userInfo.object().keys()) request.userInfo.insert(key, userInfo.string(key));
    request.fireAt = reader.isoDate(QStringLiteral("fire_at"));
    return request;
}

} // namespace

LocalNotificationStore::LocalNotificationStore(QString file) : m_file(std::move(file)) { load(); }

void LocalNotificationStore::load() {
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        bytes = AtomicFile::readIfExists(m_file);
        if (!bytes) return;
        if (bytes->size() > kMaximumNotificationStoreBytes) throw AppError(QStringLiteral("dev.ombrelo.notifications"), 1, QStringLiteral("The file is too large."));
        const JsonReader root(Json::parseObject(*bytes, kMaximumNotificationStoreBytes));
        const qint64 version = root.integer(QStringLiteral("schema_version"));
        if (version > currentSchemaVersion || version < 1)
            throw AppError(QStringLiteral("dev.ombrelo.notifications"), 2,
                           QStringLiteral("Schema version %1 is not supported.").arg(version));
        m_pending = root.list(QStringLiteral("pending"), [](const QJsonValue& value, const QString& path) {
            return decodeNotificationRequest(JsonReader(value, path));
        });
        m_delivered = root.list(QStringLiteral("delivered"), [](const QJsonValue& value, const QString& path) {
            const JsonReader reader(value, path);
            return DeliveredLocalNotification{decodeNotificationRequest(reader.child(QStringLiteral("request"))),
                                              static_cast<quint32>(reader.integer(QStringLiteral("server_id")))};
        });
        return;
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    m_pending.clear();
    m_delivered.clear();
    const QFileInfo info(m_file);
    const QString aside = info.dir().filePath(info.completeBaseName() + QStringLiteral(".unreadable-") +
                                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                                              QStringLiteral(".json"));
    const bool moved = QFile::rename(m_file, aside);
    Log::warning(QStringLiteral("local_notification_store_unreadable"),
                 {{QStringLiteral("error"), failure}, {QStringLiteral("moved_aside"), moved ? QStringLiteral("true") : QStringLiteral("false")}});
}

void LocalNotificationStore::save(const std::vector<LocalNotificationRequest>& pending,
                                  const std::vector<DeliveredLocalNotification>& delivered) {
    QJsonArray pendingArray;
    for (const LocalNotificationRequest& request : pending) pendingArray.append(encodeNotificationRequest(request));
    QJsonArray deliveredArray;
    for (const DeliveredLocalNotification& shown : delivered)
        deliveredArray.append(QJsonObject{{QStringLiteral("request"), encodeNotificationRequest(shown.request)},
                                          {QStringLiteral("server_id"), static_cast<qint64>(shown.serverID)}});
    AtomicFile::writeJson(m_file, QJsonObject{{QStringLiteral("schema_version"), currentSchemaVersion},
                                              {QStringLiteral("pending"), pendingArray},
                                              {QStringLiteral("delivered"), deliveredArray}});
    m_pending = pending;
    m_delivered = delivered;
}

void LocalNotificationStore::addPending(const LocalNotificationRequest& request) {
    std::vector<LocalNotificationRequest> pending = m_pending;
    std::erase_if(pending, [&](const auto& kept) { return kept.identifier == request.identifier; });
    pending.push_back(request);
    save(pending, m_delivered);
}

void LocalNotificationStore::removePending(const QStringList& identifiers) {
    std::vector<LocalNotificationRequest> pending = m_pending;
    const auto removed = std::erase_if(pending, [&](const auto& kept) { return identifiers.contains(kept.identifier); });
    if (removed > 0) save(pending, m_delivered);
}

void LocalNotificationStore::markDelivered(const QString& identifier, quint32 serverID) {
    std::vector<LocalNotificationRequest> pending = m_pending;
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& kept) { return kept.identifier == identifier; });
    if (found == pending.end()) return;
    std::vector<DeliveredLocalNotification> delivered = m_delivered;
    std::erase_if(delivered, [&](const auto& shown) { return shown.request.identifier == identifier || shown.serverID == serverID; });
    delivered.push_back({*found, serverID});
    pending.erase(found);
    if (static_cast<qsizetype>(delivered.size()) > maximumDeliveredCount)
        delivered.erase(delivered.begin(), delivered.end() - maximumDeliveredCount);
    save(pending, delivered);
}

std::vector<DeliveredLocalNotification> LocalNotificationStore::removeDelivered(const QStringList& identifiers) {
    std::vector<DeliveredLocalNotification> kept;
    std::vector<DeliveredLocalNotification> removed;
    for (const DeliveredLocalNotification& shown : m_delivered)
        (identifiers.contains(shown.request.identifier) ? removed : kept).push_back(shown);
    if (!removed.empty()) save(m_pending, kept);
    return removed;
}

std::optional<DeliveredLocalNotification> LocalNotificationStore::removeDeliveredWithServerID(quint32 serverID) {
    std::optional<DeliveredLocalNotification> found = deliveredWithServerID(serverID);
    if (!found) return std::nullopt;
    std::vector<DeliveredLocalNotification> kept = m_delivered;
    std::erase_if(kept, [&](const auto& shown) { return shown.serverID == serverID; });
    save(m_pending, kept);
    return found;
}

std::optional<DeliveredLocalNotification> LocalNotificationStore::deliveredWithServerID(quint32 serverID) const {
    for (const DeliveredLocalNotification& shown : m_delivered)
        if (shown.serverID == serverID) return shown;
    return std::nullopt;
}

std::optional<LocalNotificationRequest> LocalNotificationStore::pendingRequest(const QString& identifier) const {
    for (const LocalNotificationRequest& request : m_pending)
        if (request.identifier == identifier) return request;
    return std::nullopt;
}

} // namespace ombrelo
