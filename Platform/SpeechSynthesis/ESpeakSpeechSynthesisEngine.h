#pragma once

#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <memory>

namespace ombrelo {

// eSpeak NG: one engine per process, so every synthesizer's work runs in turn on one thread.
// Audio is 16-bit mono at eSpeak's own rate, handed over as 32-bit float mono (non-interleaved),
// from the first sound on: the digital silence eSpeak puts ahead of a phrase is left out.
// The voices are those eSpeak NG ships (MBROLA voices left out: they need data it does not ship);
// all are of default quality. The rate is in words per minute.
class ESpeakSpeechSynthesisEngine final : public SpeechSynthesisEngine {
public:
    ESpeakSpeechSynthesisEngine();
    ~ESpeakSpeechSynthesisEngine() override;

    static std::shared_ptr<ESpeakSpeechSynthesisEngine> shared();

    std::vector<SpeechSynthesisVoice> voices() const override;
    std::optional<SpeechSynthesisVoice> preferredVoice(const QString& languageCode) const override;
    float defaultRate() const override;
    std::unique_ptr<SpeechSynthesizer> makeSynthesizer() override;

    double sampleRate() const; // 0 when eSpeak NG could not start

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace ombrelo
