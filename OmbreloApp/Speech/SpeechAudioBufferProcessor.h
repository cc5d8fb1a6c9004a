#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <functional>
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

// What a worker keeps from one utterance to the next, so that preparing speech does not touch
// freshly mapped memory every time: the converter (started afresh for each utterance while the
// formats stay), the buffers the work fills, and sample arrays handed back for reuse. Used on
// one thread at a time.
class SpeechAudioPreparationWorkspace {
public:
    SpeechAudioPreparationWorkspace();
    ~SpeechAudioPreparationWorkspace();
    SpeechAudioPreparationWorkspace(const SpeechAudioPreparationWorkspace&) = delete;
    SpeechAudioPreparationWorkspace& operator=(const SpeechAudioPreparationWorkspace&) = delete;

    // An array whose samples were used up; the next preparation fills it instead of a new one.
    void recycle(std::vector<float> samples);

    struct State;
    const std::unique_ptr<State> d;
};

// Converts on its own thread, one request at a time, so the main thread never waits for it.
// Each player owns one, with its workspace.
class SpeechAudioPreparationWorker {
public:
    SpeechAudioPreparationWorker();
    ~SpeechAudioPreparationWorker();

    // Throws SpeechAudioBufferProcessingError or CancellationError (checked before, during
    // (every 4096 frames) and after the work).
    QCoro::Task<PreparedInterleavedSpeech> prepareInterleavedSamples(SpeechAudioPreparationRequest request,
                                                                     CancellationToken token);
    QCoro::Task<std::shared_ptr<const PCMBuffer>> process(SpeechBufferList buffers, std::optional<AudioStreamFormat> outputFormat,
                                                          CancellationToken token);

    // An utterance prepared piece by piece while it is synthesised, one utterance at a time:
    // each buffer is converted to interleaved float samples of the output format as it comes,
    // in order; `first` starts a new utterance. finishStream() gives what the converter still
    // holds. Results come to `done` on the worker's thread; the error is a
    // SpeechAudioBufferProcessingError, or CancellationError once the token is cancelled.
    using PieceHandler = std::function<void(PreparedInterleavedSpeech piece, std::exception_ptr error)>;
    void preparePiece(std::shared_ptr<const PCMBuffer> buffer, const AudioStreamFormat& outputFormat, bool first,
                      CancellationToken token, PieceHandler done);
    void finishStream(CancellationToken token, PieceHandler done);

    // The work itself, on the calling thread; without a workspace everything is made afresh.
    static PreparedInterleavedSpeech prepare(const SpeechAudioPreparationRequest& request, const CancellationToken& token,
                                             SpeechAudioPreparationWorkspace* workspace = nullptr);
    static PreparedInterleavedSpeech preparePiece(const PCMBuffer& buffer, const AudioStreamFormat& outputFormat, bool first,
                                                  SpeechAudioPreparationWorkspace& workspace);
    static PreparedInterleavedSpeech finishStream(SpeechAudioPreparationWorkspace& workspace);

private:
    std::shared_ptr<SerialExecutor> m_executor;
    std::shared_ptr<SpeechAudioPreparationWorkspace> m_workspace; // used on the executor only
};

} // namespace ombrelo
