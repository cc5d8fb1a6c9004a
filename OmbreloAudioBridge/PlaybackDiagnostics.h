#pragma once

#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace ombrelo {

// The process-wide switch for detailed audio and pipeline logging, and its helpers.
// Off unless the environment or the bundle information turns it on.
class PlaybackDiagnostics {
public:
    static inline const QString environmentKey = QStringLiteral("OMR_PLAYBACK_DEBUG_LOGGING_ENABLED");
    static inline const QString bundleKey = QStringLiteral("OMRPlaybackDebugLoggingEnabled");

    // Worked out once per process on first use.
    static bool isDebugLoggingEnabled();
    // The rule behind the switch: the environment wins when the variable exists at all.
    static bool resolve(const std::optional<QString>& environmentValue, const BundleInfo& bundle);
    static bool booleanValue(const QString& text);

    // Event lines ("event=bypass_...") go through here, at a level.
    enum class Level { debug, info, defaultLevel, error, fault };
    static void log(Level level, const QString& line);
    static void event(Level level, const QString& name, std::initializer_list<Log::Field> fields) {
        log(level, Log::format(name, fields));
    }

    static double uptime();                      // seconds since boot, read afresh
    static int64_t milliseconds(double seconds); // rounded half away from zero; negative and NaN give 0

    // Tests turn the switch on or off for a while; nullopt restores the process's value.
    static void setOverrideForTesting(std::optional<bool> enabled);

    PlaybackDiagnostics() = delete;
};

} // namespace ombrelo
