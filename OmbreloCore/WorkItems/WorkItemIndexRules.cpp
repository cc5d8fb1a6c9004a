/*
 * Orders, merges and checks the rows of the inbox indexes, and derives pending rows and open
 * counts from their sources. Sorting and merging share one comparator per row type: a list must
 * already be in that comparator's order before rows are merged into it, or the result is
 * unordered. The checks only report whether rows are acceptable and change nothing. No state is
 * held between calls.
 */
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/StableMergeSort.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/TimeZones.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <tuple>

namespace ombrelo::WorkItemIndexRules {

namespace {

// A text has at most `limit` characters; no text has more characters than UTF-16 units.
bool fitsCharacters(const QString& text, qsizetype limit) { return text.size() <= limit || Text::graphemeCount(text) <= limit; }
// An absent text fits any limit; where a text is mandatory, its presence is tested separately.
bool fitsCharacters(const std::optional<QString>& text, qsizetype limit) { return !text || fitsCharacters(*text, limit); }

// Due instant, then the newer update, then the lower id text; the rule the item and row orders share.
template <typename Row>
bool dueThenRecency(const Row& a, const Row& b, const QUuid& aID, const QUuid& bID) {
    // A row with an instant precedes one without. A valid dateOnly row has no dueAt, so it sorts
    // among the undated rows and its day plays no part.
    if (a.dueAt.has_value() != b.dueAt.has_value()) return a.dueAt.has_value();
    if (a.dueAt && *a.dueAt != *b.dueAt) return *a.dueAt < *b.dueAt;
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    // The id settles what is left, so two rows with different ids never tie.
    return uuidTextPrecedes(aID, bID);
}

// Expects `list` to be in `precedes` order already, since only the new rows are sorted here. Empty
// `rows` simply remove the session from the list.
template <typename Row, typename Precedes>
void replaceRows(std::vector<Row>& list, const QUuid& sessionID, std::vector<Row> rows, Precedes precedes) {
    // The old rows must go before the merge: afterwards this test would match the session's new
    // rows as well.
    std::erase_if(list, [&sessionID](const Row& row) { return row.sessionID == sessionID; });
    stableMergeSort(rows, precedes);
    mergeInto(list, std::move(rows), precedes);
}

} // namespace

// Comparing the fields as numbers gives the text order because each is printed as fixed-width
// hexadecimal, highest digit first: 0x0000000A is below 0x00000010 just as "0000000A" comes before
// "00000010".
bool uuidTextPrecedes(const QUuid& a, const QUuid& b) {
    return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3) ||
           (std::tie(a.data1, a.data2, a.data3) == std::tie(b.data1, b.data2, b.data3) &&
            std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4)));
}

bool itemSort(const WorkItem& a, const WorkItem& b) { return dueThenRecency(a, b, a.id, b.id); }

bool indexPrecedes(const WorkItemIndexEntry& a, const WorkItemIndexEntry& b) {
    const bool aReview = a.reviewState == WorkItemReviewState::needsReview;
    const bool bReview = b.reviewState == WorkItemReviewState::needsReview;
    if (aReview != bReview) return aReview;
    return dueThenRecency(a, b, a.workItemID, b.workItemID);
}

bool pendingReviewPrecedes(const PendingOutcomeReviewIndexEntry& a, const PendingOutcomeReviewIndexEntry& b) {
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return uuidTextPrecedes(a.reviewID, b.reviewID);
}

// There is no id tie-break, so reviews with equal times depend on the sort being stable.
bool reviewPrecedes(const OutcomeReviewRecord& a, const OutcomeReviewRecord& b) { return a.updatedAt > b.updatedAt; }

std::vector<WorkItem> sortedItems(std::vector<WorkItem> items) {
    stableMergeSort(items, itemSort);
    return items;
}

std::vector<OutcomeReviewRecord> sortedReviews(std::vector<OutcomeReviewRecord> reviews) {
    stableMergeSort(reviews, reviewPrecedes);
    return reviews;
}

std::vector<WorkItemIndexEntry> sortedIndex(std::vector<WorkItemIndexEntry> rows) {
    stableMergeSort(rows, indexPrecedes);
    return rows;
}

std::vector<PendingOutcomeReviewIndexEntry> sortedPendingReviews(std::vector<PendingOutcomeReviewIndexEntry> rows) {
    stableMergeSort(rows, pendingReviewPrecedes);
    return rows;
}

std::vector<WorkItemIndexEntry> mergeSortedIndex(std::vector<WorkItemIndexEntry> first, std::vector<WorkItemIndexEntry> second) {
    return mergeSorted(std::move(first), std::move(second), indexPrecedes);
}

std::vector<PendingOutcomeReviewIndexEntry> mergeSortedPendingReviews(std::vector<PendingOutcomeReviewIndexEntry> first,
                                                                      std::vector<PendingOutcomeReviewIndexEntry> second) {
    return mergeSorted(std::move(first), std::move(second), pendingReviewPrecedes);
}

void replaceSessionRows(std::vector<WorkItemIndexEntry>& list, const QUuid& sessionID, std::vector<WorkItemIndexEntry> rows) {
    replaceRows(list, sessionID, std::move(rows), indexPrecedes);
}

void replaceSessionRows(std::vector<PendingOutcomeReviewIndexEntry>& list, const QUuid& sessionID,
                        std::vector<PendingOutcomeReviewIndexEntry> rows) {
    replaceRows(list, sessionID, std::move(rows), pendingReviewPrecedes);
}

bool isValidIndexEntry(const WorkItemIndexEntry& e) {
    if (Text::isBlank(e.title) || !fitsCharacters(e.profileNameSnapshot, maximumProfileNameCharacterCount) ||
        !fitsCharacters(e.title, WorkItem::maximumTitleScalarCount) || !fitsCharacters(e.ownerLabel, WorkItem::maximumOwnerLabelScalarCount) ||
        !fitsCharacters(e.dueDate, WorkItem::maximumDueDateScalarCount) ||
        !fitsCharacters(e.dueTimezone, WorkItem::maximumDueTimezoneScalarCount))
        return false;
    // The outcome and candidate ids name the source together: a row may have both or neither, but
    // not one alone.
    if (e.sourceOutcomeID.has_value() != e.sourceCandidateID.has_value()) return false;
    // Only a participant must have an owner label; the other kinds may carry one or not.
    if (e.ownerKind == WorkItemOwnerKind::participant && (!e.ownerLabel || Text::isBlank(*e.ownerLabel))) return false;
    if (e.dueTimezone && !TimeZones::isKnown(*e.dueTimezone)) return false;
    // The precision decides which due fields may be present. dateOnly needs a valid day and no
    // instant, dateTime the reverse, and both may go without a zone; unspecified allows none of
    // the three.
    switch (e.duePrecision) {
    case WorkItemDuePrecision::unspecified: return !e.dueDate && !e.dueAt && !e.dueTimezone;
    case WorkItemDuePrecision::dateOnly: return e.dueDate && LocalCalendarDate::isValid(*e.dueDate) && !e.dueAt;
    case WorkItemDuePrecision::dateTime: return !e.dueDate && e.dueAt;
    }
    return false;
}

bool isValidPendingReviewIndex(const std::vector<PendingOutcomeReviewIndexEntry>& entries) {
    QSet<QUuid> reviews;
    QSet<std::pair<QUuid, QUuid>> outcomes;
    for (const auto& e : entries) {
        // Two keys are guarded: a repeated review id fails, and so does a second review of the
        // same outcome in the same session, even under a new review id.
        if (reviews.contains(e.reviewID) || outcomes.contains({e.sessionID, e.outcomeID})) return false;
        reviews.insert(e.reviewID);
        outcomes.insert({e.sessionID, e.outcomeID});
        // The unresolved count may run from 0 up to and including 1101. One row out of bounds
        // rejects the whole list.
        if (!fitsCharacters(e.profileNameSnapshot, maximumProfileNameCharacterCount) ||
            !fitsCharacters(e.sessionTitle, maximumSessionTitleCharacterCount) ||
            !fitsCharacters(e.participantLabel, maximumParticipantLabelCharacterCount) || e.unresolvedItemCount < 0 ||
            e.unresolvedItemCount > maximumUnresolvedItemCount || e.sourceTranscriptRevision < 0)
            return false;
    }
    return true;
}

// Climbs from the file by its path text: for "<profile>/<session>/file", the first path() gives
// the session folder and the second the profile folder. The disk is not consulted.
bool sourceBelongsToSession(const QString& sourcePath, const QUuid& profileID, const QUuid& sessionID) {
    const QFileInfo source(sourcePath);
    const QFileInfo sessionFolder(source.path());
    const QFileInfo profileFolder(sessionFolder.path());
    return sessionFolder.fileName().compare(Json::uuidPathString(sessionID), Qt::CaseInsensitive) == 0 &&
           profileFolder.fileName().compare(Json::uuidPathString(profileID), Qt::CaseInsensitive) == 0;
}

std::vector<PendingOutcomeReviewIndexEntry> pendingEntries(const std::vector<OutcomeReviewRecord>& reviews,
                                                           const ConversationSessionRecord& record) {
    // Holds pointers into `reviews`, so that vector must stay unchanged until the rows are built.
    QHash<QUuid, const OutcomeReviewRecord*> latest;
    // Remembers the order in which outcomes first appear, so the result does not vary with the
    // hash's iteration order.
    std::vector<QUuid> outcomes;
    for (const auto& review : reviews) {
        auto it = latest.find(review.outcomeID);
        if (it == latest.end()) {
            latest.insert(review.outcomeID, &review);
            outcomes.push_back(review.outcomeID);
            continue;
        }
        const OutcomeReviewRecord& kept = **it;
        // On equal times the lower id text wins, which keeps the choice between two reviews
        // independent of their input order.
        if (review.updatedAt > kept.updatedAt || (review.updatedAt == kept.updatedAt && uuidTextPrecedes(review.id, kept.id))) *it = &review;
    }
    std::vector<PendingOutcomeReviewIndexEntry> out;
    for (const QUuid& outcome : outcomes) {
        const OutcomeReviewRecord& review = *latest.value(outcome);
        // The status is tested only once the latest review is known. If an outcome has an
        // in-progress review from 11:00 and a completed one from 12:00, it gives no row; filtering
        // by status first would bring the older one back.
        if (review.status == OutcomeReviewStatus::inProgress) out.emplace_back(review, record);
    }
    return out;
}

QHash<QUuid, qint64> openItemCounts(const std::vector<WorkItemIndexEntry>& entries) {
    QHash<QUuid, qint64> out;
    // operator[] starts a new session at 0 and is reached only for an open row, which is why a
    // session without open rows gets no entry.
    for (const auto& e : entries)
        if (e.isOpen()) ++out[e.sessionID];
    return out;
}

} // namespace ombrelo::WorkItemIndexRules
