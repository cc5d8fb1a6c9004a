#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"

#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloCore/Model/AppLanguage.h"

#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pocketsphinx.h>

namespace ombrelo {

namespace {

const QString englishUS = QStringLiteral("en-US");

struct ModelFiles {
    QString acousticModel, languageModel, dictionary;
    bool exist() const {
        return QFileInfo(acousticModel).isDir() && QFileInfo::exists(languageModel) && QFileInfo::exists(dictionary);
    }
};

ModelFiles modelFiles(const QString& directory) {
    return {directory + QStringLiteral("/en-us"), directory + QStringLiteral("/en-us.lm.bin"),
            directory + QStringLiteral("/cmudict-en-us.dict")};
}

SpeechRecognitionError decoderUnavailable() {
    return SpeechRecognitionError(QStringLiteral("dev.ombrelo.pocketsphinx"), 1,
                                  QStringLiteral("The speech recognizer could not load its model."));
}

class PocketSphinxTask final : public SpeechRecognitionTask {
public:
    PocketSphinxTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognitionResultHandler handler,
                     std::function<void()> wake)
        : request(std::move(request)), handler(std::move(handler)), m_wake(std::move(wake)) {}
    void cancel() override {
        cancelled.store(true);
        m_wake();
    }

    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    SpeechRecognitionResultHandler handler;
    std::atomic<bool> cancelled{false};

private:
    std::function<void()> m_wake;
};

// Turns source audio (any rate, any channel count) into 16 kHz mono 16-bit samples for the decoder,
// through the bridge's converter.
class DecoderInputConverter {
public:
    DecoderInputConverter(double sourceRate, std::uint32_t channels)
        : m_input{sourceRate, channels, AudioSampleFormat::float32, true},
          m_converter(AudioConverter::make(m_input, decoderFormat())) {}

    bool isValid() const { return m_converter != nullptr; }

    // frames == 0 flushes what the resampler still holds.
    const std::vector<std::int16_t>& convert(const float* interleaved, std::size_t frames) {
        m_output.clear();
        if (frames == 0) {
            ensureOutput(4096);
            while (m_converter->flush(*m_outputBuffer) && m_outputBuffer->frameLength() > 0) take();
            return m_output;
        }
        if (!m_inputBuffer || m_inputBuffer->frameCapacity() < frames) {
            m_inputBuffer = PCMBuffer::make(m_input, std::uint32_t(frames));
        }
        std::memcpy(m_inputBuffer->data<float>(), interleaved, frames * m_input.channelCount * sizeof(float));
        m_inputBuffer->setFrameLength(std::uint32_t(frames));
        ensureOutput(m_converter->maximumOutputFrames(std::uint32_t(frames)));
        if (m_converter->convert(*m_inputBuffer, *m_outputBuffer)) take();
        return m_output;
    }

private:
    static AudioStreamFormat decoderFormat() {
        return {double(PocketSphinxSpeechRecognitionEngine::decoderSampleRate), 1, AudioSampleFormat::int16, true};
    }
    void ensureOutput(std::uint32_t frames) {
        frames = std::max<std::uint32_t>(frames, 1);
        if (!m_outputBuffer || m_outputBuffer->frameCapacity() < frames) m_outputBuffer = PCMBuffer::make(decoderFormat(), frames);
    }
    void take() {
        const auto* samples = m_outputBuffer->data<std::int16_t>();
        m_output.insert(m_output.end(), samples, samples + m_outputBuffer->frameLength());
    }

    AudioStreamFormat m_input;
    std::unique_ptr<AudioConverter> m_converter;
    std::unique_ptr<PCMBuffer> m_inputBuffer, m_outputBuffer;
    std::vector<std::int16_t> m_output;
};

// Everything the decoder thread reads. The thread owns it together with the recogniser, so a
// recogniser released on that thread (its result handler held the last reference) leaves the
// thread nothing freed to read: it sees `stopping` and ends by itself.
class DecoderWorker {
public:
    DecoderWorker(ModelFiles files, std::shared_ptr<std::atomic<int>> loaded)
        : m_files(std::move(files)), m_loaded(std::move(loaded)) {}

    // False once stopping: the task is cancelled and never decoded.
    bool enqueue(const std::shared_ptr<PocketSphinxTask>& task) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return false;
            m_tasks.push_back(task);
        }
        m_condition.notify_all();
        return true;
    }
    void wake() { m_condition.notify_all(); }
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (auto& task : m_tasks) task->cancelled.store(true);
        }
        m_condition.notify_all();
    }

    void run() {
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", qPrintable(m_files.acousticModel), "-lm",
                                       qPrintable(m_files.languageModel), "-dict", qPrintable(m_files.dictionary),
                                       "-logfn", "/dev/null", nullptr);
        ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
        m_loaded->fetch_add(1);
        for (;;) {
            std::shared_ptr<PocketSphinxTask> task;
            {
                std::unique_lock lock(m_mutex);
                m_condition.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping) break;
                task = m_tasks.front();
                m_tasks.pop_front();
            }
            if (task->cancelled.load()) continue;
            if (!decoder) {
                task->handler(std::nullopt, std::make_exception_ptr(decoderUnavailable()));
                continue;
            }
            decode(decoder, *task);
        }
        {
            std::lock_guard lock(m_mutex);
            m_tasks.clear();
        }
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

private:
    bool waitForAudio(PocketSphinxTask& task) {
        std::unique_lock lock(m_mutex);
        m_condition.wait_for(lock, std::chrono::milliseconds(10), [&] {
            return m_stopping || task.cancelled.load() || task.request->availableFrames() > 0 ||
                   task.request->isAudioEnded();
        });
        return !m_stopping && !task.cancelled.load();
    }

    void decode(ps_decoder_t* decoder, PocketSphinxTask& task) {
        auto& request = *task.request;
        std::unique_ptr<DecoderInputConverter> converter;
        std::vector<float> block;
        std::string lastHypothesis;
        std::size_t samplesSinceHypothesis = 0;
        const std::size_t hypothesisInterval = PocketSphinxSpeechRecognitionEngine::decoderSampleRate / 4;
        ps_start_utt(decoder);

        // The decoder's channel normalisation only settles at the end of its first utterance, so
        // that utterance's audio is kept and decoded once more before its final result.
        const bool keepsAudio = !m_normalisationSettled;
        std::vector<std::int16_t> kept;
        auto feed = [&](const std::vector<std::int16_t>& samples) {
            if (samples.empty()) return;
            ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
            samplesSinceHypothesis += samples.size();
            if (keepsAudio) kept.insert(kept.end(), samples.begin(), samples.end());
            if (kept.size() >= firstUtteranceLimit) m_normalisationSettled = true;
        };
        // Audio arrives from the first loud buffer on; the decoder needs a little silence ahead of
        // the first word to hear its onset.
        feed(std::vector<std::int16_t>(std::size_t(leadingSilenceSeconds * PocketSphinxSpeechRecognitionEngine::decoderSampleRate), 0));

        for (;;) {
            if (task.cancelled.load() || !waitForAudio(task)) {
                ps_end_utt(decoder);
                if (!kept.empty()) m_normalisationSettled = true;
                return;
            }
            const std::size_t frames = request.availableFrames();
            if (frames > 0) {
                if (!converter) {
                    converter = std::make_unique<DecoderInputConverter>(request.sampleRate(), request.channelCount());
                    if (!converter->isValid()) {
                        ps_end_utt(decoder);
                        task.handler(std::nullopt, std::make_exception_ptr(decoderUnavailable()));
                        return;
                    }
                }
                block.resize(std::min<std::size_t>(frames, 8192) * request.channelCount());
                const std::size_t got = request.read(block.data(), block.size() / request.channelCount());
                feed(converter->convert(block.data(), got));
                if (request.shouldReportPartialResults() && samplesSinceHypothesis >= hypothesisInterval) {
                    samplesSinceHypothesis = 0;
                    const char* hypothesis = ps_get_hyp(decoder, nullptr);
                    const std::string text = hypothesis ? hypothesis : "";
                    if (!text.empty() && text != lastHypothesis && !task.cancelled.load()) {
                        lastHypothesis = text;
                        task.handler(SpeechRecognitionResult{QString::fromStdString(text), false}, nullptr);
                    }
                }
                continue;
            }
            if (request.isAudioEnded()) {
                if (converter) feed(converter->convert(nullptr, 0));
                ps_end_utt(decoder);
                if (keepsAudio && !kept.empty() && !m_normalisationSettled) {
                    m_normalisationSettled = true;
                    ps_start_utt(decoder);
                    ps_process_raw(decoder, kept.data(), kept.size(), FALSE, TRUE);
                    ps_end_utt(decoder);
                }
                const char* hypothesis = ps_get_hyp(decoder, nullptr);
                const QString text = QString::fromUtf8(hypothesis ? hypothesis : "").trimmed();
                if (task.cancelled.load()) return;
                if (text.isEmpty()) {
                    task.handler(std::nullopt, std::make_exception_ptr(SpeechRecognitionError::noSpeechDetected()));
                } else {
                    task.handler(SpeechRecognitionResult{text, true}, nullptr);
                }
                return;
            }
        }
    }

    static constexpr double leadingSilenceSeconds = 0.3;
    static constexpr std::size_t firstUtteranceLimit = 30 * PocketSphinxSpeechRecognitionEngine::decoderSampleRate;

    ModelFiles m_files;
    std::shared_ptr<std::atomic<int>> m_loaded;
    bool m_normalisationSettled = false; // this thread only
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::shared_ptr<PocketSphinxTask>> m_tasks;
    bool m_stopping = false;
};

class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    PocketSphinxRecognizer(ModelFiles files, std::shared_ptr<std::atomic<int>> loaded)
        : m_available(files.exist()), m_worker(std::make_shared<DecoderWorker>(std::move(files), std::move(loaded))) {
        if (m_available) m_thread = std::thread([worker = m_worker] { worker->run(); });
    }
    ~PocketSphinxRecognizer() override {
        m_worker->stop();
        if (m_thread.joinable()) {
            // On its own thread (the last reference went with a result handler) the thread
            // cannot be joined: it finishes the handler, sees the stop and ends by itself.
            if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
            else m_thread.join();
        }
    }

    QString localeIdentifier() const override { return englishUS; }
    bool isAvailable() const override { return m_available; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override {
        std::weak_ptr<DecoderWorker> worker = m_worker;
        auto task = std::make_shared<PocketSphinxTask>(std::move(request), std::move(handler), [worker] {
            if (auto alive = worker.lock()) alive->wake();
        });
        if (!m_available || !m_worker->enqueue(task)) task->cancelled.store(true);
        return task;
    }

private:
    const bool m_available;
    const std::shared_ptr<DecoderWorker> m_worker;
    std::thread m_thread;
};

} // namespace

PocketSphinxSpeechRecognitionEngine::PocketSphinxSpeechRecognitionEngine(QString modelDirectory)
    : m_modelDirectory(std::move(modelDirectory)) {}

std::shared_ptr<PocketSphinxSpeechRecognitionEngine> PocketSphinxSpeechRecognitionEngine::shared() {
    static const auto engine = std::make_shared<PocketSphinxSpeechRecognitionEngine>();
    return engine;
}

int PocketSphinxSpeechRecognitionEngine::loadedRecognizerCount() const { return m_loaded->load(); }

QStringList PocketSphinxSpeechRecognitionEngine::supportedLocales() const { return {englishUS}; }

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeechRecognitionEngine::makeRecognizer(const QString& localeIdentifier) {
    if (AppLanguage::normalize(localeIdentifier) != englishUS) return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(modelFiles(m_modelDirectory), m_loaded);
}

} // namespace ombrelo
