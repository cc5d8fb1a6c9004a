/*
 * Builds validation errors whose message joins the item's id with an ending chosen by the case.
 * The unsupported-schema case is different: it reports a version instead of an id and has a full
 * sentence of its own.
 */
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {

const QString kValidationDomain = QStringLiteral("OmbreloCore.WorkItemValidationError");

// Each ending starts with a space because it is appended straight after the id.
QString ending(WorkItemValidationError::Case kase) {
    using Case = WorkItemValidationError::Case;
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a new case that lacks an ending.
    switch (kase) {
    case Case::invalidSourceIdentity: return QStringLiteral(" has an incomplete source identity.");
    case Case::invalidOwner: return QStringLiteral(" needs a participant owner label.");
    case Case::invalidTitle: return QStringLiteral(" requires a non-empty title.");
    case Case::invalidBounds: return QStringLiteral(" exceeds a contract bound.");
    case Case::invalidDuePrecision: return QStringLiteral(" has inconsistent due-date precision.");
    case Case::invalidDueTimezone: return QStringLiteral(" has an invalid due timezone.");
    case Case::invalidEvidence: return QStringLiteral(" has invalid evidence.");
    case Case::invalidSchemaFields: return QStringLiteral(" contains fields unsupported by its schema version.");
    case Case::invalidLifecycle: return QStringLiteral(" has inconsistent status and review state.");
    case Case::invalidTimeline: return QStringLiteral(" has an update time before its creation time.");
    case Case::unsupportedSchema: break;
    }
    return QStringLiteral(".");
}

} // namespace

WorkItemValidationError::WorkItemValidationError(Case kase, qint64 version, QUuid id, const QString& message)
    : AppError(kValidationDomain, static_cast<int>(kase), message), m_case(kase), m_version(version), m_id(id) {}

// The id stays null, so itemID() names no item for this case.
WorkItemValidationError WorkItemValidationError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, {}, QStringLiteral("The Work Item uses unsupported schema version %1.").arg(version)};
}

WorkItemValidationError WorkItemValidationError::of(Case kase, const QUuid& itemID) {
    // Keeps the rule that this case carries no id: the given one is dropped and the version
    // becomes 0.
    if (kase == Case::unsupportedSchema) return unsupportedSchema(0);
    return {kase, 0, itemID, QStringLiteral("Work Item ") + Json::uuidString(itemID) + ending(kase)};
}

} // namespace ombrelo
