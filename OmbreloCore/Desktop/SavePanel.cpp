#include "OmbreloCore/Desktop/SavePanel.h"

#include <QMimeDatabase>

namespace ombrelo {

SavePanelRequest SavePanelRequest::forFile(const QString& proposedName, const QString& fileExtension) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + fileExtension, QMimeDatabase::MatchExtension);
    const QString name = type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("text/plain");
    return {proposedName, fileExtension, name};
}

} // namespace ombrelo
