// A stand-in for the application or the helper in the cleanup daemon's tests.
//   cleanup-test-process [--ignore-term] [--respawn]
// It waits until it is killed. With --ignore-term it ignores SIGTERM. With --respawn it is a
// supervisor under another name that starts the next argument list again whenever it ends.
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    std::vector<char*> rest(argv + 1, argv + argc);
    if (!rest.empty() && std::strcmp(rest.front(), "--respawn") == 0) {
        // argv: --respawn <path> <argv0> [options...]
        if (rest.size() < 3) return 2;
        std::vector<char*> child(rest.begin() + 2, rest.end());
        child.push_back(nullptr);
        for (;;) {
            pid_t pid = -1;
            if (posix_spawn(&pid, rest[1], nullptr, nullptr, child.data(), environ) != 0) return 3;
            int status = 0;
            while (waitpid(pid, &status, 0) < 0) {
            }
        }
    }
    for (char* option : rest)
        if (std::strcmp(option, "--ignore-term") == 0) signal(SIGTERM, SIG_IGN);
    for (;;) pause();
}
