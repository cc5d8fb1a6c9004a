/*
 * Makes the two outcome changes that span several stores survive an interruption. Each commit
 * checks its input, writes a JSON journal holding the complete new state, applies that journal to
 * the work-item, review or receipt storage, and deletes it last. A journal still on disk is
 * therefore unfinished work: replay runs it through the same apply functions, moves it to a
 * "failed" folder if its content can't apply, or leaves it for a later load. Commits and
 * single-item edits replay their session's journals before they read or write its items, all under
 * the root lock. The single-item edits at the end share one read-change-save routine and need no
 * journal.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorageInternal.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"
#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"

#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>

namespace ombrelo {

using namespace sessionstore;

namespace {

// These prefixes both build the journal names and recognise them: the folder scan filters on them,
// and replay picks the document type from them. Changing one would leave journals already on disk
// unnoticed.
const QString kCompletedReviewPrefix = QStringLiteral("completed-review-");
const QString kPublicationPrefix = QStringLiteral("publication-");

// The one refusal used for every broken rule in this code, from a wrong journal schema to a stale
// edit. During replay permanentReason files it as "invalid_relationship", so throwing it while
// decoding or applying a journal sets that journal aside.
WorkItemStorageError relationship() { return WorkItemStorageError::invalidRelationship(); }

bool hasCompletedReview(const std::vector<OutcomeReviewRecord>& reviews) {
    return std::any_of(reviews.begin(), reviews.end(), [](const auto& r) { return r.status == OutcomeReviewStatus::completed; });
}

// A journal left for a later load: it could not be read or applied now.
void logDeferred(const QString& path, const std::exception& error) {
    Log::warning(QStringLiteral("outcome_journal_deferred"),
                 {{QStringLiteral("file"), QFileInfo(path).fileName()}, {QStringLiteral("error"), describeError(error)}});
}

// A journal whose own content can never apply: kept out of the way instead of blocking its session.
// Anything else (a file that cannot be read or written now, a session record that cannot be read) is
// tried again later.
std::optional<QString> permanentReason(const std::exception& error) {
    // The tests go by exception type, so a new validation error has to be added here, or a journal
    // that raises it is retried at each load instead of being set aside.
    if (dynamic_cast<const DecodingError*>(&error)) return QStringLiteral("undecodable");
    if (dynamic_cast<const WorkItemStorageError*>(&error)) return QStringLiteral("invalid_relationship");
    if (dynamic_cast<const WorkItemValidationError*>(&error) || dynamic_cast<const OutcomeReviewValidationError*>(&error) ||
        dynamic_cast<const OutcomePublicationReceiptValidationError*>(&error))
        return QStringLiteral("invalid_record");
    // A clash of key or identifier with a stored receipt would come back on each replay, so it
    // counts as permanent. Other kinds of receipt storage error fall through to the retry answer.
    if (const auto* receipts = dynamic_cast<const OutcomePublicationReceiptStorageError*>(&error)) {
        using Case = OutcomePublicationReceiptStorageError::Case;
        if (receipts->kind() == Case::duplicateIdempotencyKey || receipts->kind() == Case::duplicateIdentifier)
            return QStringLiteral("conflicting_receipt");
    }
    return std::nullopt;
}

} // namespace

// The journal of a finished review: everything needed to repeat both saves without the caller. It
// is filled by position, here and in the commit, so the field order matters.
struct ConversationWorkSessionStorage::CompletedReviewDocument {
    qint64 schemaVersion = ConversationWorkSessionStorage::journalSchemaVersion;
    // Session before profile: both are QUuid, so swapping the two in a positional initialiser
    // would still compile.
    QUuid sessionID;
    QUuid profileID;
    std::vector<WorkItem> workItems;
    std::vector<OutcomeReviewRecord> reviews;

    QJsonObject toJson() const {
        return {{QStringLiteral("schema_version"), schemaVersion},
                {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                {QStringLiteral("work_items"), encodedList(workItems)},
                {QStringLiteral("reviews"), encodedList(reviews)}};
    }
    // Reads the version but doesn't judge it; replayJournal compares it with journalSchemaVersion
    // before anything is applied.
    static CompletedReviewDocument fromJson(const QJsonObject& object) {
        const JsonReader r(object);
        return {r.integer(QStringLiteral("schema_version")), r.uuid(QStringLiteral("session_id")), r.uuid(QStringLiteral("profile_id")),
                r.list(QStringLiteral("work_items"), [](const QJsonValue& v, const QString& p) { return WorkItem::fromJson(v, p); }),
                r.list(QStringLiteral("reviews"), [](const QJsonValue& v, const QString& p) { return OutcomeReviewRecord::fromJson(v, p); })};
    }
};

// The journal of a publication: the receipt plus the session's whole item list as it should stand
// afterwards, not just the published items.
struct ConversationWorkSessionStorage::PublicationDocument {
    qint64 schemaVersion = ConversationWorkSessionStorage::journalSchemaVersion;
    QUuid profileID;
    // Also the source of the session ID, which this document doesn't store separately; replay
    // takes it from receipt.sessionID.
    OutcomePublicationReceipt receipt;
    std::vector<WorkItem> workItems;

    QJsonObject toJson() const {
        return {{QStringLiteral("schema_version"), schemaVersion},
                {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                {QStringLiteral("receipt"), receipt.toJson()},
                {QStringLiteral("work_items"), encodedList(workItems)}};
    }
    static PublicationDocument fromJson(const QJsonObject& object) {
        const JsonReader r(object);
        return {r.integer(QStringLiteral("schema_version")), r.uuid(QStringLiteral("profile_id")),
                OutcomePublicationReceipt::fromJson(r.value(QStringLiteral("receipt")), r.pathFor(QStringLiteral("receipt"))),
                r.list(QStringLiteral("work_items"), [](const QJsonValue& v, const QString& p) { return WorkItem::fromJson(v, p); })};
    }
};

// One fixed path per kind, profile and session, so at most one journal of each kind can wait for a
// session. That is why commits replay what is pending first: writing the new journal would
// otherwise take the place of the unfinished one.
QStringList ConversationWorkSessionStorage::journalURLs(const QUuid& profileID, const QUuid& sessionID) const {
    QStringList urls;
    // The order is part of the contract: the two functions below take the review path at index 0
    // and the publication path at index 1.
    for (const QString& prefix : {kCompletedReviewPrefix, kPublicationPrefix})
        urls.append(journalFolder() + u'/' + prefix + lower(profileID) + u'-' + lower(sessionID) + QStringLiteral(".json"));
    return urls;
}

QString ConversationWorkSessionStorage::completedReviewCommitURL(const ConversationSessionRecord& record) const {
    return journalURLs(record.profileID, record.id).at(0);
}

QString ConversationWorkSessionStorage::publicationCommitURL(const ConversationSessionRecord& record) const {
    return journalURLs(record.profileID, record.id).at(1);
}

void ConversationWorkSessionStorage::removeJournal(const QString& path) {
    // Gone already means another replay finished it: the commit is done either way.
    m_files->remove(path);
}

// MARK: replay

void ConversationWorkSessionStorage::recoverPendingOutcomeTransactions() {
    if (m_access == Access::readOnly) return;
    auto guard = lockRoot();
    const QString folder = journalFolder();
    if (!m_files->exists(folder)) return;
    QStringList names;
    try {
        names = m_files->listDirectory(folder);
    } catch (const std::exception&) {
        // A folder that can't be listed leaves its journals in place for the next sweep.
        return;
    }
    for (const QString& name : names) {
        if (name.startsWith(u'.')) continue;
        // The prefix test also skips the "failed" subfolder, so journals set aside there are not
        // picked up again.
        if (!name.startsWith(kCompletedReviewPrefix) && !name.startsWith(kPublicationPrefix)) continue;
        replayJournal(folder + u'/' + name, false);
    }
}

// Replays one session's journals ahead of a change to it. A journal that can't be read or applied
// for now throws and so stops the caller's change, which would otherwise build on half-applied
// data. One that is moved aside does not throw, and the change goes on.
void ConversationWorkSessionStorage::recoverPendingOutcomeTransactions(const ConversationSessionRecord& record) {
    if (m_access == Access::readOnly) return;
    auto guard = lockRoot();
    replayJournal(completedReviewCommitURL(record), true);
    replayJournal(publicationCommitURL(record), true);
}

// Returns applied, movedAside, or nothingPending. The last covers both a journal that doesn't
// exist and, when reportFailure is false, one that was logged and left in place, so it is no proof
// that the path is free.
ConversationWorkSessionStorage::ReplayResult ConversationWorkSessionStorage::replayJournal(const QString& path, bool reportFailure) {
    const bool isPublication = QFileInfo(path).fileName().startsWith(kPublicationPrefix);
    // Read, decode, find the session the content names, apply; each failure judged permanent or not.
    QJsonObject object;
    try {
        const auto bytes = [&]() -> std::optional<QByteArray> {
            try {
                return m_files->read(path);
            } catch (const FileError& e) {
                if (e.errnoValue() == ENOENT) return std::nullopt;
                throw;
            }
        }();
        // The usual case for a replay ahead of a change: no earlier commit was interrupted.
        if (!bytes) return ReplayResult::nothingPending;
        object = Json::parseObject(*bytes);
    } catch (const DecodingError& e) {
        return setJournalAside(path, QStringLiteral("undecodable"), describeError(e), reportFailure);
    } catch (const std::exception& e) {
        if (reportFailure) throw;
        logDeferred(path, e);
        return ReplayResult::nothingPending;
    }

    // Tells the catch block below where an exception came from. The same DecodingError condemns
    // the journal while it is being decoded, but in the record phase it may concern the session's
    // own record, which is no reason to set the journal aside.
    enum class Phase { decode, record, apply } phase = Phase::decode;
    try {
        std::optional<CompletedReviewDocument> review;
        std::optional<PublicationDocument> publication;
        QUuid profileID, sessionID;
        qint64 schema = 0;
        if (isPublication) {
            publication = PublicationDocument::fromJson(object);
            profileID = publication->profileID;
            sessionID = publication->receipt.sessionID;
            schema = publication->schemaVersion;
        } else {
            review = CompletedReviewDocument::fromJson(object);
            profileID = review->profileID;
            sessionID = review->sessionID;
            schema = review->schemaVersion;
        }
        // Thrown while the phase is still decode, so a journal of another schema version is moved
        // aside as "invalid_relationship" rather than retried.
        if (schema != journalSchemaVersion) throw relationship();
        phase = Phase::record;
        // Without its session folder the journal has nothing to apply to. The phase is already
        // record here, so if the move itself throws, the catch block passes that on instead of
        // judging the journal's content by it.
        if (!m_files->exists(sessionFolder(profileID, sessionID)))
            return setJournalAside(path, QStringLiteral("session_missing"), QStringLiteral("The session folder no longer exists."), reportFailure);
        // The record is found by the IDs in the journal's content; the file name only decided the
        // kind.
        const ConversationSessionRecord record = loadRecordIn(profileID, sessionID);
        phase = Phase::apply;
        if (publication) applyPublication(*publication, record, path);
        else applyCompletedReview(*review, record, path);
        return ReplayResult::applied;
    } catch (const std::exception& e) {
        if (phase != Phase::record) {
            if (const auto reason = permanentReason(e)) return setJournalAside(path, *reason, describeError(e), reportFailure);
        }
        if (reportFailure) throw;
        logDeferred(path, e);
        return ReplayResult::nothingPending;
    }
}

// Failing to move a journal follows the same rule as failing to apply it: thrown when the caller
// asked for reports, otherwise logged, with the journal left to be judged again at the next
// replay.
ConversationWorkSessionStorage::ReplayResult ConversationWorkSessionStorage::setJournalAside(const QString& path, const QString& reason,
                                                                                          const QString& message, bool reportFailure) {
    try {
        moveJournalAside(path, reason, message);
        return ReplayResult::movedAside;
    } catch (const std::exception& e) {
        if (reportFailure) throw;
        logDeferred(path, e);
        return ReplayResult::nothingPending;
    }
}

void ConversationWorkSessionStorage::moveJournalAside(const QString& path, const QString& reason, const QString& message) {
    const QString failedFolder = journalFolder() + QStringLiteral("/failed");
    QString stem = QFileInfo(path).fileName();
    // Drops the five characters of ".json", so that the reason and time come before the extension:
    // "publication-x.json" set aside as undecodable becomes
    // "publication-x.undecodable-<time>.json".
    if (stem.endsWith(QStringLiteral(".json"))) stem.chop(5);
    const QString stamp = now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    prepareDirectory(failedFolder);
    QString target = failedFolder + u'/' + stem + u'.' + reason + u'-' + stamp + QStringLiteral(".json");
    // The same session can lose two journals for the same reason within one millisecond. The first
    // clash gives a name ending in "-2", the next "-3", so earlier evidence keeps its name.
    for (int n = 2; m_files->exists(target); ++n)
        target = failedFolder + u'/' + stem + u'.' + reason + u'-' + stamp + u'-' + QString::number(n) + QStringLiteral(".json");
    m_files->moveWithoutReplacing(path, target);
    Log::warning(QStringLiteral("outcome_journal_moved_aside"), {{QStringLiteral("file"), QFileInfo(path).fileName()},
                                                                 {QStringLiteral("reason"), reason},
                                                                 {QStringLiteral("moved_to"), QFileInfo(target).fileName()},
                                                                 {QStringLiteral("error"), message}});
}

// MARK: apply

void ConversationWorkSessionStorage::applyCompletedReview(const CompletedReviewDocument& document, const ConversationSessionRecord& record,
                                                          const QString& journalURL) {
    // Every check runs before the first save, so a refused document changes no storage. The commit
    // has made most of them already; they are repeated because a replayed document comes from
    // disk.
    if (document.schemaVersion != journalSchemaVersion || document.sessionID != record.id || document.profileID != record.profileID ||
        !allBelongTo(document.workItems, record.id) || !allBelongTo(document.reviews, record.id) ||
        !hasDistinctIDs(document.workItems, idOf) || !hasDistinctIDs(document.reviews, idOf) || !hasCompletedReview(document.reviews))
        throw relationship();
    for (const auto& item : document.workItems) item.validate();
    for (const auto& review : document.reviews) review.validate();
    m_workItemStorage->saveWorkItems(document.workItems, record);
    m_workItemStorage->saveReviews(document.reviews, record);
    // Last on purpose: if a save throws or the process stops before this, the journal is still
    // there and a replay repeats both saves with the same lists.
    removeJournal(journalURL);
}

void ConversationWorkSessionStorage::applyPublication(const PublicationDocument& document, const ConversationSessionRecord& record,
                                                      const QString& journalURL) {
    const OutcomePublicationReceipt& receipt = document.receipt;
    receipt.validate();
    // As a set, an ID listed twice in the receipt counts once, which the size comparison below
    // relies on.
    const QSet<QUuid> included(receipt.includedWorkItemIDs.begin(), receipt.includedWorkItemIDs.end());
    std::vector<const WorkItem*> published;
    for (const auto& item : document.workItems)
        if (included.contains(item.id)) published.push_back(&item);
    // An item the receipt lists must already carry the receipt's time as its publishedAt. The
    // commit sets this before writing the journal; nothing is marked here.
    const bool publishedMatch = std::all_of(published.begin(), published.end(), [&](const WorkItem* item) {
        return item->sourceOutcomeID == receipt.outcomeID && item->reviewState == WorkItemReviewState::confirmed &&
               item->status != WorkItemStatus::dismissed && item->publishedAt == receipt.createdAt;
    });
    // With distinct item IDs, equal sizes mean that each listed ID was found. A receipt naming
    // three items of which the document holds two gives 2 against 3 and is refused. A receipt
    // naming none passes with 0 against 0.
    if (document.schemaVersion != journalSchemaVersion || document.profileID != record.profileID || receipt.sessionID != record.id ||
        !allBelongTo(document.workItems, record.id) || !hasDistinctIDs(document.workItems, idOf) ||
        static_cast<qsizetype>(published.size()) != included.size() || !publishedMatch)
        throw relationship();
    for (const auto& item : document.workItems) item.validate();
    m_workItemStorage->saveWorkItems(document.workItems, record);
    // Follows the items, so a stored receipt doesn't get ahead of the items it names. If the
    // process stops between here and the removal below, the replay hands over the same receipt a
    // second time.
    receiptStorage().append(receipt);
    removeJournal(journalURL);
}

// MARK: commits

std::vector<WorkItem> ConversationWorkSessionStorage::commitCompletedOutcomeReview(const std::vector<WorkItem>& workItems,
                                                                                   const std::vector<OutcomeReviewRecord>& reviews,
                                                                                   const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    requireMetadata(record);
    // Must come before the journal is written, as the new one goes to the same path.
    recoverPendingOutcomeTransactions(record);
    // Checked before the journal exists, so bad input goes back to the caller and leaves nothing
    // behind to replay.
    for (const auto& item : workItems) item.validate();
    for (const auto& review : reviews) review.validate();
    if (!allBelongTo(workItems, record.id) || !allBelongTo(reviews, record.id) || !hasDistinctIDs(workItems, idOf) ||
        !hasDistinctIDs(reviews, idOf) || !hasCompletedReview(reviews))
        throw relationship();
    const CompletedReviewDocument document{journalSchemaVersion, record.id, record.profileID, workItems, reviews};
    const QString journal = completedReviewCommitURL(record);
    // From here on the change is recorded. If applying it throws, the caller sees the failure, yet
    // the journal stays and a later replay may still complete the change.
    write(document.toJson(), journal);
    applyCompletedReview(document, record, journal);
    return m_workItemStorage->loadWorkItems(record.profileID, record.id);
}

void ConversationWorkSessionStorage::checkReceiptAcceptable(const OutcomePublicationReceipt& receipt) {
    // The journal is written only for a receipt the store will take, so its replay cannot fail on it.
    using Error = OutcomePublicationReceiptStorageError;
    for (const auto& stored : receiptStorage().load()) {
        if (OutcomePublicationReceipt::sameKey(stored.idempotencyKey, receipt.idempotencyKey)) {
            // An exact repeat of a stored receipt is accepted, so a caller can retry a publication
            // that already landed. The same key with different content is refused, and so is the
            // same identifier under another key.
            if (stored == receipt) return;
            throw Error::of(Error::Case::duplicateIdempotencyKey);
        }
        if (stored.id == receipt.id) throw Error::of(Error::Case::duplicateIdentifier);
    }
}

std::vector<WorkItem> ConversationWorkSessionStorage::commitOutcomePublication(const OutcomePublicationReceipt& receipt, const QUuid& profileID) {
    requireWritable();
    auto guard = lockRoot();
    receipt.validate();
    const ConversationSessionRecord record = loadRecord(profileID, receipt.sessionID);
    recoverPendingOutcomeTransactions(record);
    // Read after the replay, so the list includes what a pending journal just brought in; the
    // whole list is saved back later.
    std::vector<WorkItem> items = m_workItemStorage->loadWorkItems(record.profileID, record.id);
    const QSet<QUuid> included(receipt.includedWorkItemIDs.begin(), receipt.includedWorkItemIDs.end());
    // A receipt that names no items skips the marking, but is still journalled and stored.
    if (!included.isEmpty()) {
        QSet<QUuid> eligible;
        for (const auto& item : items) {
            // A receipt keeps whole seconds: an item changed earlier within the receipt's second was published after it.
            const QDateTime changedInSecond = QDateTime::fromSecsSinceEpoch(item.updatedAt.toSecsSinceEpoch(), Qt::UTC);
            // With a receipt at second 10, an item changed at 10.7 counts as second 10 and is
            // eligible; one changed at 11.2 is not.
            if (item.sourceOutcomeID == receipt.outcomeID && item.reviewState == WorkItemReviewState::confirmed &&
                item.status != WorkItemStatus::dismissed && receipt.createdAt >= changedInSecond)
                eligible.insert(item.id);
        }
        // A subset test: one listed item that is missing, unconfirmed, dismissed or changed too
        // late refuses the whole publication.
        if (!eligible.contains(included)) throw relationship();
        for (auto& item : items) {
            if (!included.contains(item.id)) continue;
            item.schemaVersion = WorkItem::currentSchemaVersion;
            item.publishedAt = receipt.createdAt;
            // Keeps updatedAt from moving backwards: for the item changed at 10.7 and a receipt at
            // 10, publishedAt becomes 10 while updatedAt stays 10.7.
            item.updatedAt = std::max(item.updatedAt, receipt.createdAt);
        }
    }
    // Runs before the journal is written, since a clash found later would leave a journal that can
    // only be set aside.
    checkReceiptAcceptable(receipt);
    const PublicationDocument document{journalSchemaVersion, profileID, receipt, items};
    const QString journal = publicationCommitURL(record);
    write(document.toJson(), journal);
    applyPublication(document, record, journal);
    return items;
}

// Marks items as published without a receipt or a journal, as only the item list changes. Items
// that don't qualify are passed over silently, where commitOutcomePublication would refuse the
// call.
std::vector<WorkItem> ConversationWorkSessionStorage::recordOutcomePublication(const QUuid& outcomeID, const QSet<QUuid>& workItemIDs,
                                                                               const QDateTime& publishedAt, const QUuid& sessionID,
                                                                               const QUuid& profileID) {
    requireWritable();
    auto guard = lockRoot();
    const ConversationSessionRecord record = loadRecord(profileID, sessionID);
    recoverPendingOutcomeTransactions(record);
    std::vector<WorkItem> items = m_workItemStorage->loadWorkItems(record.profileID, record.id);
    if (workItemIDs.isEmpty() || items.empty()) return items;
    bool marked = false;
    for (auto& item : items) {
        if (!workItemIDs.contains(item.id) || item.sourceOutcomeID != outcomeID || item.reviewState != WorkItemReviewState::confirmed ||
            item.status == WorkItemStatus::dismissed)
            continue;
        // Compares exact times, without the rounding to whole seconds used for receipts: 10.0
        // against an item changed at 10.7 is refused. Items marked earlier in the loop exist only
        // in memory, so nothing is saved.
        if (publishedAt < item.updatedAt) throw relationship();
        item.schemaVersion = WorkItem::currentSchemaVersion;
        item.publishedAt = publishedAt;
        item.updatedAt = publishedAt;
        marked = true;
    }
    if (marked) saveWorkItems(items, record);
    return items;
}

// MARK: single work-item changes

bool ConversationWorkSessionStorage::isAllowedWorkItemTransition(WorkItemStatus from, WorkItemStatus to) {
    if (from == to) return true;
    switch (from) {
    case WorkItemStatus::open:
    case WorkItemStatus::inProgress: return true;
    case WorkItemStatus::done:
    case WorkItemStatus::dismissed: return to == WorkItemStatus::open;
    }
    return false;
}

// The shared path of the single-item edits. The callback works on a copy in memory, so it refuses
// an edit by throwing, and the stored list stays as it was. An unknown ID is refused too;
// otherwise the full list is saved and returned.
std::vector<WorkItem> ConversationWorkSessionStorage::changeWorkItem(const QUuid& workItemID, const QUuid& sessionID, const QUuid& profileID,
                                                                     const std::function<void(WorkItem&)>& change) {
    requireWritable();
    // Held from the read to the write, so an edit of the work-item coordinator cannot land in between.
    auto guard = lockRoot();
    const ConversationSessionRecord record = loadRecord(profileID, sessionID);
    recoverPendingOutcomeTransactions(record);
    std::vector<WorkItem> items = m_workItemStorage->loadWorkItems(record.profileID, record.id);
    const auto item = std::find_if(items.begin(), items.end(), [&](const WorkItem& w) { return w.id == workItemID; });
    if (item == items.end()) throw relationship();
    change(*item);
    saveWorkItems(items, record);
    return items;
}

namespace {

// Refuses an edit older than the item's last change. Equal times pass: with the item at 12, an
// edit at 12 is taken and one at 11 is not.
void requireNotStale(const WorkItem& item, const QDateTime& updatedAt) {
    if (updatedAt < item.updatedAt) throw relationship();
}

} // namespace

std::vector<WorkItem> ConversationWorkSessionStorage::updateWorkItemStatus(const QUuid& workItemID, WorkItemStatus status, const QUuid& sessionID,
                                                                           const QUuid& profileID, const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        if (!isAllowedWorkItemTransition(item.status, status)) throw relationship();
        requireNotStale(item, updatedAt);
        // An item not yet confirmed can only be opened or dismissed; starting or finishing it
        // needs confirmWorkItem first.
        if (item.reviewState != WorkItemReviewState::confirmed && status != WorkItemStatus::open && status != WorkItemStatus::dismissed)
            throw relationship();
        const WorkItemStatus oldStatus = item.status;
        const WorkItemReviewState oldReview = item.reviewState;
        item.status = status;
        switch (status) {
        case WorkItemStatus::open:
            // Undoes the dismissal of an unreviewed item, which set both status and review state
            // to dismissed: it returns to needsReview. An item confirmed before its dismissal kept
            // that state, so it reopens as confirmed.
            if (oldStatus == WorkItemStatus::dismissed && oldReview == WorkItemReviewState::dismissed) item.reviewState = WorkItemReviewState::needsReview;
            break;
        case WorkItemStatus::inProgress: break;
        case WorkItemStatus::done:
            item.reviewState = WorkItemReviewState::confirmed;
            item.snoozedUntil.reset();
            break;
        case WorkItemStatus::dismissed:
            if (oldReview == WorkItemReviewState::needsReview) item.reviewState = WorkItemReviewState::dismissed;
            item.snoozedUntil.reset();
            break;
        }
        item.updatedAt = updatedAt;
    });
}

std::vector<WorkItem> ConversationWorkSessionStorage::confirmWorkItem(const QUuid& workItemID, const QUuid& sessionID, const QUuid& profileID,
                                                                      const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        // A dismissed item has to be reopened through updateWorkItemStatus before it can be
        // confirmed.
        if (item.status == WorkItemStatus::dismissed) throw relationship();
        requireNotStale(item, updatedAt);
        item.reviewState = WorkItemReviewState::confirmed;
        item.updatedAt = updatedAt;
    });
}

std::vector<WorkItem> ConversationWorkSessionStorage::updateWorkItemDetails(const QUuid& workItemID, const QString& title, const WorkItemDue& due,
                                                                            const QUuid& sessionID, const QUuid& profileID,
                                                                            const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        requireNotStale(item, updatedAt);
        // Built as a separate item and validated before it replaces the old one, so a bad title or
        // due date throws with nothing saved. The arguments go by position; all but title, due,
        // schema version and updatedAt are carried over.
        WorkItem changed(WorkItem::currentSchemaVersion, item.id, item.sessionID, item.sourceOutcomeID, item.sourceCandidateID, title,
                         item.ownerKind, item.ownerLabel, due, item.status, item.reviewState,
                         item.snoozedUntil, item.publishedAt, item.evidenceReferences, item.createdAt, updatedAt);
        changed.validate();
        item = std::move(changed);
    });
}

std::vector<WorkItem> ConversationWorkSessionStorage::updateWorkItemSnooze(const QUuid& workItemID, const std::optional<QDateTime>& snoozedUntil,
                                                                           const QUuid& sessionID, const QUuid& profileID, const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        if (!item.isOpen()) throw relationship();
        requireNotStale(item, updatedAt);
        // The end of a snooze must lie strictly after the edit: for an edit at 10, a snooze until
        // 10 is refused. No value clears the snooze and skips this test.
        if (snoozedUntil && !(*snoozedUntil > updatedAt)) throw relationship();
        item.snoozedUntil = snoozedUntil;
        item.updatedAt = updatedAt;
    });
}

std::vector<WorkItem> ConversationWorkSessionStorage::updateWorkItemOwnership(const QUuid& workItemID, WorkItemOwnerKind ownerKind,
                                                                              const std::optional<QString>& ownerLabel, const QUuid& sessionID,
                                                                              const QUuid& profileID, const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        requireNotStale(item, updatedAt);
        item.schemaVersion = WorkItem::currentSchemaVersion;
        item.ownerKind = ownerKind;
        // Replaces the label as a whole: passing none removes the earlier one, even if the owner
        // kind stays the same.
        item.ownerLabel = ownerLabel;
        item.updatedAt = updatedAt;
    });
}

std::vector<WorkItem> ConversationWorkSessionStorage::updateWorkItemPublication(const QUuid& workItemID, const std::optional<QDateTime>& publishedAt,
                                                                                const QUuid& sessionID, const QUuid& profileID,
                                                                                const QDateTime& updatedAt) {
    return changeWorkItem(workItemID, sessionID, profileID, [&](WorkItem& item) {
        requireNotStale(item, updatedAt);
        item.schemaVersion = WorkItem::currentSchemaVersion;
        // Sets the mark directly, or clears it when no time is given. Unlike
        // recordOutcomePublication, it doesn't look at the item's outcome, review state or status,
        // and it leaves the stored receipts alone.
        item.publishedAt = publishedAt;
        item.updatedAt = updatedAt;
    });
}

} // namespace ombrelo
