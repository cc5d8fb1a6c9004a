#pragma once

#include "cleanup/Root.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelo::cleanup {

// The application folder's identity, as recorded in the identity file.
struct AppIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isValid = false; // true only when both numbers were read from the file

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// The daemon's two state files: one line each, mode 0600, in a folder of mode 0700. Writes
// replace the file atomically; a write that cannot be made is silent, and the checks then work
// from whatever the files hold.
namespace StateFiles {

inline constexpr size_t kMaxLine = 1023;

AppIdentity readIdentity(const Root& root);
bool writeIdentity(const Root& root, std::uint64_t device, std::uint64_t inode);

// The first line of the path file, cut at CR or LF.
std::optional<std::string> readAppPath(const Root& root);
// Records `path` when it is absolute and differs from the recorded one.
void writeAppPathState(const Root& root, std::string_view path);

} // namespace StateFiles

} // namespace ombrelo::cleanup
