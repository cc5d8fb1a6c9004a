#include "cleanup/UserDatabases.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>

namespace ombrelo::cleanup {

namespace {

UserAccount accountFrom(const passwd& entry) {
    return {entry.pw_uid, entry.pw_gid, entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : ""};
}

} // namespace

std::optional<std::vector<UserAccount>> SystemUserDatabase::accounts() {
    std::vector<UserAccount> accounts;
    std::vector<char> buffer(16384);
    ::setpwent();
    for (;;) {
        passwd entry {};
        passwd* result = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &result);
        if (error == ENOENT) break;
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue; // the same entry again with room for it
        }
        if (error != 0 || result == nullptr) {
            ::endpwent();
            return std::nullopt;
        }
        accounts.push_back(accountFrom(entry));
    }
    ::endpwent();
    return accounts;
}

std::optional<std::vector<UserAccount>> PasswdFileUserDatabase::accounts() {
    UniqueFd fd = m_root.openFile(m_path, O_RDONLY);
    if (!fd.valid()) return std::nullopt;
    FILE* file = ::fdopen(fd.get(), "r");
    if (file == nullptr) return std::nullopt;
    fd.release();
    std::vector<UserAccount> accounts;
    std::vector<char> buffer(16384);
    bool failed = false;
    for (;;) {
        passwd entry {};
        passwd* result = nullptr;
        const int error = ::fgetpwent_r(file, &entry, buffer.data(), buffer.size(), &result);
        if (error == ENOENT) break;
        if (error != 0 || result == nullptr) {
            failed = true;
            break;
        }
        accounts.push_back(accountFrom(entry));
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || readError) return std::nullopt;
    return accounts;
}

} // namespace ombrelo::cleanup
