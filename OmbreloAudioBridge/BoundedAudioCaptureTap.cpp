#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"

namespace ombrelo {

BoundedAudioCaptureTap::BoundedAudioCaptureTap(const AudioStreamFormat& format, const QString& queueLabel)
    : m_label(queueLabel), m_queue(std::make_unique<AudioCaptureQueue>(format, capacitySeconds)) {}

BoundedAudioCaptureTap::~BoundedAudioCaptureTap() { close(); }

void BoundedAudioCaptureTap::close() {
    invalidate();
    m_queue->close(); // what still waits is not delivered
}

void BoundedAudioCaptureTap::offer(const AudioBufferList& list) noexcept {
    if (m_accepting.load(std::memory_order_acquire)) m_queue->offer(list);
}

void BoundedAudioCaptureTap::setHandler(Handler handler) {
    std::lock_guard lock(m_handlerMutex);
    if (!m_isValid) return;
    const bool accepting = bool(handler);
    // A handler belongs to one recognition run: what waited for the one before is not its audio.
    m_queue->setHandler(std::move(handler), AudioCaptureQueue::EarlierAudio::skipped);
    m_accepting.store(accepting, std::memory_order_release);
}

void BoundedAudioCaptureTap::invalidate() {
    std::lock_guard lock(m_handlerMutex);
    m_isValid = false;
    m_accepting.store(false, std::memory_order_release);
    m_queue->invalidate();
}

} // namespace ombrelo
