#pragma once

#include <csignal>
#include <spawn.h>

namespace ombrelo {

// posix_spawn attributes for a child that must start like a fresh program: the signals a parent
// may ignore or handle (the helper ignores SIGTERM) back at their defaults, and none blocked, so
// the child can be stopped and hears what it should.
class ChildSpawnAttributes {
public:
    ChildSpawnAttributes() {
        posix_spawnattr_init(&m_attributes);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, number);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setsigmask(&m_attributes, &empty);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~ChildSpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
    ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace ombrelo
