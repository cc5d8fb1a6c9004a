/*
 * Builds the requests for the save and open dialogs, deriving the MIME type from the file
 * extension alone.
 */
#include "OmbreloCore/Desktop/SavePanel.h"

#include <QMimeDatabase>

namespace ombrelo {

namespace {
QString savePanelContentType(const QString& fileExtension) {
    // The made-up name "file.md" is enough, because MatchExtension never reads the file, which
    // need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + fileExtension, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("text/plain");
}
} // namespace

SavePanelRequest SavePanelRequest::forFile(const QString& proposedName, const QString& fileExtension) {
    return {proposedName, fileExtension, savePanelContentType(fileExtension)};
}

OpenPanelRequest OpenPanelRequest::forFileType(const QString& fileExtension) { return {fileExtension, savePanelContentType(fileExtension)}; }

} // namespace ombrelo
