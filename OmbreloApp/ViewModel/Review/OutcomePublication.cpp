/*
 * Turns the reviewed outcome into text or files for the pasteboard, a save location or the mail
 * app, and records a receipt for what went out. Each copy or export first checks that the outcome
 * may be published, then renders it, delivers it, and only after a successful delivery calls
 * recordCurrentOutcomePublication. The receipt carries the work items that the delivered content
 * covered, picked by the helpers at the top. Storing it holds the session's work-item mutation
 * gate, so receipts and other changes of those items take turns.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/ExportFileWriter.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QHash>
#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

// Tries the mail app first and otherwise hands back a message for the caller to save. A route of
// kind eml already carries that message; for a URL route it is built only when there is no
// workspace or the workspace does not open the URL.
LocalEmailDraftOpenResult LocalEmailDraftOpener::open(const EmailDraft& draft, Workspace* workspace) {
    const EmailDraftRoute route = EmailDraftRoutePlanner::route(draft);
    if (route.kind == EmailDraftRoute::Kind::eml) return {LocalEmailDraftOpenResult::Kind::saveRequired, route.message};
    if (workspace && workspace->openURL(route.url)) return {LocalEmailDraftOpenResult::Kind::openedInMailApp, {}};
    return {LocalEmailDraftOpenResult::Kind::saveRequired, EmailDraftRoutePlanner::mimeMessage(draft.subject, draft.body)};
}

// ---- Which work items a publication covers ----

std::vector<WorkItem> ReviewOperations::currentOutcomeConfirmedWorkItems() const {
    // This check also proves that outcome and review are set, which the dereferences below rely
    // on.
    if (!canPublishCurrentOutcome()) return {};
    const ViewModelState& s = state();
    const WorkOutcomeBundle& outcome = *s.outcome.currentWorkOutcome();
    const OutcomeReviewRecord& review = *s.review.currentOutcomeReview();
    QHash<QUuid, OutcomeItemReviewResolution> resolutions;
    // If a review lists the same item twice, the first entry decides and later ones are ignored.
    for (const OutcomeItemReview& item : review.itemReviews)
        if (!resolutions.contains(item.itemID)) resolutions.insert(item.itemID, item.resolution);
    // Confirmed and edited both count as accepted. An action with another resolution, or with none
    // at all, contributes no work item.
    QSet<QUuid> confirmedActions;
    for (const WorkOutcomeActionCandidate& action : outcome.actionItems) {
        const auto resolution = resolutions.constFind(action.id);
        if (resolution != resolutions.constEnd() &&
            (*resolution == OutcomeItemReviewResolution::confirmed || *resolution == OutcomeItemReviewResolution::edited))
            confirmedActions.insert(action.id);
    }
    // The pointers refer into the state's own list. They stay valid because nothing in this
    // function suspends or changes that list, and the result holds copies.
    QHash<QUuid, std::vector<const WorkItem*>> byCandidate;
    for (const WorkItem& item : s.review.conversationWorkItems()) {
        // A work item qualifies only if it comes from this session and this outcome, names an
        // accepted action as its source and is itself confirmed.
        if (item.sessionID != outcome.sessionID || item.sourceOutcomeID != outcome.id || !item.sourceCandidateID ||
            !confirmedActions.contains(*item.sourceCandidateID) || item.reviewState != WorkItemReviewState::confirmed)
            continue;
        try {
            item.validate();
        } catch (const std::exception&) {
            // An invalid item is skipped before the grouping, so it does not make its action
            // ambiguous: one valid and one invalid item for an action still yield the valid one,
            // while two valid ones yield none.
            continue;
        }
        byCandidate[*item.sourceCandidateID].push_back(&item);
    }
    // One work item per action, in the outcome's order; an action with two is ambiguous and left out.
    std::vector<WorkItem> confirmed;
    for (const WorkOutcomeActionCandidate& action : outcome.actionItems) {
        const auto group = byCandidate.constFind(action.id);
        if (group != byCandidate.constEnd() && group->size() == 1) confirmed.push_back(*group->front());
    }
    return confirmed;
}

// Dismissed items stay in the confirmed list, which the renderers receive, but are taken out here
// so that a receipt does not name them as published.
QSet<QUuid> ReviewOperations::currentOutcomePublishableWorkItemIDs() const {
    QSet<QUuid> ids;
    for (const WorkItem& item : currentOutcomeConfirmedWorkItems())
        if (item.status != WorkItemStatus::dismissed) ids.insert(item.id);
    return ids;
}

// Nothing and an empty list differ: nullopt means there is no completed review for this outcome,
// and the renderer then gets a null pointer; an empty list means that no work item qualified.
std::optional<std::vector<WorkItem>> ReviewOperations::currentOutcomeWorkItemsForRendering() const {
    const std::optional<WorkOutcomeBundle>& outcome = state().outcome.currentWorkOutcome();
    const std::optional<OutcomeReviewRecord>& review = state().review.currentOutcomeReview();
    if (!outcome || !review || !OutcomeCurrency::reviewBelongsToOutcome(*review, *outcome) || review->status != OutcomeReviewStatus::completed)
        return std::nullopt;
    return currentOutcomeConfirmedWorkItems();
}

// Without a template the built-in general one decides. A template that has no actions section
// gives an empty set, because the text made from it shows no work items for the receipt to name.
QSet<QUuid> ReviewOperations::publicationWorkItemIDs(const std::optional<OutcomeTemplate>& outcomeTemplate) const {
    const std::optional<OutcomeTemplate> used = outcomeTemplate ? outcomeTemplate : BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::generalID);
    if (!used) return {};
    if (std::find(used->sections.begin(), used->sections.end(), OutcomeTemplateSection::actions) == used->sections.end()) return {};
    return currentOutcomePublishableWorkItemIDs();
}

// ---- The receipt ----

QCoro::Task<> ReviewOperations::recordCurrentOutcomePublication(OutcomePublicationDestination destination, OutcomePublicationStatus status,
                                                                QSet<QUuid> publishedWorkItemIDs) {
    if (!canPublishCurrentOutcome()) co_return;
    ViewModelState& s = state();
    if (!s.outcome.currentWorkOutcome() || !s.library.selectedConversationSession()) co_return;
    // Outcome and session are copied because the state may change while this coroutine is
    // suspended; the receipt must go on describing what was delivered.
    const WorkOutcomeBundle outcome = *s.outcome.currentWorkOutcome();
    const ConversationSessionRecord session = *s.library.selectedConversationSession();
    if (outcome.sessionID != session.id) co_return;

    // The receipt says what was published and when, so it is made now even if it has to wait.
    const OutcomePublicationReceipt receipt(OutcomePublicationReceipt::currentSchemaVersion, QUuid::createUuid(), outcome.id, session.id,
                                            destination, status, std::nullopt, publishedWorkItemIDs, m_context.services.clock->now());
    const OwnerGuard guard = m_context.guard;
    // A change of this session's work items is in flight: the receipt waits for it instead of being dropped.
    while (!beginWorkItemMutation(session.id)) {
        // Someone else may take the gate before this coroutine resumes, so a change is only a
        // reason to try again, not proof that the gate is free.
        QFuture<void> changed = workItemMutationGateChange();
        co_await guard(changed);
    }

    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    std::exception_ptr failure;
    std::vector<WorkItem> items;
    try {
        QCoro::Task<std::vector<WorkItem>> committing = store->commitOutcomePublication(receipt, session.profileID);
        items = co_await guard(std::move(committing));
    } catch (...) {
        // If the owner has gone, the error travels on from here, because the code below uses the
        // owner's state and gate.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        // The copy or export has already happened, so a failed receipt is shown as a warning and
        // takes nothing back.
        s.setStatus(StatusColor::orange,
                    QStringLiteral("The export succeeded, but its local publication receipt could not be confirmed. Retry the export if you "
                                   "need the local marker; any durable pending transaction will recover automatically: ") +
                        describeError(failure));
        // This early exit has to release the gate as well, or the next receipt for the session
        // would wait for a change that does not come.
        endWorkItemMutation(session.id);
        co_return;
    }
    // The user may have selected another session during the commit. The returned items belong to
    // the committed session, so they replace the list only if that one is still selected.
    if (const auto& selected = s.library.selectedConversationSession(); selected && selected->id == session.id)
        s.review.conversationWorkItems = std::move(items);
    if (m_deps.didRecordPublication) m_deps.didRecordPublication();

    // The receipt is stored by now. A failing refresh therefore gets its own message, which does
    // not ask for another export.
    std::exception_ptr refreshFailure;
    try {
        QCoro::Task<> refreshing = refreshWorkIndexes();
        co_await guard(std::move(refreshing));
    } catch (...) {
        rethrowIfOwnerGone();
        refreshFailure = std::current_exception();
    }
    if (refreshFailure)
        s.setStatus(StatusColor::orange,
                    QStringLiteral("The publication receipt was saved, but Work Inbox could not refresh yet: ") + describeError(refreshFailure));
    // The gate is kept through the refresh as well, so another change of this session's work items
    // starts only after the indexes were reloaded or the reload failed.
    endWorkItemMutation(session.id);
}

void ReviewOperations::showOutcomeRenderingError(const std::exception& error) {
    state().setStatus(StatusColor::red, QStringLiteral("The reviewed result could not be prepared: ") + describeError(error));
}

// Two reasons are told apart: an outcome that no longer matches its transcript needs a new one,
// while for a current outcome each other obstacle is reported as an unfinished review.
void ReviewOperations::showCurrentOutcomePublicationBlockedMessage() {
    state().setStatus(StatusColor::orange, isCurrentWorkOutcomeCurrent()
                                               ? QStringLiteral("Finish reviewing this result before copying or exporting it.")
                                               : QStringLiteral("The transcript changed. Create and review a current result before sharing it."));
}

// ---- Copy and export ----

LocalOutcomeFormat ReviewOperations::copyFormat() const {
    // The active profile's preference decides; without an active profile the text is Markdown.
    const std::optional<ConversationProfile> profile = state().profiles.activeConversationProfile();
    return profile ? profile->resolvedAutomationPreferences().defaultLocalFormat : LocalOutcomeFormat::markdown;
}

bool ReviewOperations::saveToFile(const QString& text, const QString& proposedName, const QString& fileExtension, const QString& successText) {
    const std::optional<QString> path =
        m_deps.savePanel ? m_deps.savePanel->chooseSaveLocation(SavePanelRequest::forFile(proposedName, fileExtension)) : std::nullopt;
    // No panel, no choice and an empty path all end here without a status message. The callers
    // take false as nothing delivered and record no receipt.
    if (!path || path->isEmpty()) return false;
    try {
        ExportFileWriter::write(*path, Text::utf8(text), ExportFileWriter::Access::userDefault);
    } catch (const std::exception& error) {
        state().setStatus(StatusColor::red, QStringLiteral("The file could not be exported: ") + describeError(error));
        return false;
    }
    state().setStatus(StatusColor::green, successText);
    return true;
}

// Common entrance for the rendered copies and exports: it reports why publishing is blocked, or
// the rendering error, and then returns nullopt. Callers can therefore just stop on nullopt
// without a message of their own.
std::optional<QString> ReviewOperations::renderCurrentOutcome(
    const std::function<QString(const WorkOutcomeBundle&, const OutcomeReviewRecord&, const std::vector<WorkItem>*)>& render) {
    const ViewModelState& s = state();
    if (!canPublishCurrentOutcome() || !s.outcome.currentWorkOutcome() || !s.review.currentOutcomeReview()) {
        showCurrentOutcomePublicationBlockedMessage();
        return std::nullopt;
    }
    try {
        const std::optional<std::vector<WorkItem>> items = currentOutcomeWorkItemsForRendering();
        // The pointer refers to the local list above, so render must use it during the call and
        // not keep it.
        return render(*s.outcome.currentWorkOutcome(), *s.review.currentOutcomeReview(), items ? &*items : nullptr);
    } catch (const std::exception& error) {
        showOutcomeRenderingError(error);
        return std::nullopt;
    }
}

QCoro::Task<> ReviewOperations::copyToPasteboard(QString text, QString successText, QString failureText, QSet<QUuid> receiptWorkItemIDs) {
    // A missing workspace is treated like a pasteboard that refused the text. Both end before the
    // receipt, which would otherwise claim a copy that did not take place.
    if (!m_deps.workspace || !m_deps.workspace->setPasteboardString(text)) {
        state().setStatus(StatusColor::red, failureText);
        co_return;
    }
    // Success is shown before the receipt is stored, since that may wait for the gate; a problem
    // with the receipt replaces this message later.
    state().setStatus(StatusColor::green, successText);
    QCoro::Task<> recording =
        recordCurrentOutcomePublication(OutcomePublicationDestination::copy, OutcomePublicationStatus::completed, std::move(receiptWorkItemIDs));
    co_await std::move(recording);
}

QCoro::Task<> ReviewOperations::copyCurrentOutcomeResult(std::optional<OutcomeTemplate> outcomeTemplate) {
    const LocalOutcomeFormat format = copyFormat();
    std::optional<QString> text = renderCurrentOutcome([&](const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review, const std::vector<WorkItem>* items) {
        // Only plain text is singled out; any other preferred format is copied as Markdown.
        return format == LocalOutcomeFormat::plainText ? LocalOutcomeRenderer::plainText(outcome, review, items, outcomeTemplate)
                                                       : LocalOutcomeRenderer::markdown(outcome, review, items, outcomeTemplate);
    });
    if (!text) co_return;
    QCoro::Task<> copying = copyToPasteboard(std::move(*text), QStringLiteral("Work result copied."),
                                             QStringLiteral("The reviewed result could not be copied."), publicationWorkItemIDs(outcomeTemplate));
    co_await std::move(copying);
}

QCoro::Task<> ReviewOperations::copyCurrentOutcomeSection(OutcomeTemplateSection section) {
    const LocalOutcomeFormat format = copyFormat();
    const std::optional<QString> rendered = renderCurrentOutcome([&](const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review, const std::vector<WorkItem>* items) {
        return LocalOutcomeRenderer::sectionText(section, outcome, review, items, format);
    });
    if (!rendered) co_return;
    QString text = *rendered;
    // Rendering an empty section is not an error, but copying it would replace the pasteboard's
    // content with nothing, so it stops with a hint instead.
    if (text.isEmpty()) {
        state().setStatus(StatusColor::orange, QStringLiteral("This result has no reviewed content in that section."));
        co_return;
    }
    // Only the actions section shows work items. Copying another section still leaves a receipt,
    // with an empty set of items.
    QCoro::Task<> copying =
        copyToPasteboard(std::move(text), QStringLiteral("Section copied."), QStringLiteral("The reviewed section could not be copied."),
                         section == OutcomeTemplateSection::actions ? currentOutcomePublishableWorkItemIDs() : QSet<QUuid>());
    co_await std::move(copying);
}

QCoro::Task<> ReviewOperations::exportCurrentOutcomeResult(std::optional<OutcomeTemplate> outcomeTemplate) {
    const std::optional<QString> rendered = renderCurrentOutcome([&](const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review, const std::vector<WorkItem>* items) {
        // The file is Markdown whatever copy format the profile prefers, to fit its .md name.
        return LocalOutcomeRenderer::markdown(outcome, review, items, outcomeTemplate);
    });
    if (!rendered) co_return;
    const QString& text = *rendered;
    // The items are gathered before the save panel is shown, next to the rendering, so the receipt
    // names those that were current when the text was made.
    const QSet<QUuid> receiptItems = publicationWorkItemIDs(outcomeTemplate);
    if (!saveToFile(text, QStringLiteral("call-outcome.md"), QStringLiteral("md"), QStringLiteral("Work result exported."))) co_return;
    QCoro::Task<> recording = recordCurrentOutcomePublication(OutcomePublicationDestination::markdown, OutcomePublicationStatus::completed, receiptItems);
    co_await std::move(recording);
}

QCoro::Task<> ReviewOperations::exportCurrentOutcomeActionsCSV() {
    if (!canPublishCurrentOutcome()) {
        showCurrentOutcomePublicationBlockedMessage();
        co_return;
    }
    std::vector<WorkItem> items = currentOutcomeConfirmedWorkItems();
    // Dismissed items leave the list before the check for emptiness, so a result whose actions
    // were all dismissed gives the hint and not an empty file.
    std::erase_if(items, [](const WorkItem& item) { return item.status == WorkItemStatus::dismissed; });
    if (items.empty()) {
        state().setStatus(StatusColor::orange, QStringLiteral("There are no confirmed actions to export."));
        co_return;
    }
    const QString csv = LocalOutcomeRenderer::actionCSV(items);
    // The IDs come from the same filtered list as the CSV, so file and receipt cover the same
    // items.
    QSet<QUuid> receiptItems;
    for (const WorkItem& item : items) receiptItems.insert(item.id);
    if (!saveToFile(csv, QStringLiteral("call-actions.csv"), QStringLiteral("csv"), QStringLiteral("Action items exported."))) co_return;
    QCoro::Task<> recording = recordCurrentOutcomePublication(OutcomePublicationDestination::actionCSV, OutcomePublicationStatus::completed, receiptItems);
    co_await std::move(recording);
}

QCoro::Task<> ReviewOperations::exportCurrentOutcomeCalendar() {
    if (!canPublishCurrentOutcome()) {
        showCurrentOutcomePublicationBlockedMessage();
        co_return;
    }
    std::vector<WorkItem> items = currentOutcomeConfirmedWorkItems();
    // An item without a due date cannot be placed in a calendar. Of three confirmed items, one
    // dismissed and one undated, a single one is exported and named in the receipt.
    std::erase_if(items, [](const WorkItem& item) {
        return item.status == WorkItemStatus::dismissed || item.duePrecision == WorkItemDuePrecision::unspecified;
    });
    if (items.empty()) {
        state().setStatus(StatusColor::orange, QStringLiteral("Add or confirm a due date before exporting calendar events."));
        co_return;
    }
    QString ics;
    try {
        ics = LocalOutcomeRenderer::calendar(items, m_context.services.clock->now());
    } catch (const std::exception& error) {
        state().setStatus(StatusColor::red, QStringLiteral("Calendar events could not be exported: ") + describeError(error));
        co_return;
    }
    QSet<QUuid> receiptItems;
    for (const WorkItem& item : items) receiptItems.insert(item.id);
    if (!saveToFile(ics, QStringLiteral("call-actions.ics"), QStringLiteral("ics"), QStringLiteral("Calendar events exported."))) co_return;
    QCoro::Task<> recording = recordCurrentOutcomePublication(OutcomePublicationDestination::calendar, OutcomePublicationStatus::completed, receiptItems);
    co_await std::move(recording);
}

// The body is plain text in any case. Either an opened draft or a saved .eml file counts as
// prepared, and both lead to the same receipt.
QCoro::Task<> ReviewOperations::exportCurrentOutcomeEmail(std::optional<OutcomeTemplate> outcomeTemplate) {
    const std::optional<QString> rendered = renderCurrentOutcome([&](const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review, const std::vector<WorkItem>* items) {
        return LocalOutcomeRenderer::plainText(outcome, review, items, outcomeTemplate);
    });
    if (!rendered) co_return;
    const QString& body = *rendered;
    QString subject;
    // The subject is the session's title, or the profile name kept with the session if the title
    // is empty. The localized fallback is used only when no session is selected.
    if (const std::optional<ConversationSessionRecord>& selected = state().library.selectedConversationSession())
        subject = selected->title.isEmpty() ? selected->profileNameSnapshot : selected->title;
    else
        subject = InterfaceLanguageManager::shared().localized(QStringLiteral("Call outcome"));
    const LocalEmailDraftOpenResult opened = LocalEmailDraftOpener::open(EmailDraft(subject, body), m_deps.workspace.get());
    if (opened.kind == LocalEmailDraftOpenResult::Kind::openedInMailApp) {
        state().setStatus(StatusColor::green, QStringLiteral("Email draft opened in the default mail app."));
    } else if (!saveToFile(opened.message, QStringLiteral("call-outcome.eml"), QStringLiteral("eml"), QStringLiteral("Email draft exported."))) {
        // The mail app did not take the draft and no file was saved either, so there is nothing to
        // record.
        co_return;
    }
    // A draft is not yet a sent message: the status is draftPrepared instead of completed, and the
    // empty set names no work item as published.
    QCoro::Task<> recording = recordCurrentOutcomePublication(OutcomePublicationDestination::emailDraft, OutcomePublicationStatus::draftPrepared, {});
    co_await std::move(recording);
}

} // namespace ombrelo
