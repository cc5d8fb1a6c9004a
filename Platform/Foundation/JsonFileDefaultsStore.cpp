/*
 * Keeps the settings of a domain in a JSON file with a parsed copy in memory, next to a second
 * store that lives in memory alone. A read takes the mutex, compares the file's stamp with the
 * remembered one and parses again only when they differ. Both set and remove hand a small edit to
 * update, which spans reload, edit and write with the mutex and a file lock. The private helpers
 * that reload and move aside expect the mutex to be held already.
 */
#include "Platform/Foundation/JsonFileDefaultsStore.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// Folds modification time, inode and size into one number that is compared only for equality. With
// a time of 2 s and 5 ns, inode 10 and size 30 it gives 2'000'000'000 + 5 + 70 + 30 =
// 2'000'000'105. A file that cannot be examined gives 0, which still differs from the initial -1.
qint64 stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec + st.st_ino * 7 + st.st_size;
}

} // namespace

void JsonFileDefaultsStore::install() {
    DefaultsStore::setFactory([](const QString& domain) -> std::shared_ptr<DefaultsStore> {
        // The path is computed when the factory runs, so it follows the roots in force at that
        // moment.
        return std::make_shared<JsonFileDefaultsStore>(Paths::defaultsDirectory() + u'/' + domain + QStringLiteral(".json"));
    });
    DefaultsStore::resetShared();
}

JsonFileDefaultsStore::JsonFileDefaultsStore(QString filePath) : m_path(std::move(filePath)) {}

void JsonFileDefaultsStore::reloadIfChanged() const {
    const qint64 stamp = stampOf(m_path);
    if (stamp == m_stamp) return;
    // Remembered before the file is read: a change that lands in between leaves an older stamp
    // here, and the next call reloads. It also keeps a damaged file from being parsed and logged
    // again on each read.
    m_stamp = stamp;
    m_values = {};
    m_isDamaged = false;
    try {
        // A missing or empty file leaves the values empty without counting as damaged.
        if (const auto file = AtomicFile::readRegularIfExists(m_path, Json::kDefaultMaxBytes); file && !file->bytes.isEmpty())
            m_values = Json::parseObject(file->bytes);
    } catch (const std::exception&) {
        m_isDamaged = true;
        Log::warning(QStringLiteral("defaults_read_failed"), {{QStringLiteral("file"), QFileInfo(m_path).fileName()}});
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
    // The lock is taken on a neighbouring file that stays in place, since the data file itself can
    // be renamed or replaced during the update.
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    try {
        // Forces a reload under the lock even if the stamp looks unchanged, so the edit applies to
        // what is on disk now.
        m_stamp = -1;
        reloadIfChanged();
        // Kept in a local because moving the file aside clears the member. Removing a key from a
        // damaged file changes nothing in the empty values, yet a new file must still be written.
        const bool wasDamaged = m_isDamaged;
        if (m_isDamaged) moveDamagedFileAside();
        const QJsonObject before = m_values;
        change(m_values);
        // A value stored again as it is leaves the file alone: the program's start stores many of
        // its settings again, and each write waits for the disk.
        if (wasDamaged || m_values != before) AtomicFile::writeJson(m_path, m_values);
        m_stamp = stampOf(m_path);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("defaults_write_failed"), {{QStringLiteral("file"), QFileInfo(m_path).fileName()},
                                                             {QStringLiteral("error"), describeError(e)}});
    }
    // Closing the descriptor also releases the lock.
    if (fd >= 0) ::close(fd);
}

// Keeps what could not be read beside the file ("<domain>.damaged-<UTC time>.json"), so the write
// that follows loses nothing on disk.
void JsonFileDefaultsStore::moveDamagedFileAside() const {
    const QFileInfo info(m_path);
    const QString stem = info.completeBaseName() + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    // RENAME_NOREPLACE makes an existing target fail with EEXIST, and only that leads to another
    // try, with "-2" up to "-99" before the suffix.
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString name = stem + (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString()) + u'.' + info.suffix();
        const QString target = info.dir().filePath(name);
        if (::renameat2(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0) {
            AtomicFile::fsyncDirectory(info.absolutePath());
            Log::warning(QStringLiteral("defaults_moved_aside"), {{QStringLiteral("file"), name}});
            m_isDamaged = false;
            return;
        }
        if (errno != EEXIST) break;
    }
    // The exception leaves update before its write, so the damaged file is not overwritten.
    throw FileError(QStringLiteral("move aside"), m_path, errno);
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
