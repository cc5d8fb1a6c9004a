/*
 * Turns a folder path into one canonical key and hands out one recursive mutex per key for the
 * life of the process.
 */
#include "OmbreloCore/Foundation/DataRootLock.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace ombrelo::DataRootLock {

QString canonicalKey(const QString& path) {
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    while (!existing.isEmpty()) {
        // With only /data present, /data/a/b climbs twice, collecting b and then a, and comes out
        // as /data/a/b.
        const QString resolved = QFileInfo(existing).canonicalFilePath();
        if (!resolved.isEmpty()) {
            missing.prepend(resolved);
            return QDir::cleanPath(missing.join(u'/'));
        }
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing) break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    return QDir::cleanPath(QDir(path).absolutePath());
}

std::shared_ptr<std::recursive_mutex> forRoot(const QString& path) {
    static std::mutex poolLock;
    static QHash<QString, std::shared_ptr<std::recursive_mutex>> locks;
    // Resolved before the pool is locked, so slow disk access does not hold up other folders.
    const QString key = canonicalKey(path);
    std::lock_guard guard(poolLock);
    auto& lock = locks[key];
    if (!lock) lock = std::make_shared<std::recursive_mutex>();
    return lock;
}

} // namespace ombrelo::DataRootLock
