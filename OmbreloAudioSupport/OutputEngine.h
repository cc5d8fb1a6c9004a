#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioSupport/PCMBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// What a scheduled buffer's completion reports (raw values as the engine's player node numbers them).
enum class OutputCompletionType { dataConsumed = 0, dataRendered = 1, dataPlayedBack = 2 };

// An audio engine with one player node, as the local speech player needs it: a graph that connects
// the node with a format, starts and stops; the node's schedule, play state, sample time and output
// latency; the output unit's device; and configuration-change notices. Called from one thread (the
// main thread); completions and notices may arrive on any thread.
class OutputEngine {
public:
    virtual ~OutputEngine() = default;

    // --- graph ---
    // Connects the node with a format; audio is converted to the device's format behind it.
    virtual void connect(const AudioStreamFormat& format) = 0;
    virtual void disconnect() = 0;
    // Starts the engine on the current device; throws the engine's error when it refuses.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;

    // --- player node ---
    // Queues a buffer in the connected format; the completion runs once its data was rendered.
    virtual void scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer,
                                std::function<void(OutputCompletionType)> completion) = 0;
    virtual void play() = 0;
    // Stops the node and drops what it has queued (their completions never run).
    virtual void stopPlayer() = 0;
    virtual void resetPlayer() = 0;
    virtual bool isPlaying() const = 0;
    // Frames of the connected format rendered since the node started playing; absent when unknown.
    virtual std::optional<std::int64_t> playerSampleTime() const = 0;
    // Seconds between rendering and hearing; 0 when unknown.
    virtual double outputPresentationLatency() const = 0;

    // --- output unit ---
    virtual bool hasOutputUnit() const = 0;
    virtual AudioStatus setCurrentDevice(AudioDeviceID device) = 0;
    // The device the output really plays on.
    virtual AudioResult<AudioDeviceID> currentDevice() const = 0;

    // --- configuration changes (the device went away, the stream moved, the format changed) ---
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace ombrelo
