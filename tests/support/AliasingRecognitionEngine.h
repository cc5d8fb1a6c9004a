#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"

namespace ombrelo::test {

// The machine recognises American English only. For a conversation in two languages, the other
// language is heard by the same recogniser, so both sides are real recognition.
class AliasingRecognitionEngine final : public SpeechRecognitionEngine {
public:
    AliasingRecognitionEngine(std::shared_ptr<PocketSphinxSpeechRecognitionEngine> engine, AppLanguage alias)
        : m_engine(std::move(engine)), m_alias(std::move(alias)) {}
    QStringList supportedLocales() const override { return {AppLanguage::english().localeIdentifier(), m_alias.localeIdentifier()}; }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& locale) override {
        return m_engine->makeRecognizer(english(locale));
    }
    void prepare(const QString& locale) override { m_engine->prepare(english(locale)); }
    int loadedRecognizerCount() const { return m_engine->loadedRecognizerCount(); }

private:
    QString english(const QString& locale) const {
        return AppLanguage(locale) == m_alias ? AppLanguage::english().localeIdentifier() : locale;
    }

    std::shared_ptr<PocketSphinxSpeechRecognitionEngine> m_engine;
    AppLanguage m_alias;
};

} // namespace ombrelo::test
