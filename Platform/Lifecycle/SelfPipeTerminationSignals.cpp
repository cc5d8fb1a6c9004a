/*
 * Turns termination signals into ordinary calls on the event loop. forwardSignal() runs in signal
 * context and writes the signal number to a non-blocking pipe, whose read end a socket notifier
 * drains to call the stored callback. The write end is process-wide state, so one instance at a
 * time may be started, and start() and stop() set up and undo things in opposite orders.
 */
#include "Platform/Lifecycle/SelfPipeTerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace ombrelo {

namespace {

// A signal handler receives no context pointer, so the descriptor has to be global; -1 means there
// is no pipe to write to.
std::atomic<int> writeEnd{-1};
std::atomic<bool> inUse{false};

void forwardSignal(int signal) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = writeEnd.load();
    // A full pipe drops the byte: the requests already queued lead to the same quit.
    if (fd >= 0) (void)!::write(fd, &number, 1);
    errno = saved;
}

// SIGHUP: the terminal or the session that started the program went away.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));

} // namespace

struct SelfPipeTerminationSignals::Impl {
    int pipe[2] = {-1, -1};
    // Filled in the order of kSignals, so stop() restores by the same index.
    struct sigaction previous[kSignalCount] {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> onRequest;
};

SelfPipeTerminationSignals::SelfPipeTerminationSignals() : d(std::make_unique<Impl>()) {}
SelfPipeTerminationSignals::~SelfPipeTerminationSignals() { stop(); }

void SelfPipeTerminationSignals::start(std::function<void(int signal)> onRequest) {
    if (d->notifier) return;
    if (inUse.exchange(true)) throw std::logic_error("only one SelfPipeTerminationSignals may run in a process");
    if (::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Gives the claim back, so a later start() can try again.
        inUse = false;
        throw std::runtime_error("the termination signals' pipe could not be made");
    }
    d->onRequest = std::move(onRequest);
    d->notifier = std::make_unique<QSocketNotifier>(d->pipe[0], QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [impl = d.get()] {
        unsigned char numbers[16];
        // Drains the pipe until a read yields nothing. This relies on O_NONBLOCK: a blocking read
        // of the emptied pipe would stall the event loop.
        for (;;) {
            const ssize_t count = ::read(impl->pipe[0], numbers, sizeof numbers);
            if (count <= 0) break;
            for (ssize_t i = 0; i < count; ++i)
                if (impl->onRequest) impl->onRequest(numbers[i]);
        }
    });
    // Set before the handlers are installed, so the first signal already finds the pipe.
    writeEnd = d->pipe[1];
    struct sigaction action {};
    action.sa_handler = &forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &d->previous[i]);
}

void SelfPipeTerminationSignals::stop() {
    if (!d->notifier) return;
    // The old dispositions come back first, then the write end is withdrawn, and the pipe is
    // closed last. Closing earlier would let a late signal write to a closed or reused descriptor
    // number.
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &d->previous[i], nullptr);
    writeEnd = -1;
    d->notifier.reset();
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
    d->pipe[0] = d->pipe[1] = -1;
    d->onRequest = nullptr;
    inUse = false;
}

} // namespace ombrelo
