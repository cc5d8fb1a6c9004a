/*
 * Raises the scheduling of one audio thread by trying the strongest means first and settling for
 * less when refused. raiseAudioThreadScheduling asks the kernel directly, then RealtimeKit over
 * the system bus for real time and after that for a nice level, and last sets the nice level
 * itself. raisePulseAudioLoopScheduling finds out the kernel thread id of a PulseAudio loop by
 * running a small callback on it, then passes that id through the same ladder. A refusal or
 * timeout moves on to the next step and is not thrown, so the caller learns the outcome from the
 * returned value.
 */
#include "Platform/Audio/RealtimeScheduling.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <pulse/thread-mainloop.h>
#include <unistd.h>
#include <sched.h>
#include <sys/resource.h>

namespace ombrelo {

namespace {

const QString kRealtimeKitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kRealtimeKitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
// Applies to each bus call separately; a call that runs out of time counts as refused.
constexpr int kBusTimeoutMs = 500;

// Empty when the call fails, times out or answers without arguments. Properties.Get wraps its
// answer in a variant, so the value is unwrapped once before it is returned.
std::optional<QVariant> realtimeKitProperty(QDBusConnection& bus, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(kRealtimeKitService, kRealtimeKitPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kRealtimeKitService << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool realtimeKitCall(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kRealtimeKitService, kRealtimeKitPath, kRealtimeKitService, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// RealtimeKit grants real time only to a process that bounds its real-time CPU time, so a thread
// that never blocks is stopped instead of freezing the machine.
void boundRealtimeTime(long long maximumMicroseconds) {
    // The limit covers the whole process, not just the audio thread, and a failure here is
    // ignored: the later request then decides the outcome.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    const rlim_t wanted = rlim_t(std::max<long long>(maximumMicroseconds, 1));
    // A hard limit already below the wanted value is stricter and needs special rights to raise,
    // so it stays. With 200000 wanted, a hard limit of 100000 is left alone, while an unlimited
    // one becomes 200000.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
    limit.rlim_cur = limit.rlim_max = wanted;
    setrlimit(RLIMIT_RTTIME, &limit);
}

bool setThreadNice(pid_t threadID, int level) {
    // getpriority may return -1 as a real nice level, so only errno, cleared first, tells an error
    // apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(threadID));
    if (errno != 0) return false;
    // Lower numbers mean more CPU, so a thread at -15 asked for -11 is left where it is.
    if (current <= level) return true;
    if (setpriority(PRIO_PROCESS, id_t(threadID), level) == 0) return true;
    // The best the user may take: RLIMIT_NICE's ceiling of 20 - limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    // A limit of 25 gives 20 - 25 = -5, weaker than a wanted -11, so -5 is tried. A limit of 0
    // gives 20, which cannot be below the current level, and the call reports failure.
    const int best = std::max(level, 20 - int(std::min<rlim_t>(limit.rlim_cur, 40)));
    return best < current && setpriority(PRIO_PROCESS, id_t(threadID), best) == 0;
}

} // namespace

AudioThreadScheduling raiseAudioThreadScheduling(pid_t threadID, int realtimePriority, int niceLevel) {
    // Real time, where this process may set it itself: with a capability at the priority asked
    // for, else within RLIMIT_RTPRIO (Debian's PipeWire gives its "pipewire" group 95).
    sched_param parameters{};
    parameters.sched_priority = realtimePriority;
    // With the reset flag, threads and processes created by this thread start with ordinary
    // scheduling instead of inheriting real time.
    if (sched_setscheduler(threadID, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) return AudioThreadScheduling::realtime;
    // Retries only when the limit can be the reason for the refusal: asked for 5 with a limit of
    // 3, it tries 3; with a limit of 95 it goes straight on to RealtimeKit.
    if (rlimit limit{}; errno == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0
                        && rlim_t(realtimePriority) > limit.rlim_cur) {
        parameters.sched_priority = int(limit.rlim_cur);
        if (sched_setscheduler(threadID, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) return AudioThreadScheduling::realtime;
    }

    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        if (const auto maxPriority = realtimeKitProperty(bus, QStringLiteral("MaxRealtimePriority")); maxPriority && maxPriority->toInt() > 0) {
            // Must come before MakeThreadRealtime, because RealtimeKit checks the process's limit
            // when it decides on the request.
            if (const auto maxTime = realtimeKitProperty(bus, QStringLiteral("RTTimeUSecMax"))) boundRealtimeTime(maxTime->toLongLong());
            const unsigned priority = unsigned(std::min(realtimePriority, maxPriority->toInt()));
            // The integer widths are spelled out because D-Bus matches the signature exactly: a
            // 64-bit thread id, then an unsigned priority here and a signed nice level below.
            if (realtimeKitCall(bus, QStringLiteral("MakeThreadRealtime"), {QVariant::fromValue(quint64(threadID)), QVariant::fromValue(priority)}))
                return AudioThreadScheduling::realtime;
        }
        int level = niceLevel;
        // The larger number is the weaker level: a wanted -11 with a minimum of -8 becomes -8,
        // with -15 it stays -11.
        if (const auto minNice = realtimeKitProperty(bus, QStringLiteral("MinNiceLevel"))) level = std::max(level, minNice->toInt());
        if (realtimeKitCall(bus, QStringLiteral("MakeThreadHighPriority"), {QVariant::fromValue(quint64(threadID)), QVariant::fromValue(qint32(level))}))
            return AudioThreadScheduling::highPriority;
    }
    return setThreadNice(threadID, niceLevel) ? AudioThreadScheduling::highPriority : AudioThreadScheduling::unchanged;
}

// Call from outside the loop's own thread, since taking the loop lock there does not work. The
// wait is bounded, and a loop that does not answer in time is reported as unchanged.
AudioThreadScheduling raisePulseAudioLoopScheduling(pa_threaded_mainloop* loop, const QString& name) {
    if (!loop) return AudioThreadScheduling::unchanged;
    struct Probe {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<pid_t> threadID;
    };
    auto probe = std::make_shared<Probe>();
    // The callback owns this second reference and deletes it. If the wait below gives up first, a
    // late callback still writes to a living Probe.
    auto* held = new std::shared_ptr<Probe>(probe);
    pa_threaded_mainloop_lock(loop); // the loop's event calls are made under its lock
    pa_threaded_mainloop_once_unlocked(
        loop,
        [](pa_threaded_mainloop*, void* data) {
            std::unique_ptr<std::shared_ptr<Probe>> owned(static_cast<std::shared_ptr<Probe>*>(data));
            std::lock_guard lock((*owned)->mutex);
            (*owned)->threadID = gettid();
            (*owned)->done.notify_all();
        },
        held);
    // The loop thread needs this lock to get round to the callback, so waiting with it held would
    // only use up the timeout.
    pa_threaded_mainloop_unlock(loop);
    std::optional<pid_t> threadID;
    {
        std::unique_lock lock(probe->mutex);
        // The predicate also covers a callback that finished before the wait began, whose
        // notification would otherwise be missed.
        probe->done.wait_for(lock, std::chrono::seconds(5), [&] { return probe->threadID.has_value(); });
        threadID = probe->threadID;
    }
    const AudioThreadScheduling result = threadID ? raiseAudioThreadScheduling(*threadID) : AudioThreadScheduling::unchanged;
    Log::event(QStringLiteral("audio_thread_scheduling"), {{QStringLiteral("loop"), name}, {QStringLiteral("scheduling"), toWire(result)}});
    return result;
}

QString toWire(AudioThreadScheduling scheduling) {
    switch (scheduling) {
    case AudioThreadScheduling::realtime: return QStringLiteral("realtime");
    case AudioThreadScheduling::highPriority: return QStringLiteral("high_priority");
    case AudioThreadScheduling::unchanged: return QStringLiteral("unchanged");
    }
    return QStringLiteral("unchanged");
}

} // namespace ombrelo
