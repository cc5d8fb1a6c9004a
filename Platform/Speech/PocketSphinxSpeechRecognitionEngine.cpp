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

#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace ombrelo {

namespace {

const QString englishUS = QStringLiteral("en-US");

// PocketSphinx logs through one file for the whole process: a decoder given a log file of its own
// opens it and closes the one before, while another decoder loading on its own thread may be writing
// to that one (freed memory, a crash). Its log is switched off once, before the first decoder loads.
void silencePocketSphinxLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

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
    using WhenLoaded = std::function<void(std::function<void()>)>;
    PocketSphinxTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognitionResultHandler handler,
                     std::function<void()> wake, WhenLoaded whenLoaded)
        : request(std::move(request)), handler(std::move(handler)), m_wake(std::move(wake)), m_whenLoaded(std::move(whenLoaded)) {}
    void cancel() override {
        cancelled.store(true);
        m_wake();
    }
    void notifyWhenListening(std::function<void()> ready) override { m_whenLoaded(std::move(ready)); }

    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    SpeechRecognitionResultHandler handler;
    std::atomic<bool> cancelled{false};

private:
    std::function<void()> m_wake;
    WhenLoaded m_whenLoaded;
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

// Digital silence (samples of exactly zero: a muted or idle source, a stream's padding, the silence a
// feed gives after a sentence) before the first sound of a task's audio and after its last is no
// sound the decoder can use. Its front end makes each all-zero frame an outlier (its energy at the
// floor, passed over by the running normalisation and decoded as it is), so a sentence's words came
// to depend on how much of such silence ended it. Zeros between sounds (a synthetic voice's pauses
// between words) stay: they wait for the next sound, and go only when the audio ends first.
class DigitalSilenceFilter {
public:
    // Appends to `out` what of `samples` the decoder hears.
    void filter(const std::vector<std::int16_t>& samples, std::vector<std::int16_t>& out) {
        for (const std::int16_t sample : samples) {
            if (sample == 0) {
                if (m_heardSound) ++m_waitingZeros;
                continue;
            }
            out.insert(out.end(), m_waitingZeros, std::int16_t(0));
            m_waitingZeros = 0;
            m_heardSound = true;
            out.push_back(sample);
        }
    }

private:
    bool m_heardSound = false;
    std::size_t m_waitingZeros = 0;
};

// Everything a decoder thread reads. The thread owns it together with its slot, so a recogniser
// released on that thread (its result handler held the last reference) leaves the thread nothing
// freed to read: it sees `stopping` and ends by itself.
class DecoderWorker {
public:
    DecoderWorker(ModelFiles files, std::shared_ptr<std::atomic<int>> loaded) : m_files(std::move(files)), m_loaded(std::move(loaded)) {}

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
    // Runs `ready` once the model is loaded (or failed to load): at once when it is, else on this
    // decoder's thread when it gets there, or when the worker stops first.
    void whenLoaded(std::function<void()> ready) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_modelLoaded && !m_stopping) {
                m_waitingForModel.push_back(std::move(ready));
                return;
            }
        }
        ready();
    }
    void stop() {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (auto& task : m_tasks) task->cancelled.store(true);
            if (m_current) m_current->cancelled.store(true);
            waiting.swap(m_waitingForModel);
        }
        m_condition.notify_all();
        // Nobody waits on a decoder that will never load.
        for (auto& ready : waiting) ready();
    }
    // Its recogniser is gone: no task of it is decoded any further.
    void cancelAll() {
        {
            std::lock_guard lock(m_mutex);
            for (auto& task : m_tasks) task->cancelled.store(true);
            m_tasks.clear();
            if (m_current) m_current->cancelled.store(true);
        }
        m_condition.notify_all();
    }

    void run() {
        silencePocketSphinxLog();
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", qPrintable(m_files.acousticModel), "-lm",
                                       qPrintable(m_files.languageModel), "-dict", qPrintable(m_files.dictionary), nullptr);
        ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
        m_loaded->fetch_add(1);
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_modelLoaded = true;
            waiting.swap(m_waitingForModel);
        }
        for (auto& ready : waiting) ready();
        for (;;) {
            std::shared_ptr<PocketSphinxTask> task;
            {
                std::unique_lock lock(m_mutex);
                m_condition.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping) break;
                task = m_tasks.front();
                m_tasks.pop_front();
                m_current = task;
            }
            if (!task->cancelled.load()) {
                if (!decoder) task->handler(std::nullopt, std::make_exception_ptr(decoderUnavailable()));
                else decode(decoder, *task);
            }
            std::lock_guard lock(m_mutex);
            m_current.reset();
        }
        {
            std::lock_guard lock(m_mutex);
            m_tasks.clear();
        }
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

private:
    // The decoder's words depend on the pieces its audio comes in (its search over each piece, and
    // where it is asked for its hypothesis), so it reads pieces of one length (about 170 ms, its
    // largest read before) whenever and in whatever bursts the audio arrives. Only the audio's end,
    // or the end of a sentence the service has fixed (the request's limit), is read shorter, at once.
    static std::size_t pieceFrames(const SpeechAudioBufferRecognitionRequest& request) {
        return std::max<std::size_t>(1, std::size_t(request.sampleRate() * 8192 / 48000));
    }
    static bool hasPiece(const SpeechAudioBufferRecognitionRequest& request) {
        const std::size_t frames = request.availableFrames();
        if (frames == 0) return false;
        return frames >= pieceFrames(request) || request.isAudioEnded() || request.isLimitReached();
    }

    bool waitForAudio(PocketSphinxTask& task) {
        std::unique_lock lock(m_mutex);
        m_condition.wait_for(lock, std::chrono::milliseconds(10), [&] {
            return m_stopping || task.cancelled.load() || hasPiece(*task.request) || task.request->isAudioEnded();
        });
        return !m_stopping && !task.cancelled.load();
    }

    // Sets the level part of the decoder's channel normalisation (the energy coefficient of the
    // mean it takes from every feature frame) from the given audio, measured with the decoder's own
    // front end; the spectral part keeps its value. Frames without energy count as nothing, as in
    // the decoder's own running mean.
    static void primeNormalisation(ps_decoder_t* decoder, const std::vector<std::int16_t>& samples) {
        feat_t* features = ps_get_feat(decoder);
        if (!features || !features->cmn_struct || samples.empty()) return;
        fe_t* frontEnd = fe_init_auto_r(ps_get_config(decoder));
        if (!frontEnd) return;
        const int width = fe_get_output_size(frontEnd);
        std::vector<mfcc_t> frame(static_cast<std::size_t>(width));
        mfcc_t* rows[1] = {frame.data()};
        double energy = 0;
        int counted = 0;
        fe_start_utt(frontEnd);
        const std::int16_t* next = samples.data();
        std::size_t left = samples.size();
        while (left > 0) {
            std::int32_t frames = 1;
            if (fe_process_frames(frontEnd, &next, &left, rows, &frames, nullptr) < 0 || frames == 0) break;
            if (frame[0] < 0) continue;
            energy += frame[0];
            ++counted;
        }
        fe_free(frontEnd);
        if (counted == 0 || features->cmn_struct->veclen != width) return;
        std::vector<mfcc_t> mean(static_cast<std::size_t>(width));
        cmn_live_get(features->cmn_struct, mean.data());
        mean[0] = mfcc_t(energy / counted);
        cmn_live_set(features->cmn_struct, mean.data());
    }

    void decode(ps_decoder_t* decoder, PocketSphinxTask& task) {
        auto& request = *task.request;
        std::unique_ptr<DecoderInputConverter> converter;
        DigitalSilenceFilter silence;
        std::vector<float> block;
        std::vector<std::int16_t> heard;
        std::string lastHypothesis;
        std::size_t samplesSinceHypothesis = 0;
        const std::size_t hypothesisInterval = PocketSphinxSpeechRecognitionEngine::decoderSampleRate / 4;
        ps_start_utt(decoder);

        // The decoder normalises its features by a running mean that starts at the model's own
        // figure and settles only with the end of an utterance. Its level part lies far below
        // that of speech from an ordinary microphone, which spoils a decoder's first sentence.
        // So the first utterance a decoder hears has its opening held back until there is half a
        // second of it, the level is taken from that, and then it is decoded: right the first
        // time, without decoding it again at its end.
        std::vector<std::int16_t> held;
        bool holding = !m_normalisationPrimed;
        const auto process = [&](const std::int16_t* samples, std::size_t count) {
            ps_process_raw(decoder, samples, count, FALSE, FALSE);
            samplesSinceHypothesis += count;
        };
        // Audio arrives from the first loud buffer on; the decoder needs a little silence ahead of
        // the first word to hear its onset.
        const std::vector<std::int16_t> leadingSilence(leadingSilenceSamples, 0);
        const auto releaseHeld = [&] {
            holding = false;
            if (!held.empty()) {
                primeNormalisation(decoder, held);
                m_normalisationPrimed = true;
            }
            process(leadingSilence.data(), leadingSilence.size());
            process(held.data(), held.size());
            std::vector<std::int16_t>().swap(held);
        };
        const auto feed = [&](const std::vector<std::int16_t>& samples) {
            if (samples.empty()) return;
            if (!holding) {
                process(samples.data(), samples.size());
                return;
            }
            held.insert(held.end(), samples.begin(), samples.end());
            if (held.size() >= primingSamples) releaseHeld();
        };
        if (!holding) process(leadingSilence.data(), leadingSilence.size());

        for (;;) {
            if (task.cancelled.load() || !waitForAudio(task)) {
                ps_end_utt(decoder);
                return;
            }
            if (hasPiece(request)) {
                if (!converter) {
                    converter = std::make_unique<DecoderInputConverter>(request.sampleRate(), request.channelCount());
                    if (!converter->isValid()) {
                        ps_end_utt(decoder);
                        task.handler(std::nullopt, std::make_exception_ptr(decoderUnavailable()));
                        return;
                    }
                }
                block.resize(std::min(request.availableFrames(), pieceFrames(request)) * request.channelCount());
                const std::size_t got = request.read(block.data(), block.size() / request.channelCount());
                heard.clear();
                silence.filter(converter->convert(block.data(), got), heard);
                feed(heard);
                if (!holding && request.shouldReportPartialResults() && samplesSinceHypothesis >= hypothesisInterval) {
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
            if (request.isAudioEnded() && request.availableFrames() == 0) {
                if (converter) {
                    heard.clear();
                    silence.filter(converter->convert(nullptr, 0), heard);
                    feed(heard);
                }
                if (holding) releaseHeld(); // an utterance shorter than the opening it would hold
                ps_end_utt(decoder);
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

    static constexpr std::size_t leadingSilenceSamples = PocketSphinxSpeechRecognitionEngine::decoderSampleRate * 3 / 10;
    static constexpr std::size_t primingSamples = PocketSphinxSpeechRecognitionEngine::decoderSampleRate / 2;

    ModelFiles m_files;
    std::shared_ptr<std::atomic<int>> m_loaded;
    bool m_normalisationPrimed = false; // this thread only
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::shared_ptr<PocketSphinxTask>> m_tasks;
    std::shared_ptr<PocketSphinxTask> m_current;
    bool m_stopping = false;
    bool m_modelLoaded = false;
    std::vector<std::function<void()>> m_waitingForModel;
};

// A decoder with its thread, which starts loading the model at once.
struct DecoderSlot {
    DecoderSlot(ModelFiles files, std::shared_ptr<std::atomic<int>> loaded)
        : worker(std::make_shared<DecoderWorker>(std::move(files), std::move(loaded))) {
        thread = std::thread([worker = worker] { worker->run(); });
    }
    ~DecoderSlot() {
        worker->stop();
        if (thread.joinable()) {
            // On its own thread (the last reference went with a result handler) the thread
            // cannot be joined: it finishes the handler, sees the stop and ends by itself.
            if (thread.get_id() == std::this_thread::get_id()) thread.detach();
            else thread.join();
        }
    }
    DecoderSlot(const DecoderSlot&) = delete;
    DecoderSlot& operator=(const DecoderSlot&) = delete;

    const std::shared_ptr<DecoderWorker> worker;
    std::thread thread;
};

} // namespace

// Decoders waiting for a recogniser, loaded or loading.
class PocketSphinxSpeechRecognitionEngine::Pool {
public:
    explicit Pool(ModelFiles files) : m_files(std::move(files)) {}
    ~Pool() {
        std::vector<std::unique_ptr<DecoderSlot>> idle;
        {
            std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
    }

    const ModelFiles& files() const { return m_files; }
    int loadedCount() const { return m_loaded->load(); }

    std::unique_ptr<DecoderSlot> take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                auto slot = std::move(m_idle.front());
                m_idle.erase(m_idle.begin());
                return slot;
            }
        }
        return std::make_unique<DecoderSlot>(m_files, m_loaded);
    }

    // Kept while there is room; otherwise it stops its decoder as it goes, outside the lock.
    void giveBack(std::unique_ptr<DecoderSlot> slot) {
        slot->worker->cancelAll();
        {
            std::lock_guard lock(m_mutex);
            if (int(m_idle.size()) < maximumIdleDecoders) m_idle.push_back(std::move(slot));
        }
    }

    void prepare() {
        std::lock_guard lock(m_mutex);
        if (int(m_idle.size()) < maximumIdleDecoders) m_idle.push_back(std::make_unique<DecoderSlot>(m_files, m_loaded));
    }

private:
    const ModelFiles m_files;
    const std::shared_ptr<std::atomic<int>> m_loaded = std::make_shared<std::atomic<int>>(0);
    std::mutex m_mutex;
    std::vector<std::unique_ptr<DecoderSlot>> m_idle;
};

namespace {

class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    explicit PocketSphinxRecognizer(const std::shared_ptr<PocketSphinxSpeechRecognitionEngine::Pool>& pool)
        : m_available(pool->files().exist()), m_pool(pool) {
        if (m_available) m_slot = pool->take();
    }
    ~PocketSphinxRecognizer() override {
        if (!m_slot) return;
        // The decoder stays loaded for the next recogniser.
        if (auto pool = m_pool.lock()) pool->giveBack(std::move(m_slot));
    }

    QString localeIdentifier() const override { return englishUS; }
    bool isAvailable() const override { return m_available; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override {
        std::weak_ptr<DecoderWorker> worker = m_slot ? std::weak_ptr<DecoderWorker>(m_slot->worker) : std::weak_ptr<DecoderWorker>();
        auto task = std::make_shared<PocketSphinxTask>(
            std::move(request), std::move(handler),
            [worker] {
                if (auto alive = worker.lock()) alive->wake();
            },
            [worker](std::function<void()> ready) {
                // Without a decoder the task is already cancelled or failing: nothing to wait for.
                if (auto alive = worker.lock()) alive->whenLoaded(std::move(ready));
                else ready();
            });
        if (!m_slot || !m_slot->worker->enqueue(task)) task->cancelled.store(true);
        return task;
    }

private:
    const bool m_available;
    const std::weak_ptr<PocketSphinxSpeechRecognitionEngine::Pool> m_pool;
    std::unique_ptr<DecoderSlot> m_slot;
};

} // namespace

PocketSphinxSpeechRecognitionEngine::PocketSphinxSpeechRecognitionEngine(QString modelDirectory)
    : m_modelDirectory(std::move(modelDirectory)), m_pool(std::make_shared<Pool>(modelFiles(m_modelDirectory))) {}

PocketSphinxSpeechRecognitionEngine::~PocketSphinxSpeechRecognitionEngine() = default;

std::shared_ptr<PocketSphinxSpeechRecognitionEngine> PocketSphinxSpeechRecognitionEngine::shared() {
    static const auto engine = std::make_shared<PocketSphinxSpeechRecognitionEngine>();
    return engine;
}

QStringList PocketSphinxSpeechRecognitionEngine::supportedLocales() const { return {englishUS}; }

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeechRecognitionEngine::makeRecognizer(const QString& localeIdentifier) {
    if (AppLanguage::normalize(localeIdentifier) != englishUS) return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(m_pool);
}

int PocketSphinxSpeechRecognitionEngine::loadedRecognizerCount() const { return m_pool->loadedCount(); }

void PocketSphinxSpeechRecognitionEngine::prepare(const QString& localeIdentifier) {
    if (AppLanguage::normalize(localeIdentifier) != englishUS || !m_pool->files().exist()) return;
    m_pool->prepare();
}

} // namespace ombrelo
