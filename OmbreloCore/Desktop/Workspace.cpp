/*
 * Decides which links may be opened and whether a running application belongs to a desktop entry,
 * by program path or entry identifier.
 */
#include "OmbreloCore/Desktop/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace ombrelo {

bool Workspace::isOpenable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return true;
    // "https://good.example@evil.example" reads as the first host and goes to the second.
    return scheme == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

QString canonicalProgramPath(const QString& path) {
    if (path.isEmpty()) return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the fallback then only tidies the
    // text, without resolving links.
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool RunningApplication::runsProgramOf(const DesktopApplicationEntry& entry) const {
    const QString program = canonicalProgramPath(entry.executablePath);
    // The empty check keeps two unknown paths from counting as the same program.
    return !program.isEmpty() && canonicalProgramPath(executablePath) == program;
}

bool RunningApplication::comesFrom(const DesktopApplicationEntry& entry) const {
    return runsProgramOf(entry) || (!desktopEntryIdentifier.isEmpty() && desktopEntryIdentifier == entry.identifier);
}

} // namespace ombrelo
