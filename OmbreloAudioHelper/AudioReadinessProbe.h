#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Tests the sound server in a child copy of the helper before the helper touches audio itself:
// a call that never returns then blocks only the child, which the parent abandons after its
// limit, asks to end and kills a second later (through a pidfd, so never another process).
namespace AudioReadinessProbe {

inline constexpr std::chrono::milliseconds kChildDeadline{10000};

// The parent's side: true only when the child exits normally with status 0 within the limit.
// `executable` is the helper's own program (none: not ready, no child).
QCoro::Task<bool> check(std::optional<QString> executable, std::chrono::milliseconds timeout,
                        QStringList arguments = {QStringLiteral("--sound-server-readiness-probe")});

// The child's side: runs `probe` (true when the sound server answered) under a watchdog that
// ends the process with status 1 when the parent goes away or `deadline` passes. 0 or 1.
int runChildProbe(const std::function<bool()>& probe, std::chrono::milliseconds deadline = kChildDeadline);

} // namespace AudioReadinessProbe

} // namespace ombrelo
