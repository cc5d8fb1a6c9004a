#pragma once

#include <QString>
#include <sys/types.h>

struct pa_threaded_mainloop;

namespace ombrelo {

// What a thread of this process got from raiseAudioThreadScheduling.
enum class AudioThreadScheduling { realtime, highPriority, unchanged };

// Gives a thread that runs audio callbacks the scheduling PulseAudio's own audio threads ask for:
// round-robin real time at `realtimePriority` (set directly where the process may, at most at its
// RLIMIT_RTPRIO, else granted by RealtimeKit over the system bus), failing that the best nice level down to `niceLevel` (through
// RealtimeKit, else the best the user's RLIMIT_NICE allows). Blocks for at most about a second
// (the bus calls); never on the audio thread itself, which is named by its kernel thread id.
AudioThreadScheduling raiseAudioThreadScheduling(pid_t threadID, int realtimePriority = 5, int niceLevel = -11);

QString toWire(AudioThreadScheduling scheduling); // "realtime", "high_priority", "unchanged"

// Raises the thread of a started PulseAudio threaded main loop, where every stream callback of its
// context runs, and logs what it got ("audio_thread_scheduling" with the loop's name).
AudioThreadScheduling raisePulseAudioLoopScheduling(pa_threaded_mainloop* loop, const QString& name);

} // namespace ombrelo
