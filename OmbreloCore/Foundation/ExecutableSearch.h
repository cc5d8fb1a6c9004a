#pragma once

#include <QString>
#include <optional>

namespace ombrelo::ExecutableSearch {

// The program a name stands for: the absolute path of an executable regular file, empty when there
// is none. An absolute name stands for itself. A bare name is looked up in the folders of
// `searchPath` (colon-separated; the process's PATH when absent, the system's default when PATH is
// unset), and only in absolute ones: an empty entry, "." or any relative folder would mean the
// working folder, which whoever started us chose, and a file planted there must never run as us.
// For the same reason a relative name with a slash is refused.
QString find(const QString& program, const std::optional<QString>& searchPath = std::nullopt);

// The process's PATH, or the system's default search path when it is unset.
QString processSearchPath();

} // namespace ombrelo::ExecutableSearch
