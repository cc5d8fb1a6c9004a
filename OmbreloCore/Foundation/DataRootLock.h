#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace ombrelo {

// One lock per data folder and process, shared by every store on that folder: whoever reads a document
// to write it back (or writes several documents that belong together) holds it from the read to the last
// write. Recursive, so a store that holds it may call another store's save that takes it too.
namespace DataRootLock {

// The folder's path standardised with symbolic links resolved; a folder that does not exist yet keeps
// its missing tail under the resolved part that does exist. Two spellings of one folder give one key.
QString canonicalKey(const QString& path);

std::shared_ptr<std::recursive_mutex> forRoot(const QString& path);

// One T per canonical path in this process while anyone holds it; `make` builds it for the key when
// none is held.
template <typename T>
std::shared_ptr<T> sharedPerPath(const QString& path, const std::function<std::shared_ptr<T>(const QString& key)>& make) {
    static std::mutex registryLock;
    static QHash<QString, std::weak_ptr<T>> registry;
    const QString key = canonicalKey(path);
    std::lock_guard guard(registryLock);
    if (auto existing = registry.value(key).lock()) return existing;
    registry.removeIf([](const auto& entry) { return entry.value().expired(); });
    auto created = make(key);
    registry.insert(key, created);
    return created;
}

} // namespace DataRootLock

} // namespace ombrelo
