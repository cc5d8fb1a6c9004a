#pragma once

#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

// The inbox's named views; the raw value is the English title and the identity.
enum class WorkInboxScope { attention, needsReview, myOpen, open, waitingOnOthers, snoozed, dueSoon, overdue, completed, recentlyPublished };

inline constexpr std::array<WorkInboxScope, 10> kAllWorkInboxScopes{
    WorkInboxScope::attention, WorkInboxScope::needsReview, WorkInboxScope::myOpen,  WorkInboxScope::open,      WorkInboxScope::waitingOnOthers,
    WorkInboxScope::snoozed,   WorkInboxScope::dueSoon,     WorkInboxScope::overdue, WorkInboxScope::completed, WorkInboxScope::recentlyPublished};

QString toWire(WorkInboxScope scope); // the title, e.g. "All open"
std::optional<WorkInboxScope> workInboxScopeFromWire(const QString& title);

// Up to five conditions on a row's session, profile, participant, purpose and status; an absent one holds for all.
struct WorkInboxFilter {
    std::optional<QUuid> sessionID;
    std::optional<QUuid> profileID;
    std::optional<QString> participantLabel; // the empty text is a condition too
    std::optional<ConversationWorkSessionPurpose> purpose;
    std::optional<WorkItemStatus> status;

    bool isEmpty() const { return activeCount() == 0; }
    int activeCount() const;

    // Labels compare whole, case and spacing kept; only canonically equivalent forms count as equal.
    bool matches(const WorkItemIndexEntry& row) const;
    // A status condition shows work items only: no pending review matches it.
    bool matches(const PendingOutcomeReviewIndexEntry& row) const;

    friend bool operator==(const WorkInboxFilter&, const WorkInboxFilter&) = default;
};

// One profile the filter menu offers.
struct WorkInboxProfileOption {
    QUuid id;
    QString name;
    friend bool operator==(const WorkInboxProfileOption&, const WorkInboxProfileOption&) = default;
};

// What the filter menu offers, in the order to show.
struct WorkInboxFilterOptions {
    std::vector<WorkInboxProfileOption> profiles;
    std::vector<QString> participantLabels;
    std::vector<ConversationWorkSessionPurpose> purposes;

    static const WorkInboxFilterOptions& empty();

    friend bool operator==(const WorkInboxFilterOptions&, const WorkInboxFilterOptions&) = default;
};

} // namespace ombrelo
