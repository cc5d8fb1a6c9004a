#pragma once

#include <QByteArray>
#include <QString>

namespace ombrelo {

// Writes a file at a path the user chose (an export), the one way every export does. The chosen
// folder may be shared with other users (a sticky temporary folder, a group folder), so nothing at
// the path is trusted: a link there is never followed (another user's link would have the export
// replace what it points to), a new file is created only where nothing is (a name taken meanwhile
// fails), and only a regular file of the user's own is replaced. The bytes go to a temporary sibling
// that is synced and then moved to the path, so a failure leaves an earlier file as it was and no
// temporary behind. The folder keeps its own mode. Throws FileError ("Operation not permitted" for
// another user's file or something that is not a file, "Too many levels of symbolic links" for a link).
namespace ExportFileWriter {

enum class Access {
    // 0600 from its creation, whatever the user's umask or the file it replaces (a data export).
    ownerOnly,
    // What any file of the user's gets: a new one the mode the user's umask (and the folder's default
    // access list) gives new files, a replacement the mode of the file it replaces.
    userDefault,
};

void write(const QString& path, const QByteArray& bytes, Access access);

} // namespace ExportFileWriter

} // namespace ombrelo
