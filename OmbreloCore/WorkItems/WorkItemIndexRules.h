#pragma once

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <vector>

namespace ombrelo {

// The orders, merges and checks that keep the inbox indexes ordered and trustworthy. Pure values only.
// Every sort is a stable merge of our own. Ties between identifiers compare their upper-case text.
namespace WorkItemIndexRules {

constexpr qint64 maximumUnresolvedItemCount = 1101; // 1,100 item reviews plus the summary
constexpr qsizetype maximumProfileNameCharacterCount = 40;
constexpr qsizetype maximumSessionTitleCharacterCount = 100;
constexpr qsizetype maximumParticipantLabelCharacterCount = 100;

// Identifier text order (upper-case hyphenated), without building the texts.
bool uuidTextPrecedes(const QUuid& a, const QUuid& b);

// Items with a due instant first, earlier first; then the newer update; then the lower id text.
bool itemSort(const WorkItem& a, const WorkItem& b);
// Rows needing review first; all others by due instant, newer update, lower id text. A total order: a
// confirmed and a dismissed row are ordered by those keys too, never left unordered.
bool indexPrecedes(const WorkItemIndexEntry& a, const WorkItemIndexEntry& b);
// Newer update first, then the lower review id text.
bool pendingReviewPrecedes(const PendingOutcomeReviewIndexEntry& a, const PendingOutcomeReviewIndexEntry& b);
// Newer update first; equal times keep their order.
bool reviewPrecedes(const OutcomeReviewRecord& a, const OutcomeReviewRecord& b);

std::vector<WorkItem> sortedItems(std::vector<WorkItem> items);
std::vector<OutcomeReviewRecord> sortedReviews(std::vector<OutcomeReviewRecord> reviews);
std::vector<WorkItemIndexEntry> sortedIndex(std::vector<WorkItemIndexEntry> rows);
std::vector<PendingOutcomeReviewIndexEntry> sortedPendingReviews(std::vector<PendingOutcomeReviewIndexEntry> rows);

// Merges two ordered lists; on a tie the first list's row comes first. Callers pass the kept rows first.
std::vector<WorkItemIndexEntry> mergeSortedIndex(std::vector<WorkItemIndexEntry> first, std::vector<WorkItemIndexEntry> second);
std::vector<PendingOutcomeReviewIndexEntry> mergeSortedPendingReviews(std::vector<PendingOutcomeReviewIndexEntry> first,
                                                                      std::vector<PendingOutcomeReviewIndexEntry> second);

// One session's rows swapped into an ordered list: the other sessions' rows keep their order, the new
// rows are sorted and merged in after any row they tie with.
void replaceSessionRows(std::vector<WorkItemIndexEntry>& list, const QUuid& sessionID, std::vector<WorkItemIndexEntry> rows);
void replaceSessionRows(std::vector<PendingOutcomeReviewIndexEntry>& list, const QUuid& sessionID,
                        std::vector<PendingOutcomeReviewIndexEntry> rows);

// The work item's own field rules applied to a row; lengths in user-perceived characters.
bool isValidIndexEntry(const WorkItemIndexEntry& entry);
// Distinct review ids, at most one row per session and outcome, and every row within its bounds.
bool isValidPendingReviewIndex(const std::vector<PendingOutcomeReviewIndexEntry>& entries);

// The source's folder is named after the session and its parent after the profile, letter case ignored.
bool sourceBelongsToSession(const QString& sourcePath, const QUuid& profileID, const QUuid& sessionID);

// The latest review of each outcome that is still in progress, as inbox rows; in no particular order.
std::vector<PendingOutcomeReviewIndexEntry> pendingEntries(const std::vector<OutcomeReviewRecord>& reviews,
                                                           const ConversationSessionRecord& record);

// Open rows per session; sessions without one are absent.
QHash<QUuid, qint64> openItemCounts(const std::vector<WorkItemIndexEntry>& entries);

} // namespace WorkItemIndexRules

} // namespace ombrelo
