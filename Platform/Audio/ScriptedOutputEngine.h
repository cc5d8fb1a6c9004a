#pragma once

#include "OmbreloAudioSupport/OutputEngine.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <mutex>
#include <vector>

namespace ombrelo {

// An output engine for tests. It keeps running and playing state, a settable sample time and
// latency, the applied device and a read-back that can be made to differ, failures for setting
// and reading the device and for starting, and scheduled completions that are held until fired
// (or fired at once). Every call is recorded by name.
class ScriptedOutputEngine final : public OutputEngine {
public:
    struct Scheduled {
        std::shared_ptr<const PCMBuffer> buffer;
        std::function<void(OutputCompletionType)> completion;
    };

    // --- script ---
    void setSampleTime(std::optional<std::int64_t> sampleTime);
    void advanceSampleTime(std::int64_t frames); // only while playing and known
    void setLatency(double seconds);
    void setHasOutputUnit(bool has);
    // The device the read-back answers instead of the applied one (none: the applied one), as when
    // the output moved behind the player. Setting a device clears it unless it is sticky.
    void setReportedDevice(std::optional<AudioDeviceID> device, bool sticky = false);
    // Devices that cannot be applied, with the status; reads that fail.
    void failSetting(AudioDeviceID device, AudioStatus status);
    void clearSettingFailures();
    void setReadStatus(AudioStatus status);
    void setStartError(std::exception_ptr error); // null: starts
    void setFiresCompletionsImmediately(bool fires);
    // Stops the engine or node behind the player's back.
    void simulateEngineStopped();
    void simulatePlayerStopped();

    // Runs held completions (oldest first) with the type; answers how many ran.
    int fireCompletions(OutputCompletionType type = OutputCompletionType::dataRendered);
    void fireConfigurationChange();

    // --- inspection ---
    std::vector<Scheduled> scheduled() const; // everything scheduled since the last stopPlayer
    int heldCompletionCount() const;
    std::optional<AudioStreamFormat> connectedFormat() const;
    AudioDeviceID appliedDevice() const;
    QStringList calls() const;
    int count(const QString& call) const;
    void clearCalls();

    // --- OutputEngine ---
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

private:
    void record(const QString& call) const;

    mutable std::mutex m_mutex;
    std::optional<AudioStreamFormat> m_format;
    bool m_running = false;
    bool m_playing = false;
    std::optional<std::int64_t> m_sampleTime;
    bool m_sampleTimeKnownWhenPlaying = true;
    double m_latency = 0;
    bool m_hasUnit = true;
    AudioDeviceID m_device = kUnknownAudioDevice;
    std::optional<AudioDeviceID> m_reported;
    bool m_reportedSticky = false;
    std::vector<std::pair<AudioDeviceID, AudioStatus>> m_setFailures;
    AudioStatus m_readStatus = 0;
    std::exception_ptr m_startError;
    bool m_firesImmediately = false;
    std::vector<Scheduled> m_scheduled;
    std::vector<std::function<void(OutputCompletionType)>> m_held;
    std::function<void()> m_configurationHandler;
    mutable QStringList m_calls;
};

} // namespace ombrelo
