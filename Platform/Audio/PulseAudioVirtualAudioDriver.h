#pragma once

#include "OmbreloAudioSupport/VirtualAudioDriver.h"

#include <QObject>
#include <chrono>
#include <optional>
#include <thread>

namespace ombrelo {

// The virtual devices on the user's sound server (PulseAudio or PipeWire's PulseAudio service):
// the same null sinks, remapped and virtual sources, names and descriptions as `scripts/virtual-audio up`,
// made through the client library's load-module calls. Devices that exist are left as they are.
class PulseAudioVirtualAudioDriver final : public VirtualAudioDriverBackend {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // `server` as for the client library ("unix:/path"), or the environment's server when none.
    explicit PulseAudioVirtualAudioDriver(std::optional<QString> server = std::nullopt,
                                          std::chrono::milliseconds timeout = kDefaultTimeout);
    ~PulseAudioVirtualAudioDriver() override; // waits for a running set-up (bounded by the timeout)

    // Runs the set-up off the main thread and reports there.
    void activate(ProgressHandler onProgress, CompletionHandler onComplete) override;

    // The set-up itself, blocking; the time limit runs on the monotonic clock and covers
    // connecting, listing and loading.
    static Outcome ensureDevices(const std::optional<QString>& server, std::chrono::milliseconds timeout);

    struct DeviceSpec {
        bool isSink; // listed as a sink, else as a source
        QString name;
        QString module;
        QString arguments;
    };
    // In the order they must be made: each remapped source hangs on the sink before it. On
    // PipeWire "OmbriAI Mic" is a virtual source (a null sink that lists as a source) that
    // ensureDevices links the feed's monitor into.
    static const std::vector<DeviceSpec>& devices(bool onPipeWire = false);

private:
    std::optional<QString> m_server;
    std::chrono::milliseconds m_timeout;
    QObject m_context; // queued reports die with it
    std::thread m_worker;
};

} // namespace ombrelo
