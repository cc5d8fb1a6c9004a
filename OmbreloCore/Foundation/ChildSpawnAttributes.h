#pragma once

#include <csignal>
#include <spawn.h>

namespace ombrelo {

// posix_spawn attributes for a child that must start like a fresh program: the signals a parent
// may ignore or handle (the helper ignores SIGTERM) back at their defaults, and none blocked, so
// the child can be stopped and hears what it should. A child meant to outlive us starts a session of
// its own, so a hang-up of ours does not reach it.
class ChildSpawnAttributes {
public:
    enum class Session { inherited, own };

    explicit ChildSpawnAttributes(Session session = Session::inherited) {
        posix_spawnattr_init(&m_attributes);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, number);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setsigmask(&m_attributes, &empty);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (session == Session::own) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&m_attributes, flags);
    }
    ~ChildSpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
    ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace ombrelo
