#pragma once

#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <QByteArray>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

// What the speech plug-in's engines offer, written beside the plug-in when it is built
// (`ombriai-speech-languages`), so the language catalogue can be read at start without loading
// PocketSphinx and eSpeak NG: the recogniser's locales and the voices, as the engines list them.
struct SpeechLanguages {
    QStringList recognitionLocales;
    std::vector<SpeechSynthesisVoice> voices;

    QByteArray encoded() const;
    // None for anything but what encoded() writes.
    static std::optional<SpeechLanguages> decoded(const QByteArray& bytes);

    friend bool operator==(const SpeechLanguages&, const SpeechLanguages&) = default;
};

} // namespace ombrelo
