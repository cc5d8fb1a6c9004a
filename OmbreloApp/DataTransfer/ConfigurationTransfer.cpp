/*
 * Sets up a transfer with a serial worker of its own and composes the file name offered for an
 * export.
 */
#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"

#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QLocale>

namespace ombrelo {

ConfigurationTransfer::ConfigurationTransfer(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_worker(std::make_shared<SerialExecutor>(QStringLiteral("dev.ombrelo.data-transfer"))) {}

ConfigurationTransfer::~ConfigurationTransfer() = default;

QString ConfigurationTransfer::exportFileTimestamp(const QDateTime& now) {
    // One instant for every field, in local time, with C-locale digits.
    return QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// With sessions and encryption, 4 March 2025 at 09:05:07 local time gives
// "OmbriAI-Data-2025-03-04-090507.ombriai.encrypted.json"; the zero-padded fields, largest first,
// make names of one kind sort by time.
QString ConfigurationTransfer::proposedExportFileName(const QDateTime& now, bool includesSessions, bool encrypted) {
    QString name = includesSessions ? QStringLiteral("OmbriAI-Data-") : QStringLiteral("OmbriAI-Settings-");
    name += exportFileTimestamp(now);
    name += QStringLiteral(".ombriai");
    if (encrypted) name += QStringLiteral(".encrypted");
    name += QStringLiteral(".json");
    return name;
}

} // namespace ombrelo
