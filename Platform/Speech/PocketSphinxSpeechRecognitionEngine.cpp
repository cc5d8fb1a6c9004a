#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"

#include "OmbreloCore/Model/AppLanguage.h"

#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pocketsphinx.h>
#include <soxr.h>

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

// Turns source audio (any rate, any channel count) into 16 kHz mono 16-bit samples for the decoder.
// Kept behind this one type until the bridge's general converter is available here.
class DecoderInputConverter {
public:
    DecoderInputConverter(double sourceRate, std::uint32_t channels) : m_channels(channels) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        m_soxr = soxr_create(sourceRate, PocketSphinxSpeechRecognitionEngine::decoderSampleRate, 1, &error, &io,
                             &quality, nullptr);
        if (error) m_soxr = nullptr;
    }
    ~DecoderInputConverter() {
        if (m_soxr) soxr_delete(m_soxr);
    }
    DecoderInputConverter(const DecoderInputConverter&) = delete;
    DecoderInputConverter& operator=(const DecoderInputConverter&) = delete;

    bool isValid() const { return m_soxr != nullptr; }

    // frames == 0 flushes what the resampler still holds.
    const std::vector<std::int16_t>& convert(const float* interleaved, std::size_t frames) {
        m_mono.resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (std::uint32_t c = 0; c < m_channels; ++c) sum += interleaved[f * m_channels + c];
            m_mono[f] = sum / float(m_channels);
        }
        m_output.clear();
        m_resampled.resize(frames + 4096);
        const float* in = frames ? m_mono.data() : nullptr;
        std::size_t remaining = frames;
        for (;;) {
            std::size_t used = 0, produced = 0;
            soxr_process(m_soxr, in, remaining, &used, m_resampled.data(), m_resampled.size(), &produced);
            for (std::size_t i = 0; i < produced; ++i) {
                m_output.push_back(std::int16_t(std::clamp(m_resampled[i], -1.0f, 1.0f) * 32767.0f));
            }
            if (in) {
                in += used;
                remaining -= used;
                if (remaining == 0 && produced < m_resampled.size()) break;
            } else if (produced == 0) {
                break;
            }
        }
        return m_output;
    }

private:
    soxr_t m_soxr = nullptr;
    std::uint32_t m_channels;
    std::vector<float> m_mono, m_resampled;
    std::vector<std::int16_t> m_output;
};

// Shared with the tasks, so a task cancelled after its recogniser is gone wakes nothing freed.
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable condition;
};

class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    explicit PocketSphinxRecognizer(ModelFiles files) : m_files(std::move(files)), m_available(m_files.exist()) {
        if (m_available) m_thread = std::thread([this] { run(); });
    }
    ~PocketSphinxRecognizer() override {
        {
            std::lock_guard lock(m_signal->mutex);
            m_stopping = true;
            for (auto& task : m_tasks) task->cancelled.store(true);
        }
        m_signal->condition.notify_all();
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
            else m_thread.join();
        }
    }

    QString localeIdentifier() const override { return englishUS; }
    bool isAvailable() const override { return m_available; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override {
        auto task = std::make_shared<PocketSphinxTask>(std::move(request), std::move(handler),
                                                       [signal = m_signal] { signal->condition.notify_all(); });
        {
            std::lock_guard lock(m_signal->mutex);
            if (!m_available || m_stopping) {
                task->cancelled.store(true);
                return task;
            }
            m_tasks.push_back(task);
        }
        m_signal->condition.notify_all();
        return task;
    }

private:
    void run() {
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", qPrintable(m_files.acousticModel), "-lm",
                                       qPrintable(m_files.languageModel), "-dict", qPrintable(m_files.dictionary),
                                       "-logfn", "/dev/null", nullptr);
        ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
        for (;;) {
            std::shared_ptr<PocketSphinxTask> task;
            {
                std::unique_lock lock(m_signal->mutex);
                m_signal->condition.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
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
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    bool waitForAudio(PocketSphinxTask& task) {
        std::unique_lock lock(m_signal->mutex);
        m_signal->condition.wait_for(lock, std::chrono::milliseconds(10), [&] {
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

    static constexpr std::size_t firstUtteranceLimit = 30 * PocketSphinxSpeechRecognitionEngine::decoderSampleRate;

    ModelFiles m_files;
    bool m_available;
    bool m_normalisationSettled = false; // worker thread only
    std::shared_ptr<WakeSignal> m_signal = std::make_shared<WakeSignal>();
    std::deque<std::shared_ptr<PocketSphinxTask>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

PocketSphinxSpeechRecognitionEngine::PocketSphinxSpeechRecognitionEngine(QString modelDirectory)
    : m_modelDirectory(std::move(modelDirectory)) {}

std::shared_ptr<PocketSphinxSpeechRecognitionEngine> PocketSphinxSpeechRecognitionEngine::shared() {
    static const auto engine = std::make_shared<PocketSphinxSpeechRecognitionEngine>();
    return engine;
}

QStringList PocketSphinxSpeechRecognitionEngine::supportedLocales() const { return {englishUS}; }

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeechRecognitionEngine::makeRecognizer(const QString& localeIdentifier) {
    if (AppLanguage::normalize(localeIdentifier) != englishUS) return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(modelFiles(m_modelDirectory));
}

} // namespace ombrelo
