/*
 * Gathers copies of the synthesizer's audio through take() until a zero-length buffer arrives,
 * then moves the whole list out with a cancellation token. From then on the preparing flag stays
 * set until preparationFinished() or clear().
 */
#include "OmbreloApp/Speech/SpeechBufferCollector.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloAudioBridge/SendablePCMBuffer.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

namespace ombrelo {

SpeechBufferCollector::Taken SpeechBufferCollector::take(const SynthesizedSpeechBuffer& buffer) {
    Taken taken;
    if (!buffer.pcm) {
        taken.unusableBuffer = std::make_exception_ptr(SpeechOutputError::unexpectedBuffer());
        return taken;
    }
    if (buffer.pcm->frameLength() == 0) {
        // A repeated end marker gives an empty Taken; without this check the emptied m_buffers
        // would make it report noAudio.
        if (m_isPreparing) return taken;
        if (m_buffers.empty()) {
            taken.noAudio = std::make_exception_ptr(SpeechAudioBufferProcessingError(SpeechAudioBufferProcessingErrorCase::noAudio));
            return taken;
        }
        taken.ready.emplace();
        taken.ready->buffers.swap(m_buffers);
        m_isPreparing = true;
        // The kept token lets cancelPreparation() reach work already handed over.
        m_preparation = taken.ready->preparation;
        return taken;
    }
    auto copy = PCMBufferCloner::clone(*buffer.pcm);
    if (!copy) {
        taken.unusableBuffer =
            std::make_exception_ptr(SpeechOutputError::audioConversionFailed(QStringLiteral("speech buffer could not be copied")));
        return taken;
    }
    m_buffers.push_back(std::shared_ptr<const PCMBuffer>(std::move(copy)));
    return taken;
}

void SpeechBufferCollector::cancelPreparation() {
    if (m_preparation) m_preparation->cancel();
    m_preparation.reset();
}

void SpeechBufferCollector::clear() {
    // Swapping with a temporary releases the capacity, which vector's clear() would keep.
    SpeechBufferList().swap(m_buffers);
    m_isPreparing = false;
}

void SpeechBufferCollector::reset() {
    cancelPreparation();
    clear();
}

} // namespace ombrelo
