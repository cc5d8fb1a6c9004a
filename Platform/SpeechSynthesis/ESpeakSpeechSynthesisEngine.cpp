/*
 * Speaks text through eSpeak NG on one thread that uses the library from initialisation to
 * shutdown. A synthesizer queues each utterance as a Job; the thread takes jobs in order, and the
 * library hands back samples through synthCallback(), which passes them on as float buffers, with
 * an empty buffer sent last as the end mark. Cancelling only sets a flag on the job, which the
 * thread looks at between steps. Voice queries wait until the thread has read the voice list,
 * which stays unchanged afterwards.
 */
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace ombrelo {

namespace {

// Shared by the synthesizer that made it and the engine thread. Once queued, only `cancelled` is
// touched from both sides, hence the atomic.
struct Job {
    SpeechUtterance utterance;
    SpeechBufferCallback callback;
    std::atomic<bool> cancelled{false};
    // Leading silence is left out: until the first sound, samples are only counted.
    bool heard = false;
    int silentFrames = 0;
};

// eSpeak NG starts most phrases with up to about 40 ms of digital silence, which would only
// delay the first sound; anything above this level (about -66 dBFS) is the speech's own onset.
constexpr short kSilenceLevel = 16;

// Dividing by 32768 turns -32768 into -1.0 and 16384 into 0.5. The capacity is at least 1 even for
// no samples. Null when no buffer can be made.
std::shared_ptr<const PCMBuffer> floatBuffer(const short* samples, int count, double rate) {
    const AudioStreamFormat format{rate, 1, AudioSampleFormat::float32, false};
    auto buffer = PCMBuffer::make(format, static_cast<uint32_t>(std::max(count, 1)));
    if (!buffer) return nullptr;
    float* out = buffer->data<float>();
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
    buffer->setFrameLength(static_cast<uint32_t>(count));
    return buffer;
}

QString normalizedCode(const QString& code) { return code.trimmed().toLower().replace(u'_', u'-'); }

} // namespace

// Held by the engine and by each synthesizer, so the thread lives until the last of them is gone.
struct ESpeakSpeechSynthesisEngine::Impl {
    struct ListedVoice {
        SpeechSynthesisVoice voice;
        std::vector<std::pair<QString, int>> languages; // code, priority (lower is preferred)
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    std::thread thread;

    // Written once by the thread before `ready`.
    std::mutex readyMutex;
    std::condition_variable readyWake;
    bool ready = false;
    int sampleRate = 0;
    std::vector<ListedVoice> voices;

    // The engine reads its voices on its own thread; only what needs them waits (the program's
    // start builds the engine long before anything speaks).
    Impl() { thread = std::thread([this] { run(); }); }

    void waitUntilReady() {
        std::unique_lock lock(readyMutex);
        readyWake.wait(lock, [this] { return ready; });
    }

    // Queued jobs are cancelled so that the thread runs through them quickly. A job already in
    // progress has left the queue, but its synthesizer cancelled it on destruction, before
    // releasing its hold on this object.
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (auto& job : queue) job->cancelled = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Runs inside espeak_Synth(), on the engine thread. Returning 1 ends the synthesis, 0 goes on;
    // the flag is looked at again after delivery, as a stop may come meanwhile.
    static int synthCallback(short* wav, int count, espeak_EVENT* events) {
        auto* job = events ? static_cast<Job*>(events->user_data) : nullptr;
        if (!job) return 0;
        if (job->cancelled.load()) return 1;
        if (wav && count > 0) {
            int start = 0;
            if (!job->heard) {
                while (start < count && std::abs(wav[start]) <= kSilenceLevel) ++start;
                // For 1000 samples whose first sound is at index 600, 600 are counted and 400
                // delivered. If all are silent, `heard` stays false and the next chunk is searched
                // too.
                job->silentFrames += start;
                job->heard = start < count;
            }
            if (start < count) {
                auto buffer = floatBuffer(wav + start, count - start, currentRate());
                if (buffer) job->callback({std::move(buffer)});
            }
        }
        return job->cancelled.load() ? 1 : 0;
    }

    // The callback is a static function that gets no Impl, so the rate reaches it through a
    // static.
    static std::atomic<int>& rateStore() {
        static std::atomic<int> rate{0};
        return rate;
    }
    static double currentRate() { return rateStore().load(); }

    void startEngine() {
        // Synchronous output has the library hand samples to the callback instead of playing them,
        // before espeak_Synth() returns. DONT_EXIT makes missing data an error return, not the end
        // of the process.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) return;
        sampleRate = rate;
        rateStore() = rate;
        espeak_SetSynthCallback(&Impl::synthCallback);
        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (int i = 0; list && list[i]; ++i) {
            const espeak_VOICE* v = list[i];
            if (!v->identifier || !v->languages) continue;
            const QString identifier = QString::fromUtf8(v->identifier);
            if (identifier.startsWith(u"mb/")) continue;
            ListedVoice listed;
            // Each entry is a priority byte and a zero-terminated code, and a zero priority byte
            // ends the list: 5 "en-gb" 0, 2 "en" 0, 0 gives (en-gb, 5) and (en, 2).
            for (const char* p = v->languages; *p;) {
                const int priority = static_cast<unsigned char>(p[0]);
                const char* code = p + 1;
                listed.languages.emplace_back(QString::fromUtf8(code), priority);
                p = code + std::strlen(code) + 1;
            }
            if (listed.languages.empty()) continue;
            listed.voice = {listed.languages.front().first, identifier, QString::fromUtf8(v->name ? v->name : v->identifier),
                            SpeechSynthesisVoiceQuality::defaultQuality};
            voices.push_back(std::move(listed));
        }
    }

    void synthesize(Job& job) {
        if (sampleRate > 0 && !job.cancelled) {
            bool voiceSet = false;
            if (job.utterance.voice) {
                const QByteArray id = job.utterance.voice->identifier.toUtf8();
                voiceSet = espeak_SetVoiceByName(id.constData()) == EE_OK;
                if (!voiceSet) {
                    const QByteArray language = job.utterance.voice->language.toUtf8();
                    espeak_VOICE spec{};
                    spec.languages = language.constData();
                    voiceSet = espeak_SetVoiceByProperties(&spec) == EE_OK;
                }
            }
            // The library keeps its voice from one job to the next, so each job sets one; without
            // this fallback the previous job's voice could speak.
            if (!voiceSet) espeak_SetVoiceByName("en");
            // Zero or less means the normal rate. Others are clamped below, so 20 becomes the
            // minimum of 80.
            const int rate = job.utterance.rate > 0 ? static_cast<int>(job.utterance.rate) : espeakRATE_NORMAL;
            espeak_SetParameter(espeakRATE, std::clamp(rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
            // Plain text: markup in a phrase is read, never interpreted.
            const QByteArray text = job.utterance.text.toUtf8();
            // The size counts the terminating zero. `&job` comes back as user_data in the events,
            // and stays valid because the call returns only when synthesis is over.
            espeak_Synth(text.constData(), static_cast<size_t>(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         &job);
        }
        // A cancelled job gets no end mark.
        if (job.cancelled) return;
        if (!job.heard && job.silentFrames > 0) {
            // Silence throughout stays what it was: audio, silent.
            const std::vector<short> silence(static_cast<std::size_t>(job.silentFrames), 0);
            if (auto buffer = floatBuffer(silence.data(), job.silentFrames, sampleRate)) job.callback({std::move(buffer)});
        }
        // Comes even if the library failed to start, so a writer waiting for the end isn't left
        // hanging; 22050 Hz then fills in the format.
        auto end = PCMBuffer::make({sampleRate > 0 ? double(sampleRate) : 22050.0, 1, AudioSampleFormat::float32, false}, 1);
        if (end) end->setFrameLength(0);
        job.callback({std::shared_ptr<const PCMBuffer>(std::move(end))});
    }

    void run() {
        startEngine();
        {
            std::lock_guard lock(readyMutex);
            // Set after a failed start too, or callers of waitUntilReady() would block forever;
            // they then find no voices and a rate of 0.
            ready = true;
        }
        readyWake.notify_all();
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // An empty queue here means stopping; jobs still queued are taken first.
                if (queue.empty()) break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            synthesize(*job);
        }
        if (sampleRate > 0) espeak_Terminate();
    }

    void submit(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
        }
        wake.notify_one();
    }
};

namespace {

class ESpeakSynthesizer final : public SpeechSynthesizer {
public:
    explicit ESpeakSynthesizer(std::shared_ptr<ESpeakSpeechSynthesisEngine::Impl> engine) : m_engine(std::move(engine)) {}
    ~ESpeakSynthesizer() override { stop(); }

    void write(const SpeechUtterance& utterance, SpeechBufferCallback callback) override {
        auto job = std::make_shared<Job>();
        job->utterance = utterance;
        job->callback = std::move(callback);
        {
            std::lock_guard lock(m_mutex);
            // One utterance at a time: a new write cancels the one before if it is still queued or
            // speaking.
            if (m_current) m_current->cancelled = true;
            m_current = job;
        }
        m_engine->submit(std::move(job));
    }

    void stop() override {
        std::lock_guard lock(m_mutex);
        // Doesn't wait for the thread: a callback already running may still finish after stop()
        // returns.
        if (m_current) m_current->cancelled = true;
        m_current.reset();
    }

private:
    std::shared_ptr<ESpeakSpeechSynthesisEngine::Impl> m_engine;
    std::mutex m_mutex;
    std::shared_ptr<Job> m_current;
};

} // namespace

ESpeakSpeechSynthesisEngine::ESpeakSpeechSynthesisEngine() : d(std::make_shared<Impl>()) {}
ESpeakSpeechSynthesisEngine::~ESpeakSpeechSynthesisEngine() = default;

std::shared_ptr<ESpeakSpeechSynthesisEngine> ESpeakSpeechSynthesisEngine::shared() {
    static const auto engine = std::make_shared<ESpeakSpeechSynthesisEngine>();
    return engine;
}

std::vector<SpeechSynthesisVoice> ESpeakSpeechSynthesisEngine::voices() const {
    d->waitUntilReady();
    std::vector<SpeechSynthesisVoice> result;
    for (const auto& listed : d->voices) result.push_back(listed.voice);
    return result;
}

// "en_US" is looked up as "en-us" and, if no voice lists that, as "en".
std::optional<SpeechSynthesisVoice> ESpeakSpeechSynthesisEngine::preferredVoice(const QString& languageCode) const {
    d->waitUntilReady();
    // The voice that lists the language with the best priority; else one for its primary language.
    auto best = [this](const QString& code) -> std::optional<SpeechSynthesisVoice> {
        const Impl::ListedVoice* found = nullptr;
        int foundPriority = 0;
        for (const auto& listed : d->voices) {
            for (const auto& [language, priority] : listed.languages) {
                if (normalizedCode(language) != code) continue;
                // Strictly lower, so of equal priorities the voice listed first wins.
                if (!found || priority < foundPriority) {
                    found = &listed;
                    foundPriority = priority;
                }
            }
        }
        if (!found) return std::nullopt;
        return found->voice;
    };
    const QString code = normalizedCode(languageCode);
    if (code.isEmpty()) return std::nullopt;
    if (auto voice = best(code)) return voice;
    const QString primary = code.section(u'-', 0, 0);
    if (primary != code) return best(primary);
    return std::nullopt;
}

float ESpeakSpeechSynthesisEngine::defaultRate() const { return float(espeakRATE_NORMAL); }

std::unique_ptr<SpeechSynthesizer> ESpeakSpeechSynthesisEngine::makeSynthesizer() {
    return std::make_unique<ESpeakSynthesizer>(d);
}

// Waits for the engine thread's start; 0 when eSpeak NG could not be initialised.
double ESpeakSpeechSynthesisEngine::sampleRate() const {
    d->waitUntilReady();
    return d->sampleRate;
}

} // namespace ombrelo
