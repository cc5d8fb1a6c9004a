#pragma once

#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"
#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

#include <QString>
#include <memory>

namespace ombrelo {

// The speech engines of the plug-in at `path` (Platform/SpeechPlugin), held by the program from its
// start but loaded by the first call that needs an engine, on whichever thread makes it (a
// synthesizer made at start loads nothing before it speaks). The recogniser's locales and the voices
// come from the list the plug-in's build wrote beside it (SpeechLanguages), so the language catalogue
// at start loads nothing either; without that list they are asked of the engines. A plug-in that
// cannot be loaded leaves speech without recogniser and voices: the catalogue comes out empty, which
// the window reports as missing speech support, and the reason is logged once.
class PluginSpeechEngines {
public:
    explicit PluginSpeechEngines(QString path);

    // The plug-in installed beside the running program, in the build folder as in the installed one.
    static QString besideProgram();

    std::shared_ptr<SpeechRecognitionEngine> recognition() const { return m_recognition; }
    std::shared_ptr<SpeechSynthesisEngine> synthesis() const { return m_synthesis; }
    // Whether a call has loaded the plug-in (or found that it cannot be loaded).
    bool isLoaded() const;

    class Loader;

private:
    std::shared_ptr<Loader> m_loader;
    std::shared_ptr<SpeechRecognitionEngine> m_recognition;
    std::shared_ptr<SpeechSynthesisEngine> m_synthesis;
};

} // namespace ombrelo
