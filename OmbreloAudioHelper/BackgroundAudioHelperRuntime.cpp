/*
 * Decides from the command line, the executable's location and the application's settings what the
 * helper process may do and with which timings. The path of the running executable leads up the
 * folder tree to the application's settings file, and the start gate, the timings and the debug
 * switch are all read from what that walk finds. When the walk finds nothing, the gate stays
 * closed, the timings keep their defaults and debug logging is off. Apart from the cached debug
 * switch and the environment variable it feeds, the functions keep no state, so each can be called
 * on its own.
 */
#include "OmbreloAudioHelper/BackgroundAudioHelperRuntime.h"

#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr char kDebugEnvironmentKey[] = "OMR_PLAYBACK_DEBUG_LOGGING_ENABLED";

// Gives every failure the same empty result, so the walk in enclosingApplication simply goes on to
// the parent folder. An absent identifier fails the isString test just as one of another type
// does.
std::optional<BundleInfo> readApplicationInfo(const QString& folder) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(BackgroundAudioHelperRuntime::kBundleInfoFileName));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        // The read stops at 1 MiB, which bounds the memory a huge file in some parent folder can
        // cost.
        const QJsonObject values = Json::parseObject(file.read(1024 * 1024));
        const auto identifier = values.value(QStringLiteral("OMRApplicationID"));
        if (!identifier.isString() || identifier.toString() != QLatin1String(BackgroundAudioHelperIPC::mainAppBundleIdentifier))
            return std::nullopt;
        return BundleInfo(values);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool BackgroundAudioHelperRuntime::isReadinessProbeInvocation(const QStringList& arguments) {
    // Whole arguments are compared, case included: the switch with "=1" appended does not count.
    return arguments.contains(QLatin1String(kReadinessProbeArgument));
}

std::optional<BackgroundAudioHelperRuntime::RemindersOnlyInvocation>
BackgroundAudioHelperRuntime::remindersOnlyInvocation(const QStringList& arguments) {
    // The program's path is dropped first, so it is never judged as an unknown argument.
    const QStringList words = arguments.mid(1);
    // Without the role nothing else is checked: a lone "--open-with" gives none here and does not
    // throw.
    if (!words.contains(QLatin1String(kRemindersOnlyArgument))) return std::nullopt;
    RemindersOnlyInvocation invocation;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String(kRemindersOnlyArgument)) continue;
        if (words[i] != QLatin1String(kOpenWithArgument))
            throw std::invalid_argument("unknown argument: " + words[i].toStdString());
        if (i + 1 >= words.size() || words[i + 1].isEmpty())
            throw std::invalid_argument("--open-with needs the program a reminder's click starts");
        // Started later from another folder: only a full path names the same program then.
        if (!QFileInfo(words[i + 1]).isAbsolute())
            throw std::invalid_argument("--open-with needs an absolute path: " + words[i + 1].toStdString());
        // The increment consumes the program's path, which the next turn would otherwise reject as
        // an unknown argument. If the switch is repeated, the last path wins.
        invocation.openWith = words[++i];
    }
    return invocation;
}

std::optional<QString> BackgroundAudioHelperRuntime::currentExecutablePath() {
    char path[4096];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return std::nullopt;
    // readlink writes no terminating zero, so the length it returned has to bound the bytes.
    return QFile::decodeName(QByteArray(path, int(size)));
}

std::optional<BackgroundAudioHelperRuntime::EnclosingApplication>
BackgroundAudioHelperRuntime::enclosingApplication(const std::optional<QString>& executablePath) {
    if (!executablePath) return std::nullopt;
    QString folder = QFileInfo(*executablePath).absolutePath();
    // For /opt/app/bin/helper the folders tried are /opt/app/bin, /opt/app and /opt, and the
    // nearest match wins.
    while (!folder.isEmpty() && folder != QLatin1String("/")) {
        if (auto info = readApplicationInfo(folder)) return EnclosingApplication{folder, *info};
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

bool BackgroundAudioHelperRuntime::helperIsEnabledForPackagedApp(const std::optional<EnclosingApplication>& application) {
    // Fail closed: a helper that finds no application around it has nothing to serve, and must
    // not take the audio of whoever started it.
    if (!application) {
        Log::event(QStringLiteral("helper_running_without_enclosing_app_bundle"), {}, Log::Priority::notice);
        return false;
    }
    const auto backend = application->info.string(QStringLiteral("OMRVirtualAudioBackend"));
    // A missing switch counts as off, so the application has to opt in explicitly.
    const bool enabled = application->info.boolean(QStringLiteral("OMRBackgroundAudioHelperEnabled")).value_or(false);
    if (backend && *backend == QLatin1String("installed-devices") && enabled) return true;
    Log::event(QStringLiteral("helper_disabled_for_packaged_backend"),
               {{QStringLiteral("app_path"), application->folder},
                {QStringLiteral("backend"), backend.value_or(QStringLiteral("missing"))},
                {QStringLiteral("enabled"), enabled}},
               Log::Priority::notice);
    return false;
}

BackgroundAudioHelperRuntime::ReadinessTimings
BackgroundAudioHelperRuntime::readinessTimings(const std::optional<EnclosingApplication>& application) {
    ReadinessTimings timings;
    if (!application) return timings;
    // Takes a value only if it is a JSON number, whole and within both bounds, which are
    // inclusive; otherwise `into` keeps its default. An absent key is normal and is not logged.
    const auto seconds = [&](const char* key, std::chrono::seconds lowest, std::chrono::seconds highest, std::chrono::seconds& into) {
        const auto value = application->info.value(QLatin1String(key));
        if (!value) return;
        const double number = value->toDouble(-1);
        if (value->isDouble() && number == std::floor(number) && number >= double(lowest.count()) && number <= double(highest.count())) {
            into = std::chrono::seconds(qint64(number));
            return;
        }
        Log::warning(QStringLiteral("helper_configuration_value_ignored"),
                     {{QStringLiteral("key"), QLatin1String(key)}, {QStringLiteral("value"), QString::fromUtf8(Json::compact(*value))}});
    };
    // The defaults double as bounds: the probe limit's is its lowest value, the first retry's its
    // highest. So 45 is taken as a probe limit but ignored as a first retry, which stays at 30.
    // The bounds are passed by value, so writing the result cannot shift them.
    seconds("OMRSoundServerProbeLimitSeconds", timings.probeLimit, std::chrono::seconds(300), timings.probeLimit);
    seconds("OMRSoundServerFirstRetrySeconds", std::chrono::seconds(1), timings.firstRetryDelay, timings.firstRetryDelay);
    return timings;
}

bool BackgroundAudioHelperRuntime::debugLoggingValue(const std::optional<EnclosingApplication>& application) {
    if (!application) return false;
    const auto value = application->info.value(QStringLiteral("OMRPlaybackDebugLoggingEnabled"));
    if (!value) return false;
    // Only a JSON boolean or a string can switch logging on: " Yes " and "1" do, the number 1 does
    // not.
    if (value->isBool()) return value->toBool();
    if (!value->isString()) return false;
    static const QStringList truthy = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("y"),
                                       QStringLiteral("on")};
    return truthy.contains(value->toString().trimmed().toLower());
}

bool BackgroundAudioHelperRuntime::isDebugLoggingEnabled() {
    // Because the folder walk runs on the first call only, a later edit of the settings takes
    // effect at the next start.
    static const bool enabled = debugLoggingValue(enclosingApplication());
    return enabled;
}

void BackgroundAudioHelperRuntime::configureBridgeDebugLoggingEnvironment() {
    // A value set by whoever started the process wins, even an empty one.
    if (qEnvironmentVariableIsSet(kDebugEnvironmentKey)) return;
    // "false" is written out too, so the variable is set either way, and a second call changes
    // nothing.
    qputenv(kDebugEnvironmentKey, isDebugLoggingEnabled() ? "true" : "false");
}

} // namespace ombrelo
