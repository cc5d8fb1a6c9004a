/*
 * Copies a device's input cycles into one ring per plane and replays them in order on a thread
 * that may lag behind the device. offer() runs on the input callback and advances m_written; run()
 * runs on the queue's own thread, advancing m_read once frames are copied out and m_handled once
 * they are dealt with. These three are running frame counts that are not wrapped, so differences
 * give fill levels and a remainder by the capacity gives the ring position. A semaphore wakes the
 * thread, and a mutex that offer() does not take guards the handler and the skip mark.
 */
#include "OmbreloAudioBridge/AudioCaptureQueue.h"

#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrelo {

// At 48000 Hz, 2 seconds give 96000 frames, while 0.125 seconds give 6000 and are raised to 8192.
// A negative duration counts as zero.
AudioCaptureQueue::AudioCaptureQueue(const AudioStreamFormat& format, double capacitySeconds)
    : m_format(format), m_planeCount(format.bufferCount()), m_bytesPerPlaneFrame(format.bytesPerFrame()),
      m_capacityFrames(std::max<std::int64_t>(std::int64_t(std::ceil(format.sampleRate * std::max(capacitySeconds, 0.0))),
                                              maximumFramesPerDelivery)) {
    if (!format.isUsable()) throw AudioPassThroughError::invalidAudioFormat();
    m_block = PCMBuffer::make(format, maximumFramesPerDelivery);
    if (!m_block) throw AudioPassThroughError::invalidAudioFormat();
    // Pages of the rings are touched only as audio comes.
    for (std::uint32_t i = 0; i < m_planeCount; ++i) {
        // A plain new[] leaves the bytes unset; make_unique would zero them and so touch every
        // page.
        m_planes.push_back(std::unique_ptr<std::byte[]>(new std::byte[std::size_t(m_capacityFrames) * m_bytesPerPlaneFrame]));
    }
    sem_init(&m_wake, 0, 0);
    // Started last, because run() uses the semaphore, the planes and the block at once.
    m_thread = std::thread([this] { run(); });
}

AudioCaptureQueue::~AudioCaptureQueue() {
    // The thread must be joined first: destroying a semaphore that a thread still waits on is
    // undefined.
    close();
    sem_destroy(&m_wake);
}

void AudioCaptureQueue::close() {
    invalidate();
    if (!m_thread.joinable()) return;
    // Set before the post, so the woken thread sees it. A handler call under way is waited for by
    // the join; frames still in the ring are not delivered.
    m_stopping.store(true, std::memory_order_release);
    sem_post(&m_wake);
    m_thread.join();
}

void AudioCaptureQueue::setHandler(Handler handler, EarlierAudio earlier) {
    auto next = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    {
        std::lock_guard lock(m_handlerMutex);
        // After the swap the old handler sits in `next`, so this reference to it is dropped
        // outside the lock.
        m_handler.swap(next);
        if (earlier == EarlierAudio::skipped) m_skipTo = m_written.load(std::memory_order_acquire);
    }
    sem_post(&m_wake); // audio kept for the handler
}

void AudioCaptureQueue::invalidate() {
    std::shared_ptr<const Handler> old;
    m_valid.store(false, std::memory_order_release);
    std::lock_guard lock(m_handlerMutex);
    // `old` is declared before the lock and so destroyed after it: a handler's destructor does not
    // run under the mutex from here.
    old.swap(m_handler);
}

std::int64_t AudioCaptureQueue::pendingFrameCount() const noexcept {
    return std::int64_t(m_written.load(std::memory_order_acquire) - m_handled.load(std::memory_order_acquire));
}

void AudioCaptureQueue::offer(const AudioBufferList& list) noexcept {
    if (!m_valid.load(std::memory_order_acquire) || list.numberBuffers == 0 || !list.buffers) return;
    const std::uint64_t frames = list.buffers[0].dataByteSize / m_bytesPerPlaneFrame;
    if (frames == 0) return;
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    // Pairs with the release store in run(): space counted as free here has already been copied
    // out.
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    // A cycle that does not fit is dropped whole; audio already queued stays untouched.
    if (written - read + frames > std::uint64_t(m_capacityFrames)) {
        m_dropCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::size_t start = std::size_t(written % std::uint64_t(m_capacityFrames));
    // With a capacity of 48000 and 47800 written, a cycle of 512 frames puts 200 at the end and
    // 312 at the start.
    const std::size_t first = std::min<std::size_t>(std::size_t(frames), std::size_t(m_capacityFrames) - start);
    for (std::uint32_t p = 0; p < m_planeCount; ++p) {
        std::byte* ring = m_planes[p].get();
        const AudioBuffer* from = p < list.numberBuffers ? &list.buffers[p] : nullptr;
        const std::size_t available = from && from->data ? std::min<std::size_t>(from->dataByteSize, frames * m_bytesPerPlaneFrame) : 0;
        const auto* source = from ? static_cast<const std::byte*>(from->data) : nullptr;
        // A plane the device left short reads as silence.
        const auto put = [&](std::size_t sourceOffset, std::byte* to, std::size_t bytes) {
            // With 800 bytes available, a put of 400 from offset 600 copies 200 and zeroes 200.
            const std::size_t copied = sourceOffset < available ? std::min(bytes, available - sourceOffset) : 0;
            if (copied) std::memcpy(to, source + sourceOffset, copied);
            if (copied < bytes) std::memset(to + copied, 0, bytes - copied);
        };
        put(0, ring + start * m_bytesPerPlaneFrame, first * m_bytesPerPlaneFrame);
        if (first < frames) put(first * m_bytesPerPlaneFrame, ring, (std::size_t(frames) - first) * m_bytesPerPlaneFrame);
    }
    // Release order makes the samples visible before the count that announces them.
    m_written.store(written + frames, std::memory_order_release);
    sem_post(&m_wake);
}

void AudioCaptureQueue::run() {
    for (;;) {
        // sem_wait also returns when a signal interrupts it, so it is retried.
        while (sem_wait(&m_wake) != 0) {
        }
        for (;;) {
            if (m_stopping.load(std::memory_order_acquire)) return;
            std::shared_ptr<const Handler> handler;
            std::uint64_t skipTo;
            {
                std::lock_guard lock(m_handlerMutex);
                handler = m_handler;
                skipTo = m_skipTo;
            }
            if (const std::uint64_t at = m_read.load(std::memory_order_relaxed); at < skipTo) {
                m_read.store(skipTo, std::memory_order_release);
                // Skipped frames count as handled too, or pendingFrameCount() would stay too high
                // by that amount.
                m_handled.fetch_add(skipTo - at, std::memory_order_acq_rel);
                continue;
            }
            // After invalidate() the loop goes on instead, emptying the ring without calling
            // anyone.
            if (!handler && m_valid.load(std::memory_order_acquire)) break; // kept until a handler comes
            const std::uint64_t read = m_read.load(std::memory_order_relaxed);
            const std::uint64_t available = m_written.load(std::memory_order_acquire) - read;
            if (available == 0) break;
            const std::uint32_t frames = std::uint32_t(std::min<std::uint64_t>(available, maximumFramesPerDelivery));
            const std::size_t start = std::size_t(read % std::uint64_t(m_capacityFrames));
            const std::size_t first = std::min<std::size_t>(frames, std::size_t(m_capacityFrames) - start);
            m_block->setFrameLength(frames);
            for (std::uint32_t p = 0; p < m_planeCount; ++p) {
                auto* to = static_cast<std::byte*>(m_block->buffer(p).data);
                const std::byte* ring = m_planes[p].get();
                std::memcpy(to, ring + start * m_bytesPerPlaneFrame, first * m_bytesPerPlaneFrame);
                if (first < frames) std::memcpy(to + first * m_bytesPerPlaneFrame, ring, (frames - first) * m_bytesPerPlaneFrame);
            }
            // The block is a copy, so ring space is given back before the handler runs, and a slow
            // handler holds up only later blocks.
            m_read.store(read + frames, std::memory_order_release);
            if (handler && m_valid.load(std::memory_order_acquire)) (*handler)(*m_block);
            m_handled.fetch_add(frames, std::memory_order_acq_rel);
        }
    }
}

} // namespace ombrelo
