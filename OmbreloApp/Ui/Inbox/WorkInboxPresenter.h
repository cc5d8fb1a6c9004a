#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"
#include "OmbreloCore/WorkItems/WorkInboxProjection.h"

#include <QSet>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// How many rows the list shows: pending reviews use the limit first, work items fill the rest.
struct WorkInboxPaging {
    qsizetype pendingRows = 0;
    qsizetype workItemRows = 0;
    qsizetype displayed = 0;
    qsizetype total = 0;
    qsizetype showMoreCount = 0; // 0: no show-more button

    static constexpr qsizetype pageSize = 200;
    static WorkInboxPaging make(qsizetype visibleRowLimit, qsizetype pendingReviewCount, qsizetype workItemCount);
    // The limit after one press of the show-more button.
    qsizetype nextLimit(qsizetype visibleRowLimit) const { return std::min(visibleRowLimit + pageSize, total); }
};

QString workInboxEmptyTitle(WorkInboxScope scope, const InterfaceLanguageManager& language);
QString workInboxEmptyDescription(WorkInboxScope scope, const QString& query, const WorkInboxFilter& filter,
                                  const InterfaceLanguageManager& language);

// The header: title, scope buttons with counts, the session chip and the filter menu.
struct WorkInboxScopeButtonView {
    WorkInboxScope scope = WorkInboxScope::attention;
    QString title;
    QString accessibleName;
    bool isSelected = false;
};
struct WorkInboxFilterChoice {
    QString title;
    // What choosing it writes into the filter's one field (none: "Any …").
    std::optional<QUuid> profileID;
    std::optional<QString> participantLabel;
    std::optional<ConversationWorkSessionPurpose> purpose;
    std::optional<WorkItemStatus> status;
};
struct WorkInboxFilterSubmenu {
    QString title;
    QString anyTitle;
    std::vector<WorkInboxFilterChoice> choices;
};
struct WorkInboxHeaderView {
    QString title;
    QString subtitle;
    QString searchPlaceholder;
    std::optional<QString> sessionChip; // "Session: %@"
    QString showAllTitle;
    std::vector<WorkInboxScopeButtonView> scopes;
    QString filterLabel;
    QString filterHelp;
    bool showsClearAllFilters = false;
    QString clearAllFiltersTitle;
    WorkInboxFilterSubmenu profile;
    WorkInboxFilterSubmenu participant;
    WorkInboxFilterSubmenu purpose;
    WorkInboxFilterSubmenu status;
};
WorkInboxHeaderView presentWorkInboxHeader(WorkInboxScope scope, const WorkInboxFilter& filter, const WorkInboxProjection& snapshot,
                                           const InterfaceLanguageManager& language);
// The chip's session title: none without a session filter.
std::optional<QString> workInboxFilteredSessionTitle(const WorkInboxFilter& filter, const WorkInboxProjection& snapshot,
                                                     const InterfaceLanguageManager& language);
QString workItemStatusTitle(WorkItemStatus status, const InterfaceLanguageManager& language);

// One entry of a work item's action menu.
struct WorkItemMenuEntry {
    enum class Kind { separator, action, submenu };
    enum class Action { none, followUp, edit, confirm, setStatus, snoozeTomorrow, snoozeWeek, clearSnooze, assignMe, waitingOn, clearOwnership, remind, removeReminder };
    Kind kind = Kind::action;
    Action action = Action::none;
    WorkItemStatus status = WorkItemStatus::open; // for setStatus
    QString title;
    QString symbol;
    bool isEnabled = true;
    bool isDestructive = false;
    std::vector<WorkItemMenuEntry> children;
};

struct WorkItemRowView {
    enum class StatusAction { confirm, reopen, markDone };
    QString statusSymbol;
    ReviewTint statusTint = ReviewTint::secondary;
    QString statusAccessibleName;
    StatusAction statusAction = StatusAction::markDone;
    QString title;
    bool isStruckThrough = false;
    std::vector<std::pair<QString, ReviewTint>> badges; // "Needs review", "In progress", "Published locally"
    QString publishedToolTip;
    QString ownerText;
    std::optional<QString> dueText;
    bool isOverdue = false;
    QString sessionTitle;
    std::optional<QString> snoozeText;
    QString contextText;
    QString openSourceTitle;
    QString menuAccessibleName;
    std::vector<WorkItemMenuEntry> menu;
    QString accessibleText;
};
WorkItemRowView presentWorkItemRow(const WorkItemIndexEntry& entry, const QDateTime& now, const QSet<QUuid>& scheduledReminderWorkItemIDs,
                                   const QSet<QUuid>& overdueItemIDs, const InterfaceLanguageManager& language, const QTimeZone& zone);

QString workItemOwnerDescription(const WorkItemIndexEntry& entry, const InterfaceLanguageManager& language);
std::optional<QString> workItemDueLabel(const WorkItemIndexEntry& entry, const QTimeZone& zone);
std::optional<QString> workItemParticipantOwnerCandidate(const WorkItemIndexEntry& entry);
// The same clock time some calendar days later, in the zone (a day is not 24 hours across a clock change).
QDateTime workItemSnoozeInstant(const QDateTime& now, int days, const QTimeZone& zone);

struct PendingReviewRowView {
    QString sessionTitle;
    QString badge;
    QString profileName;
    std::optional<QString> participantLabel;
    QString countText;
    QString buttonTitle;
    QString accessibleText;
};
PendingReviewRowView presentPendingReviewRow(const PendingOutcomeReviewIndexEntry& review, const InterfaceLanguageManager& language);

} // namespace ombrelo
