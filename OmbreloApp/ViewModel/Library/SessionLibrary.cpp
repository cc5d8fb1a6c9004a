/*
 * Keeps the session list, the work-item index and the index of waiting reviews in the view-model
 * state in step with the session store, through the start-up load, renames and deletions. Store
 * work is awaited in coroutines, and its results are then written to the state. Rename and delete
 * start only when canMutateConversationSessionLibrary allows it and hold the shared busy flag
 * while they work, so they cannot overlap. Lists are copied, edited and assigned back whole. Store
 * errors are turned into text and shown as a status.
 */
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>

namespace ombrelo {

namespace {
// The longest title a rename keeps. It applies after trimming, so outer spaces use up none of it.
constexpr qsizetype kTitleLimit = 100;
} // namespace

SessionLibrary::SessionLibrary(ViewModelContext& context, std::shared_ptr<SessionLibraryStore> store, SessionLibraryHooks hooks)
    : m_context(context), m_store(std::move(store)), m_hooks(std::move(hooks)) {
    // Only an empty hook gets this default; one supplied by the caller is kept.
    if (!m_hooks.makeProfileTranscriptPersistence) {
        // The hook points to the context and not to this object, so the context has to live as
        // long as the hook can be called.
        ViewModelContext* shared = &m_context;
        m_hooks.makeProfileTranscriptPersistence = [shared](const QUuid& profileID) {
            auto writer = std::make_shared<ConversationTranscriptPersistenceCoordinator>(shared->services.paths.profileHistoryFile(profileID));
            const OwnerGuard guard = shared->guard;
            ViewModelState* state = &shared->state;
            writer->setFailureHandler([guard, state](const QString& message) {
                // The message is copied and posted through the guard, so the state is not changed
                // directly from wherever the writer reports its failure.
                guard.post([state, message] { state->handleTranscriptPersistenceFailure(message); });
            });
            return writer;
        };
    }
}

QString SessionLibrary::describe(const std::exception& error) const { return describeError(error); }


void SessionLibrary::upsertConversationSessionIndex(const ConversationSessionIndexEntry& entry) {
    ConversationSessionList sessions = m_context.state.library.conversationSessions();
    sessions.upsertInLibraryOrder(entry);
    m_context.state.library.conversationSessions = std::move(sessions);
}

// Answers for this moment only. Rename and delete both set the busy flag after this check without
// suspending in between, so a second request meets the flag and is refused.
bool SessionLibrary::canMutateConversationSessionLibrary() const {
    const ViewModelState& s = m_context.state;
    // A rename or delete refreshes the work-item indexes: not while the start-up load still reads them.
    if (s.live.isRunning() || s.routing.isBusy() || s.profiles.isConversationProfileSwitching() ||
        s.transcript.isConversationTranscriptLoading() || s.library.isConversationSessionArchiveLoading() ||
        s.review.isWorkItemIndexLoading())
        return false;
    return s.library.sessionWorkspaceOperationGate.allowsUnleasedMutation();
}

void SessionLibrary::holdInboxLoad() {
    // Holds are not counted: a second call keeps the existing promise, and a single release ends
    // it.
    if (m_inboxHold) return;
    m_inboxHold = std::make_shared<QPromise<void>>();
    m_inboxHold->start();
}

void SessionLibrary::releaseInboxLoad() {
    // The member is emptied before finish(), so code that resumes from it finds no hold and can
    // place a new one. The local pointer keeps the promise alive meanwhile, and a release without
    // a hold does nothing.
    if (const std::shared_ptr<QPromise<void>> hold = std::exchange(m_inboxHold, nullptr)) hold->finish();
}

void SessionLibrary::startConversationSessionArchiveLoad() {
    // Set before the task starts, so renames and deletions are refused from this point on.
    m_context.state.library.isConversationSessionArchiveLoading = true;
    const OwnerGuard guard = m_context.guard;
    SessionLibrary* self = this;
    m_context.guard.startTask([guard, self](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> loading = self->loadArchive();
        co_await guard(std::move(loading));
    });
}

// Each step stands alone: a session that cannot be recovered or a history that cannot be imported
// must not hide the sessions that can be listed. The first failure is the one shown. The list shows
// as soon as the index file is read; the inbox's indexes and the live open-item counts (every
// session's work items) follow it, once a window's hold on them ends.
QCoro::Task<> SessionLibrary::loadArchive() {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<SessionLibraryStore> store = m_store;
    std::optional<QString> failure;
    const auto note = [&failure](const char* lead, const std::exception& error) {
        if (!failure) failure = QString::fromUtf8(lead) + describeError(error);
    };

    // The steps go to the store's queue together, which runs them in this order; each one's
    // outcome is taken in turn. Awaited one by one, each step waited for a turn of the window's
    // thread, behind its first drawings.
    QCoro::Task<> recovering = store->recoverInterruptedSessions();
    std::vector<QCoro::Task<>> migrations;
    // The loop only creates the tasks and ends before the first wait, so a later change to the
    // profile list cannot disturb it.
    for (const ConversationProfile& profile : m_context.state.profiles.conversationProfiles())
        migrations.push_back(store->migrateLegacyProfileHistoryIfNeeded(profile));
    // Queued last, so the index it reads includes the sessions just recovered or imported.
    QCoro::Task<ConversationSessionList> listing = store->loadListedIndex();

    try {
        co_await guard(std::move(recovering));
    } catch (const std::exception& error) {
        note("Interrupted sessions could not be recovered: ", error);
    }
    for (QCoro::Task<>& migrating : migrations) {
        // Each import has its own try block: if the second of three fails, the third is still
        // awaited and its outcome taken.
        try {
            co_await guard(std::move(migrating));
        } catch (const std::exception& error) {
            note("Conversation history could not be imported as a session: ", error);
        }
    }

    // Stays false when the index cannot be read. The old list then remains, and the recount
    // further down is skipped.
    bool listed = false;
    try {
        ConversationSessionList index = co_await guard(std::move(listing));
        m_context.state.library.conversationSessions = std::move(index);
        listed = true;
    } catch (const std::exception& error) {
        note("Saved sessions could not be loaded: ", error);
    }

    ViewModelState& s = m_context.state;
    // Any failed step so far leaves the selected session and its transcript, markers, artifacts
    // and summary as they were, even if the list itself was loaded.
    if (!failure) {
        // Review edits still waiting for their save are written before the workspace lets the session go.
        if (m_hooks.flushOutcomeReviewPersistence) {
            QCoro::Task<bool> flushing = m_hooks.flushOutcomeReviewPersistence();
            (void)co_await guard(std::move(flushing));
        }
        s.library.selectedConversationSession = std::nullopt;
        s.transcript.conversationTranscript = {};
        s.library.conversationSessionMarkers = {};
        s.library.conversationSessionArtifacts = {}; // its observer refreshes the receipt cache
        s.outcome.conversationSummary = std::nullopt;
        if (m_hooks.clearOutcomeWorkspaceState) m_hooks.clearOutcomeWorkspaceState();
    }
    // Both flags are cleared after a failure too. Rename and delete still stay refused while
    // isWorkItemIndexLoading is set, which lasts until the indexes are in place.
    s.library.isConversationSessionArchiveLoading = false;
    s.transcript.isConversationTranscriptLoading = false;

    if (m_inboxHold) {
        // The future is taken before the wait because releaseInboxLoad drops the member pointer
        // while this coroutine is suspended.
        QFuture<void> released = m_inboxHold->future();
        co_await guard(std::move(released));
    }
    // The work items and the reviews waiting go to the work items' queue together; the live counts
    // are read after them (they come from the work items just read). All are shown in one turn, so
    // the window redraws once for all of them.
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadingItems = store->loadWorkItemIndex();
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadingReviews = store->loadPendingReviewIndex();
    // Empty optional and empty vector differ here: a failed load leaves the index shown as it is,
    // while a successful load of no items replaces it with an empty one.
    std::optional<std::vector<WorkItemIndexEntry>> items;
    try {
        items = co_await guard(std::move(loadingItems));
    } catch (const std::exception& error) {
        note("Work items could not be loaded: ", error);
    }

    std::optional<std::vector<PendingOutcomeReviewIndexEntry>> reviews;
    try {
        reviews = co_await guard(std::move(loadingReviews));
    } catch (const std::exception& error) {
        note("Reviews waiting for you could not be loaded: ", error);
    }

    // Stays empty when the list was not loaded or the counts cannot be read, and the loop below
    // then changes nothing.
    QHash<QUuid, qint64> counts;
    if (listed) {
        // A count that cannot be read stays as the index wrote it.
        try {
            QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = store->loadIndex();
            const std::vector<ConversationSessionIndexEntry> live = co_await guard(std::move(loading));
            for (const ConversationSessionIndexEntry& entry : live) counts.insert(entry.sessionID, entry.openActionItemCount);
        } catch (const std::exception&) {
        }
    }

    if (items) s.review.workItemIndex = std::move(*items);
    if (reviews) s.review.pendingOutcomeReviewIndex = std::move(*reviews);
    // Only the counts are taken: the rows shown may have changed meanwhile, each change with its own row.
    ConversationSessionList shown = s.library.conversationSessions();
    bool recounted = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto count = counts.constFind(shown.sessionID(i));
        // A session added since the counts were read has no entry and keeps its own number. If a
        // row shows 3 and the store says 5, the row becomes 5; if every row already agrees, the
        // list is not assigned again.
        if (count == counts.constEnd() || *count == shown.openActionItemCount(i)) continue;
        shown.setOpenActionItemCount(i, *count);
        recounted = true;
    }
    if (recounted) s.library.conversationSessions = std::move(shown);
    // Cleared only after the indexes are assigned, so a rename or delete cannot begin and then
    // have its changes overwritten by this load.
    s.review.isWorkItemIndexLoading = false;
    if (failure) s.setStatus(StatusColor::orange, *failure);
}

// Returns true once the store has written the title, even if the inbox refresh after it fails. The
// entry is taken by value because it is read again after the coroutine has been suspended.
QCoro::Task<bool> SessionLibrary::renameConversationSession(ConversationSessionIndexEntry entry, QString title) {
    ViewModelState& s = m_context.state;
    if (!canMutateConversationSessionLibrary()) co_return false;
    // Trimming comes first, so a title made only of spaces ends up empty and is refused. A title
    // of 130 plain letters keeps its first 100.
    const QString cleaned = Text::graphemePrefix(Text::trimmed(title), kTitleLimit);
    if (cleaned.isEmpty()) {
        s.setStatus(StatusColor::orange, QStringLiteral("Enter a Session name before renaming."));
        co_return false;
    }

    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<SessionLibraryStore> store = m_store;
    // Set before the first wait; the failure return and the normal end both clear it.
    s.routing.isBusy = true;
    ConversationSessionRecord record;
    std::optional<QString> failure;
    try {
        QCoro::Task<ConversationSessionRecord> renaming =
            store->renameSession(entry.profileID, entry.sessionID, cleaned, m_context.services.clock->now());
        record = co_await guard(std::move(renaming));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) {
        s.setStatus(StatusColor::red, QStringLiteral("The Session could not be renamed: ") + *failure);
        s.routing.isBusy = false;
        co_return false;
    }

    // The artifact flag and the open-item count are carried over from the entry passed in, as a
    // rename does not work them out again.
    upsertConversationSessionIndex(record.indexEntry(entry.hasArtifacts, entry.openActionItemCount));
    // Compared now: the selection may have changed while the store wrote.
    if (s.library.selectedConversationSession() && s.library.selectedConversationSession()->id == record.id) {
        s.library.selectedConversationSession = record;
        s.draft.workSessionTitle = record.title;
    }

    // The title is stored; an inbox that cannot be refreshed is a notice of its own.
    std::optional<QString> refreshFailure;
    try {
        QCoro::Task<std::vector<WorkItemIndexEntry>> loading = store->loadWorkItemIndex();
        std::vector<WorkItemIndexEntry> items = co_await guard(std::move(loading));
        // Assigned before the reviews are requested, so a failure in that second load still leaves
        // the work items refreshed.
        m_context.state.review.workItemIndex = std::move(items);
        QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadingReviews = store->loadPendingReviewIndex();
        std::vector<PendingOutcomeReviewIndexEntry> reviews = co_await guard(std::move(loadingReviews));
        m_context.state.review.pendingOutcomeReviewIndex = std::move(reviews);
    } catch (const std::exception& error) {
        refreshFailure = describeError(error);
    }
    if (refreshFailure)
        s.setStatus(StatusColor::orange, QStringLiteral("Session renamed, but the inbox could not be refreshed: ") + *refreshFailure);
    else
        s.setStatus(StatusColor::green, QStringLiteral("Session renamed."));
    s.routing.isBusy = false;
    co_return true;
}

// Returns at once and leaves the work to a task. The busy flag set here is cleared by
// deleteSession, and the entry is copied into the task because the caller's reference may not last
// that long.
void SessionLibrary::deleteConversationSession(const ConversationSessionIndexEntry& entry) {
    if (!canMutateConversationSessionLibrary()) return;
    m_context.state.routing.isBusy = true;
    const OwnerGuard guard = m_context.guard;
    SessionLibrary* self = this;
    m_context.guard.startTask([guard, self, entry](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> deleting = self->deleteSession(entry);
        co_await guard(std::move(deleting));
    });
}

// Expects the busy flag to be set already and clears it on each return. The store deletes first;
// reminders, index rows and the selection follow only on success, so a failed deletion leaves the
// session in the lists.
QCoro::Task<> SessionLibrary::deleteSession(ConversationSessionIndexEntry entry) {
    ViewModelState& s = m_context.state;
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<SessionLibraryStore> store = m_store;
    // Reads the current selection on each call, which lets the same test be repeated after the
    // waits.
    const auto isSelected = [&s, &entry] {
        return s.library.selectedConversationSession() && s.library.selectedConversationSession()->id == entry.sessionID;
    };

    // Collected while the index still has these rows; the ids are needed after the store has
    // deleted the session.
    std::vector<QUuid> workItemIDs;
    for (const WorkItemIndexEntry& row : m_context.state.review.workItemIndex())
        if (row.sessionID == entry.sessionID) workItemIDs.push_back(row.workItemID);

    std::optional<QString> failure;
    if (isSelected()) {
        if (m_hooks.flushOutcomeReviewPersistence) {
            QCoro::Task<bool> flushing = m_hooks.flushOutcomeReviewPersistence();
            const bool flushed = co_await guard(std::move(flushing));
            // A flush that answers false ends the deletion before anything is removed, and no
            // status is set here.
            if (!flushed) {
                s.routing.isBusy = false;
                co_return;
            }
        }
        // The transcript load is cancelled and the writer flushed before the store is asked to
        // delete, so writes still waiting do not arrive after the session has gone. If the flush
        // throws, the deletion is skipped and the error shown.
        if (m_hooks.cancelConversationTranscriptLoad) m_hooks.cancelConversationTranscriptLoad();
        if (const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = s.transcript.transcriptPersistence) {
            try {
                QCoro::Task<> flushing = writer->flush();
                co_await guard(std::move(flushing));
            } catch (const std::exception& error) {
                failure = describeError(error);
            }
        }
    }
    if (!failure) {
        try {
            QCoro::Task<> deleting = store->deleteSession(entry.sessionID, entry.profileID);
            co_await guard(std::move(deleting));
        } catch (const std::exception& error) {
            failure = describeError(error);
        }
    }
    if (failure) {
        s.setStatus(StatusColor::red, QStringLiteral("The session could not be deleted: ") + *failure);
        s.routing.isBusy = false;
        co_return;
    }

    // Reached only after the store has deleted the session, so a failed deletion keeps its
    // reminders.
    if (m_hooks.cancelReminders) {
        QCoro::Task<> cancelling = m_hooks.cancelReminders(workItemIDs);
        co_await guard(std::move(cancelling));
    }

    // Read after the waits, so reminders scheduled meanwhile are kept. With A, B and C scheduled
    // and A and C belonging to this session, B remains.
    QSet<QUuid> scheduled = s.review.scheduledReminderWorkItemIDs();
    for (const QUuid& id : workItemIDs) scheduled.remove(id);
    s.review.scheduledReminderWorkItemIDs = std::move(scheduled);

    // These lists are also copied only now, with no wait before they are assigned back, so changes
    // made during the deletion are not lost.
    ConversationSessionList sessions = s.library.conversationSessions();
    sessions.eraseSession(entry.sessionID);
    s.library.conversationSessions = std::move(sessions);
    std::vector<WorkItemIndexEntry> items = m_context.state.review.workItemIndex();
    std::erase_if(items, [&](const auto& row) { return row.sessionID == entry.sessionID; });
    m_context.state.review.workItemIndex = std::move(items);
    std::vector<PendingOutcomeReviewIndexEntry> reviews = m_context.state.review.pendingOutcomeReviewIndex();
    std::erase_if(reviews, [&](const auto& row) { return row.sessionID == entry.sessionID; });
    m_context.state.review.pendingOutcomeReviewIndex = std::move(reviews);

    // Compared again: the selection may have changed while the store deleted.
    if (isSelected()) clearDeletedSelection();
    s.setStatus(StatusColor::green, QStringLiteral("Session deleted."));
    s.routing.isBusy = false;
}

// Puts the drafts back to the active profile's defaults. Where there is no active profile, or it
// has no default for a field, the fixed value applies: a missing purpose becomes other and a
// missing tone becomes professional.
void SessionLibrary::clearDeletedSelection() {
    ViewModelState& s = m_context.state;
    clearSelectedWorkspace();

    s.draft.workSessionTitle = QString();
    s.draft.workSessionObjective = QString();
    s.draft.workSessionParticipantLabel = QString();
    const auto profile = [&s] { return s.profiles.activeConversationProfile(); };
    s.draft.workSessionPurpose = profile() && profile()->defaultSessionPurpose ? *profile()->defaultSessionPurpose
                                                                              : ConversationWorkSessionPurpose::other;
    s.draft.workSessionPreferredOutputType = profile() && profile()->preferredSessionOutputType
                                                 ? *profile()->preferredSessionOutputType
                                                 : ConversationSessionOutputType::conciseSummary;
    s.draft.replySuggestionIntent = profile() && profile()->defaultReplySuggestionIntent ? *profile()->defaultReplySuggestionIntent
                                                                                        : ReplySuggestionIntent::answerDirectly;
    s.draft.replySuggestionTone =
        profile() && profile()->defaultReplySuggestionTone ? *profile()->defaultReplySuggestionTone : ReplySuggestionTone::professional;
    clearWorkSessionContinuityContext();
    // Copied after the draft value has been chosen, so the two agree: with no preferred type in
    // the profile, both become conciseSummary.
    s.outcome.summaryOutputType = s.draft.workSessionPreferredOutputType();
}

} // namespace ombrelo
