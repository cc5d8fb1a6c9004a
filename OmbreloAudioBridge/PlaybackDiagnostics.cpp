#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include "OmbreloCore/Foundation/Log.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <time.h>

namespace ombrelo {

namespace {
// -1: no override, 0: off, 1: on.
std::atomic<int> overrideValue{-1};
}

bool PlaybackDiagnostics::booleanValue(const QString& text) {
    const QString t = text.trimmed().toLower();
    return t == u"1" || t == u"true" || t == u"yes" || t == u"y" || t == u"on";
}

bool PlaybackDiagnostics::resolve(const std::optional<QString>& environmentValue, const BundleInfo& bundle) {
    if (environmentValue) return booleanValue(*environmentValue);
    if (auto b = bundle.boolean(bundleKey)) return *b;
    if (auto s = bundle.string(bundleKey)) return booleanValue(*s);
    return false;
}

bool PlaybackDiagnostics::isDebugLoggingEnabled() {
    const int forced = overrideValue.load(std::memory_order_relaxed);
    if (forced >= 0) return forced == 1;
    static const bool value = [] {
        const QByteArray name = environmentKey.toUtf8();
        std::optional<QString> env;
        if (qEnvironmentVariableIsSet(name.constData())) env = qEnvironmentVariable(name.constData());
        return resolve(env, BundleInfo::main());
    }();
    return value;
}

void PlaybackDiagnostics::setOverrideForTesting(std::optional<bool> enabled) {
    overrideValue.store(enabled ? (*enabled ? 1 : 0) : -1, std::memory_order_relaxed);
}

void PlaybackDiagnostics::log(Level level, const QString& line) {
    // The line keeps its level field for readers of plain text; the journal gets the priority too.
    if (level == Level::error || level == Level::fault) {
        Log::line(line + (level == Level::fault ? QStringLiteral(" level=fault") : QStringLiteral(" level=error")), Log::Priority::error);
    } else {
        Log::line(line);
    }
}

double PlaybackDiagnostics::uptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t PlaybackDiagnostics::milliseconds(double seconds) {
    if (std::isnan(seconds) || seconds < 0) return 0;
    const double ms = std::round(seconds * 1000.0);
    // Durations beyond the range saturate instead of overflowing.
    if (ms >= static_cast<double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(ms);
}

} // namespace ombrelo
