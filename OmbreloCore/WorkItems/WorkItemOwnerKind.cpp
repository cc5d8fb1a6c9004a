/*
 * Converts owner kinds to their wire names and back; the name table is indexed by the enum value,
 * so both must keep the same order.
 */
#include "OmbreloCore/WorkItems/WorkItemOwnerKind.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 3> kOwnerKindNames{u"me", u"participant", u"unassigned"};
} // namespace

QString toWire(WorkItemOwnerKind kind) { return QString::fromUtf16(kOwnerKindNames[static_cast<std::size_t>(kind)]); }
std::optional<WorkItemOwnerKind> workItemOwnerKindFromWire(const QString& raw) { return enumFromWire(kAllWorkItemOwnerKinds, raw); }

} // namespace ombrelo
