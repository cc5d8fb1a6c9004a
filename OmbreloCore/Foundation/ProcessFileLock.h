#pragma once

#include <QString>
#include <memory>
#include <mutex>

namespace ombrelo {

// One mutex per file for the whole process, so two store objects on one file serialise their
// read-modify-write cycles. Paths are compared after resolving the folder's symbolic links.
namespace ProcessFileLock {

std::shared_ptr<std::mutex> forPath(const QString& path);

} // namespace ProcessFileLock

} // namespace ombrelo
