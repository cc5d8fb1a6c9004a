#pragma once

#include <QUuid>
#include <optional>

namespace ombrelo {

enum class SessionWorkspaceOperationKind { finishOutcomeReview, generateOutcome, openSession, switchProfile };

// The right to change the saved-session workspace, granted to one operation at a time.
struct SessionWorkspaceOperationLease {
    QUuid id; // fresh for every grant, so a stale lease never matches a newer one
    SessionWorkspaceOperationKind kind = SessionWorkspaceOperationKind::openSession;
    std::optional<QUuid> sessionID; // absent for profile switches

    friend bool operator==(const SessionWorkspaceOperationLease&, const SessionWorkspaceOperationLease&) = default;
};

// Lets one long workspace operation hold the workspace across its suspensions. Main thread only;
// a holder checks owns() after every suspension and releases on every way out.
class SessionWorkspaceOperationGate {
public:
    SessionWorkspaceOperationGate() = default; // idle

    // None while any lease is held (the same kind and session included).
    std::optional<SessionWorkspaceOperationLease> acquire(SessionWorkspaceOperationKind kind, const std::optional<QUuid>& sessionID);
    // Ends the lease only when it is the active one; releasing twice is harmless.
    void release(const SessionWorkspaceOperationLease& lease);

    bool owns(const SessionWorkspaceOperationLease& lease) const { return m_activeLease && *m_activeLease == lease; }
    bool isIdle() const { return !m_activeLease.has_value(); }
    bool allowsUnleasedMutation() const { return isIdle(); }
    // Work items stay editable except while that same session's outcome review is being finished.
    bool allowsWorkItemMutation(const QUuid& sessionID) const;
    bool contains(SessionWorkspaceOperationKind kind) const { return m_activeLease && m_activeLease->kind == kind; }
    const std::optional<SessionWorkspaceOperationLease>& activeLease() const noexcept { return m_activeLease; }

    friend bool operator==(const SessionWorkspaceOperationGate&, const SessionWorkspaceOperationGate&) = default;

private:
    std::optional<SessionWorkspaceOperationLease> m_activeLease;
};

// Ties an outcome or review operation to the saved session selected when it started.
struct SessionOperationBinding {
    explicit SessionOperationBinding(QUuid sessionID) : sessionID(sessionID) {}
    QUuid sessionID;

    bool matches(const std::optional<QUuid>& selectedSessionID) const { return selectedSessionID && *selectedSessionID == sessionID; }
    bool matchesExpectedSessionID(const std::optional<QUuid>& expected) const { return !expected || *expected == sessionID; }
    bool canStartAutomatically(const std::optional<QUuid>& selectedSessionID, bool isSessionRunning, bool isAnotherOperationInFlight) const {
        return matches(selectedSessionID) && !isSessionRunning && !isAnotherOperationInFlight;
    }

    friend bool operator==(const SessionOperationBinding&, const SessionOperationBinding&) = default;
};

} // namespace ombrelo
