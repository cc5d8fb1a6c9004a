#pragma once

#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <optional>

namespace ombrelo {

// What a follow-up session seeded from one inbox row will hold; computed on demand, never stored.
struct WorkItemFollowUpDraft {
    static constexpr qsizetype maximumTitleCharacterCount = 100;
    static constexpr qsizetype maximumObjectiveCharacterCount = 600;
    static constexpr qsizetype maximumParticipantCharacterCount = 100;
    static constexpr int maximumContextWordCount = 30;

    WorkItemFollowUpDraft(const WorkItemIndexEntry& item, bool includesItemContext);

    QUuid sourceSessionID;
    QUuid sourceProfileID;
    QString sourceSessionTitle;
    QString title;
    QString objective;
    QString participantLabel;
    ConversationWorkSessionPurpose purpose = ConversationWorkSessionPurpose::other;
    std::optional<QString> contextPreview;

    friend bool operator==(const WorkItemFollowUpDraft&, const WorkItemFollowUpDraft&) = default;
};

} // namespace ombrelo
