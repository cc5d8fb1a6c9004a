/*
 * Maps each failure case of speech audio processing to a typed application error. The constructor
 * uses the case as the kind, its integer value as the code and description() for the message.
 */
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

namespace ombrelo {

QString SpeechAudioBufferProcessingError::description(SpeechAudioBufferProcessingErrorCase kase) {
    switch (kase) {
    case SpeechAudioBufferProcessingErrorCase::noAudio: return QStringLiteral("Text-to-speech did not produce audio.");
    case SpeechAudioBufferProcessingErrorCase::unsupportedFormat:
        return QStringLiteral("The text-to-speech audio format is not supported.");
    case SpeechAudioBufferProcessingErrorCase::bufferAllocationFailed:
        return QStringLiteral("A text-to-speech audio buffer could not be allocated.");
    case SpeechAudioBufferProcessingErrorCase::conversionFailed:
        return QStringLiteral("Text-to-speech audio could not be converted to the output format.");
    }
    // Reached only with a value outside the four enumerators, such as one cast from an integer;
    // the message is then empty.
    return {};
}

SpeechAudioBufferProcessingError::SpeechAudioBufferProcessingError(SpeechAudioBufferProcessingErrorCase kase)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase), description(kase)) {}

} // namespace ombrelo
