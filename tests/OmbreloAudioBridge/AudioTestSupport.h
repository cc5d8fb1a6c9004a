#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace ombrelo::test {

// Holds a handler or converter thread until opened.
class Gate {
public:
    void wait() {
        m_entered.fetch_add(1);
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }
    int entered() const { return m_entered.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
    std::atomic<int> m_entered{0};
};

// One input cycle of `frames` frames whose bytes count up from `seed`, for an interleaved format.
inline QByteArray cycleBytes(const AudioStreamFormat& format, uint32_t frames, uint8_t seed = 1) {
    QByteArray bytes(static_cast<int>(frames * format.bytesPerFrame()), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(static_cast<uint8_t>(seed + i));
    return bytes;
}

// A buffer list over byte arrays that outlive it.
struct CycleList {
    std::vector<AudioBuffer> buffers;
    explicit CycleList(std::vector<QByteArray>& data, uint32_t channelsPerBuffer = 1) {
        for (auto& d : data) buffers.push_back({channelsPerBuffer, static_cast<uint32_t>(d.size()), d.data()});
    }
    AudioBufferList list() { return {buffers.data(), static_cast<uint32_t>(buffers.size())}; }
};

} // namespace ombrelo::test
