#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"

#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ombrelo {

namespace {
using Case = SpeechAudioBufferProcessingErrorCase;
[[noreturn]] void fail(Case kase) { throw SpeechAudioBufferProcessingError(kase); }
} // namespace

bool SpeechAudioBufferProcessor::sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) {
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.sampleFormat == b.sampleFormat &&
           (a.interleaved == b.interleaved || a.channelCount == 1);
}

std::uint32_t SpeechAudioBufferProcessor::conversionCapacity(double sourceRate, double targetRate, std::uint32_t frames) {
    const double needed = std::ceil(targetRate / std::max(sourceRate, 1.0) * frames) + 1024.0;
    return static_cast<std::uint32_t>(std::clamp(needed, 1.0, double(std::numeric_limits<std::uint32_t>::max())));
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::combine(const SpeechBufferList& buffers) {
    if (buffers.empty() || !buffers.front()) fail(Case::noAudio);
    const AudioStreamFormat format = buffers.front()->format();
    if (format.sampleFormat != AudioSampleFormat::float32 || (format.interleaved && format.channelCount > 1)) {
        fail(Case::unsupportedFormat);
    }
    std::uint64_t total = 0;
    for (const auto& buffer : buffers) {
        if (!buffer || !sameFormat(buffer->format(), format)) fail(Case::unsupportedFormat);
        total += buffer->frameLength();
    }
    if (total < 1) fail(Case::noAudio);
    if (total > std::numeric_limits<std::uint32_t>::max()) fail(Case::noAudio);
    auto joined = PCMBuffer::make(format, static_cast<std::uint32_t>(total));
    if (!joined || joined->bufferCount() == 0) fail(Case::noAudio);
    std::uint32_t offset = 0;
    for (const auto& buffer : buffers) {
        const std::uint32_t frames = buffer->frameLength();
        if (buffer->bufferCount() < format.bufferCount()) fail(Case::unsupportedFormat);
        for (std::uint32_t c = 0; c < format.bufferCount(); ++c) {
            const float* from = buffer->data<float>(c);
            if (!from) fail(Case::unsupportedFormat);
            if (frames) std::memcpy(joined->data<float>(c) + offset, from, size_t(frames) * sizeof(float));
        }
        offset += frames;
    }
    joined->setFrameLength(static_cast<std::uint32_t>(total));
    return joined;
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::convert(std::shared_ptr<const PCMBuffer> buffer,
                                                                     const AudioStreamFormat& target) {
    if (sameFormat(buffer->format(), target)) return buffer;
    auto converter = AudioConverter::make(buffer->format(), target, AudioConverter::Quality::veryHigh);
    if (!converter) fail(Case::conversionFailed);
    const std::uint32_t capacity = conversionCapacity(buffer->format().sampleRate, target.sampleRate, buffer->frameLength());
    auto output = PCMBuffer::make(target, capacity);
    if (!output) fail(Case::bufferAllocationFailed);
    if (!converter->convert(*buffer, *output)) fail(Case::conversionFailed);
    // What the resampler still holds goes after it.
    const std::uint32_t converted = output->frameLength();
    if (converted < capacity) {
        auto tail = PCMBuffer::make(target, capacity - converted);
        if (!tail) fail(Case::bufferAllocationFailed);
        if (!converter->flush(*tail)) fail(Case::conversionFailed);
        const std::uint32_t extra = tail->frameLength();
        output->setFrameLength(converted + extra);
        const std::uint32_t bytesPerFrame = target.bytesPerFrame();
        for (std::uint32_t b = 0; b < target.bufferCount() && extra > 0; ++b) {
            std::memcpy(static_cast<std::byte*>(output->buffer(b).data) + size_t(converted) * bytesPerFrame, tail->buffer(b).data,
                        size_t(extra) * bytesPerFrame);
        }
    }
    if (output->frameLength() == 0) fail(Case::noAudio);
    return output;
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::process(const SpeechBufferList& buffers,
                                                                     const std::optional<AudioStreamFormat>& outputFormat) {
    auto joined = combine(buffers);
    if (!outputFormat) return joined;
    return convert(std::move(joined), *outputFormat);
}

SpeechAudioPreparationWorker::SpeechAudioPreparationWorker()
    : m_executor(std::make_shared<SerialExecutor>(QStringLiteral("dev.ombrelo.speech-audio-preparation"))) {}

PreparedInterleavedSpeech SpeechAudioPreparationWorker::prepare(const SpeechAudioPreparationRequest& request,
                                                                const CancellationToken& token) {
    token.throwIfCancelled();
    auto buffer = SpeechAudioBufferProcessor::process(request.buffers, request.outputFormat);
    token.throwIfCancelled();
    const std::uint32_t frames = buffer->frameLength();
    const std::uint32_t channels = request.outputFormat.channelCount;
    if (frames == 0 || channels == 0) fail(Case::noAudio);
    const AudioStreamFormat& format = buffer->format();
    if (format.sampleFormat != AudioSampleFormat::float32 || buffer->bufferCount() == 0) fail(Case::unsupportedFormat);
    PreparedInterleavedSpeech prepared;
    prepared.samples.resize(size_t(frames) * channels);
    float* out = prepared.samples.data();
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (f % 4096 == 0 && token.isCancelled()) {
            prepared.samples = {};
            token.throwIfCancelled();
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            out[size_t(f) * channels + c] =
                format.interleaved ? buffer->data<float>()[size_t(f) * format.channelCount + c] : buffer->data<float>(c)[f];
        }
    }
    token.throwIfCancelled();
    prepared.frameCount = frames;
    return prepared;
}

QCoro::Task<PreparedInterleavedSpeech> SpeechAudioPreparationWorker::prepareInterleavedSamples(SpeechAudioPreparationRequest request,
                                                                                             CancellationToken token) {
    auto executor = m_executor;
    auto shared = std::make_shared<const SpeechAudioPreparationRequest>(std::move(request));
    auto future = executor->submit([shared, token] { return prepare(*shared, token); });
    co_return co_await future;
}

QCoro::Task<std::shared_ptr<const PCMBuffer>> SpeechAudioPreparationWorker::process(SpeechBufferList buffers,
                                                                                    std::optional<AudioStreamFormat> outputFormat,
                                                                                    CancellationToken token) {
    auto executor = m_executor;
    auto shared = std::make_shared<const SpeechBufferList>(std::move(buffers));
    auto future = executor->submit([shared, outputFormat, token] {
        token.throwIfCancelled();
        auto result = SpeechAudioBufferProcessor::process(*shared, outputFormat);
        token.throwIfCancelled();
        return result;
    });
    co_return co_await future;
}

} // namespace ombrelo
