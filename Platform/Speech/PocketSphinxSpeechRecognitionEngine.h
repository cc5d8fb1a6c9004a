#pragma once

#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

namespace ombrelo {

// The offline recogniser: PocketSphinx with the en-US acoustic model, dictionary and language model.
// Each recogniser decodes on a decoder thread of its own; audio is downmixed and resampled to
// 16 kHz there. A decoder loads its model once (0.5 to 1 s) and is kept: a recogniser that goes
// away hands it back, the next one takes it up warm, and prepare() loads one ahead. Every other
// locale has no recogniser.
class PocketSphinxSpeechRecognitionEngine final : public SpeechRecognitionEngine {
public:
    explicit PocketSphinxSpeechRecognitionEngine(
        QString modelDirectory = QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    ~PocketSphinxSpeechRecognitionEngine() override;

    static std::shared_ptr<PocketSphinxSpeechRecognitionEngine> shared();

    QStringList supportedLocales() const override;
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override;
    // Loads a decoder to wait for the next recogniser, unless two already wait.
    void prepare(const QString& localeIdentifier) override;

    // How many of its decoders have finished loading their model (or failed to; an unavailable
    // recogniser never starts one). A decoder loads on its own thread, seconds on a busy machine,
    // and decodes nothing before.
    int loadedRecognizerCount() const;

    static constexpr int decoderSampleRate = 16000;
    // Decoders kept waiting at most (each holds the model, about 90 MB): one per direction.
    static constexpr int maximumIdleDecoders = 2;

    class Pool;

private:
    QString m_modelDirectory;
    std::shared_ptr<Pool> m_pool;
};

} // namespace ombrelo
