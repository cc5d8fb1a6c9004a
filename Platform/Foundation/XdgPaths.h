#pragma once

#include "OmbreloCore/Foundation/Paths.h"

namespace ombrelo::XdgPaths {

// The roots on Linux: $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_RUNTIME_DIR (or a private folder
// under the temporary folder) and /var/lib/ombrelo (OMBRELO_SYSTEM_ROOT replaces it).
PathRoots fromEnvironment();
void install(); // Paths::setRoots(fromEnvironment())

} // namespace ombrelo::XdgPaths
