#pragma once

#include "cleanup/CleanupContext.h"

namespace ombrelo::cleanup {

// The system's user database (getpwent_r: local files and every other configured source).
class SystemUserDatabase final : public UserDatabase {
public:
    std::optional<std::vector<UserAccount>> accounts() override;
};

// A passwd-format file under the root, read without following links.
class PasswdFileUserDatabase final : public UserDatabase {
public:
    PasswdFileUserDatabase(const Root& root, std::string path) : m_root(root), m_path(std::move(path)) {}
    std::optional<std::vector<UserAccount>> accounts() override;

private:
    const Root& m_root;
    std::string m_path;
};

} // namespace ombrelo::cleanup
