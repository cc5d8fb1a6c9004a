/*
 * Builds the draft of a follow-up session from one inbox row. The session's identifiers, title,
 * participant and purpose are filled in every case, while the objective and the context preview
 * are added only on request.
 */
#include "OmbreloCore/WorkItems/WorkItemFollowUpDraft.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationContext.h"

#include <QStringList>

namespace ombrelo {

namespace {

// A participant without an owner label is shown by the row's participantLabel. An unassigned item
// can still carry a label, which then replaces the word "unassigned".
QString ownerSentence(const WorkItemIndexEntry& item) {
    switch (item.ownerKind) {
    case WorkItemOwnerKind::me: return QStringLiteral("Owner: me");
    case WorkItemOwnerKind::participant: return QStringLiteral("Owner: ") + item.ownerLabel.value_or(item.participantLabel);
    case WorkItemOwnerKind::unassigned: return QStringLiteral("Owner: ") + item.ownerLabel.value_or(QStringLiteral("unassigned"));
    }
    return {};
}

} // namespace

// The prefix counts toward the limit: "Follow-up: " takes 11 of the 100 title characters and
// leaves 89 for the session title.
WorkItemFollowUpDraft::WorkItemFollowUpDraft(const WorkItemIndexEntry& item, bool includesItemContext)
    : sourceSessionID(item.sessionID), sourceProfileID(item.profileID), sourceSessionTitle(item.sessionTitle),
      title(Text::graphemePrefix(QStringLiteral("Follow-up: ") + item.sessionTitle, maximumTitleCharacterCount)),
      participantLabel(Text::graphemePrefix(item.participantLabel, maximumParticipantCharacterCount)), purpose(item.purpose) {
    // Stopping here leaves the objective empty and contextPreview unset, so none of the item's own
    // text reaches the draft.
    if (!includesItemContext) return;
    objective = Text::graphemePrefix(QStringLiteral("Follow up on: ") + item.title, maximumObjectiveCharacterCount);
    QStringList sentences{QStringLiteral("Open item: ") + item.title, ownerSentence(item)};
    // The day wins when both day and instant are set, and the precision is not consulted; with
    // neither, the sentence is left out.
    if (item.dueDate)
        sentences.append(QStringLiteral("Due: ") + *item.dueDate);
    else if (item.dueAt)
        sentences.append(QStringLiteral("Due: ") + OmbriISO8601::formatPlain(*item.dueAt));
    contextPreview = ConversationContext::boundedUserContext(sentences.join(QStringLiteral(". ")), maximumContextWordCount);
}

} // namespace ombrelo
