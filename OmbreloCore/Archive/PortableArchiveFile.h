#pragma once

#include <QByteArray>
#include <QString>

namespace ombrelo {

// Reading the file an import was pointed at, before anything decodes it.
namespace PortableArchiveFile {

// The largest file an import accepts: the envelope's limit, which is above the plain archive's.
constexpr qsizetype maximumByteCount = 92'274'688;

// Reads a regular file whole with plain bounded reads (never a memory map, which a file shrinking
// under it turns into SIGBUS): the size is checked before anything is allocated, and the reads stop
// one byte past the limit however the file changes meanwhile. A link is followed, as to any file the
// user picks. Throws AppConfigurationArchiveError::archiveTooLarge, or FileError when it cannot be read
// or is not a regular file (a pipe or a device would never end).
QByteArray read(const QString& path);

} // namespace PortableArchiveFile

} // namespace ombrelo
