/*
 * Derives the program's folders from a set of roots, taken from an override if one is set and
 * otherwise from the environment. Without an override the environment is read again on each call
 * of roots(), so changes to it show at once. The functions build strings and create no folder.
 */
#include "Platform/Foundation/Paths.h"

#include <QDir>
#include <QMutex>
#include <optional>
#include <unistd.h>

namespace ombrelo::Paths {

namespace {

QMutex mutex;
std::optional<PathRoots> overridden;

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// An unset variable and an empty one both read as an empty string, so either selects the default.
PathRoots fromEnvironment() {
    const QString home = QDir::homePath();
    PathRoots r;
    r.applicationSupport = env("XDG_DATA_HOME");
    if (r.applicationSupport.isEmpty()) r.applicationSupport = home + QStringLiteral("/.local/share");
    r.config = env("XDG_CONFIG_HOME");
    if (r.config.isEmpty()) r.config = home + QStringLiteral("/.config");
    r.runtime = env("XDG_RUNTIME_DIR");
    if (r.runtime.isEmpty()) r.runtime = QDir::tempPath() + QStringLiteral("/ombrelo-runtime-") + QString::number(::getuid());
    r.system = env("OMBRELO_SYSTEM_ROOT");
    if (r.system.isEmpty()) r.system = QStringLiteral("/var/lib/ombrelo");
    return r;
}

} // namespace

// Returns a copy made under the lock, so a later setRoots does not alter what the caller holds.
PathRoots roots() {
    QMutexLocker lock(&mutex);
    return overridden ? *overridden : fromEnvironment();
}

void setRoots(const PathRoots& value) {
    QMutexLocker lock(&mutex);
    overridden = value;
}

void resetRoots() {
    QMutexLocker lock(&mutex);
    overridden.reset();
}

QString applicationSupportDirectory() { return roots().applicationSupport; }
QString dataRoot() { return roots().applicationSupport + QStringLiteral("/Ombrelo"); }
QString configRoot() { return roots().config + QStringLiteral("/Ombrelo"); }
QString defaultsDirectory() { return configRoot() + QStringLiteral("/defaults"); }
// With the runtime fallback, a temporary folder of /tmp and user 1000, this is
// /tmp/ombrelo-runtime-1000/ombrelo.
QString runtimeRoot() { return roots().runtime + QStringLiteral("/ombrelo"); }
QString systemRoot() { return roots().system; }
QString temporaryDirectory() { return QDir::tempPath(); }

} // namespace ombrelo::Paths
