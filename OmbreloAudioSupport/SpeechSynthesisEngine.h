#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// Raw values rise with quality.
enum class SpeechSynthesisVoiceQuality { defaultQuality = 1, enhanced = 2, premium = 3 };

struct SpeechSynthesisVoice {
    QString language;   // the voice's language code ("en-us")
    QString identifier; // stable within the engine ("gmw/en-US")
    QString name;
    SpeechSynthesisVoiceQuality quality = SpeechSynthesisVoiceQuality::defaultQuality;

    friend bool operator==(const SpeechSynthesisVoice&, const SpeechSynthesisVoice&) = default;
};

struct SpeechUtterance {
    QString text;
    std::optional<SpeechSynthesisVoice> voice; // none: the engine's default voice
    float rate = 0;                            // in the engine's own unit; see defaultRate()
};

// One piece of synthesized audio. `pcm` is absent when the engine handed over audio that is not
// PCM; a PCM buffer of frame length 0 ends the utterance.
struct SynthesizedSpeechBuffer {
    std::shared_ptr<const PCMBuffer> pcm;
};

// Receives every buffer of an utterance, on any thread, in order.
using SpeechBufferCallback = std::function<void(SynthesizedSpeechBuffer buffer)>;

// Renders one utterance at a time into buffers instead of playing it.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    // Starts rendering; buffers follow on any thread and end with an empty buffer. A synthesis
    // failure delivers only the empty buffer. Replaces (and stops) an utterance still rendering.
    virtual void write(const SpeechUtterance& utterance, SpeechBufferCallback callback) = 0;
    // Stops at once: after it returns no further buffer of the stopped utterance is delivered,
    // except one already being handed over.
    virtual void stop() = 0;
};

// The platform's speech synthesis: installed voices, a preferred voice per language, the default
// rate and synthesizers.
class SpeechSynthesisEngine {
public:
    virtual ~SpeechSynthesisEngine() = default;
    virtual std::vector<SpeechSynthesisVoice> voices() const = 0; // in the engine's order
    virtual std::optional<SpeechSynthesisVoice> preferredVoice(const QString& languageCode) const = 0;
    virtual float defaultRate() const = 0;
    virtual std::unique_ptr<SpeechSynthesizer> makeSynthesizer() = 0;
};

} // namespace ombrelo
