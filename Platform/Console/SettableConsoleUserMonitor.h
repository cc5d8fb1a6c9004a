#pragma once

#include "OmbreloAudioSupport/ConsoleUserMonitor.h"

#include <atomic>
#include <mutex>

namespace ombrelo {

// The console user for tests: active until a test says otherwise; every change calls the
// monitor's callback on the changing thread while it is started.
class SettableConsoleUserMonitor final : public ConsoleUserMonitor {
public:
    bool isConsoleSessionActive() const override { return m_active; }
    void start(std::function<void()> onChange) override {
        std::lock_guard lock(m_mutex);
        if (m_onChange) return;
        m_onChange = std::move(onChange);
        ++m_starts;
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        m_onChange = nullptr;
    }

    void setActive(bool active) {
        m_active = active;
        std::function<void()> callback;
        {
            std::lock_guard lock(m_mutex);
            callback = m_onChange;
        }
        if (callback) callback();
    }
    // The state changes but no event tells of it (an event that was missed or is still on its way).
    void setActiveSilently(bool active) { m_active = active; }
    bool isStarted() const {
        std::lock_guard lock(m_mutex);
        return bool(m_onChange);
    }
    int startCount() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    std::atomic<bool> m_active{true};
    mutable std::mutex m_mutex;
    std::function<void()> m_onChange;
    int m_starts = 0;
};

} // namespace ombrelo
