/*
 * Keeps settings as JSON objects, either in one file per domain or only in memory. The typed
 * getters and setters all go through the virtual object and set, so both stores share their type
 * rules. The file store caches the parsed object with a stamp of the file, and a read parses again
 * only when the stamp differs. A write goes through update, which takes the mutex, then the file
 * lock, then reads, changes and writes the whole object.
 */
#include "Platform/Foundation/DefaultsStore.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

QMutex sharedMutex;
// Keyed by full path, so a domain asked for after the path roots moved gets a new store. Callers
// hold sharedMutex.
QHash<QString, std::shared_ptr<DefaultsStore>>& sharedStores() {
    static QHash<QString, std::shared_ptr<DefaultsStore>> stores;
    return stores;
}

// Folds modification time, inode and size into one number that is only compared for equality; 0
// means the file cannot be examined. With a time of 2 s and 5 ns, inode 10 and 100 bytes it is
// 2000000000 + 5 + 70 + 100 = 2000000175.
qint64 stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec + st.st_ino * 7 + st.st_size;
}

} // namespace

std::optional<QString> DefaultsStore::string(const QString& key) const {
    auto v = object(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const {
    auto v = object(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->toBool();
}

std::shared_ptr<DefaultsStore> DefaultsStore::standard() { return suite(QString::fromLatin1(kApplicationDomain)); }

std::shared_ptr<DefaultsStore> DefaultsStore::suite(const QString& domain) {
    QMutexLocker lock(&sharedMutex);
    const QString path = Paths::defaultsDirectory() + u'/' + domain + QStringLiteral(".json");
    auto& stores = sharedStores();
    auto it = stores.find(path);
    if (it != stores.end()) return it.value();
    auto store = std::make_shared<JsonFileDefaultsStore>(path);
    stores.insert(path, store);
    return store;
}

// Stores already handed out live on with their holders; only later calls of suite build new ones.
void DefaultsStore::resetShared() {
    QMutexLocker lock(&sharedMutex);
    sharedStores().clear();
}

JsonFileDefaultsStore::JsonFileDefaultsStore(QString filePath) : m_path(std::move(filePath)) {}

void JsonFileDefaultsStore::reloadIfChanged() const {
    // Taken before the file is read: if another process writes in between, the older stamp is kept
    // and the next call reads again.
    const qint64 stamp = stampOf(m_path);
    if (stamp == m_stamp) return;
    m_stamp = stamp;
    // Emptied first, so a missing, empty or damaged file leaves no old values behind. As the stamp
    // is already stored, a damaged file is parsed and logged once, not on every read.
    m_values = {};
    try {
        if (auto bytes = AtomicFile::readIfExists(m_path); bytes && !bytes->isEmpty()) m_values = Json::parseObject(*bytes);
    } catch (const std::exception&) {
        // A damaged settings file reads as empty; the next write replaces it.
        Log::event(QStringLiteral("defaults_read_failed"), {{QStringLiteral("file"), QFileInfo(m_path).fileName()}});
    }
}

std::optional<QJsonValue> JsonFileDefaultsStore::object(const QString& key) const {
    std::lock_guard lock(m_mutex);
    reloadIfChanged();
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return it.value();
}

void JsonFileDefaultsStore::update(const std::function<void(QJsonObject&)>& change) {
    std::lock_guard lock(m_mutex);
    AtomicFile::ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    try {
        // No file has this stamp, so the reload below always reads. The change is then applied to
        // what other processes wrote last, not to the cache.
        m_stamp = -1;
        reloadIfChanged();
        change(m_values);
        AtomicFile::writeJson(m_path, m_values);
        // Records this store's own write, so that the next read does not parse it again.
        m_stamp = stampOf(m_path);
    } catch (const std::exception& e) {
        Log::event(QStringLiteral("defaults_write_failed"), {{QStringLiteral("file"), QFileInfo(m_path).fileName()},
                                                             {QStringLiteral("error"), describeError(e)}});
    }
    // Closing the descriptor also releases the file lock.
    if (fd >= 0) ::close(fd);
}

void JsonFileDefaultsStore::set(const QString& key, const QJsonValue& value) {
    update([&](QJsonObject& values) { values.insert(key, value); });
}

void JsonFileDefaultsStore::remove(const QString& key) {
    update([&](QJsonObject& values) { values.remove(key); });
}

std::optional<QJsonValue> InMemoryDefaultsStore::object(const QString& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return it.value();
}

void InMemoryDefaultsStore::set(const QString& key, const QJsonValue& value) {
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
}

void InMemoryDefaultsStore::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

QJsonObject InMemoryDefaultsStore::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

} // namespace ombrelo
