#pragma once

#include <QString>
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

} // namespace DataRootLock

} // namespace ombrelo
