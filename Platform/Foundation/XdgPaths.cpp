/*
 * Reads the path roots from the environment and hands them to Paths as fixed values, so a later
 * change of a variable needs another install to take effect. Checking the fallback runtime folder
 * is a separate step that may also create it; install does not run it.
 */
#include "Platform/Foundation/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
    if (r.runtime.isEmpty()) r.runtime = runtimeFallback();
    r.cache = env("XDG_CACHE_HOME");
    if (r.cache.isEmpty()) r.cache = home + QStringLiteral("/.cache");
    r.system = env("OMBRELO_SYSTEM_ROOT");
    if (r.system.isEmpty()) r.system = QStringLiteral("/var/lib/ombrelo");
    return r;
}

void install() { Paths::setRoots(fromEnvironment()); }

QString runtimeFallback() { return QDir::tempPath() + QStringLiteral("/ombrelo-runtime-") + QString::number(::getuid()); }

std::optional<QString> runtimeRootProblem(const QString& runtimeRoot) {
    // Both sides are normalised, so a trailing or doubled slash still matches the fallback.
    if (QDir::cleanPath(runtimeRoot) != QDir::cleanPath(runtimeFallback())) return std::nullopt;
    const QByteArray native = QFile::encodeName(runtimeRoot);
    const auto refused = [&](const QString& why) {
        return QStringLiteral("XDG_RUNTIME_DIR is not set, and %1 cannot stand in for it: %2. Set XDG_RUNTIME_DIR (a desktop "
                              "session does), or remove that folder.")
            .arg(runtimeRoot, why);
    };
    struct stat info {};
    // lstat describes a link itself, not its target, which the link check below depends on.
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT) return refused(QString::fromLocal8Bit(std::strerror(errno)));
        // EEXIST means the folder appeared since the first look. The second lstat then reads what
        // is really there, and it passes through the same checks as a folder found at once.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return refused(QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(native.constData(), &info) != 0) return refused(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode)) return refused(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(info.st_mode)) return refused(QStringLiteral("it is not a folder"));
    if (info.st_uid != ::getuid()) return refused(QStringLiteral("it belongs to user %1").arg(info.st_uid));
    // The mask includes the setuid, setgid and sticky bits, so 01700 is refused as well as 0755.
    // The message shows four octal digits.
    if ((info.st_mode & 07777) != 0700) return refused(QStringLiteral("its mode is %1, not 0700").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return std::nullopt;
}

} // namespace ombrelo::XdgPaths
