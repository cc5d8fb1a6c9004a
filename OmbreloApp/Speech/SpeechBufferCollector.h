#pragma once

#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"
#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"
#include "OmbreloCore/Foundation/CancellationToken.h"

#include <exception>
#include <optional>

namespace ombrelo {

// The synthesizer's buffers of the utterance a player is speaking: copies gathered until the end
// marker (an empty buffer), then handed over once for preparation. Each player decides what a
// refused buffer does to its speech. Main thread only.
class SpeechBufferCollector {
public:
    struct Ready {
        SpeechBufferList buffers;
        CancellationToken preparation; // what cancelPreparation() cancels
    };
    struct Taken {
        std::optional<Ready> ready;        // the end marker after audio: prepare these
        std::exception_ptr noAudio;        // the end marker before any audio
        std::exception_ptr unusableBuffer; // a buffer without PCM, or one that could not be copied
    };

    Taken take(const SynthesizedSpeechBuffer& buffer);

    bool isPreparing() const noexcept { return m_isPreparing; }
    // The prepared audio was handed on.
    void preparationFinished() noexcept { m_isPreparing = false; }
    // The preparation is over (done or failed); nothing is left to cancel.
    void forgetPreparation() noexcept { m_preparation.reset(); }
    void cancelPreparation();
    // Buffers dropped (their memory too); nothing is being prepared.
    void clear();
    // For a new utterance or a stop: cancels the preparation and clears.
    void reset();

private:
    SpeechBufferList m_buffers;
    bool m_isPreparing = false;
    std::optional<CancellationToken> m_preparation;
};

} // namespace ombrelo
