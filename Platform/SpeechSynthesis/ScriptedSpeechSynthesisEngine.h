#pragma once

#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <QStringList>
#include <deque>
#include <limits>
#include <mutex>

namespace ombrelo {

// A synthesis engine for tests. Voices and preferred voices are given. Each write takes the next
// script (a list of buffers, a null `pcm` standing for non-PCM audio) or, without one, the default
// script; it delivers the buffers synchronously on the writing thread, or holds them until
// release() when holding is switched on. The end marker is part of the script (emptyBuffer()).
class ScriptedSpeechSynthesisEngine final : public SpeechSynthesisEngine {
public:
    using Script = std::vector<SynthesizedSpeechBuffer>;

    ScriptedSpeechSynthesisEngine();

    void setVoices(std::vector<SpeechSynthesisVoice> voices);
    void setPreferredVoice(const QString& languageCode, std::optional<SpeechSynthesisVoice> voice);
    void setDefaultRate(float rate) { m_rate = rate; }
    void enqueueScript(Script script);
    void setDefaultScript(Script script);
    void setHoldsBuffers(bool holds);
    // Delivers the held buffers of every synthesizer still writing (after a stop: none), or only
    // the next `count` of each, the rest staying held.
    void release(std::size_t count = std::numeric_limits<std::size_t>::max());

    QStringList writtenTexts() const;
    std::vector<SpeechUtterance> writtenUtterances() const;
    int stopCount() const;

    // Helpers for scripts.
    static SynthesizedSpeechBuffer tone(double sampleRate, std::uint32_t frames, float amplitude = 0.5f,
                                        std::uint32_t channels = 1, bool interleaved = false);
    static SynthesizedSpeechBuffer emptyBuffer(double sampleRate = 22050);
    static SynthesizedSpeechBuffer nonPCMBuffer() { return {}; }

    std::vector<SpeechSynthesisVoice> voices() const override;
    std::optional<SpeechSynthesisVoice> preferredVoice(const QString& languageCode) const override;
    float defaultRate() const override { return m_rate; }
    std::unique_ptr<SpeechSynthesizer> makeSynthesizer() override;

    struct Pending;

private:
    friend class ScriptedSpeechSynthesizer;
    Script nextScript(const SpeechUtterance& utterance);

    mutable std::mutex m_mutex;
    std::vector<SpeechSynthesisVoice> m_voices;
    std::vector<std::pair<QString, std::optional<SpeechSynthesisVoice>>> m_preferred;
    float m_rate = 0.5f;
    std::deque<Script> m_scripts;
    Script m_defaultScript;
    bool m_holds = false;
    std::vector<SpeechUtterance> m_written;
    int m_stops = 0;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

} // namespace ombrelo
