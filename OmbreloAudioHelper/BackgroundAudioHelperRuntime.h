#pragma once

#include "OmbreloCore/Foundation/BundleInfo.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace ombrelo {

// The helper program's start: which role it plays, whether it may run at all, and its one
// runtime switch. The helper lives inside the application folder, so it reads the switches of
// the application that contains it (the folder holding the application's bundle-info.json).
namespace BackgroundAudioHelperRuntime {

inline constexpr char kReadinessProbeArgument[] = "--sound-server-readiness-probe";
inline constexpr char kBundleInfoFileName[] = "bundle-info.json";
// A copy run from its build folder has no unit of its own: it starts the helper for the reminders
// alone (the application drives the audio itself), and names what a click on one starts.
inline constexpr char kRemindersOnlyArgument[] = "--reminders-only";
inline constexpr char kOpenWithArgument[] = "--open-with";

struct EnclosingApplication {
    QString folder;
    BundleInfo info;
};

// True when any argument (the program path too) is the probe switch.
bool isReadinessProbeInvocation(const QStringList& arguments);

struct RemindersOnlyInvocation {
    // The program a click on a reminder starts; none: the application of the helper's own folder.
    std::optional<QString> openWith;
};

// The reminders-only role and its program, from the arguments after the program's path;
// none when the role is not asked for. Throws std::invalid_argument for "--open-with" without a
// program, a relative one, or an unknown argument in that role.
std::optional<RemindersOnlyInvocation> remindersOnlyInvocation(const QStringList& arguments);

// The running executable, links resolved; absent when it cannot be read.
std::optional<QString> currentExecutablePath();

// Walks up from the executable's folder (never examining "/") to the first folder whose
// bundle-info.json reads as an object with the application's identifier. Folders with an
// unreadable, foreign or damaged file are passed over.
std::optional<EnclosingApplication> enclosingApplication(const std::optional<QString>& executablePath = currentExecutablePath());

// The start gate: open only inside the application's folder, for the installed-devices backend ("installed-devices") with the
// helper switched on. Logs why it closes.
bool helperIsEnabledForPackagedApp(const std::optional<EnclosingApplication>& application);

// How long the sound server's probe may take and how soon a failed one is tried again: the
// application's "OMRSoundServerProbeLimitSeconds" (8 to 300) and "OMRSoundServerFirstRetrySeconds"
// (1 to 30), whole seconds, where given; otherwise 8 and 30. A value outside its range is ignored
// and logged: the limit is never shorter than 8 s, the first retry never later than 30 s.
struct ReadinessTimings {
    std::chrono::seconds probeLimit{8};
    std::chrono::seconds firstRetryDelay{30};
};
ReadinessTimings readinessTimings(const std::optional<EnclosingApplication>& application);

// The debug switch of the enclosing application ("OMRPlaybackDebugLoggingEnabled"); computed once.
bool isDebugLoggingEnabled();
bool debugLoggingValue(const std::optional<EnclosingApplication>& application); // the rule, uncached

// Sets OMR_PLAYBACK_DEBUG_LOGGING_ENABLED from the switch unless the environment already has it.
void configureBridgeDebugLoggingEnvironment();

} // namespace BackgroundAudioHelperRuntime

} // namespace ombrelo
