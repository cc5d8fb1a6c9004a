/*
 * Forwards speech calls to engines that live in a shared library opened on first need. One Loader,
 * shared by the recognition engine, the synthesis engine and each synthesizer, opens the library
 * once and keeps the outcome, success or failure, for good. Locales and voices are answered from
 * the list file beside the library where it can be read; calls that need an engine go to the
 * loaded one, or give an empty or default answer when there is none.
 */
#include "Platform/SpeechLoader/PluginSpeechEngines.h"

#include "OmbreloCore/Foundation/Log.h"
#include "Platform/SpeechLoader/SpeechLanguages.h"
#include "Platform/SpeechPlugin/SpeechPlugin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <optional>

namespace ombrelo {

// The two once-flags are separate so that reading the language list doesn't open the library.
class PluginSpeechEngines::Loader {
public:
    // The second path is built from m_path, since `path` has been moved from by then; m_path must
    // stay declared before m_languagesPath.
    explicit Loader(QString path)
        : m_path(std::move(path)),
          m_languagesPath(QFileInfo(m_path).absolutePath() + u'/' + QString::fromLatin1(SpeechPlugin::kLanguagesFileName)) {}

    // Threads that call during the load block until it ends. Afterwards m_engines no longer
    // changes, so the reference can be read without a lock. A failed load isn't tried again, and
    // both pointers stay null.
    const SpeechPlugin::Engines& engines() {
        std::call_once(m_once, [this] { load(); });
        return m_engines;
    }
    // What the engines offer as the plug-in's build listed it; none when that list is missing or
    // damaged (the engines are asked then).
    const std::optional<SpeechLanguages>& languages() {
        std::call_once(m_languagesOnce, [this] {
            QFile file(m_languagesPath);
            if (file.open(QIODevice::ReadOnly)) m_languages = SpeechLanguages::decoded(file.readAll());
        });
        return m_languages;
    }
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

private:
    void load() {
        QElapsedTimer took;
        took.start();
        // Never closed: the engines' threads and static objects last until the process ends.
        void* handle = ::dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW resolves the library's undefined symbols at load, so a missing function gives a
        // null handle here instead of a failure in a later call.
        const auto entry = handle ? reinterpret_cast<SpeechPlugin::Entry>(::dlsym(handle, SpeechPlugin::kEntryName)) : nullptr;
        if (entry) {
            entry(&m_engines);
            Log::event(QStringLiteral("speech_plugin_loaded"), {{QStringLiteral("ms"), took.elapsed()}});
        } else {
            const char* reason = ::dlerror();
            Log::error(QStringLiteral("speech_plugin_unavailable"),
                       {{QStringLiteral("file"), m_path}, {QStringLiteral("reason"), reason ? QString::fromLocal8Bit(reason) : QString()}});
        }
        // Release, paired with the acquire in isLoaded(): a thread that sees true also sees the
        // filled m_engines.
        m_loaded.store(true, std::memory_order_release);
    }

    const QString m_path;
    const QString m_languagesPath;
    std::once_flag m_once;
    std::once_flag m_languagesOnce;
    std::optional<SpeechLanguages> m_languages;
    SpeechPlugin::Engines m_engines;
    std::atomic<bool> m_loaded{false};
};

namespace {

using PluginLoader = PluginSpeechEngines::Loader;

class PluginRecognitionEngine final : public SpeechRecognitionEngine {
public:
    explicit PluginRecognitionEngine(std::shared_ptr<PluginLoader> loader) : m_loader(std::move(loader)) {}

    QStringList supportedLocales() const override {
        // A readable list is returned without a look at the library, so a locale named here can
        // still get null from makeRecognizer().
        if (const auto& listed = m_loader->languages()) return listed->recognitionLocales;
        const auto& engine = m_loader->engines().recognition;
        return engine ? engine->supportedLocales() : QStringList{};
    }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override {
        const auto& engine = m_loader->engines().recognition;
        return engine ? engine->makeRecognizer(localeIdentifier) : nullptr;
    }
    void prepare(const QString& localeIdentifier) override {
        if (const auto& engine = m_loader->engines().recognition) engine->prepare(localeIdentifier);
    }

private:
    std::shared_ptr<PluginLoader> m_loader;
};

// Made when a player is built (at start); the engine's own synthesizer comes with the first
// utterance. Calls come from one owner at a time, as with any synthesizer.
class PluginSynthesizer final : public SpeechSynthesizer {
public:
    explicit PluginSynthesizer(std::shared_ptr<PluginLoader> loader) : m_loader(std::move(loader)) {}

    // Without an engine the callback runs on the caller's thread, before write() returns.
    void write(const SpeechUtterance& utterance, SpeechBufferCallback callback) override {
        if (SpeechSynthesizer* synthesizer = loaded()) {
            synthesizer->write(utterance, std::move(callback));
            return;
        }
        // No engine: what a synthesis failure delivers, the end alone.
        std::shared_ptr<PCMBuffer> end = PCMBuffer::make({22050.0, 1, AudioSampleFormat::float32, false}, 1);
        // Room for one frame but a length of zero: the empty buffer is the end mark.
        if (end) end->setFrameLength(0);
        callback({std::move(end)});
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        // Before the first write there is nothing to stop, and a stop alone doesn't load the
        // plug-in.
        if (m_synthesizer) m_synthesizer->stop();
    }

private:
    // The lock covers the load, so a stop() from another thread waits for it. The returned pointer
    // is used after unlocking, which holds because m_synthesizer is never replaced once set.
    SpeechSynthesizer* loaded() {
        std::lock_guard lock(m_mutex);
        if (!m_synthesizer)
            if (const auto& engine = m_loader->engines().synthesis) m_synthesizer = engine->makeSynthesizer();
        return m_synthesizer.get();
    }

    std::shared_ptr<PluginLoader> m_loader;
    std::mutex m_mutex; // a stop may come from another thread than the write
    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
};

class PluginSynthesisEngine final : public SpeechSynthesisEngine {
public:
    explicit PluginSynthesisEngine(std::shared_ptr<PluginLoader> loader) : m_loader(std::move(loader)) {}

    std::vector<SpeechSynthesisVoice> voices() const override {
        if (const auto& listed = m_loader->languages()) return listed->voices;
        const auto& engine = m_loader->engines().synthesis;
        return engine ? engine->voices() : std::vector<SpeechSynthesisVoice>{};
    }
    // Loads the plug-in even when the list is there: the list has one language per voice and no
    // priorities to choose by.
    std::optional<SpeechSynthesisVoice> preferredVoice(const QString& languageCode) const override {
        const auto& engine = m_loader->engines().synthesis;
        return engine ? engine->preferredVoice(languageCode) : std::nullopt;
    }
    float defaultRate() const override {
        const auto& engine = m_loader->engines().synthesis;
        return engine ? engine->defaultRate() : 175.0f; // eSpeak's usual words per minute
    }
    std::unique_ptr<SpeechSynthesizer> makeSynthesizer() override { return std::make_unique<PluginSynthesizer>(m_loader); }

private:
    std::shared_ptr<PluginLoader> m_loader;
};

} // namespace

PluginSpeechEngines::PluginSpeechEngines(QString path)
    : m_loader(std::make_shared<Loader>(std::move(path))), m_recognition(std::make_shared<PluginRecognitionEngine>(m_loader)),
      m_synthesis(std::make_shared<PluginSynthesisEngine>(m_loader)) {}

QString PluginSpeechEngines::besideProgram() {
    // The link leads to the running executable, so the result doesn't depend on the working
    // directory: /opt/app/bin/tool gives /opt/app/bin/ombriai-speech.so.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() + u'/' +
           QString::fromLatin1(SpeechPlugin::kFileName);
}

bool PluginSpeechEngines::isLoaded() const { return m_loader->isLoaded(); }

} // namespace ombrelo
