#include "OmbreloApp/Speech/SupportedLanguageProvider.h"

#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace ombrelo {

SupportedLanguageProvider::Catalogue::Catalogue(const std::vector<SpeechSynthesisVoice>& voices) {
    for (const auto& voice : voices) {
        const AppLanguage language(voice.language);
        auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& group) { return group.first == language; });
        if (it == m_groups.end()) {
            m_groups.emplace_back(language, std::vector<SpeechSynthesisVoice>{voice});
        } else {
            it->second.push_back(voice);
        }
    }
}

std::vector<AppLanguage> SupportedLanguageProvider::Catalogue::supportedLanguages(const QStringList& recognitionLocaleIdentifiers) const {
    QStringList voiceCodes;
    for (const auto& group : m_groups) {
        for (const auto& voice : group.second) voiceCodes << voice.language;
    }
    return AppLanguage::commonSupportedLanguages(recognitionLocaleIdentifiers, voiceCodes);
}

std::vector<SpeechSynthesisVoice> SupportedLanguageProvider::Catalogue::highestQualityVoices(const AppLanguage& language) const {
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& group) { return group.first == language; });
    if (it == m_groups.end() || it->second.empty()) return {};
    int best = 0;
    for (const auto& voice : it->second) best = std::max(best, int(voice.quality));
    std::vector<SpeechSynthesisVoice> result;
    for (const auto& voice : it->second) {
        if (int(voice.quality) == best) result.push_back(voice);
    }
    return result;
}

std::optional<SpeechSynthesisVoice> SupportedLanguageProvider::Catalogue::voice(
    const AppLanguage& language, const std::optional<SpeechSynthesisVoice>& preferred) const {
    auto best = highestQualityVoices(language);
    if (best.empty()) return preferred;
    if (preferred && std::any_of(best.begin(), best.end(), [&](const auto& v) { return v.identifier == preferred->identifier; })) {
        return preferred;
    }
    std::stable_sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
    return best.front();
}

namespace {
struct Engines {
    std::mutex mutex;
    std::shared_ptr<SpeechSynthesisEngine> synthesis;
    std::shared_ptr<SpeechRecognitionEngine> recognition;
};
Engines& engines() {
    static Engines e;
    return e;
}
std::shared_ptr<SpeechSynthesisEngine> synthesisEngine() {
    std::lock_guard lock(engines().mutex);
    if (!engines().synthesis) throw std::logic_error("no speech synthesis engine installed");
    return engines().synthesis;
}
std::shared_ptr<SpeechRecognitionEngine> recognitionEngine() {
    std::lock_guard lock(engines().mutex);
    if (!engines().recognition) throw std::logic_error("no speech recognition engine installed");
    return engines().recognition;
}
const SupportedLanguageProvider::Catalogue& catalogue() {
    static const SupportedLanguageProvider::Catalogue built(synthesisEngine()->voices());
    return built;
}
} // namespace

void SupportedLanguageProvider::setEngines(std::shared_ptr<SpeechSynthesisEngine> synthesis,
                                                std::shared_ptr<SpeechRecognitionEngine> recognition) {
    std::lock_guard lock(engines().mutex);
    engines().synthesis = std::move(synthesis);
    engines().recognition = std::move(recognition);
}

std::vector<AppLanguage> SupportedLanguageProvider::supportedLanguages() {
    return catalogue().supportedLanguages(recognitionEngine()->supportedLocales());
}

std::optional<SpeechSynthesisVoice> SupportedLanguageProvider::voice(const AppLanguage& language) {
    return catalogue().voice(language, synthesisEngine()->preferredVoice(language.localeIdentifier()));
}

} // namespace ombrelo
