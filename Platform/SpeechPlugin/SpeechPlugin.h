#pragma once

#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"
#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

#include <memory>

namespace ombrelo::SpeechPlugin {

// PocketSphinx and eSpeak NG pull in some forty shared libraries (BLAS, LAPACK, Fortran's run time,
// ALSA, …) that the dynamic loader would otherwise map and relocate before the window could open.
// They live in a plug-in beside the program instead, loaded the first time speech is needed. The
// plug-in resolves our own code against the program (its "ombrelo" symbols are exported), so there
// is one copy of every service and singleton.
inline constexpr char kFileName[] = "ombriai-speech.so";
inline constexpr char kEntryName[] = "ombrelo_speech_engines";
// Beside the plug-in: what its engines offer (SpeechLanguages), written when it is built.
inline constexpr char kLanguagesFileName[] = "ombriai-speech.languages";

struct Engines {
    std::shared_ptr<SpeechRecognitionEngine> recognition;
    std::shared_ptr<SpeechSynthesisEngine> synthesis;
};

// The plug-in's one entry: fills in the process's engines.
using Entry = void (*)(Engines* engines);

} // namespace ombrelo::SpeechPlugin
