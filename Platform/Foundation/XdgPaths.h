#pragma once

#include "OmbreloCore/Foundation/Paths.h"

#include <QString>
#include <optional>

namespace ombrelo::XdgPaths {

// The roots on Linux: $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_RUNTIME_DIR (or runtimeFallback())
// and /var/lib/ombrelo (OMBRELO_SYSTEM_ROOT replaces it).
PathRoots fromEnvironment();
void install(); // Paths::setRoots(fromEnvironment())

// The runtime root when XDG_RUNTIME_DIR is not set: "<temporary folder>/ombrelo-runtime-<uid>".
QString runtimeFallback();
// Why `runtimeRoot` cannot hold this user's private files; nothing when it can. Only the fallback
// is judged (XDG_RUNTIME_DIR is the session's own): in the shared temporary folder another user
// may have made it first, so it must be missing (it is then made with mode 0700) or a real
// folder, not a link, of this user with mode 0700.
std::optional<QString> runtimeRootProblem(const QString& runtimeRoot);

} // namespace ombrelo::XdgPaths
