#pragma once

#include <QByteArray>
#include <QString>

namespace ombrelo {

// Writes an exported file where the user chose: a temporary sibling created owner-only (0600) from
// the start, synced and renamed over the target. The folder is the user's and keeps its own mode.
// On any failure the temporary file is removed and the target is left as it was; throws FileError.
namespace ExportFileWriter {
void writePrivately(const QString& path, const QByteArray& bytes);
}

} // namespace ombrelo
