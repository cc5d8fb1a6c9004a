/*
 * Finds the absolute path of a program by checking an absolute name directly or trying the search
 * path's folders in order, where the first match wins.
 */
#include "OmbreloCore/Foundation/ExecutableSearch.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::ExecutableSearch {

namespace {

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // Directories usually carry the execute bit too, so the file type is checked as well; stat
    // follows links, so a link to a program counts.
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

} // namespace

QString processSearchPath() {
    if (qEnvironmentVariableIsSet("PATH")) return qEnvironmentVariable("PATH");
    // What the C library's own search uses without a PATH.
    const size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return QStringLiteral("/usr/bin:/bin");
    QByteArray value(qsizetype(size), '\0');
    ::confstr(_CS_PATH, value.data(), size);
    // Reads up to the terminating null, which confstr counts in its size.
    return QString::fromLocal8Bit(value.constData());
}

QString find(const QString& program, const std::optional<QString>& searchPath) {
    if (program.isEmpty()) return {};
    if (program.contains(QLatin1Char('/'))) {
        if (!QDir::isAbsolutePath(program)) return {};
        const QString path = QDir::cleanPath(program);
        return isExecutableFile(path) ? path : QString();
    }
    const QString folders = searchPath ? *searchPath : processSearchPath();
    for (const QString& folder : folders.split(QLatin1Char(':'))) {
        // With .:/usr/bin the first entry is skipped and just /usr/bin is tried.
        if (!QDir::isAbsolutePath(folder)) continue;
        const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + program);
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

} // namespace ombrelo::ExecutableSearch
