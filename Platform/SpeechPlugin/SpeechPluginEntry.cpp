// The speech plug-in's entry point: the offline recogniser and the synthesiser, one of each per process.
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechPlugin/SpeechPlugin.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"

// Named as SpeechPlugin::kEntryName says; the only symbol the plug-in exports.
extern "C" __attribute__((visibility("default"))) void ombrelo_speech_engines(ombrelo::SpeechPlugin::Engines* engines) {
    engines->recognition = ombrelo::PocketSphinxSpeechRecognitionEngine::shared();
    engines->synthesis = ombrelo::ESpeakSpeechSynthesisEngine::shared();
}
