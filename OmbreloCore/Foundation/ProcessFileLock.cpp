/*
 * Keeps a registry of weak pointers from file path to mutex, so callers naming the same file share
 * one mutex for as long as one of them holds it.
 */
#include "OmbreloCore/Foundation/ProcessFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace ombrelo::ProcessFileLock {

namespace {

QString canonicalKey(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Only the folder is resolved, so the file need not exist yet; a folder that does not exist
    // resolves to empty and the cleaned path is used.
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return (folder.isEmpty() ? info.path() : folder) + u'/' + info.fileName();
}

} // namespace

std::shared_ptr<std::mutex> forPath(const QString& path) {
    static std::mutex registryMutex;
    static QHash<QString, std::weak_ptr<std::mutex>> registry;
    const QString key = canonicalKey(path);
    std::lock_guard guard(registryMutex);
    if (auto existing = registry.value(key).lock()) return existing;
    // Drop entries whose stores are gone, so the registry stays as small as the live stores.
    registry.removeIf([](const auto& entry) { return entry.value().expired(); });
    auto created = std::make_shared<std::mutex>();
    registry.insert(key, created);
    return created;
}

} // namespace ombrelo::ProcessFileLock
