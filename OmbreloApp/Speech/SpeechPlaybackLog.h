#pragma once

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include <QString>

namespace ombrelo::speechplayback {

// Event lines of the output players, written only while detailed playback logging is on.
inline void logLine(PlaybackDiagnostics::Level level, const QString& line) {
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) PlaybackDiagnostics::log(level, line);
}
inline QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline qint64 ms(double seconds) { return PlaybackDiagnostics::milliseconds(seconds); }

} // namespace ombrelo::speechplayback
