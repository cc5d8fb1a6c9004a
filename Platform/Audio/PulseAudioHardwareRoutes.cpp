#include "Platform/Audio/PulseAudioHardwareImpl.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// A route the server carries is its own module-loopback, asked for the lowest delay at which the
// loopback carried every click of bench/audio_bridge_pulseaudio without a dropout of its own.
constexpr int kServerRouteLatencyMs = 10;
// How long after a client left the server its routes are looked for: its process may still be
// exiting when the server sees its connection close.
constexpr std::chrono::seconds kStaleRouteSweepDelay{1};

// A process as the owner of a server route: its id and start time (in clock ticks after boot,
// /proc/<pid>/stat's 22nd field), so that a later process with the same id is not taken for it.
struct ProcessStat {
    char state = '?';
    QByteArray startTime;
};

// Absent when the process does not exist; `state` '?' when it exists but cannot be read.
std::optional<ProcessStat> readProcessStat(qint64 pid) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<ProcessStat>(ProcessStat{});
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0) return ProcessStat{};
    const QByteArray text(buffer, int(length));
    const int nameEnd = text.lastIndexOf(')'); // the command name may hold blanks and parentheses
    if (nameEnd < 0) return ProcessStat{};
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' '); // from the 3rd field, the state
    if (fields.size() < 20) return ProcessStat{};
    return ProcessStat{fields[0].isEmpty() ? '?' : fields[0][0], fields[19]};
}

// The route a module-loopback's arguments name as ours: "<pid>:<start time>:<route>". Made for each
// use: the sweeps run on the main-loop thread as well as on the callers'.
QRegularExpression routeMarkPattern() {
    return QRegularExpression(QStringLiteral("dev\\.ombrelo\\.route=\"(\\d+):(\\d+):(\\d+)\""));
}

// True only when the process that made a route is certainly gone: no such process, a zombie, or
// another process under its id. A process we may not look at counts as alive.
bool routeOwnerIsGone(const QString& pid, const QString& startTime) {
    const auto stat = readProcessStat(pid.toLongLong());
    if (!stat) return true;
    if (stat->state == '?') return false;
    return stat->state == 'Z' || stat->state == 'X' || stat->startTime != startTime.toLatin1();
}

// Device names go into the module's arguments only when nothing in them needs quoting.
bool isPlainDeviceName(const QString& name) {
    return QRegularExpression(QStringLiteral("^[A-Za-z0-9._:@+-]+$")).match(name).hasMatch();
}

} // namespace

QByteArray PulseAudioHardware::Impl::thisProcessAsOwner() {
    const auto stat = readProcessStat(::getpid());
    return QByteArray::number(qint64(::getpid())) + ':' + (stat ? stat->startTime : QByteArray("0"));
}

void PulseAudioHardware::Impl::onModuleInfo(pa_context*, const pa_module_info* info, int eol, void* userdata) {
    auto* listing = static_cast<ModuleListing*>(userdata);
    if (eol || !info) {
        listing->finished = true;
        Impl* impl = listing->impl;
        if (listing == &impl->backgroundListing) {
            impl->sweepListing = false;
            impl->unloadStaleRoutes(listing->loopbacks, false);
            listing->loopbacks.clear();
        }
        pa_threaded_mainloop_signal(impl->loop, 0);
        return;
    }
    if (info->name && std::strcmp(info->name, "module-loopback") == 0 && info->argument)
        listing->loopbacks.push_back({info->index, QString::fromUtf8(info->argument)});
}

// Unloads the loopbacks a process of ours made and left when it ended; the number unloaded.
int PulseAudioHardware::Impl::unloadStaleRoutes(const std::vector<LoopbackModule>& loopbacks, bool wait) {
    int unloaded = 0;
    for (const LoopbackModule& module : loopbacks) {
        const auto mark = routeMarkPattern().match(module.argument);
        if (!mark.hasMatch() || !routeOwnerIsGone(mark.captured(1), mark.captured(2))) continue;
        pa_operation* operation = pa_context_unload_module(context, module.index, onSuccess, this);
        if (wait) waitForOperation(operation);
        else if (operation) pa_operation_unref(operation);
        ++unloaded;
    }
    return unloaded;
}

// In the background: at each connection and after a client left.
void PulseAudioHardware::Impl::sweepStaleRoutes() {
    if (!context || sweepListing) return;
    backgroundListing.loopbacks.clear();
    if (pa_operation* operation = pa_context_get_module_info_list(context, onModuleInfo, &backgroundListing)) {
        sweepListing = true;
        pa_operation_unref(operation);
    }
}

void PulseAudioHardware::Impl::scheduleStaleRouteSweep() {
    if (shuttingDown || sweepTimer) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    sweepTimer = api->time_new(api, after(kStaleRouteSweepDelay), onSweepTimer, this);
}

void PulseAudioHardware::Impl::onSweepTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    api->time_free(event);
    impl->sweepTimer = nullptr;
    if (!impl->shuttingDown && impl->connected) impl->sweepStaleRoutes();
}

// Waits for the server's list of loopback modules.
std::vector<PulseAudioHardware::Impl::LoopbackModule> PulseAudioHardware::Impl::listLoopbacks() {
    ModuleListing listing{this, {}, false};
    waitForOperationOrCancel(pa_context_get_module_info_list(context, onModuleInfo, &listing));
    return listing.finished ? std::move(listing.loopbacks) : std::vector<LoopbackModule>{};
}

QString PulseAudioHardware::Impl::routeMark(AudioHardwareRouteID route) const {
    return QStringLiteral("dev.ombrelo.route=\"%1:%2\"").arg(QString::fromLatin1(routeOwner)).arg(route);
}

void PulseAudioHardware::Impl::onModuleLoaded(pa_context*, std::uint32_t index, void* userdata) {
    auto* loaded = static_cast<LoadedModule*>(userdata);
    loaded->index = index;
    loaded->answered = true;
    pa_threaded_mainloop_signal(loaded->impl->loop, 0);
}

// Unloads a route's module if it is still the route's: the server ends a loopback by itself
// when one of its devices goes, and may give its index to another module after that.
AudioStatus PulseAudioHardware::Impl::unloadServerRoute(AudioHardwareRouteID route, std::uint32_t index) {
    if (!connected || !context) return AudioHardwareStatus::notRunning;
    const QString mark = routeMark(route);
    for (const LoopbackModule& module : listLoopbacks()) {
        if (module.index != index || !module.argument.contains(mark)) continue;
        waitForOperation(pa_context_unload_module(context, index, onSuccess, this));
        return AudioHardwareStatus::noError;
    }
    return AudioHardwareStatus::noError; // already gone with its device
}

AudioResult<AudioHardwareRouteID> PulseAudioHardware::createHardwareRoute(AudioDeviceID input, AudioDeviceID output) {
    if (!d->connected || !d->loop) return {AudioHardwareStatus::notRunning, std::nullopt};
    const auto source = d->entry(input);
    const auto sink = d->entry(output);
    if (!source || !sink) return {AudioHardwareStatus::badDevice, std::nullopt};
    if (source->isSink || !sink->isSink) return {AudioHardwareStatus::illegalOperation, std::nullopt};
    if (!isPlainDeviceName(source->name) || !isPlainDeviceName(sink->name)) {
        Log::warning(QStringLiteral("audio_server_route_refused"),
                     {{QStringLiteral("source"), source->name}, {QStringLiteral("sink"), sink->name}, {QStringLiteral("error"), "device name needs quoting"}});
        return {AudioHardwareStatus::illegalOperation, std::nullopt};
    }

    pa_threaded_mainloop_lock(d->loop);
    const int staleRemoved = d->context ? d->unloadStaleRoutes(d->listLoopbacks(), true) : 0;
    const AudioHardwareRouteID route = d->nextServerRoute++;
    // Both streams carry the route's mark, so that a later process finds what this one left.
    const QString properties = QStringLiteral("'media.name=\"OmbriAI route\" %1'").arg(d->routeMark(route));
    const QString arguments = QStringLiteral("source=%1 sink=%2 latency_msec=%3 source_dont_move=true sink_dont_move=true "
                                             "sink_input_properties=%4 source_output_properties=%4")
                                  .arg(source->name, sink->name)
                                  .arg(kServerRouteLatencyMs)
                                  .arg(properties);
    Impl::LoadedModule loaded{d.get()};
    QByteArray refusal;
    if (d->context) {
        d->waitForOperationOrCancel(
            pa_context_load_module(d->context, "module-loopback", arguments.toUtf8().constData(), Impl::onModuleLoaded, &loaded));
        if (loaded.index == PA_INVALID_INDEX) refusal = loaded.answered ? pa_strerror(pa_context_errno(d->context)) : "no answer";
        // A load the server answered too late may still have happened: nothing of it may stay.
        if (!loaded.answered)
            for (const Impl::LoopbackModule& module : d->listLoopbacks())
                if (module.argument.contains(d->routeMark(route))) d->waitForOperation(pa_context_unload_module(d->context, module.index, Impl::onSuccess, d.get()));
    }
    if (loaded.index != PA_INVALID_INDEX) d->serverRoutes.emplace(route, loaded.index);
    pa_threaded_mainloop_unlock(d->loop);

    if (staleRemoved > 0) Log::event(QStringLiteral("audio_server_route_stale_removed"), {{QStringLiteral("count"), staleRemoved}});
    if (loaded.index == PA_INVALID_INDEX) {
        // The route is carried by the program's own streams instead.
        Log::warning(QStringLiteral("audio_server_route_refused"),
                     {{QStringLiteral("source"), source->name}, {QStringLiteral("sink"), sink->name}, {QStringLiteral("error"), QString::fromUtf8(refusal)}});
        return {AudioHardwareStatus::unspecified, std::nullopt};
    }
    return {AudioHardwareStatus::noError, route};
}

AudioStatus PulseAudioHardware::destroyHardwareRoute(AudioHardwareRouteID route) {
    if (!d->loop) return AudioHardwareStatus::notRunning;
    pa_threaded_mainloop_lock(d->loop);
    AudioStatus status = AudioHardwareStatus::illegalOperation;
    if (const auto found = d->serverRoutes.find(route); found != d->serverRoutes.end()) {
        const std::uint32_t index = found->second;
        d->serverRoutes.erase(found);
        status = d->unloadServerRoute(route, index);
    }
    pa_threaded_mainloop_unlock(d->loop);
    return status;
}

} // namespace ombrelo
