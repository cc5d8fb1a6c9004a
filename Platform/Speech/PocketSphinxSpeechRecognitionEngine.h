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

    static constexpr int decoderSampleRate = 16000;

private:
    QString m_modelDirectory;
};

} // namespace ombrelo
