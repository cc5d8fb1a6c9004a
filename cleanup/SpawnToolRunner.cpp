/*
 * Runs a tool with an explicit environment and a time limit, and returns how it ended as one
 * number. The run method spawns the child, polls its output pipe and a pidfd together until both
 * are finished or the deadline passes, and reaps the child through waitFor.
 */
#include "cleanup/SpawnToolRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrelo::cleanup {

namespace {

// The list borrows the strings' own buffers, so `strings` must outlive it; the null pointer marks
// the end for posix_spawn.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    list.reserve(strings.size() + 1);
    for (const auto& s : strings) list.push_back(const_cast<char*>(s.c_str()));
    list.push_back(nullptr);
    return list;
}

int waitFor(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) return -errno;
    }
    // The ranges do not overlap: exit code 5 gives 5, an end by SIGKILL gives 256 + 9 = 265, and a
    // failed wait gives a negative errno.
    if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
    if (!WIFEXITED(status)) return -ECHILD;
    return WEXITSTATUS(status);
}

} // namespace

int SpawnToolRunner::run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::string* output) {
    if (argv.empty()) return -EINVAL;
    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of the tool; the copy made on its standard output lacks the
    // flag and survives the exec.
    if (output != nullptr && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return -errno;
    UniqueFd readEnd(pipeEnds[0]);
    UniqueFd writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // The tool starts with default signal handling and nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, so these are set back by name.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this end is open here the pipe never reports its end, and reading would last until the
    // deadline.
    writeEnd.reset();
    if (spawned != 0) return -spawned;

    // Becomes readable when the child exits, so one poll can watch both the exit and the output.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    bool outputOpen = readEnd.valid();
    bool exited = false;
    while (outputOpen || (!exited && pidfd.valid())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
            return -ETIMEDOUT;
        }
        pollfd items[2];
        nfds_t count = 0;
        if (outputOpen) items[count++] = {readEnd.get(), POLLIN, 0};
        if (!exited && pidfd.valid()) items[count++] = {pidfd.get(), POLLIN, 0};
        const int ready = ::poll(items, count, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (items[i].revents == 0) continue;
            if (items[i].fd == pidfd.get()) {
                // The child is not reaped yet, so its pid cannot pass to another process before a
                // later kill.
                exited = true;
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                outputOpen = false;
                continue;
            }
            // Output beyond the limit is still read but dropped, so the tool does not block on a
            // full pipe.
            if (output->size() < kMaxOutput)
                output->append(buffer, std::min(static_cast<size_t>(got), kMaxOutput - output->size()));
        }
        // A tool that ended but left its output open to a child of its own is not waited on.
        if (exited && outputOpen) {
            pollfd item{readEnd.get(), POLLIN, 0};
            // Only an empty pipe ends the reading; data written before the exit is still collected
            // by the next rounds.
            if (::poll(&item, 1, 0) == 0) outputOpen = false;
        }
    }
    return waitFor(pid);
}

} // namespace ombrelo::cleanup
