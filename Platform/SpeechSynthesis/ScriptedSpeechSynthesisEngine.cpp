/*
 * Plays back prepared lists of buffers as if they were synthesized speech, and records what was
 * asked for. A synthesizer's write takes a script from the engine and either calls back with its
 * buffers at once or parks them in the engine's held list, which release() works through. One
 * mutex in the engine guards scripts, settings, records and the held list. It is not recursive, so
 * callbacks run with it unlocked and may themselves call write() or stop(). Synthesizers keep a
 * plain reference to the engine, which must outlive them.
 */
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <cmath>
#include <numbers>

namespace ombrelo {

// Progress of one write, shared by its synthesizer and the engine's held list, so that a cancel by
// the former also ends delivery from the latter.
struct ScriptedSpeechSynthesisEngine::Pending {
    std::vector<SynthesizedSpeechBuffer> buffers;
    std::size_t delivered = 0;
    SpeechBufferCallback callback;
    bool cancelled = false;
};

class ScriptedSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit ScriptedSpeechSynthesizer(ScriptedSpeechSynthesisEngine& engine) : m_engine(engine) {}
    // Goes through stop(), so destroying a synthesizer also adds one to stopCount().
    ~ScriptedSpeechSynthesizer() override { stop(); }

    void write(const SpeechUtterance& utterance, SpeechBufferCallback callback) override {
        // Taken before the block below, since nextScript() locks the same mutex itself.
        auto script = m_engine.nextScript(utterance);
        auto pending = std::make_shared<ScriptedSpeechSynthesisEngine::Pending>();
        pending->buffers = std::move(script);
        pending->callback = std::move(callback);
        bool holds = false;
        {
            std::lock_guard lock(m_engine.m_mutex);
            // A new write supersedes the synthesizer's earlier one, whose undelivered buffers are
            // then dropped.
            if (m_current) m_current->cancelled = true;
            m_current = pending;
            holds = m_engine.m_holds;
            if (holds) m_engine.m_pending.push_back(pending);
        }
        if (!holds) {
            for (auto& buffer : pending->buffers) {
                // Checked before each buffer because the callback may have stopped this
                // synthesizer or started another write.
                if (pending->cancelled) break;
                pending->callback(buffer);
            }
        }
    }

    void stop() override {
        std::lock_guard lock(m_engine.m_mutex);
        ++m_engine.m_stops;
        if (m_current) m_current->cancelled = true;
        m_current.reset();
    }

private:
    ScriptedSpeechSynthesisEngine& m_engine;
    std::shared_ptr<ScriptedSpeechSynthesisEngine::Pending> m_current;
};

ScriptedSpeechSynthesisEngine::ScriptedSpeechSynthesisEngine() = default;

void ScriptedSpeechSynthesisEngine::setVoices(std::vector<SpeechSynthesisVoice> voices) {
    std::lock_guard lock(m_mutex);
    m_voices = std::move(voices);
}

void ScriptedSpeechSynthesisEngine::setPreferredVoice(const QString& languageCode, std::optional<SpeechSynthesisVoice> voice) {
    std::lock_guard lock(m_mutex);
    m_preferred.emplace_back(languageCode, std::move(voice));
}

void ScriptedSpeechSynthesisEngine::enqueueScript(Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

void ScriptedSpeechSynthesisEngine::setDefaultScript(Script script) {
    std::lock_guard lock(m_mutex);
    m_defaultScript = std::move(script);
}

void ScriptedSpeechSynthesisEngine::setHoldsBuffers(bool holds) {
    std::lock_guard lock(m_mutex);
    // Affects later writes only: buffers already held stay so until release(), even when holding
    // is switched off.
    m_holds = holds;
}

void ScriptedSpeechSynthesisEngine::release(std::size_t count) {
    std::vector<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(m_mutex);
        // Emptying the list under the lock lets the callbacks below run without it.
        pending.swap(m_pending);
    }
    std::vector<std::shared_ptr<Pending>> stillHeld;
    for (auto& p : pending) {
        // With 5 buffers, release(2) leaves delivered at 2, a second release(2) at 4, and a third
        // hands over the last one and drops the entry.
        for (std::size_t n = 0; n < count && p->delivered < p->buffers.size() && !p->cancelled; ++n) {
            p->callback(p->buffers[p->delivered++]);
        }
        if (!p->cancelled && p->delivered < p->buffers.size()) stillHeld.push_back(p);
    }
    std::lock_guard lock(m_mutex);
    // Put in front, so that older writes stay ahead of those added by callbacks in the meantime.
    m_pending.insert(m_pending.begin(), stillHeld.begin(), stillHeld.end());
}

ScriptedSpeechSynthesisEngine::Script ScriptedSpeechSynthesisEngine::nextScript(const SpeechUtterance& utterance) {
    std::lock_guard lock(m_mutex);
    m_written.push_back(utterance);
    // The default script is copied and serves any number of writes, while a queued one is used up.
    if (m_scripts.empty()) return m_defaultScript;
    Script script = std::move(m_scripts.front());
    m_scripts.pop_front();
    return script;
}

QStringList ScriptedSpeechSynthesisEngine::writtenTexts() const {
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const auto& u : m_written) texts << u.text;
    return texts;
}

std::vector<SpeechUtterance> ScriptedSpeechSynthesisEngine::writtenUtterances() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

int ScriptedSpeechSynthesisEngine::stopCount() const {
    std::lock_guard lock(m_mutex);
    return m_stops;
}

SynthesizedSpeechBuffer ScriptedSpeechSynthesisEngine::tone(double sampleRate, std::uint32_t frames, float amplitude,
                                                            std::uint32_t channels, bool interleaved) {
    // At least one frame is requested even for an empty tone; the length set next is the real one,
    // possibly 0.
    auto buffer = PCMBuffer::make({sampleRate, channels, AudioSampleFormat::float32, interleaved}, std::max(frames, 1u));
    buffer->setFrameLength(frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * f / sampleRate));
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (interleaved) {
                // Frame 3, channel 1 of a stereo buffer lands at 3 * 2 + 1 = 7; the other layout
                // gives each channel its own array.
                buffer->data<float>()[size_t(f) * channels + c] = v;
            } else {
                buffer->data<float>(c)[f] = v;
            }
        }
    }
    return {std::shared_ptr<const PCMBuffer>(std::move(buffer))};
}

SynthesizedSpeechBuffer ScriptedSpeechSynthesisEngine::emptyBuffer(double sampleRate) {
    auto buffer = PCMBuffer::make({sampleRate, 1, AudioSampleFormat::float32, false}, 1);
    buffer->setFrameLength(0);
    return {std::shared_ptr<const PCMBuffer>(std::move(buffer))};
}

std::vector<SpeechSynthesisVoice> ScriptedSpeechSynthesisEngine::voices() const {
    std::lock_guard lock(m_mutex);
    return m_voices;
}

std::optional<SpeechSynthesisVoice> ScriptedSpeechSynthesisEngine::preferredVoice(const QString& languageCode) const {
    std::lock_guard lock(m_mutex);
    // Searched from the newest, so a later setting for a language overrides an earlier one, and a
    // stored nullopt ends the search with no voice.
    for (auto it = m_preferred.rbegin(); it != m_preferred.rend(); ++it) {
        if (it->first == languageCode) return it->second;
    }
    return std::nullopt;
}

std::unique_ptr<SpeechSynthesizer> ScriptedSpeechSynthesisEngine::makeSynthesizer() {
    return std::make_unique<ScriptedSpeechSynthesizer>(*this);
}

} // namespace ombrelo
