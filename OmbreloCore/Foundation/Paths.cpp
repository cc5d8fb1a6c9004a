/*
 * Composes the program's folders by adding fixed suffixes to one set of installed roots, which a
 * mutex guards; the temporary folder comes from Qt instead, and nothing is created on disk.
 */
#include "OmbreloCore/Foundation/Paths.h"

#include <QDir>
#include <QMutex>
#include <optional>
#include <stdexcept>

namespace ombrelo::Paths {

namespace {

QMutex pathsMutex;
std::optional<PathRoots> overridden;

} // namespace

PathRoots roots() {
    QMutexLocker lock(&pathsMutex);
    if (!overridden) throw std::logic_error("no path roots installed");
    return *overridden;
}

void setRoots(const PathRoots& value) {
    QMutexLocker lock(&pathsMutex);
    overridden = value;
}

QString applicationSupportDirectory() { return roots().applicationSupport; }
QString dataRoot() { return roots().applicationSupport + QStringLiteral("/Ombrelo"); }
QString configRoot() { return roots().config + QStringLiteral("/Ombrelo"); }
QString defaultsDirectory() { return configRoot() + QStringLiteral("/defaults"); }
QString runtimeRoot() { return roots().runtime + QStringLiteral("/ombrelo"); }
QString systemRoot() { return roots().system; }
QString cacheRoot() {
    const QString cache = roots().cache;
    // An empty root must stay empty: with the suffix it would become "/Ombrelo", a folder at the
    // top of the file system.
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/Ombrelo");
}
QString temporaryDirectory() { return QDir::tempPath(); }

} // namespace ombrelo::Paths
