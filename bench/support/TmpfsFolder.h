#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace ombrelo::bench {

// A QTemporaryDir template on the machine's tmpfs where there is one, else in the temporary folder:
// file figures are then the program's and not the disk's, and a desktop's runtime folder is one too.
inline QString tmpfsFolderTemplate(const QString& name) {
    const QFileInfo shared(QStringLiteral("/dev/shm"));
    return (shared.isDir() && shared.isWritable() ? shared.filePath() : QDir::tempPath()) + u'/' + name + QStringLiteral("-XXXXXX");
}

} // namespace ombrelo::bench
