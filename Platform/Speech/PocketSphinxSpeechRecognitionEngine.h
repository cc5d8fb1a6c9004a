#pragma once

#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

namespace ombrelo {

// The offline recogniser: PocketSphinx with the en-US acoustic model, dictionary and language model.
// Each recogniser decodes on its own thread; audio is downmixed and resampled to 16 kHz there.
// Every other locale has no recogniser.
class PocketSphinxSpeechRecognitionEngine final : public SpeechRecognitionEngine {
public:
    explicit PocketSphinxSpeechRecognitionEngine(
        QString modelDirectory = QStringLiteral("/usr/share/pocketsphinx/model/en-us"));

    static std::shared_ptr<PocketSphinxSpeechRecognitionEngine> shared();

    QStringList supportedLocales() const override;
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override;

    // How many of its recognisers have finished loading their model (or failed to; an unavailable
    // one never starts). A recogniser loads on its own thread, seconds on a busy machine, and
    // decodes nothing before.
    int loadedRecognizerCount() const;

    static constexpr int decoderSampleRate = 16000;

private:
    QString m_modelDirectory;
    std::shared_ptr<std::atomic<int>> m_loaded = std::make_shared<std::atomic<int>>(0);
};

} // namespace ombrelo
