/*
 * Declares the error type and its failure cases, which carry no data beyond the case itself.
 */
#pragma once

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// The position matters: the enumerator's integer value becomes the error code, so noAudio is 0 and
// conversionFailed is 3. Inserting a case in the middle renumbers those after it.
enum class SpeechAudioBufferProcessingErrorCase { noAudio, unsupportedFormat, bufferAllocationFailed, conversionFailed };

// Why synthesized speech could not be turned into playable audio.
class SpeechAudioBufferProcessingError : public TypedAppError<SpeechAudioBufferProcessingErrorCase> {
public:
    explicit SpeechAudioBufferProcessingError(SpeechAudioBufferProcessingErrorCase kase);
    static constexpr const char* kDomain = "dev.ombrelo.speech-audio-buffer-processing";

    static QString description(SpeechAudioBufferProcessingErrorCase kase);
    QString errorDescription() const { return message(); }
    friend bool operator==(const SpeechAudioBufferProcessingError& a, const SpeechAudioBufferProcessingError& b) {
        return a.kind() == b.kind();
    }
};

} // namespace ombrelo
