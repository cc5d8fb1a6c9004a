#pragma once

#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrelo {

// A recogniser for tests: each new task plays the next script, emitting its partial and final results
// and errors once given amounts of audio arrived (or at the end of audio), from the engine's own
// thread. It records what every task was given.
class ScriptedSpeechRecognitionEngine final : public SpeechRecognitionEngine {
public:
    struct Step {
        enum class Kind { partial, final, error };
        Kind kind = Kind::partial;
        double afterAudioSeconds = 0; // emitted once this much audio was appended
        bool atEndOfAudio = false;    // emitted when the request's audio ends instead
        QString text;
        QString errorDomain;
        int errorCode = 0;

        static Step partial(double after, QString text) { return {Kind::partial, after, false, std::move(text), {}, 0}; }
        static Step final(double after, QString text) { return {Kind::final, after, false, std::move(text), {}, 0}; }
        static Step finalAtEnd(QString text) { return {Kind::final, 0, true, std::move(text), {}, 0}; }
        static Step error(double after, QString domain, int code) { return {Kind::error, after, false, {}, std::move(domain), code}; }
        static Step errorAtEnd(QString domain, int code) { return {Kind::error, 0, true, {}, std::move(domain), code}; }
    };
    using Script = std::vector<Step>;

    struct TaskRecord {
        QString localeIdentifier;
        QStringList contextualStrings;
        bool reportsPartialResults = false;
        std::uint64_t framesAppended = 0;
        double secondsAppended = 0;
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
        bool audioEnded = false;
        bool cancelled = false;
    };

    ScriptedSpeechRecognitionEngine();
    ~ScriptedSpeechRecognitionEngine() override;

    QStringList supportedLocales() const override;
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override;
    void prepare(const QString& localeIdentifier) override;

    void setSupportedLocales(QStringList locales);
    void setUnavailableLocales(QStringList locales); // a recogniser exists but reports itself unavailable
    void enqueueScript(Script script);
    // While loading, as a recogniser whose model is still loading, tasks take no audio (it waits in
    // their requests) and hear nothing; their listening notices come once loading ends.
    void setLoading(bool loading);

    std::vector<TaskRecord> tasks() const;
    std::size_t recognizerCount() const;
    QStringList preparedLocales() const; // what prepare() was asked for, in order
    // Blocks until the engine's thread has taken all audio appended so far and emitted what is due.
    void waitUntilIdle();

private:
    struct Task;
    class Recognizer;
    class TaskHandle;
    void run();
    void process(Task& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QStringList m_supported{QStringLiteral("en-US")};
    QStringList m_unavailable;
    std::deque<Script> m_scripts;
    std::vector<std::shared_ptr<Task>> m_tasks;
    std::size_t m_recognizers = 0;
    QStringList m_prepared;
    bool m_loading = false;
    std::vector<std::function<void()>> m_waitingForLoad;
    std::uint64_t m_passesStarted = 0, m_passesCompleted = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ombrelo
