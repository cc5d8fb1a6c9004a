#pragma once

#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace ombrelo {

// An upcoming calendar event offered as the source of the next session's brief.
struct CalendarMeeting {
    static constexpr qsizetype maximumIdentifierCharacterCount = 500;
    static constexpr qsizetype maximumTitleCharacterCount = 200;
    static constexpr qsizetype maximumParticipantLabelCharacterCount = 120;
    static constexpr qsizetype maximumParticipantCount = 50;

    // Cuts the identifier, title and labels; drops labels left empty, keeps the first 50. Trims nothing.
    CalendarMeeting(const QString& id, const QString& title, QDateTime startsAt, QDateTime endsAt, const QStringList& participantLabels,
                    std::optional<QUrl> meetingURL);

    QString id;
    QString title;
    QDateTime startsAt;
    QDateTime endsAt;
    QStringList participantLabels;
    std::optional<QUrl> meetingURL;

    QString participantSummary() const; // the first five labels joined with ", "
    SessionBrief sessionBrief(const std::vector<QUuid>& selectedWorkItemIDs) const;

    friend bool operator==(const CalendarMeeting&, const CalendarMeeting&) = default;
};

} // namespace ombrelo
