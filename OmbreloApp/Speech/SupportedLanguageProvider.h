#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

class SpeechRecognitionEngine;

// The conversation languages the machine can both recognise and speak, and the voice for a
// language: the engine's preferred voice when it is among the best installed ones, else the
// best installed voice with the smallest identifier.
class SupportedLanguageProvider {
public:
    // The voices grouped by language, built once from a voice list.
    class Catalogue {
    public:
        explicit Catalogue(const std::vector<SpeechSynthesisVoice>& voices);
        std::vector<AppLanguage> supportedLanguages(const QStringList& recognitionLocaleIdentifiers) const;
        std::vector<SpeechSynthesisVoice> highestQualityVoices(const AppLanguage& language) const;
        std::optional<SpeechSynthesisVoice> voice(const AppLanguage& language,
                                                  const std::optional<SpeechSynthesisVoice>& preferred) const;

    private:
        std::vector<std::pair<AppLanguage, std::vector<SpeechSynthesisVoice>>> m_groups; // first-seen order
    };

    // The process's engines; the catalogue is built from them on first use and kept.
    static std::vector<AppLanguage> supportedLanguages();
    static std::optional<SpeechSynthesisVoice> voice(const AppLanguage& language);

    // Which engines the process uses; the composition root sets them before the first call.
    static void setEngines(std::shared_ptr<SpeechSynthesisEngine> synthesis, std::shared_ptr<SpeechRecognitionEngine> recognition);

    SupportedLanguageProvider() = delete;
};

} // namespace ombrelo
