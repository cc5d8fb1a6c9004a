#include "Platform/Audio/PulseAudioVirtualAudioDriver.h"

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloCore/Foundation/ExecutableSearch.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QMetaObject>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <tuple>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace ombrelo {
namespace {

using Clock = std::chrono::steady_clock;

AppErrorReport::SourceError pulseError(int code, const QString& what) {
    return {QStringLiteral("PulseAudioError"), QStringLiteral("org.pulseaudio"), code,
            what + QStringLiteral(": ") + QString::fromUtf8(pa_strerror(code))};
}

// One blocking client connection on its own main loop, driven until a monotonic deadline.
class BlockingClient {
public:
    BlockingClient(Clock::time_point deadline) : m_deadline(deadline), m_loop(pa_mainloop_new()) {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "OmbriAI");
        m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "OmbriAI", properties);
        pa_proplist_free(properties);
        pa_context_set_state_callback(m_context, &BlockingClient::onState, this);
    }
    ~BlockingClient() {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // 0 when connected, else the client library's error code.
    int connect(const std::optional<QString>& server) {
        const QByteArray address = server ? server->toUtf8() : QByteArray();
        if (pa_context_connect(m_context, server ? address.constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return pa_context_errno(m_context);
        if (!runUntil([this] { return m_state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(m_state); })) return PA_ERR_TIMEOUT;
        return m_state == PA_CONTEXT_READY ? 0 : std::max(pa_context_errno(m_context), int(PA_ERR_CONNECTIONREFUSED));
    }

    // The names of the sinks (or sources); absent on failure, with `error` set.
    std::optional<QSet<QString>> names(bool sinks, int& error) {
        QSet<QString> found;
        const auto take = [&](const auto& info) { found.insert(QString::fromUtf8(info.name)); };
        const bool listed =
            sinks ? query<pa_sink_info>([&](auto done, void* data) { return pa_context_get_sink_info_list(m_context, done, data); }, take, error)
                  : query<pa_source_info>([&](auto done, void* data) { return pa_context_get_source_info_list(m_context, done, data); }, take,
                                          error);
        if (!listed) return std::nullopt;
        return found;
    }

    // 0 when the module loaded, else the client library's error code.
    int loadModule(const QString& module, const QString& arguments) {
        struct Load {
            bool done = false;
            uint32_t index = PA_INVALID_INDEX;
        } load;
        int error = 0;
        pa_operation* operation = pa_context_load_module(
            m_context, module.toUtf8().constData(), arguments.toUtf8().constData(),
            [](pa_context*, uint32_t index, void* userdata) {
                auto* l = static_cast<Load*>(userdata);
                l->index = index;
                l->done = true;
            },
            &load);
        if (!finish(operation, [&] { return load.done; }, error)) return error;
        if (load.index == PA_INVALID_INDEX) return std::max(pa_context_errno(m_context), int(PA_ERR_UNKNOWN));
        return 0;
    }

    // Whether the server is PipeWire's PulseAudio service; absent on failure, with `error` set.
    std::optional<bool> isPipeWire(int& error) {
        bool pipeWire = false;
        bool done = false;
        struct Answer {
            bool* pipeWire;
            bool* done;
        } answer{&pipeWire, &done};
        pa_operation* operation = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* a = static_cast<Answer*>(userdata);
                *a->pipeWire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
                *a->done = true;
            },
            &answer);
        if (!finish(operation, [&] { return done; }, error)) return std::nullopt;
        return pipeWire;
    }

    // Whether the source exists by the deadline. PipeWire makes a loaded module's node a moment
    // after the load has answered.
    bool waitForSource(const QString& name) {
        for (;;) {
            int error = 0;
            const auto sources = names(false, error);
            if (sources && sources->contains(name)) return true;
            if (Clock::now() + std::chrono::milliseconds(20) >= m_deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    struct Module {
        uint32_t index;
        QString argument;
    };
    // The loaded modules; absent on failure, with `error` set.
    std::optional<std::vector<Module>> modules(int& error) {
        std::vector<Module> loaded;
        if (!query<pa_module_info>([&](auto done, void* userdata) { return pa_context_get_module_info_list(m_context, done, userdata); },
                                   [&](const pa_module_info& info) {
                                       loaded.push_back({info.index, QString::fromUtf8(info.argument ? info.argument : "")});
                                   },
                                   error))
            return std::nullopt;
        return loaded;
    }

    // 0 when done, else the client library's error code.
    int unloadModule(uint32_t index) {
        return runSuccessOperation([&](pa_context_success_cb_t done, void* userdata) {
            return pa_context_unload_module(m_context, index, done, userdata);
        });
    }
    int moveSourceOutput(uint32_t output, const QString& source) {
        const QByteArray name = source.toUtf8();
        return runSuccessOperation([&](pa_context_success_cb_t done, void* userdata) {
            return pa_context_move_source_output_by_name(m_context, output, name.constData(), done, userdata);
        });
    }

    // The name of the source a recording stream is on; empty when the stream is gone or cannot be read.
    QString sourceOf(uint32_t output) {
        int error = 0;
        uint32_t source = PA_INVALID_INDEX;
        if (!query<pa_source_output_info>(
                [&](auto done, void* userdata) { return pa_context_get_source_output_info(m_context, output, done, userdata); },
                [&](const pa_source_output_info& info) { source = info.source; }, error) ||
            source == PA_INVALID_INDEX)
            return {};
        QString name;
        if (!query<pa_source_info>(
                [&](auto done, void* userdata) { return pa_context_get_source_info_by_index(m_context, source, done, userdata); },
                [&](const pa_source_info& info) { name = QString::fromUtf8(info.name); }, error))
            return {};
        return name;
    }

    bool hasTimeLeft(std::chrono::milliseconds needed) const { return Clock::now() + needed < m_deadline; }

    // The recording streams of a source, by index; empty when it has none or cannot be read.
    std::vector<uint32_t> recordingStreamsOf(const QString& source) {
        int error = 0;
        const QByteArray name = source.toUtf8();
        uint32_t index = PA_INVALID_INDEX;
        if (!query<pa_source_info>(
                [&](auto done, void* userdata) { return pa_context_get_source_info_by_name(m_context, name.constData(), done, userdata); },
                [&](const pa_source_info& info) { index = info.index; }, error) ||
            index == PA_INVALID_INDEX)
            return {};
        std::vector<uint32_t> outputs;
        if (!query<pa_source_output_info>(
                [&](auto done, void* userdata) { return pa_context_get_source_output_info_list(m_context, done, userdata); },
                [&](const pa_source_output_info& info) {
                    if (info.source == index) outputs.push_back(info.index);
                },
                error))
            return {};
        return outputs;
    }

private:
    // Runs a query whose answers come as `Info` entries (one for a query of one object), handing
    // each to `take`; false on failure or when the server answered with an error, `error` set.
    template <typename Info, typename Start, typename Take>
    bool query(Start start, Take take, int& error) {
        struct Listing {
            Take& take;
            int end = 0; // 1 done, -1 failed
        } listing{take};
        using Answer = void (*)(pa_context*, const Info*, int, void*);
        const Answer answer = [](pa_context*, const Info* info, int eol, void* userdata) {
            auto* l = static_cast<Listing*>(userdata);
            if (eol) l->end = eol > 0 ? 1 : -1;
            else l->take(*info);
        };
        if (!finish(start(answer, &listing), [&] { return listing.end != 0; }, error)) return false;
        if (listing.end < 0) {
            error = pa_context_errno(m_context);
            return false;
        }
        return true;
    }

    template <typename Start>
    int runSuccessOperation(Start start) {
        struct Result {
            bool done = false;
            int success = 0;
        } result;
        int error = 0;
        pa_operation* operation = start(
            [](pa_context*, int success, void* userdata) {
                auto* r = static_cast<Result*>(userdata);
                r->success = success;
                r->done = true;
            },
            &result);
        if (!finish(operation, [&] { return result.done; }, error)) return error;
        return result.success ? 0 : std::max(pa_context_errno(m_context), int(PA_ERR_UNKNOWN));
    }

    static void onState(pa_context* context, void* userdata) { static_cast<BlockingClient*>(userdata)->m_state = pa_context_get_state(context); }

    template <typename Done>
    bool finish(pa_operation* operation, Done done, int& error) {
        if (!operation) {
            error = pa_context_errno(m_context);
            return false;
        }
        const bool finished = runUntil([&] { return done() || !PA_CONTEXT_IS_GOOD(m_state); });
        if (!done()) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (!finished) {
            error = PA_ERR_TIMEOUT;
            return false;
        }
        if (!done()) {
            error = std::max(pa_context_errno(m_context), int(PA_ERR_CONNECTIONTERMINATED));
            return false;
        }
        return true;
    }

    template <typename Condition>
    bool runUntil(Condition condition) {
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now()).count();
            if (left <= 0) return false;
            // Short slices, so the deadline is looked at again even while nothing arrives.
            const int slice = int(std::min<long long>(left, 100'000));
            if (pa_mainloop_prepare(m_loop, slice) < 0 || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0) return false;
        }
        return true;
    }

    Clock::time_point m_deadline;
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
    pa_context_state_t m_state = PA_CONTEXT_UNCONNECTED;
};

const QString kMicrophoneName = QStringLiteral("ombriai_mic");
// The feed and the tap as earlier versions named them.
const QString kLegacyFeedName = QStringLiteral("dev.ombrenu.hal.mic.feed");
const QString kLegacyTapName = QStringLiteral("dev.ombrenu.hal.speaker.tap");

bool moduleNames(const QString& argument, const QString& key, const QString& name) {
    const QString pattern = key + u'=' + name;
    return argument.split(u' ', Qt::SkipEmptyParts).contains(pattern);
}

// Replaces the feed and the tap an earlier version made under other names: the microphone that
// hangs on the old feed goes with it (and is made again by the caller under its own name, which
// calling applications remember), so its recording streams are returned for moving back.
std::optional<AppErrorReport::SourceError> removeLegacyDevices(BlockingClient& client, const QSet<QString>& sinks,
                                                               const QSet<QString>& sources, std::vector<uint32_t>& recorders) {
    if (!sinks.contains(kLegacyFeedName) && !sources.contains(kLegacyTapName)) return std::nullopt;
    int error = 0;
    const auto modules = client.modules(error);
    if (!modules) return pulseError(error, QStringLiteral("The sound server's modules could not be listed"));
    const bool feedIsLegacy = sinks.contains(kLegacyFeedName);
    if (feedIsLegacy) recorders = client.recordingStreamsOf(kMicrophoneName);
    // Remapped sources first: they hang on the null sinks' monitors.
    for (const auto& [key, name, remove] : {std::tuple{QStringLiteral("source_name"), kLegacyTapName, true},
                                            std::tuple{QStringLiteral("source_name"), kMicrophoneName, feedIsLegacy},
                                            std::tuple{QStringLiteral("sink_name"), kLegacyFeedName, feedIsLegacy}}) {
        if (!remove) continue;
        for (const BlockingClient::Module& module : *modules)
            if (moduleNames(module.argument, key, name))
                if (const int failure = client.unloadModule(module.index))
                    return pulseError(failure, QStringLiteral("The sound server refused to remove %1").arg(name));
    }
    return std::nullopt;
}

// Runs pw-link against the server's PipeWire: the one beside its PulseAudio socket
// ("<runtime>/pulse/native" beside "<runtime>/pipewire-0"), else the environment's. Its standard
// output, or none when it failed or ran out of time.
std::optional<QByteArray> runPwLink(const std::optional<QString>& server, const QStringList& arguments, Clock::time_point deadline) {
    // QProcess would run a pw-link of the working folder when PATH has none.
    const QString program = ExecutableSearch::find(QStringLiteral("pw-link"));
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    static const QString suffix = QStringLiteral("/pulse/native");
    if (server && server->startsWith(QStringLiteral("unix:")) && server->endsWith(suffix)) {
        const QString socket = server->mid(5, server->size() - 5 - suffix.size()) + QStringLiteral("/pipewire-0");
        if (QFileInfo::exists(socket)) environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), socket);
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !process.waitForFinished(int(left))) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

// Links each of the feed's monitor ports to the microphone's input port of the same channel, once
// both nodes show their ports (waited for when either was just made); links that exist stay. A
// microphone an earlier version remapped has no input ports and is left as it is. An error report,
// or none.
std::optional<AppErrorReport::SourceError> linkFeedToMicrophone(const std::optional<QString>& server, const QString& feed,
                                                                bool justMade, Clock::time_point deadline) {
    using namespace std::chrono_literals;
    const auto error = [](const QString& what) {
        return AppErrorReport::SourceError{QStringLiteral("PipeWireLinkError"), QStringLiteral("org.pipewire"), 0, what};
    };
    const QString monitor = feed + QStringLiteral(":monitor_"), input = kMicrophoneName + QStringLiteral(":input_");
    const auto ports = [&](const char* listing, const QString& prefix) -> std::optional<QStringList> {
        const auto out = runPwLink(server, {QString::fromLatin1(listing)}, deadline);
        if (!out) return std::nullopt;
        QStringList channels;
        for (const QString& port : QString::fromUtf8(*out).split(u'\n', Qt::SkipEmptyParts))
            if (port.startsWith(prefix)) channels << port.mid(prefix.size());
        return channels;
    };
    std::optional<QStringList> outputs, inputs;
    for (;;) {
        outputs = ports("--output", monitor);
        inputs = ports("--input", input);
        if (!outputs || !inputs) return error(QStringLiteral("pw-link could not list the ports of OmbriAI Mic and its feed"));
        if (!outputs->isEmpty() && inputs->size() >= outputs->size()) break;
        if (!justMade || Clock::now() + 50ms >= deadline) {
            if (inputs->isEmpty()) return std::nullopt; // a remapped microphone
            return error(QStringLiteral("OmbriAI Mic or its feed shows no ports"));
        }
        std::this_thread::sleep_for(50ms);
    }
    for (const QString& channel : *outputs) {
        if (runPwLink(server, {monitor + channel, input + channel}, deadline)) continue;
        // It fails as well when the link is there already.
        const auto links = runPwLink(server, {QStringLiteral("--links"), monitor + channel}, deadline);
        if (!links || !QString::fromUtf8(*links).contains(QStringLiteral("|-> ") + input + channel))
            return error(QStringLiteral("pw-link could not link the feed to OmbriAI Mic (%1)").arg(channel));
    }
    return std::nullopt;
}

// Moves a calling application's recorder back onto the microphone and stays connected until it is
// seen there: on PipeWire the move is answered before the session manager has placed the stream,
// and a client that leaves at once loses it about one time in three (the stream stays on the
// default source). The session manager may also still be placing it after the old device went.
void moveRecorderBack(BlockingClient& client, uint32_t recorder) {
    using namespace std::chrono_literals;
    int failure = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        failure = client.moveSourceOutput(recorder, kMicrophoneName);
        if (failure) break;
        // Held for a quarter of a second, it stays.
        int steady = 0;
        while (steady < 5 && client.hasTimeLeft(50ms)) {
            std::this_thread::sleep_for(50ms);
            const QString source = client.sourceOf(recorder);
            if (source.isEmpty()) return; // the stream ended
            if (source != kMicrophoneName) break;
            ++steady;
        }
        if (steady == 5) return;
        if (!client.hasTimeLeft(50ms)) break;
        Log::event(QStringLiteral("virtual_microphone_recorder_moved_again"), {{QStringLiteral("stream"), qint64(recorder)}});
    }
    Log::warning(QStringLiteral("virtual_microphone_recorder_not_moved_back"),
                 {{QStringLiteral("stream"), qint64(recorder)},
                  {QStringLiteral("cause"), failure ? QString::fromUtf8(pa_strerror(failure)) : QStringLiteral("it did not stay on the microphone")}});
}

} // namespace

const std::vector<PulseAudioVirtualAudioDriver::DeviceSpec>& PulseAudioVirtualAudioDriver::devices(bool onPipeWire) {
    static const QString feed = VirtualAudioDriver::microphoneFeedUID;
    static const QString tap = VirtualAudioDriver::speakerTapUID;
    const auto make = [](bool pipeWire) {
        return std::vector<DeviceSpec>{
            {true, feed, QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=%1 format=float32le sink_properties='device.description=\"OmbriAI Mic Feed\"'").arg(feed)},
            // PipeWire 0.3.65 stops a remapped source for good across some changes of its graph's
            // quantum (routes made and removed, recordings opened and closed); a virtual source,
            // fed by links from the feed's monitor (linkFeedToMicrophone), keeps going.
            // It lists as a source only.
            pipeWire ? DeviceSpec{false, kMicrophoneName, QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=ombriai_mic media.class=Audio/Source/Virtual format=float32le "
                                                 "sink_properties='device.description=\"OmbriAI Mic\"'")}
                     : DeviceSpec{false, kMicrophoneName, QStringLiteral("module-remap-source"),
                                  QStringLiteral("master=%1.monitor source_name=ombriai_mic source_properties='device.description=\"OmbriAI Mic\"'")
                                      .arg(feed)},
            {true, QStringLiteral("ombriai_speaker"), QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=ombriai_speaker sink_properties='device.description=\"OmbriAI Speaker\"'")},
            {false, tap, QStringLiteral("module-remap-source"),
             QStringLiteral("master=ombriai_speaker.monitor source_name=%1 source_properties='device.description=\"OmbriAI Speaker Tap\"'")
                 .arg(tap)},
        };
    };
    static const std::vector<DeviceSpec> pulseAudio = make(false), pipeWire = make(true);
    return onPipeWire ? pipeWire : pulseAudio;
}

VirtualAudioDriverBackend::Outcome PulseAudioVirtualAudioDriver::ensureDevices(const std::optional<QString>& server,
                                                                               std::chrono::milliseconds timeout) {
    using Error = VirtualAudioDriverActivationError;
    const auto deadline = Clock::now() + timeout;
    BlockingClient client(deadline);
    if (const int error = client.connect(server))
        return Error::activationFailed(pulseError(error, QStringLiteral("No sound server could be reached")));

    int error = 0;
    auto sinks = client.names(true, error);
    if (!sinks) return Error::activationFailed(pulseError(error, QStringLiteral("The sound server's devices could not be listed")));
    auto sources = client.names(false, error);
    if (!sources) return Error::activationFailed(pulseError(error, QStringLiteral("The sound server's devices could not be listed")));

    const auto pipeWire = client.isPipeWire(error);
    if (!pipeWire) return Error::activationFailed(pulseError(error, QStringLiteral("The sound server could not be identified")));

    std::vector<uint32_t> recorders;
    if (auto failure = removeLegacyDevices(client, *sinks, *sources, recorders)) return Error::activationFailed(std::move(*failure));
    if (sinks->remove(kLegacyFeedName)) sources->remove(kMicrophoneName); // it went with the old feed
    sources->remove(kLegacyTapName);

    bool created = false;
    for (const DeviceSpec& device : devices(*pipeWire)) {
        QSet<QString>& present = device.isSink ? *sinks : *sources;
        if (present.contains(device.name)) continue;
        if (const int failure = client.loadModule(device.module, device.arguments))
            return Error::activationFailed(pulseError(failure, QStringLiteral("The sound server refused to create %1").arg(device.name)));
        present.insert(device.name);
        created = true;
    }
    if (*pipeWire)
        if (auto failure = linkFeedToMicrophone(server, VirtualAudioDriver::microphoneFeedUID, created, deadline))
            return Error::activationFailed(std::move(*failure));
    if (!recorders.empty() && !client.waitForSource(kMicrophoneName))
        Log::warning(QStringLiteral("virtual_microphone_not_ready"), {{QStringLiteral("source"), kMicrophoneName}});
    for (uint32_t recorder : recorders) moveRecorderBack(client, recorder);
    // Fresh devices are served by nobody yet.
    if (created) QFile::remove(VirtualAudioAvailabilityFile::path());
    return VirtualAudioDriverActivationResult::completed;
}

PulseAudioVirtualAudioDriver::PulseAudioVirtualAudioDriver(std::optional<QString> server, std::chrono::milliseconds timeout)
    : m_server(std::move(server)), m_timeout(timeout) {}

PulseAudioVirtualAudioDriver::~PulseAudioVirtualAudioDriver() {
    if (m_worker.joinable()) m_worker.join();
}

void PulseAudioVirtualAudioDriver::activate(ProgressHandler, CompletionHandler onComplete) {
    if (m_worker.joinable()) m_worker.join(); // the previous set-up has reported already
    m_worker = std::thread([this, server = m_server, timeout = m_timeout, onComplete = std::move(onComplete)]() mutable {
        auto outcome = ensureDevices(server, timeout);
        QMetaObject::invokeMethod(
            &m_context, [onComplete = std::move(onComplete), outcome = std::move(outcome)] { onComplete(outcome); }, Qt::QueuedConnection);
    });
}

} // namespace ombrelo
