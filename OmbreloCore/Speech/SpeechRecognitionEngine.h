#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Speech/PCMBufferView.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ombrelo {

// A failure of a recognition task, with the recogniser's own domain and code.
class SpeechRecognitionError : public AppError {
public:
    using AppError::AppError;
    // The recogniser heard nothing it could turn into words.
    static SpeechRecognitionError noSpeechDetected();
};

struct SpeechRecognitionResult {
    QString bestTranscription; // the full text of the best hypothesis so far
    bool isFinal = false;
};

// The audio of one recognition task. append() is called on an audio thread and never blocks or
// allocates: the samples go into a ring sized at creation (one producer at a time, one consumer).
// The first appended block fixes the format; a block of another format, or one that does not fit,
// is refused. The default holds about 20 s of 48 kHz stereo, so a sentence spoken while the
// recogniser still loads its model waits whole (pages are touched only as audio comes).
class SpeechAudioBufferRecognitionRequest {
public:
    SpeechAudioBufferRecognitionRequest(bool shouldReportPartialResults, QStringList contextualStrings,
                                        std::size_t capacitySamples = std::size_t(1) << 21);

    bool shouldReportPartialResults() const noexcept { return m_reportsPartialResults; }
    const QStringList& contextualStrings() const noexcept { return m_contextualStrings; }

    bool append(const PCMBufferView& audio) noexcept;
    void endAudio() noexcept { m_audioEnded.store(true, std::memory_order_release); }
    // Frames appended so far.
    std::uint64_t appendedFrames() const noexcept;
    // The consumer reads no further than `frames` of the task's audio (set once audio came); what is
    // appended beyond waits, and is read once the limit is lifted, or never if the audio ends first.
    // A sentence's end then takes the same audio however late or early the service ends it.
    void limitAudio(std::uint64_t frames) noexcept;
    void unlimitAudio() noexcept;
    std::optional<std::uint64_t> audioLimit() const noexcept;
    // A limit is set and every frame up to it has been appended.
    bool isLimitReached() const noexcept;
    bool isAudioEnded() const noexcept { return m_audioEnded.load(std::memory_order_acquire); }

    // Consumer side: interleaved float frames in the fixed format. Answers the frames read.
    std::size_t read(float* destination, std::size_t maxFrames) noexcept;
    std::size_t availableFrames() const noexcept;
    // Frames the consumer has read so far: whether a recogniser is making progress.
    std::uint64_t consumedFrames() const noexcept;
    double sampleRate() const noexcept { return m_sampleRate.load(std::memory_order_acquire); }
    std::uint32_t channelCount() const noexcept { return m_channels.load(std::memory_order_acquire); }

private:
    bool m_reportsPartialResults;
    QStringList m_contextualStrings;
    std::unique_ptr<float[]> m_ring;
    std::size_t m_capacity;
    std::atomic<std::uint64_t> m_written{0}; // samples
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<double> m_sampleRate{0};
    std::atomic<std::uint32_t> m_channels{0};
    std::atomic<bool> m_audioEnded{false};
    std::atomic<std::uint64_t> m_limit{std::numeric_limits<std::uint64_t>::max()}; // samples
};

class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Never blocks. A result already on its way may still arrive; callers check their own generations.
    virtual void cancel() = 0;
    // Calls `ready` once the recogniser can hear the request's audio (one still loading its model
    // cannot yet: the audio waits in the request), at once on the calling thread when it already
    // can, else on the recogniser's thread. Never blocks.
    virtual void notifyWhenListening(std::function<void()> ready) { ready(); }
};

// Called on the recogniser's own thread with a result, an error, or (rarely) both.
using SpeechRecognitionResultHandler =
    std::function<void(const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error)>;

// A recogniser for one locale.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual QString localeIdentifier() const = 0;
    virtual bool isAvailable() const = 0;
    // Starts recognising the request's audio as it arrives. Cheap; may be called under a lock.
    virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognitionResultHandler handler) = 0;
};

// The platform's speech recognition: which locales it knows and a recogniser per locale.
class SpeechRecognitionEngine {
public:
    virtual ~SpeechRecognitionEngine() = default;
    virtual QStringList supportedLocales() const = 0;
    // Nothing when the locale has no recogniser; a recogniser may still report itself unavailable.
    virtual std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) = 0;
    // Readies a recogniser for the locale ahead of its first use (an engine whose recognisers
    // load a model loads one now, off the calling thread), so that the first session does not
    // wait for it. Returns at once; does nothing for an engine with nothing to load.
    virtual void prepare(const QString& localeIdentifier) { (void)localeIdentifier; }
};

} // namespace ombrelo
