#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"

#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ombrelo {

namespace {
using Case = SpeechAudioBufferProcessingErrorCase;
[[noreturn]] void fail(Case kase) { throw SpeechAudioBufferProcessingError(kase); }

// The buffer in `slot` when it has this format and room enough, else a new one put there.
PCMBuffer* bufferIn(std::unique_ptr<PCMBuffer>& slot, const AudioStreamFormat& format, std::uint32_t frames) {
    if (!slot || !(slot->format() == format) || slot->frameCapacity() < frames) slot = PCMBuffer::make(format, frames);
    return slot.get();
}

// The converter in `slot` when it converts between these formats, started afresh; else a new one.
AudioConverter* converterIn(std::unique_ptr<AudioConverter>& slot, const AudioStreamFormat& input, const AudioStreamFormat& output) {
    if (slot && slot->inputFormat() == input && slot->outputFormat() == output) {
        slot->reset();
        return slot.get();
    }
    slot = AudioConverter::make(input, output, AudioConverter::Quality::veryHigh);
    return slot.get();
}

// Joins the buffers into `slot` (reused when it fits); see SpeechAudioBufferProcessor::combine.
const PCMBuffer& combineInto(const SpeechBufferList& buffers, std::unique_ptr<PCMBuffer>& slot) {
    if (buffers.empty() || !buffers.front()) fail(Case::noAudio);
    const AudioStreamFormat format = buffers.front()->format();
    if (format.sampleFormat != AudioSampleFormat::float32 || (format.interleaved && format.channelCount > 1)) {
        fail(Case::unsupportedFormat);
    }
    std::uint64_t total = 0;
    for (const auto& buffer : buffers) {
        if (!buffer || !SpeechAudioBufferProcessor::sameFormat(buffer->format(), format)) fail(Case::unsupportedFormat);
        total += buffer->frameLength();
    }
    if (total < 1) fail(Case::noAudio);
    if (total > std::numeric_limits<std::uint32_t>::max()) fail(Case::noAudio);
    PCMBuffer* joined = bufferIn(slot, format, static_cast<std::uint32_t>(total));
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
    return *joined;
}

// Converts a joined buffer into `output` (reused when it fits) with the converter in
// `converterSlot`; see SpeechAudioBufferProcessor::convert.
const PCMBuffer& convertInto(const PCMBuffer& buffer, const AudioStreamFormat& target, std::unique_ptr<AudioConverter>& converterSlot,
                             std::unique_ptr<PCMBuffer>& output) {
    AudioConverter* converter = converterIn(converterSlot, buffer.format(), target);
    if (!converter) fail(Case::conversionFailed);
    const std::uint32_t capacity = SpeechAudioBufferProcessor::conversionCapacity(buffer.format().sampleRate, target.sampleRate, buffer.frameLength());
    PCMBuffer* out = bufferIn(output, target, capacity);
    if (!out) fail(Case::bufferAllocationFailed);
    if (!converter->convert(buffer, *out)) fail(Case::conversionFailed);
    // What the resampler still holds goes after it.
    const std::uint32_t converted = out->frameLength();
    if (converted < out->frameCapacity()) {
        auto tail = PCMBuffer::make(target, out->frameCapacity() - converted);
        if (!tail) fail(Case::bufferAllocationFailed);
        if (!converter->flush(*tail)) fail(Case::conversionFailed);
        const std::uint32_t extra = tail->frameLength();
        out->setFrameLength(converted + extra);
        const std::uint32_t bytesPerFrame = target.bytesPerFrame();
        for (std::uint32_t b = 0; b < target.bufferCount() && extra > 0; ++b) {
            std::memcpy(static_cast<std::byte*>(out->buffer(b).data) + size_t(converted) * bytesPerFrame, tail->buffer(b).data,
                        size_t(extra) * bytesPerFrame);
        }
    }
    converter->reset();
    if (out->frameLength() == 0) fail(Case::noAudio);
    return *out;
}

} // namespace

struct SpeechAudioPreparationWorkspace::State {
    // Whole utterances.
    std::unique_ptr<AudioConverter> converter;
    std::unique_ptr<PCMBuffer> joined;
    std::unique_ptr<PCMBuffer> converted;
    std::vector<std::vector<float>> spare; // arrays handed back, the largest last
    // The utterance being prepared piece by piece.
    std::unique_ptr<AudioConverter> streamConverter;
    std::unique_ptr<PCMBuffer> streamOutput;
    std::optional<AudioStreamFormat> streamInput;

    // An array of `count` samples, from the spare ones when one is there.
    std::vector<float> array(std::size_t count) {
        std::vector<float> samples;
        if (!spare.empty()) {
            samples = std::move(spare.back());
            spare.pop_back();
        }
        samples.resize(count);
        return samples;
    }
};

SpeechAudioPreparationWorkspace::SpeechAudioPreparationWorkspace() : d(std::make_unique<State>()) {}
SpeechAudioPreparationWorkspace::~SpeechAudioPreparationWorkspace() = default;

void SpeechAudioPreparationWorkspace::recycle(std::vector<float> samples) {
    if (samples.capacity() == 0) return;
    samples.clear();
    d->spare.push_back(std::move(samples));
    std::sort(d->spare.begin(), d->spare.end(), [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (d->spare.size() > 2) d->spare.erase(d->spare.begin()); // the smallest goes
}

bool SpeechAudioBufferProcessor::sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) {
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.sampleFormat == b.sampleFormat &&
           (a.interleaved == b.interleaved || a.channelCount == 1);
}

std::uint32_t SpeechAudioBufferProcessor::conversionCapacity(double sourceRate, double targetRate, std::uint32_t frames) {
    const double needed = std::ceil(targetRate / std::max(sourceRate, 1.0) * frames) + 1024.0;
    return static_cast<std::uint32_t>(std::clamp(needed, 1.0, double(std::numeric_limits<std::uint32_t>::max())));
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::combine(const SpeechBufferList& buffers) {
    std::unique_ptr<PCMBuffer> joined;
    combineInto(buffers, joined);
    return joined;
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::convert(std::shared_ptr<const PCMBuffer> buffer,
                                                                     const AudioStreamFormat& target) {
    if (sameFormat(buffer->format(), target)) return buffer;
    std::unique_ptr<AudioConverter> converter;
    std::unique_ptr<PCMBuffer> output;
    convertInto(*buffer, target, converter, output);
    return output;
}

std::shared_ptr<const PCMBuffer> SpeechAudioBufferProcessor::process(const SpeechBufferList& buffers,
                                                                     const std::optional<AudioStreamFormat>& outputFormat) {
    auto joined = combine(buffers);
    if (!outputFormat) return joined;
    return convert(std::move(joined), *outputFormat);
}

SpeechAudioPreparationWorker::SpeechAudioPreparationWorker()
    : m_executor(std::make_shared<SerialExecutor>(QStringLiteral("dev.ombrelo.speech-audio-preparation"))),
      m_workspace(std::make_shared<SpeechAudioPreparationWorkspace>()) {}

SpeechAudioPreparationWorker::~SpeechAudioPreparationWorker() = default;

PreparedInterleavedSpeech SpeechAudioPreparationWorker::prepare(const SpeechAudioPreparationRequest& request,
                                                                const CancellationToken& token,
                                                                SpeechAudioPreparationWorkspace* workspace) {
    token.throwIfCancelled();
    SpeechAudioPreparationWorkspace::State fresh;
    auto& w = workspace ? *workspace->d : fresh;
    const PCMBuffer* buffer = &combineInto(request.buffers, w.joined);
    if (!SpeechAudioBufferProcessor::sameFormat(buffer->format(), request.outputFormat)) {
        buffer = &convertInto(*buffer, request.outputFormat, w.converter, w.converted);
    }
    token.throwIfCancelled();
    const std::uint32_t frames = buffer->frameLength();
    const std::uint32_t channels = request.outputFormat.channelCount;
    if (frames == 0 || channels == 0) fail(Case::noAudio);
    const AudioStreamFormat& format = buffer->format();
    if (format.sampleFormat != AudioSampleFormat::float32 || buffer->bufferCount() == 0) fail(Case::unsupportedFormat);
    PreparedInterleavedSpeech prepared;
    prepared.samples = w.array(size_t(frames) * channels);
    float* out = prepared.samples.data();
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (f % 4096 == 0 && token.isCancelled()) {
            if (workspace) workspace->recycle(std::move(prepared.samples));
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

PreparedInterleavedSpeech SpeechAudioPreparationWorker::preparePiece(const PCMBuffer& buffer, const AudioStreamFormat& outputFormat,
                                                                     bool first, SpeechAudioPreparationWorkspace& workspace) {
    auto& w = *workspace.d;
    const AudioStreamFormat& input = buffer.format();
    if (first) {
        w.streamInput.reset();
        if (input.sampleFormat != AudioSampleFormat::float32 || (input.interleaved && input.channelCount > 1)) fail(Case::unsupportedFormat);
        // Interleaved float straight from the converter: the renderer's layout.
        const AudioStreamFormat output{outputFormat.sampleRate, outputFormat.channelCount, AudioSampleFormat::float32, true};
        if (!converterIn(w.streamConverter, input, output)) fail(Case::conversionFailed);
        w.streamInput = input;
    } else if (!w.streamInput || !w.streamConverter || !(input == *w.streamInput)) {
        fail(Case::unsupportedFormat);
    }
    PreparedInterleavedSpeech piece;
    if (buffer.frameLength() == 0) return piece;
    AudioConverter& converter = *w.streamConverter;
    PCMBuffer* out = bufferIn(w.streamOutput, converter.outputFormat(), converter.maximumOutputFrames(buffer.frameLength()));
    if (!out) fail(Case::bufferAllocationFailed);
    if (!converter.convert(buffer, *out)) fail(Case::conversionFailed);
    piece.frameCount = out->frameLength();
    piece.samples.assign(out->data<float>(), out->data<float>() + size_t(out->frameLength()) * outputFormat.channelCount);
    return piece;
}

PreparedInterleavedSpeech SpeechAudioPreparationWorker::finishStream(SpeechAudioPreparationWorkspace& workspace) {
    auto& w = *workspace.d;
    PreparedInterleavedSpeech piece;
    if (!w.streamConverter || !w.streamInput) return piece;
    AudioConverter& converter = *w.streamConverter;
    const std::uint32_t channels = converter.outputFormat().channelCount;
    PCMBuffer* out = bufferIn(w.streamOutput, converter.outputFormat(), converter.maximumOutputFrames(0));
    if (!out) fail(Case::bufferAllocationFailed);
    for (;;) {
        if (!converter.flush(*out)) fail(Case::conversionFailed);
        if (out->frameLength() == 0) break;
        piece.samples.insert(piece.samples.end(), out->data<float>(), out->data<float>() + size_t(out->frameLength()) * channels);
        piece.frameCount += out->frameLength();
    }
    converter.reset();
    w.streamInput.reset();
    return piece;
}

void SpeechAudioPreparationWorker::preparePiece(std::shared_ptr<const PCMBuffer> buffer, const AudioStreamFormat& outputFormat,
                                                bool first, CancellationToken token, PieceHandler done) {
    m_executor->post([workspace = m_workspace, buffer = std::move(buffer), outputFormat, first, token, done = std::move(done)] {
        PreparedInterleavedSpeech piece;
        std::exception_ptr error;
        try {
            token.throwIfCancelled();
            piece = preparePiece(*buffer, outputFormat, first, *workspace);
        } catch (...) {
            error = std::current_exception();
        }
        done(std::move(piece), error);
    });
}

void SpeechAudioPreparationWorker::finishStream(CancellationToken token, PieceHandler done) {
    m_executor->post([workspace = m_workspace, token, done = std::move(done)] {
        PreparedInterleavedSpeech piece;
        std::exception_ptr error;
        try {
            token.throwIfCancelled();
            piece = finishStream(*workspace);
        } catch (...) {
            error = std::current_exception();
        }
        done(std::move(piece), error);
    });
}

QCoro::Task<PreparedInterleavedSpeech> SpeechAudioPreparationWorker::prepareInterleavedSamples(SpeechAudioPreparationRequest request,
                                                                                             CancellationToken token) {
    auto executor = m_executor;
    auto shared = std::make_shared<const SpeechAudioPreparationRequest>(std::move(request));
    auto future = executor->submit([shared, token, workspace = m_workspace] { return prepare(*shared, token, workspace.get()); });
    co_return co_await future;
}

QCoro::Task<std::shared_ptr<const PCMBuffer>> SpeechAudioPreparationWorker::process(SpeechBufferList buffers,
                                                                                    std::optional<AudioStreamFormat> outputFormat,
                                                                                    CancellationToken token) {
    auto executor = m_executor;
    auto shared = std::make_shared<const SpeechBufferList>(std::move(buffers));
    auto future = executor->submit([shared, outputFormat, token, workspace = m_workspace]() -> std::shared_ptr<const PCMBuffer> {
        token.throwIfCancelled();
        auto& w = *workspace->d;
        std::shared_ptr<const PCMBuffer> result;
        if (!outputFormat || (!shared->empty() && shared->front() &&
                              SpeechAudioBufferProcessor::sameFormat(shared->front()->format(), *outputFormat))) {
            result = SpeechAudioBufferProcessor::process(*shared, outputFormat); // the joined buffer is the result
        } else {
            // The joined buffer and the converter stay with the worker; the result is the caller's.
            std::unique_ptr<PCMBuffer> output;
            convertInto(combineInto(*shared, w.joined), *outputFormat, w.converter, output);
            result = std::move(output);
        }
        token.throwIfCancelled();
        return result;
    });
    co_return co_await future;
}

} // namespace ombrelo
