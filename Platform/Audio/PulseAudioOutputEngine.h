#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloAudioSupport/OutputEngine.h"

#include <QString>
#include <memory>
#include <optional>

namespace ombrelo {

// The output engine over a PulseAudio playback stream. Devices are those of the given audio
// hardware (sinks, looked up by their UID = sink name). The stream runs in the device's own rate
// and channel count as 32-bit float; buffers in the connected format are converted with the
// shared converter when they are scheduled. While the engine runs the stream plays silence
// between buffers, so the player's sample time keeps counting. A stream the server moves to
// another sink, or loses, is a configuration change.
class PulseAudioOutputEngine final : public OutputEngine {
public:
    explicit PulseAudioOutputEngine(std::shared_ptr<AudioHardware> hardware, std::optional<QString> server = std::nullopt);
    ~PulseAudioOutputEngine() override;

    bool isConnectedToServer() const;

    void connect(const AudioStreamFormat& format) override;
    void disconnect() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    void scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, std::function<void(OutputCompletionType)> completion) override;
    void play() override;
    void stopPlayer() override;
    void resetPlayer() override;
    bool isPlaying() const override;
    std::optional<std::int64_t> playerSampleTime() const override;
    double outputPresentationLatency() const override;
    bool hasOutputUnit() const override;
    AudioStatus setCurrentDevice(AudioDeviceID device) override;
    AudioResult<AudioDeviceID> currentDevice() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Thrown when the playback stream cannot be started.
class OutputEngineError : public AppError {
public:
    explicit OutputEngineError(const QString& message, int code = 1);
    static constexpr const char* kDomain = "dev.ombrelo.output-engine";
};

} // namespace ombrelo
