#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace ombrelo {

// The virtual driver's availability flag on Linux, where the sound server has no such property:
// a runtime file that the owning process rewrites on every heartbeat and that scripts/virtual-audio
// reads ("1" available, "0" not; its modification time is the last heartbeat).
namespace VirtualAudioAvailabilityFile {

inline constexpr char kFileName[] = "virtual-audio-available";

QString path(); // Paths::runtimeRoot()/virtual-audio-available
// Replaces the file atomically; false when it cannot be written.
bool write(bool available);

struct State {
    bool available = false;
    QDateTime writtenAt; // UTC
};
std::optional<State> read(); // absent when there is no readable flag

} // namespace VirtualAudioAvailabilityFile

} // namespace ombrelo
