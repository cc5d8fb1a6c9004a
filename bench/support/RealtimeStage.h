#pragma once

// Gives a benchmark's stage the scheduling it has on a desktop: a sound server runs its threads
// at real-time priority there (RealtimeKit grants it), and so does the driver of a sound card that
// a player stands in for. Without it a busy machine starves the stage itself, and a figure then
// says more about the stage than about what is measured. Needs root or RLIMIT_RTPRIO; without
// them it changes nothing and says so.
#include <QDir>
#include <QFile>
#include <QString>
#include <sched.h>
#include <sys/types.h>

namespace ombrelo::bench {

// Every thread of `process` and of its descendants, round-robin at `priority`. False when a
// thread could not be raised.
inline bool raiseProcessTreeToRealtime(pid_t process, int priority = 5) {
    bool all = true;
    const QString root = QStringLiteral("/proc/%1/task").arg(process);
    for (const QString& task : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        sched_param parameters{};
        parameters.sched_priority = priority;
        if (sched_setscheduler(pid_t(task.toInt()), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) != 0) all = false;
        QFile children(root + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().toInt() > 0) all = raiseProcessTreeToRealtime(pid_t(child.trimmed().toInt()), priority) && all;
        }
    }
    return all;
}

} // namespace ombrelo::bench
