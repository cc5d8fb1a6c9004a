/*
 * Plays the part of an output engine from state that a test sets, without producing sound. The
 * script setters decide what the OutputEngine methods answer, and those that act on the engine or
 * player add their name to a call list the test can inspect. A single non-recursive mutex guards
 * all state, so completions, the configuration handler and a start error leave the class only
 * after it is released. Buffers pass through scheduleBuffer, which either completes them at once
 * or holds their completions until fireCompletions runs them or stopPlayer drops them.
 */
#include "Platform/Audio/ScriptedOutputEngine.h"

#include <algorithm>

namespace ombrelo {

// The caller must already hold m_mutex.
void ScriptedOutputEngine::record(const QString& call) const { m_calls << call; }

// An empty value also means that play will not start the clock, so the position stays unknown
// until a value is set again. With 48000 set, play keeps 48000 and advancing by 512 gives 48512.
void ScriptedOutputEngine::setSampleTime(std::optional<std::int64_t> sampleTime) {
    std::lock_guard lock(m_mutex);
    m_sampleTime = sampleTime;
    m_sampleTimeKnownWhenPlaying = sampleTime.has_value();
}

void ScriptedOutputEngine::advanceSampleTime(std::int64_t frames) {
    std::lock_guard lock(m_mutex);
    if (m_playing && m_sampleTime) *m_sampleTime += frames;
}

void ScriptedOutputEngine::setLatency(double seconds) {
    std::lock_guard lock(m_mutex);
    m_latency = seconds;
}

void ScriptedOutputEngine::setHasOutputUnit(bool has) {
    std::lock_guard lock(m_mutex);
    m_hasUnit = has;
}

void ScriptedOutputEngine::setReportedDevice(std::optional<AudioDeviceID> device, bool sticky) {
    std::lock_guard lock(m_mutex);
    m_reported = device;
    m_reportedSticky = sticky;
}

// Entries add up and the first one for a device wins, so a second status for the same device has
// no effect until the failures are cleared.
void ScriptedOutputEngine::failSetting(AudioDeviceID device, AudioStatus status) {
    std::lock_guard lock(m_mutex);
    m_setFailures.emplace_back(device, status);
}

void ScriptedOutputEngine::clearSettingFailures() {
    std::lock_guard lock(m_mutex);
    m_setFailures.clear();
}

void ScriptedOutputEngine::setReadStatus(AudioStatus status) {
    std::lock_guard lock(m_mutex);
    m_readStatus = status;
}

// The error stays in place, so every start throws it until a null pointer is set.
void ScriptedOutputEngine::setStartError(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_startError = std::move(error);
}

void ScriptedOutputEngine::setFiresCompletionsImmediately(bool fires) {
    std::lock_guard lock(m_mutex);
    m_firesImmediately = fires;
}

// Changes only the flag: no call is recorded and no configuration change is fired, so a test fires
// that itself when it wants one.
void ScriptedOutputEngine::simulateEngineStopped() {
    std::lock_guard lock(m_mutex);
    m_running = false;
}

// Unlike stopPlayer, this keeps the sample time and the held completions, so a later play goes on
// from the old position.
void ScriptedOutputEngine::simulatePlayerStopped() {
    std::lock_guard lock(m_mutex);
    m_playing = false;
}

int ScriptedOutputEngine::fireCompletions(OutputCompletionType type) {
    std::vector<std::function<void(OutputCompletionType)>> held;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole list first lets a completion schedule more buffers. Those land in the
        // emptied list and wait for the next call.
        held.swap(m_held);
    }
    for (auto& completion : held) completion(type);
    return static_cast<int>(held.size());
}

void ScriptedOutputEngine::fireConfigurationChange() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        // The handler runs from a copy outside the lock, so it may call the engine or replace
        // itself.
        handler = m_configurationHandler;
    }
    if (handler) handler();
}

std::vector<ScriptedOutputEngine::Scheduled> ScriptedOutputEngine::scheduled() const {
    std::lock_guard lock(m_mutex);
    return m_scheduled;
}

int ScriptedOutputEngine::heldCompletionCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_held.size());
}

std::optional<AudioStreamFormat> ScriptedOutputEngine::connectedFormat() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

AudioDeviceID ScriptedOutputEngine::appliedDevice() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

QStringList ScriptedOutputEngine::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Compares whole entries: "setDevice 7" counts that device alone, and a bare "setDevice" matches
// nothing.
int ScriptedOutputEngine::count(const QString& call) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_calls.count(call));
}

void ScriptedOutputEngine::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

void ScriptedOutputEngine::connect(const AudioStreamFormat& format) {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("connect"));
    m_format = format;
}

void ScriptedOutputEngine::disconnect() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("disconnect"));
    m_format.reset();
}

void ScriptedOutputEngine::start() {
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        record(QStringLiteral("start"));
        error = m_startError;
        // A failed start is still recorded and leaves the running flag as it was.
        if (!error) m_running = true;
    }
    if (error) std::rethrow_exception(error);
}

void ScriptedOutputEngine::stop() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("stop"));
    m_running = false;
}

// Only recorded; held completions and the sample time are untouched. The same goes for
// resetPlayer.
void ScriptedOutputEngine::reset() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("reset"));
}

bool ScriptedOutputEngine::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void ScriptedOutputEngine::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer,
                                          std::function<void(OutputCompletionType)> completion) {
    bool fire = false;
    {
        std::lock_guard lock(m_mutex);
        record(QStringLiteral("schedule"));
        m_scheduled.push_back({buffer, completion});
        // The choice is made under the lock but acted on after it, because a completion that
        // schedules the next buffer would otherwise deadlock.
        fire = m_firesImmediately;
        if (!fire) m_held.push_back(completion);
    }
    if (fire && completion) completion(OutputCompletionType::dataRendered);
}

void ScriptedOutputEngine::play() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("play"));
    // The clock starts at 0 only on a change from stopped to playing with no position left over. A
    // second play while playing does not rewind it.
    if (!m_playing && m_sampleTimeKnownWhenPlaying && !m_sampleTime) m_sampleTime = 0;
    m_playing = true;
}

void ScriptedOutputEngine::stopPlayer() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("stopPlayer"));
    m_playing = false;
    // Held completions are dropped without being called, so a test that wants them to run must
    // fire them before this.
    m_held.clear();
    m_scheduled.clear();
    if (m_sampleTimeKnownWhenPlaying) m_sampleTime.reset();
}

void ScriptedOutputEngine::resetPlayer() {
    std::lock_guard lock(m_mutex);
    record(QStringLiteral("resetPlayer"));
}

bool ScriptedOutputEngine::isPlaying() const {
    std::lock_guard lock(m_mutex);
    return m_playing;
}

std::optional<std::int64_t> ScriptedOutputEngine::playerSampleTime() const {
    std::lock_guard lock(m_mutex);
    // A stopped player has no position, even though the stored time may still be there.
    if (!m_playing) return std::nullopt;
    return m_sampleTime;
}

double ScriptedOutputEngine::outputPresentationLatency() const {
    std::lock_guard lock(m_mutex);
    return m_latency;
}

bool ScriptedOutputEngine::hasOutputUnit() const {
    std::lock_guard lock(m_mutex);
    return m_hasUnit;
}

AudioStatus ScriptedOutputEngine::setCurrentDevice(AudioDeviceID device) {
    std::lock_guard lock(m_mutex);
    // Recorded before the failure check, so refused attempts show up as well, as "setDevice 7" for
    // device 7.
    record(QStringLiteral("setDevice %1").arg(device));
    for (const auto& [failing, status] : m_setFailures) {
        // A refusal leaves both the applied and the reported device as they were.
        if (failing == device) return status;
    }
    m_device = device;
    // Setting the device puts the output back where it was asked to be.
    if (!m_reportedSticky) m_reported.reset();
    return 0;
}

AudioResult<AudioDeviceID> ScriptedOutputEngine::currentDevice() const {
    std::lock_guard lock(m_mutex);
    if (m_readStatus != 0) return {m_readStatus, std::nullopt};
    // With device 5 applied and 9 reported, this answers 9; once the report is cleared it answers
    // 5.
    return {0, m_reported.value_or(m_device)};
}

void ScriptedOutputEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_configurationHandler = std::move(handler);
}

} // namespace ombrelo
