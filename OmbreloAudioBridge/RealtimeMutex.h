#pragma once

#include <atomic>
#include <thread>

namespace ombrelo {

// A short-hold lock for state shared with device callbacks. Holders only update a few fields
// or copy one cycle. A device callback never waits on it: it tries for a bounded spin and
// gives the cycle up when the lock stays busy. Other threads may wait (lock()).
class RealtimeMutex {
public:
    bool try_lock() noexcept {
        return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
    }

    // For device callbacks: a few microseconds of spinning at most, never a sleep.
    bool tryLockBounded() noexcept {
        for (int i = 0; i < spinLimit; ++i) {
            if (try_lock()) return true;
            pause();
        }
        return false;
    }

    void lock() noexcept {
        for (int i = 0;; ++i) {
            if (try_lock()) return;
            if (i < spinLimit) {
                pause();
            } else {
                std::this_thread::yield();
            }
        }
    }

    void unlock() noexcept { m_locked.store(false, std::memory_order_release); }

private:
    static constexpr int spinLimit = 2000;

    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<bool> m_locked{false};
};

// RAII for the callback side: owns the lock only when the bounded try succeeded.
class RealtimeTryLock {
public:
    explicit RealtimeTryLock(RealtimeMutex& mutex) noexcept : m_mutex(mutex), m_owns(mutex.tryLockBounded()) {}
    ~RealtimeTryLock() {
        if (m_owns) m_mutex.unlock();
    }
    RealtimeTryLock(const RealtimeTryLock&) = delete;
    RealtimeTryLock& operator=(const RealtimeTryLock&) = delete;
    explicit operator bool() const noexcept { return m_owns; }

private:
    RealtimeMutex& m_mutex;
    bool m_owns;
};

} // namespace ombrelo
