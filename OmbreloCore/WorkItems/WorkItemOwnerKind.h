#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// Who owns a follow-up: the user, a named participant, or nobody yet.
enum class WorkItemOwnerKind { me, participant, unassigned };

inline constexpr std::array<WorkItemOwnerKind, 3> kAllWorkItemOwnerKinds{WorkItemOwnerKind::me, WorkItemOwnerKind::participant,
                                                                        WorkItemOwnerKind::unassigned};

QString toWire(WorkItemOwnerKind kind);
std::optional<WorkItemOwnerKind> workItemOwnerKindFromWire(const QString& raw);

} // namespace ombrelo
