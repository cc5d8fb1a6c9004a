// Run by the build after the speech plug-in: writes what its engines offer to the file named by
// its argument (SpeechLanguages), from the same engines built into this tool.
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechLoader/SpeechLanguages.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: ombriai-speech-languages OUTPUT\n");
        return 2;
    }
    ombrelo::SpeechLanguages languages;
    languages.recognitionLocales = ombrelo::PocketSphinxSpeechRecognitionEngine().supportedLocales();
    languages.voices = ombrelo::ESpeakSpeechSynthesisEngine().voices();
    QSaveFile file(arguments.at(1));
    if (!file.open(QIODevice::WriteOnly) || file.write(languages.encoded()) < 0 || !file.commit()) {
        std::fprintf(stderr, "ombriai-speech-languages: cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    return 0;
}
