/*
 * Grants a single lease at a time: acquire() refuses while one is held, and release() frees the
 * gate only for the holder of the current lease.
 */
#include "OmbreloCore/Sessions/SessionWorkspaceOperationGate.h"

namespace ombrelo {

std::optional<SessionWorkspaceOperationLease> SessionWorkspaceOperationGate::acquire(SessionWorkspaceOperationKind kind,
                                                                                     const std::optional<QUuid>& sessionID) {
    if (m_activeLease) return std::nullopt;
    m_activeLease = SessionWorkspaceOperationLease{QUuid::createUuid(), kind, sessionID};
    return m_activeLease;
}

void SessionWorkspaceOperationGate::release(const SessionWorkspaceOperationLease& lease) {
    if (owns(lease)) m_activeLease.reset();
}

bool SessionWorkspaceOperationGate::allowsWorkItemMutation(const QUuid& sessionID) const {
    // Blocks only when the lease names this very session; a review lease without a session ID
    // blocks no edits.
    return !(m_activeLease && m_activeLease->kind == SessionWorkspaceOperationKind::finishOutcomeReview && m_activeLease->sessionID &&
             *m_activeLease->sessionID == sessionID);
}

} // namespace ombrelo
