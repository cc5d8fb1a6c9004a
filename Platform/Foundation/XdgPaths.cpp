#include "Platform/Foundation/XdgPaths.h"

#include <QDir>
#include <unistd.h>

namespace ombrelo::XdgPaths {

namespace {
QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }
} // namespace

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

void install() { Paths::setRoots(fromEnvironment()); }

} // namespace ombrelo::XdgPaths
