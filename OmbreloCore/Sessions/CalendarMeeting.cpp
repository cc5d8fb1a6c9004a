/*
 * Builds a calendar meeting whose texts and participant list are bounded once, in the constructor,
 * and derives a session brief from those already shortened values.
 */
#include "OmbreloCore/Sessions/CalendarMeeting.h"

#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

CalendarMeeting::CalendarMeeting(const QString& id_, const QString& title_, QDateTime startsAt_, QDateTime endsAt_,
                                 const QStringList& participantLabels_, std::optional<QUrl> meetingURL_)
    : id(Text::graphemePrefix(id_, maximumIdentifierCharacterCount)), title(Text::graphemePrefix(title_, maximumTitleCharacterCount)),
      startsAt(std::move(startsAt_)), endsAt(std::move(endsAt_)), meetingURL(std::move(meetingURL_)) {
    for (const QString& label : participantLabels_) {
        // The size counts labels kept, not labels seen, so empty ones use up no place: with 60
        // labels of which the first is empty, the second to the fifty-first are kept.
        if (participantLabels.size() == maximumParticipantCount) break;
        const QString cut = Text::graphemePrefix(label, maximumParticipantLabelCharacterCount);
        if (!cut.isEmpty()) participantLabels.append(cut);
    }
}

QString CalendarMeeting::participantSummary() const { return participantLabels.mid(0, 5).join(QStringLiteral(", ")); }

SessionBrief CalendarMeeting::sessionBrief(const std::vector<QUuid>& selectedWorkItemIDs) const {
    return SessionBrief(title, QString(), participantSummary(), selectedWorkItemIDs);
}

} // namespace ombrelo
