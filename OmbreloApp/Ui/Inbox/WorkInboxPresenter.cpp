/*
 * Turns inbox entries, filters and projections into plain view structs whose texts are ready to
 * display. The functions keep no state: time, zone, language, overdue IDs and reminder IDs all
 * come in as arguments, so the same input gives the same view. The header builder uses the
 * session-title and status-title helpers, while the work-item row builder combines the owner,
 * due-date and menu helpers. Paging is computed here too, so that reviews and work items share a
 * single row limit.
 */
#include "OmbreloApp/Ui/Inbox/WorkInboxPresenter.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRowPresenter.h"

namespace ombrelo {

// Reviews use up the limit first and work items get what is left. With limit 50, 30 reviews and
// 100 items, it shows 30 reviews and 20 items, 50 of 130 in total.
WorkInboxPaging WorkInboxPaging::make(qsizetype visibleRowLimit, qsizetype pendingReviewCount, qsizetype workItemCount) {
    WorkInboxPaging paging;
    paging.pendingRows = std::min(visibleRowLimit, pendingReviewCount);
    paging.workItemRows = std::min(std::max<qsizetype>(0, visibleRowLimit - paging.pendingRows), workItemCount);
    paging.displayed = paging.pendingRows + paging.workItemRows;
    paging.total = pendingReviewCount + workItemCount;
    // How many rows the next step would add: the remainder, capped at one page, and 0 once
    // everything is shown.
    paging.showMoreCount = paging.displayed < paging.total ? std::min(paging.total - paging.displayed, pageSize) : 0;
    return paging;
}

QString workInboxEmptyTitle(WorkInboxScope scope, const InterfaceLanguageManager& language) {
    const char* title = "";
    // There is no default branch, so a new scope needs its own title here.
    switch (scope) {
    case WorkInboxScope::attention: title = "Nothing needs attention"; break;
    case WorkInboxScope::needsReview: title = "Nothing needs review"; break;
    case WorkInboxScope::myOpen: title = "No work assigned to you"; break;
    case WorkInboxScope::open: title = "No open work"; break;
    case WorkInboxScope::waitingOnOthers: title = "Nothing waiting on others"; break;
    case WorkInboxScope::snoozed: title = "No snoozed work"; break;
    case WorkInboxScope::dueSoon: title = "Nothing due soon"; break;
    case WorkInboxScope::overdue: title = "Nothing overdue"; break;
    case WorkInboxScope::completed: title = "No completed work"; break;
    case WorkInboxScope::recentlyPublished: title = "Nothing published recently"; break;
    }
    return language.localized(QString::fromUtf8(title));
}

QString workInboxEmptyDescription(WorkInboxScope scope, const QString& query, const WorkInboxFilter& filter,
                                  const InterfaceLanguageManager& language) {
    // An active search or filter wins over the scope's own hint, since it may be the reason the
    // list is empty.
    if (!filter.isEmpty() || !query.isEmpty())
        return language.localized(QStringLiteral("Try another scope or clear the search and optional filters."));
    // Fallback for the scopes that break out of the switch below without setting a text: open, due
    // soon, overdue and completed.
    const char* text = "New confirmed actions will appear here automatically.";
    switch (scope) {
    case WorkInboxScope::attention: text = "Reviews and unsnoozed overdue work will appear here automatically."; break;
    case WorkInboxScope::needsReview: text = "Generated actions appear here until you review and confirm them."; break;
    case WorkInboxScope::myOpen: text = "Assign a Work Item to yourself from its actions menu."; break;
    case WorkInboxScope::waitingOnOthers: text = "Mark a named owner as a participant to track delegated work."; break;
    case WorkInboxScope::snoozed: text = "Snoozed Work Items return to open scopes automatically at their chosen time."; break;
    case WorkInboxScope::recentlyPublished:
        text = "This scope updates only after a copy, export, calendar, or email-draft action succeeds.";
        break;
    case WorkInboxScope::open:
    case WorkInboxScope::dueSoon:
    case WorkInboxScope::overdue:
    case WorkInboxScope::completed: break;
    }
    return language.localized(QString::fromUtf8(text));
}

// Builds the title from the wire value, so a value like "in_progress" becomes "In Progress". That
// English title is then the text passed for localization, which means that changing a wire value
// also changes the text to translate.
QString workItemStatusTitle(WorkItemStatus status, const InterfaceLanguageManager& language) {
    QString raw = toWire(status);
    raw.replace(u'_', u' ');
    QStringList words = raw.split(u' ');
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return language.localized(words.join(u' '));
}

// Returns nothing without a session filter, which leaves the header chip unset. If a session is
// filtered but the projection has no title for it, a generic title keeps the chip, so the user can
// still see that a filter is active.
std::optional<QString> workInboxFilteredSessionTitle(const WorkInboxFilter& filter, const WorkInboxProjection& snapshot,
                                                     const InterfaceLanguageManager& language) {
    if (!filter.sessionID) return std::nullopt;
    if (snapshot.filteredSessionTitle) return snapshot.filteredSessionTitle;
    return language.localized(QStringLiteral("Selected Session"));
}

WorkInboxHeaderView presentWorkInboxHeader(WorkInboxScope scope, const WorkInboxFilter& filter, const WorkInboxProjection& snapshot,
                                           const InterfaceLanguageManager& language) {
    WorkInboxHeaderView view;
    view.title = language.localized(QStringLiteral("Work Inbox"));
    view.subtitle = language.localized(QStringLiteral("Review results and turn confirmed actions into follow-up work."));
    view.searchPlaceholder = language.localized(QStringLiteral("Search work"));
    if (const auto title = workInboxFilteredSessionTitle(filter, snapshot, language))
        view.sessionChip = language.localizedFormat(QStringLiteral("Session: %@"), {*title});
    view.showAllTitle = language.localized(QStringLiteral("Show all"));
    for (const WorkInboxScope s : kAllWorkInboxScopes) {
        const auto count = snapshot.counts.find(s);
        // The counts may lack a scope, and a missing one is shown as 0, so each scope in the list
        // still gets its button.
        const qint64 n = count == snapshot.counts.end() ? 0 : count->second;
        const QString name = language.localized(toWire(s));
        // The visible label includes the count while the bare name is kept beside it: name "Open"
        // with 3 items gives "Open  3" and "Open". The last field marks the current scope.
        view.scopes.push_back({s, language.localizedFormat(QStringLiteral("%@  %lld"), {name, n}), name, s == scope});
    }
    view.filterLabel = filter.isEmpty() ? language.localized(QStringLiteral("Filter"))
                                        : language.localizedFormat(QStringLiteral("Filter %lld"), {static_cast<qint64>(filter.activeCount())});
    view.filterHelp = language.localized(QStringLiteral("Optional filters; no setup is required before a Session"));
    view.showsClearAllFilters = !filter.isEmpty();
    view.clearAllFiltersTitle = language.localized(QStringLiteral("Clear all filters"));

    // Each filter group holds a title, the text for no restriction, and its choices. The "any"
    // text is not itself a choice, and each choice sets just the one field that its group filters
    // on.
    view.profile = {language.localized(QStringLiteral("Profile")), language.localized(QStringLiteral("Any profile")), {}};
    for (const WorkInboxProfileOption& option : snapshot.filterOptions.profiles) {
        WorkInboxFilterChoice choice;
        choice.title = option.name;
        choice.profileID = option.id;
        view.profile.choices.push_back(std::move(choice));
    }
    // The label serves both as the visible title and as the value to filter by, so it is passed on
    // unchanged and not localized.
    view.participant = {language.localized(QStringLiteral("Participant")), language.localized(QStringLiteral("Any participant")), {}};
    for (const QString& label : snapshot.filterOptions.participantLabels) {
        WorkInboxFilterChoice choice;
        choice.title = label;
        choice.participantLabel = label;
        view.participant.choices.push_back(std::move(choice));
    }
    view.purpose = {language.localized(QStringLiteral("Purpose")), language.localized(QStringLiteral("Any purpose")), {}};
    for (const ConversationWorkSessionPurpose purpose : snapshot.filterOptions.purposes) {
        WorkInboxFilterChoice choice;
        choice.title = interfaceDisplayName(purpose);
        choice.purpose = purpose;
        view.purpose.choices.push_back(std::move(choice));
    }
    // Unlike the three groups above, which offer what the projection lists, this one offers the
    // fixed list of statuses, even those that no current item has.
    view.status = {language.localized(QStringLiteral("Status")), language.localized(QStringLiteral("Any status")), {}};
    for (const WorkItemStatus status : kAllWorkItemStatuses) {
        WorkInboxFilterChoice choice;
        choice.title = workItemStatusTitle(status, language);
        choice.status = status;
        view.status.choices.push_back(std::move(choice));
    }
    return view;
}

QString workItemOwnerDescription(const WorkItemIndexEntry& entry, const InterfaceLanguageManager& language) {
    switch (entry.ownerKind) {
    case WorkItemOwnerKind::me: return language.localized(QStringLiteral("Mine"));
    // A participant owner without a label of its own falls back to the participant label of the
    // entry.
    case WorkItemOwnerKind::participant: return entry.ownerLabel ? *entry.ownerLabel : entry.participantLabel;
    case WorkItemOwnerKind::unassigned: break;
    }
    // An unassigned item can still carry an owner label. It is shown as a suggestion, for example
    // "Unassigned · Suggested: Client", so that it doesn't read as a real assignment.
    if (!entry.ownerLabel) return language.localized(QStringLiteral("Unassigned"));
    return language.localizedFormat(QStringLiteral("Unassigned \u00B7 Suggested: %@"), {*entry.ownerLabel});
}

std::optional<QString> workItemDueLabel(const WorkItemIndexEntry& entry, const QTimeZone& zone) {
    // A date without a time is returned as stored. Converting it through a zone could move it to
    // the neighbouring day.
    if (entry.duePrecision == WorkItemDuePrecision::dateOnly && entry.dueDate) return entry.dueDate;
    // Also reached by a date-only entry that has no stored date but does have an instant.
    if (entry.dueAt) return outcomeDateTimeText(*entry.dueAt, zone);
    return std::nullopt;
}

// Picks the name offered in the "Waiting on" menu entry. The owner label comes first, and a
// missing or blank one falls through: "  " with participant label " Client " gives "Client". If
// both are blank there is no candidate and the menu leaves the entry out.
std::optional<QString> workItemParticipantOwnerCandidate(const WorkItemIndexEntry& entry) {
    for (const std::optional<QString>& candidate : {entry.ownerLabel, std::optional<QString>(entry.participantLabel)}) {
        if (!candidate) continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

QDateTime workItemSnoozeInstant(const QDateTime& now, int days, const QTimeZone& zone) {
    // Days are added in the user's zone, not as blocks of 24 hours, so the local clock time is
    // kept when the offset changes. From 09:00 on the day before clocks go forward one hour, one
    // day leads to 09:00 local time, 23 hours later. The result is in UTC.
    return now.toTimeZone(zone).addDays(days).toUTC();
}

namespace {

// Leaves the entry's kind at its default; separators and submenus set theirs explicitly.
WorkItemMenuEntry inboxMenuAction(WorkItemMenuEntry::Action action, QString title, bool enabled = true, QString symbol = {}) {
    WorkItemMenuEntry entry;
    entry.action = action;
    entry.title = std::move(title);
    entry.isEnabled = enabled;
    entry.symbol = std::move(symbol);
    return entry;
}

// The target status travels with the entry, because the setStatus action alone doesn't say which
// status to set.
WorkItemMenuEntry inboxStatusAction(WorkItemStatus status, QString title, bool destructive = false) {
    WorkItemMenuEntry entry = inboxMenuAction(WorkItemMenuEntry::Action::setStatus, std::move(title));
    entry.status = status;
    entry.isDestructive = destructive;
    return entry;
}

WorkItemMenuEntry inboxMenuSeparator() {
    WorkItemMenuEntry entry;
    entry.kind = WorkItemMenuEntry::Kind::separator;
    return entry;
}

// Offers the status changes that make sense from the item's current state. The review state is
// checked before the status.
std::vector<WorkItemMenuEntry> inboxStatusActions(const WorkItemIndexEntry& entry, const InterfaceLanguageManager& language) {
    const auto l = [&language](const char* text) { return language.localized(QString::fromUtf8(text)); };
    // An item that needs review can be confirmed or dismissed here, whatever its status is.
    // Progress changes are offered once it no longer needs review.
    if (entry.reviewState == WorkItemReviewState::needsReview) {
        WorkItemMenuEntry dismiss = inboxStatusAction(WorkItemStatus::dismissed, l("Dismiss"), true);
        return {inboxMenuAction(WorkItemMenuEntry::Action::confirm, l("Confirm reopened item")), dismiss};
    }
    switch (entry.status) {
    case WorkItemStatus::open:
        return {inboxStatusAction(WorkItemStatus::inProgress, l("Start progress")), inboxStatusAction(WorkItemStatus::done, l("Mark done")),
                inboxStatusAction(WorkItemStatus::dismissed, l("Dismiss"), true)};
    case WorkItemStatus::inProgress:
        return {inboxStatusAction(WorkItemStatus::open, l("Move to open")), inboxStatusAction(WorkItemStatus::done, l("Mark done")),
                inboxStatusAction(WorkItemStatus::dismissed, l("Dismiss"), true)};
    case WorkItemStatus::done:
    case WorkItemStatus::dismissed: break;
    }
    // Done and dismissed items both end up here, and their single way back is to open.
    return {inboxStatusAction(WorkItemStatus::open, l("Reopen"))};
}

} // namespace

// Builds the whole row in one pass. The flags computed first drive the symbol, badges and menu,
// and the spoken text is assembled last because it reads fields filled in before it.
WorkItemRowView presentWorkItemRow(const WorkItemIndexEntry& entry, const QDateTime& now, const QSet<QUuid>& scheduledReminderWorkItemIDs,
                                   const QSet<QUuid>& overdueItemIDs, const InterfaceLanguageManager& language, const QTimeZone& zone) {
    const auto l = [&language](const char* text) { return language.localized(QString::fromUtf8(text)); };
    const bool done = entry.status == WorkItemStatus::done;
    const bool dismissed = entry.status == WorkItemStatus::dismissed;
    const bool closed = done || dismissed;
    const bool needsReview = entry.reviewState == WorkItemReviewState::needsReview;
    const bool confirmed = entry.reviewState == WorkItemReviewState::confirmed;

    WorkItemRowView view;
    // Needing review outranks the status for the symbol, accessible name and action, so these
    // three must keep the same precedence. If they differed, the button would announce one thing
    // and do another.
    view.statusSymbol = needsReview ? QStringLiteral("question-circle")
                        : dismissed ? QStringLiteral("close-circle-filled")
                        : done      ? QStringLiteral("emblem-default")
                                    : QStringLiteral("circle-outline");
    // The tint follows the status alone: a done item that needs review shows the question mark in
    // green.
    view.statusTint = done ? ReviewTint::green : dismissed ? ReviewTint::orange : ReviewTint::secondary;
    view.statusAccessibleName = needsReview ? l("Confirm Work Item") : done ? l("Reopen item") : dismissed ? l("Reopen dismissed item") : l("Mark done");
    view.statusAction = needsReview ? WorkItemRowView::StatusAction::confirm
                        : closed    ? WorkItemRowView::StatusAction::reopen
                                    : WorkItemRowView::StatusAction::markDone;
    view.title = entry.title;
    view.isStruckThrough = closed;
    // The badges are independent, so one row can carry all three. Their order here is also the
    // order in which they are spoken.
    if (needsReview) view.badges.emplace_back(l("Needs review"), ReviewTint::orange);
    if (entry.status == WorkItemStatus::inProgress) view.badges.emplace_back(l("In progress"), ReviewTint::blue);
    if (entry.publishedAt) view.badges.emplace_back(l("Published locally"), ReviewTint::green);
    view.publishedToolTip = l("A local marker only; the app did not send this item.");
    view.ownerText = workItemOwnerDescription(entry, language);
    view.dueText = workItemDueLabel(entry, zone);
    // Overdue is taken from the set passed in and not worked out from now. It also needs a due
    // text, because the flag qualifies that text.
    view.isOverdue = view.dueText && overdueItemIDs.contains(entry.workItemID);
    view.sessionTitle = entry.sessionTitle;
    // A snooze is shown while it lies strictly in the future and the item is open. One that ends
    // exactly now counts as over.
    if (entry.snoozedUntil && *entry.snoozedUntil > now && entry.isOpen())
        view.snoozeText = language.localizedFormat(QStringLiteral("Snoozed until %@"), {outcomeDateTimeText(*entry.snoozedUntil, zone)});
    QStringList context{entry.profileNameSnapshot, interfaceDisplayName(entry.purpose)};
    if (!entry.participantLabel.isEmpty()) context << entry.participantLabel;
    view.contextText = context.join(QStringLiteral(" \u00B7 "));
    view.openSourceTitle = l("Open source");
    view.menuAccessibleName = l("More Work Item actions");

    using Action = WorkItemMenuEntry::Action;
    // Actions that need a confirmed item stay in the menu but are disabled until then, so the user
    // can see that they exist.
    view.menu.push_back(inboxMenuAction(Action::followUp, l("New follow-up Session\u2026"), confirmed, QStringLiteral("mail-forward")));
    view.menu.push_back(inboxMenuSeparator());
    view.menu.push_back(inboxMenuAction(Action::edit, l("Edit title & due date\u2026"), confirmed, QStringLiteral("document-edit")));
    // The returned vector lives until the loop ends, so its entries can be moved into the menu.
    for (WorkItemMenuEntry& status : inboxStatusActions(entry, language)) view.menu.push_back(std::move(status));
    if (entry.isOpen()) {
        WorkItemMenuEntry snooze;
        snooze.kind = WorkItemMenuEntry::Kind::submenu;
        snooze.title = l("Snooze");
        snooze.children.push_back(inboxMenuAction(Action::snoozeTomorrow, l("Until tomorrow")));
        snooze.children.push_back(inboxMenuAction(Action::snoozeWeek, l("For one week")));
        // Tests just for a stored snooze time, not a future one. A snooze that ended an hour ago
        // therefore no longer shows its text but can still be cleared.
        if (entry.snoozedUntil) {
            snooze.children.push_back(inboxMenuSeparator());
            snooze.children.push_back(inboxMenuAction(Action::clearSnooze, l("Clear snooze")));
        }
        view.menu.push_back(std::move(snooze));
    }
    view.menu.push_back(inboxMenuSeparator());
    view.menu.push_back(inboxMenuAction(Action::assignMe, l("Assign to me"), confirmed));
    if (const auto candidate = workItemParticipantOwnerCandidate(entry))
        view.menu.push_back(inboxMenuAction(Action::waitingOn, language.localizedFormat(QStringLiteral("Waiting on %@"), {*candidate}), confirmed));
    view.menu.push_back(inboxMenuAction(Action::clearOwnership, l("Clear ownership"), confirmed));
    // A reminder needs a confirmed item with some due precision that is neither done nor
    // dismissed. Other rows get no reminder entry and no separator, so the menu doesn't end in a
    // dangling line.
    if (confirmed && entry.duePrecision != WorkItemDuePrecision::unspecified && !closed) {
        view.menu.push_back(inboxMenuSeparator());
        // Offers either removing or adding, depending on whether the item is in the reminder set
        // passed in. That set must be current for the right one to appear.
        if (scheduledReminderWorkItemIDs.contains(entry.workItemID)) view.menu.push_back(inboxMenuAction(Action::removeReminder, l("Remove local reminder")));
        else view.menu.push_back(inboxMenuAction(Action::remind, l("Remind me locally")));
    }

    // Joins the parts in reading order and skips optional ones that are unset, so no empty gaps
    // are spoken. An item in progress without due date or snooze reads like "Send notes, In
    // progress, Mine, Weekly sync".
    QStringList spoken{view.title};
    for (const auto& badge : view.badges) spoken << badge.first;
    spoken << view.ownerText;
    if (view.dueText) spoken << *view.dueText;
    spoken << view.sessionTitle;
    if (view.snoozeText) spoken << *view.snoozeText;
    view.accessibleText = spoken.join(QStringLiteral(", "));
    return view;
}

PendingReviewRowView presentPendingReviewRow(const PendingOutcomeReviewIndexEntry& review, const InterfaceLanguageManager& language) {
    PendingReviewRowView view;
    view.sessionTitle = review.sessionTitle;
    view.badge = language.localized(QStringLiteral("Outcome review"));
    view.profileName = review.profileNameSnapshot;
    // An empty label leaves the optional field unset, so the view can tell that there is no
    // participant to show.
    if (!review.participantLabel.isEmpty()) view.participantLabel = review.participantLabel;
    // The count decides the wording: 3 gives "3 unresolved", while 0 means no item is left to
    // decide and gives "Ready to finish".
    view.countText = review.unresolvedItemCount != 0
                         ? language.localizedFormat(QStringLiteral("%lld unresolved"), {review.unresolvedItemCount})
                         : language.localized(QStringLiteral("Ready to finish"));
    view.buttonTitle = language.localized(QStringLiteral("Review result"));
    view.accessibleText = QStringList{view.sessionTitle, view.badge, view.countText}.join(QStringLiteral(", "));
    return view;
}

} // namespace ombrelo
