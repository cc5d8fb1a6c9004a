/*
 * Passes audio samples from one producer to one consumer through a float ring, without a lock.
 * append() converts a block to interleaved floats and then advances m_written; read() copies
 * samples out and then advances m_read. Both counters count samples, not frames, and only grow;
 * the ring index is the counter modulo the capacity. m_limit caps what the consumer may see and
 * does not affect what the producer stores. The frame counts divide by the channel count, so they
 * answer zero until the first block has fixed the format.
 */
#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

#include "OmbreloCore/Speech/SpeechRecognitionPolicies.h"

#include <algorithm>

namespace ombrelo {

SpeechRecognitionError SpeechRecognitionError::noSpeechDetected() {
    return SpeechRecognitionError(SpeechRecognitionTaskErrorPolicy::noSpeechErrorDomain,
                                  int(SpeechRecognitionTaskErrorPolicy::noSpeechErrorCode),
                                  QStringLiteral("No speech detected"));
}

SpeechAudioBufferRecognitionRequest::SpeechAudioBufferRecognitionRequest(bool shouldReportPartialResults,
                                                                         QStringList contextualStrings,
                                                                         std::size_t capacitySamples)
    : m_reportsPartialResults(shouldReportPartialResults), m_contextualStrings(std::move(contextualStrings)),
      m_ring(new float[capacitySamples]), m_capacity(capacitySamples) {}

namespace {

// Does no bounds check: the caller keeps frame below readableFrames() and channel below
// channelCount. In interleaved stereo, frame 3 of channel 1 is at index 3 * 2 + 1 = 7 of plane 0.
float sampleAt(const PCMBufferView& audio, std::uint32_t frame, std::uint32_t channel) noexcept {
    const void* plane = audio.interleaved ? audio.planes[0] : audio.planes[channel];
    const std::size_t index = audio.interleaved ? std::size_t(frame) * audio.channelCount + channel : frame;
    switch (audio.sampleFormat) {
    case PCMSampleFormat::float32: return static_cast<const float*>(plane)[index];
    // Integer samples are scaled to the float range from -1 up to just below 1: -32768 gives -1.0
    // and 16384 gives 0.5.
    case PCMSampleFormat::int16: return float(static_cast<const std::int16_t*>(plane)[index]) / 32768.0f;
    case PCMSampleFormat::int32: return float(double(static_cast<const std::int32_t*>(plane)[index]) / 2147483648.0);
    }
    return 0;
}

// Whole frames the view can really deliver, given its planes' byte sizes.
std::uint32_t readableFrames(const PCMBufferView& audio) noexcept {
    const std::size_t bytes = PCMBufferView::bytesPerSample(audio.sampleFormat);
    if (audio.channelCount == 0) return 0;
    if (audio.interleaved) {
        if (audio.planeCount < 1 || !audio.planes[0]) return 0;
        // The division drops a partial frame at the end. Interleaved stereo int16 takes 4 bytes a
        // frame, so a plane of 10 bytes yields 2 frames even if frameLength says 3.
        return std::uint32_t(std::min<std::size_t>(audio.frameLength,
                                                   audio.planeByteSizes[0] / (bytes * audio.channelCount)));
    }
    if (audio.planeCount < int(audio.channelCount) || int(audio.channelCount) > PCMBufferView::maxPlanes) return 0;
    std::size_t frames = audio.frameLength;
    for (std::uint32_t c = 0; c < audio.channelCount; ++c) {
        if (!audio.planes[c]) return 0;
        // The shortest plane decides, because each frame needs a sample from every channel.
        frames = std::min(frames, audio.planeByteSizes[c] / bytes);
    }
    return std::uint32_t(frames);
}

} // namespace

bool SpeechAudioBufferRecognitionRequest::append(const PCMBufferView& audio) noexcept {
    if (isAudioEnded() || audio.sampleRate <= 0) return false;
    const std::uint32_t frames = readableFrames(audio);
    if (frames == 0) return false;
    const std::uint32_t channels = m_channels.load(std::memory_order_relaxed);
    if (channels == 0) {
        // The rate is stored before the channel count because a nonzero count is what tells the
        // consumer that the format is known. A reader that sees the count through its acquire load
        // then also sees the rate.
        m_sampleRate.store(audio.sampleRate, std::memory_order_release);
        m_channels.store(audio.channelCount, std::memory_order_release);
    } else if (channels != audio.channelCount || m_sampleRate.load(std::memory_order_relaxed) != audio.sampleRate) {
        return false;
    }
    const std::uint64_t samples = std::uint64_t(frames) * audio.channelCount;
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    // A block goes in whole or not at all. With a capacity of 8 samples, 10 written and 6 read, 4
    // are still waiting: a stereo block of 2 frames just fits, and one of 3 frames is refused.
    if (written - read + samples > m_capacity) return false;
    std::uint64_t position = written;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < audio.channelCount; ++c) {
            m_ring[position++ % m_capacity] = sampleAt(audio, f, c);
        }
    }
    // Published only after the samples are in the ring. The release pairs with the consumer's
    // acquire load of m_written, so it never reads slots that are still being filled.
    m_written.store(position, std::memory_order_release);
    return true;
}

std::size_t SpeechAudioBufferRecognitionRequest::availableFrames() const noexcept {
    const std::uint32_t channels = channelCount();
    if (channels == 0) return 0;
    const std::uint64_t readable = std::min(m_written.load(std::memory_order_acquire), m_limit.load(std::memory_order_acquire));
    const std::uint64_t read = m_read.load(std::memory_order_relaxed);
    // The limit can be set below what was already read, and the unsigned subtraction would then
    // wrap to a huge number. With 300 samples read and a limit of 200, the answer is 0.
    return readable > read ? std::size_t((readable - read) / channels) : 0;
}

std::uint64_t SpeechAudioBufferRecognitionRequest::appendedFrames() const noexcept {
    const std::uint32_t channels = channelCount();
    return channels == 0 ? 0 : m_written.load(std::memory_order_acquire) / channels;
}

void SpeechAudioBufferRecognitionRequest::limitAudio(std::uint64_t frames) noexcept {
    // Set once audio came, so the count is known; before that a frame counts as one sample.
    const std::uint64_t channels = std::max<std::uint32_t>(1, channelCount());
    m_limit.store(frames * channels, std::memory_order_release);
}

void SpeechAudioBufferRecognitionRequest::unlimitAudio() noexcept {
    m_limit.store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_release);
}

bool SpeechAudioBufferRecognitionRequest::isLimitReached() const noexcept {
    const std::uint64_t limit = m_limit.load(std::memory_order_acquire);
    // The largest value stands for no limit and is tested first, so an unlimited request never
    // reports its limit as reached.
    return limit != std::numeric_limits<std::uint64_t>::max() && m_written.load(std::memory_order_acquire) >= limit;
}

std::optional<std::uint64_t> SpeechAudioBufferRecognitionRequest::audioLimit() const noexcept {
    const std::uint64_t limit = m_limit.load(std::memory_order_acquire);
    if (limit == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return limit / std::max<std::uint32_t>(1, channelCount());
}

std::uint64_t SpeechAudioBufferRecognitionRequest::consumedFrames() const noexcept {
    const std::uint32_t channels = channelCount();
    return channels == 0 ? 0 : m_read.load(std::memory_order_acquire) / channels;
}

std::size_t SpeechAudioBufferRecognitionRequest::read(float* destination, std::size_t maxFrames) noexcept {
    const std::uint32_t channels = channelCount();
    if (channels == 0) return 0;
    const std::size_t frames = std::min(maxFrames, availableFrames());
    std::uint64_t position = m_read.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames * channels; ++i) destination[i] = m_ring[position++ % m_capacity];
    // Frees the slots for the producer, so it must come after the copy; otherwise append() could
    // overwrite samples not yet copied out.
    m_read.store(position, std::memory_order_release);
    return frames;
}

} // namespace ombrelo
