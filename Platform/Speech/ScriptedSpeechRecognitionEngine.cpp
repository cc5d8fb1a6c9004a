/*
 * Plays scripted recognition results against the audio a caller appends. A single engine thread
 * runs numbered passes: under m_mutex it picks the tasks that are neither finished nor cancelled,
 * then, with the mutex released, takes their waiting audio and calls their handlers. The mutex
 * guards the settings and the task records; a task's script position, scratch buffer and finished
 * flag belong to the engine thread once the task is queued. Recognisers and task handles keep a
 * plain pointer to the engine, which must outlive their use.
 */
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"

#include "OmbreloCore/Model/AppLanguage.h"

namespace ombrelo {

struct ScriptedSpeechRecognitionEngine::Task {
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    SpeechRecognitionResultHandler handler;
    Script script;
    std::size_t nextStep = 0;
    TaskRecord record;
    bool finished = false;
    std::vector<float> scratch;
};

class ScriptedSpeechRecognitionEngine::TaskHandle final : public SpeechRecognitionTask {
public:
    TaskHandle(ScriptedSpeechRecognitionEngine* engine, std::shared_ptr<Task> task) : m_engine(engine), m_task(std::move(task)) {}
    void cancel() override {
        std::lock_guard lock(m_engine->m_mutex);
        m_task->record.cancelled = true;
    }
    // Runs `ready` at once on the caller's thread or, while loading, leaves it for run() to call
    // on the engine thread. Either way the mutex is free by then, so `ready` may call back into
    // the engine.
    void notifyWhenListening(std::function<void()> ready) override {
        {
            std::lock_guard lock(m_engine->m_mutex);
            if (m_engine->m_loading) {
                m_engine->m_waitingForLoad.push_back(std::move(ready));
                return;
            }
        }
        ready();
    }

private:
    ScriptedSpeechRecognitionEngine* m_engine;
    std::shared_ptr<Task> m_task;
};

class ScriptedSpeechRecognitionEngine::Recognizer final : public SpeechRecognizer {
public:
    // Availability is fixed here: a later setUnavailableLocales() affects only recognisers made
    // after it.
    Recognizer(ScriptedSpeechRecognitionEngine* engine, QString locale, bool available)
        : m_engine(engine), m_locale(std::move(locale)), m_available(available) {}
    QString localeIdentifier() const override { return m_locale; }
    bool isAvailable() const override { return m_available; }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override {
        auto task = std::make_shared<Task>();
        task->record.localeIdentifier = m_locale;
        task->record.contextualStrings = request->contextualStrings();
        task->record.reportsPartialResults = request->shouldReportPartialResults();
        task->request = std::move(request);
        task->handler = std::move(handler);
        {
            std::lock_guard lock(m_engine->m_mutex);
            // Scripts go to tasks in the order the tasks are created, whichever recogniser makes
            // them. With none queued the task keeps an empty script: it takes audio and never
            // calls its handler.
            if (!m_engine->m_scripts.empty()) {
                task->script = std::move(m_engine->m_scripts.front());
                m_engine->m_scripts.pop_front();
            }
            m_engine->m_tasks.push_back(task);
        }
        m_engine->m_wake.notify_all();
        return std::make_shared<TaskHandle>(m_engine, task);
    }

private:
    ScriptedSpeechRecognitionEngine* m_engine;
    QString m_locale;
    bool m_available;
};

// m_thread is declared last in the class, so everything run() touches is built before the thread
// starts.
ScriptedSpeechRecognitionEngine::ScriptedSpeechRecognitionEngine() : m_thread([this] { run(); }) {}

// Joining lets a running pass end first, so handlers can still be called during destruction.
ScriptedSpeechRecognitionEngine::~ScriptedSpeechRecognitionEngine() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QStringList ScriptedSpeechRecognitionEngine::supportedLocales() const {
    std::lock_guard lock(m_mutex);
    return m_supported;
}

std::shared_ptr<SpeechRecognizer> ScriptedSpeechRecognitionEngine::makeRecognizer(const QString& localeIdentifier) {
    const QString locale = AppLanguage::normalize(localeIdentifier);
    std::lock_guard lock(m_mutex);
    // The list is compared as it was set, so an entry must already be in normalised form to match.
    if (!m_supported.contains(locale)) return nullptr;
    ++m_recognizers;
    return std::make_shared<Recognizer>(this, locale, !m_unavailable.contains(locale));
}

void ScriptedSpeechRecognitionEngine::setSupportedLocales(QStringList locales) {
    std::lock_guard lock(m_mutex);
    m_supported = std::move(locales);
}

void ScriptedSpeechRecognitionEngine::setUnavailableLocales(QStringList locales) {
    std::lock_guard lock(m_mutex);
    m_unavailable = std::move(locales);
}

void ScriptedSpeechRecognitionEngine::setLoading(bool loading) {
    {
        std::lock_guard lock(m_mutex);
        m_loading = loading;
    }
    m_wake.notify_all();
}

void ScriptedSpeechRecognitionEngine::enqueueScript(Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

std::vector<ScriptedSpeechRecognitionEngine::TaskRecord> ScriptedSpeechRecognitionEngine::tasks() const {
    std::lock_guard lock(m_mutex);
    std::vector<TaskRecord> out;
    for (const auto& task : m_tasks) out.push_back(task->record);
    return out;
}

void ScriptedSpeechRecognitionEngine::prepare(const QString& localeIdentifier) {
    std::lock_guard lock(m_mutex);
    m_prepared << localeIdentifier;
}

QStringList ScriptedSpeechRecognitionEngine::preparedLocales() const {
    std::lock_guard lock(m_mutex);
    return m_prepared;
}

std::size_t ScriptedSpeechRecognitionEngine::recognizerCount() const {
    std::lock_guard lock(m_mutex);
    return m_recognizers;
}

// A pass already running may have looked at a request before the latest audio came, so only the
// next one counts: with pass 7 running, the wait is for pass 8. Must not be called from a handler,
// which runs on the very thread that has to complete that pass.
void ScriptedSpeechRecognitionEngine::waitUntilIdle() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_passesStarted + 1;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_passesCompleted >= target || m_stopping; });
}

void ScriptedSpeechRecognitionEngine::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const std::uint64_t pass = ++m_passesStarted;
        std::vector<std::shared_ptr<Task>> live;
        std::vector<std::function<void()>> loaded;
        // Passes are still counted while loading, so waitUntilIdle() returns then too.
        if (!m_loading) {
            for (const auto& task : m_tasks) {
                if (!task->finished && !task->record.cancelled) live.push_back(task);
            }
            loaded.swap(m_waitingForLoad);
        }
        // Handlers and notices may use the engine's own methods, which lock the mutex, so it can't
        // be held over these calls.
        lock.unlock();
        for (auto& ready : loaded) ready();
        for (const auto& task : live) process(*task);
        lock.lock();
        m_passesCompleted = pass;
        m_wake.notify_all();
        // Appended audio doesn't signal m_wake, so the thread looks again after about 2 ms unless
        // woken sooner.
        m_wake.wait_for(lock, std::chrono::milliseconds(2));
    }
}

void ScriptedSpeechRecognitionEngine::process(Task& task) {
    auto& request = *task.request;
    double seconds;
    bool ended;
    {
        const std::size_t frames = request.availableFrames();
        task.scratch.resize(frames * std::max<std::uint32_t>(1, request.channelCount()));
        const std::size_t got = request.read(task.scratch.data(), frames);
        std::lock_guard lock(m_mutex);
        task.record.framesAppended += got;
        task.record.sampleRate = request.sampleRate();
        task.record.channelCount = request.channelCount();
        if (got && request.sampleRate() > 0) task.record.secondsAppended += double(got) / request.sampleRate();
        // the end is seen only once every appended frame was taken
        task.record.audioEnded = request.isAudioEnded() && request.availableFrames() == 0;
        seconds = task.record.secondsAppended;
        ended = task.record.audioEnded;
    }
    // Steps go out strictly in order, and one not yet due holds back those behind it: with steps
    // at 1.0 s and then 0.5 s, both come once 1.0 s has arrived.
    while (task.nextStep < task.script.size()) {
        const Step& step = task.script[task.nextStep];
        // The small margin absorbs rounding in the summed seconds: ten chunks of 0.1 s add up to
        // 0.9999999999999999, which still meets a step at 1.0.
        const bool due = step.atEndOfAudio ? ended : seconds + 1e-9 >= step.afterAudioSeconds;
        if (!due) break;
        ++task.nextStep;
        {
            std::lock_guard lock(m_mutex);
            // Asked again before each step, so a cancel() made inside a handler stops the steps
            // after it.
            if (task.record.cancelled) return;
        }
        if (step.kind == Step::Kind::error) {
            task.handler(std::nullopt, std::make_exception_ptr(SpeechRecognitionError(
                                           step.errorDomain, step.errorCode, QStringLiteral("Scripted recognition error"))));
            // A finished task is left out of later passes, so its record counts no audio appended
            // from then on.
            task.finished = true;
            return;
        }
        task.handler(SpeechRecognitionResult{step.text, step.kind == Step::Kind::final}, nullptr);
        if (step.kind == Step::Kind::final) {
            task.finished = true;
            return;
        }
    }
}

} // namespace ombrelo
