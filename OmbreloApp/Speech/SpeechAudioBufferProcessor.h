#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

using SpeechBufferList = std::vector<std::shared_ptr<const PCMBuffer>>;

// Joins the synthesizer's buffers of one utterance and converts them to a target format.
// Pure; throws SpeechAudioBufferProcessingError.
struct SpeechAudioBufferProcessor {
    // Joined and converted; with no output format the joined buffer keeps its own format.
    static std::shared_ptr<const PCMBuffer> process(const SpeechBufferList& buffers,
                                                    const std::optional<AudioStreamFormat>& outputFormat);
    static std::shared_ptr<const PCMBuffer> combine(const SpeechBufferList& buffers);
    // The joined buffer itself when the formats are equal.
    static std::shared_ptr<const PCMBuffer> convert(std::shared_ptr<const PCMBuffer> buffer, const AudioStreamFormat& target);
    static bool sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b);
    // Output frames reserved for a conversion.
    static std::uint32_t conversionCapacity(double sourceRate, double targetRate, std::uint32_t frames);

    SpeechAudioBufferProcessor() = delete;
};

struct SpeechAudioPreparationRequest {
    SpeechBufferList buffers;
    AudioStreamFormat outputFormat;
};

struct PreparedInterleavedSpeech {
    std::vector<float> samples; // frame after frame, channel after channel
    std::int64_t frameCount = 0;
};

// Converts on its own thread, one request at a time, so the main thread never waits for it.
// Each player owns one.
class SpeechAudioPreparationWorker {
public:
    SpeechAudioPreparationWorker();

    // Throws SpeechAudioBufferProcessingError or CancellationError (checked before, during
    // (every 4096 frames) and after the work).
    QCoro::Task<PreparedInterleavedSpeech> prepareInterleavedSamples(SpeechAudioPreparationRequest request,
                                                                     CancellationToken token);
    QCoro::Task<std::shared_ptr<const PCMBuffer>> process(SpeechBufferList buffers, std::optional<AudioStreamFormat> outputFormat,
                                                          CancellationToken token);

    // The work itself, on the calling thread.
    static PreparedInterleavedSpeech prepare(const SpeechAudioPreparationRequest& request, const CancellationToken& token);

private:
    std::shared_ptr<SerialExecutor> m_executor;
};

} // namespace ombrelo
