// dev-backend: the backend API on 127.0.0.1 with deterministic answers, for tests and local runs.
//   dev-backend [--port N] [--state FILE]
// N = 0 (the default) picks a free port. FILE keeps the sign-ins (the identity provider's key and
// the open sessions) for the next run that is given it; without it nothing outlives the process.
// Prints "dev-backend listening on http://127.0.0.1:<port>" once it accepts connections, and
// exits cleanly on SIGTERM or SIGINT.
#include "tools/dev-backend/DevBackend.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    int port = 0;
    const char* stateFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--port") == 0 || std::strcmp(argv[i], "-p") == 0) && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            stateFile = argv[++i];
        } else if (argv[i][0] != '-') {
            port = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--state FILE]\n", argv[0]);
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "dev-backend: invalid port %d\n", port);
        return 2;
    }

    // Signals go to one waiting thread, which stops the server from outside any handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ombrelo::devbackend::DevBackend backend;
    if (stateFile) {
        const QString problem = backend.keepStateIn(QString::fromLocal8Bit(stateFile));
        if (!problem.isEmpty())
            std::fprintf(stderr, "dev-backend: %s could not be read (%s): starting without earlier sign-ins\n", stateFile, qPrintable(problem));
    }
    const int bound = backend.bind(port);
    if (bound <= 0) {
        std::fprintf(stderr, "dev-backend: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (finished) return;
        backend.stop();
        // Idle keep-alive connections would hold the worker threads for seconds: answers in
        // flight get a moment, then the process ends without waiting for them.
        for (int i = 0; i < 50 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) {
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    std::printf("dev-backend listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    backend.run();
    finished = true;
    // A stop from elsewhere leaves the waiter blocked: wake it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
