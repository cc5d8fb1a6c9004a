/*
 * Builds storage errors through factories that set case, version and message together; the
 * position of a case in the enum becomes the numeric code given to the base class.
 */
#include "OmbreloCore/WorkItems/WorkItemStorageError.h"

namespace ombrelo {

WorkItemStorageError::WorkItemStorageError(Case kase, qint64 version, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.WorkItemStorageError"), static_cast<int>(kase), message), m_case(kase), m_version(version) {}

WorkItemStorageError WorkItemStorageError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, QStringLiteral("The Work Item data uses unsupported schema version %1.").arg(version)};
}

// No schema version is involved here, so version() reads 0.
WorkItemStorageError WorkItemStorageError::invalidRelationship() {
    return {Case::invalidRelationship, 0, QStringLiteral("The Work Item data does not belong to the selected Session.")};
}

} // namespace ombrelo
