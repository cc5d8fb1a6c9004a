// A stand-in for the application or the helper in the cleanup daemon's tests.
//   cleanup-test-process [--ignore-term]
//   cleanup-test-process --respawn <path> <argv0> [options...]
// It waits until it is killed. With --ignore-term it ignores SIGTERM. With --respawn it is a
// supervisor that starts the program at <path> again whenever it ends; it opens that file first
// and starts it through the open file, so it goes on starting the same file after it is deleted.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    std::vector<char*> rest(argv + 1, argv + argc);
    if (!rest.empty() && std::strcmp(rest.front(), "--respawn") == 0) {
        if (rest.size() < 3) return 2;
        const int program = ::open(rest[1], O_RDONLY); // kept across the spawns, not across other execs
        if (program < 0) return 3;
        const std::string path = "/proc/self/fd/" + std::to_string(program);
        std::vector<char*> child(rest.begin() + 2, rest.end());
        child.push_back(nullptr);
        for (;;) {
            pid_t pid = -1;
            if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, child.data(), environ) != 0) return 4;
            int status = 0;
            while (waitpid(pid, &status, 0) < 0) {
            }
        }
    }
    for (char* option : rest)
        if (std::strcmp(option, "--ignore-term") == 0) signal(SIGTERM, SIG_IGN);
    for (;;) pause();
}
