/*
 * Sorts the session list into day groups and turns single entries into the texts a row shows.
 * group() walks the list once and files each position under one of four titles; a SessionGroup
 * keeps runs of neighbouring positions instead of entries, and at() and find() translate between a
 * place in the group and a place in the list. The Regrouping filled along the way lets holdsAt()
 * tell later whether the same list would still be grouped alike. The text functions keep no state
 * between calls.
 */
#include "OmbreloApp/Ui/Navigator/SessionLibraryPresenter.h"

#include "OmbreloApp/Localization/InterfaceDisplayName.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"
#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>
#include <iterator>

namespace ombrelo::SessionLibraryPresenter {

std::vector<SessionGroup> group(const ConversationSessionList& entries, const QDateTime& now, const QTimeZone& zone,
                                Regrouping* regrouping) {
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // The days' bounds as moments, so that each session is only compared: converting a thousand
    // start times into the zone took a good part of a frame at every refresh of the list.
    const QDateTime todayStarts = today.startOfDay(zone);
    // Steps by calendar date and not by 24 hours, so days of 23 or 25 hours at a clock change keep
    // their right bounds.
    const QDateTime tomorrowStarts = today.addDays(1).startOfDay(zone);
    const QDateTime yesterdayStarts = today.addDays(-1).startOfDay(zone);
    // A rolling week, not a calendar one: on a Friday at 15:00 it reaches back to the Friday
    // before at 15:00, and a session from 14:00 that day counts as earlier.
    const QDateTime weekAgo = local.addDays(-7);
    // The order matters: the slot numbers 0 to 3 below index this vector, and it is also the order
    // of display.
    std::vector<SessionGroup> groups{SessionGroup(QStringLiteral("Today")), SessionGroup(QStringLiteral("Yesterday")),
                                     SessionGroup(QStringLiteral("This week")), SessionGroup(QStringLiteral("Earlier"))};
    QDateTime oldestThisWeek;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QDateTime started = entries.startedAt(i);
        std::size_t slot = 3; // also where a session without a start time goes
        if (started.isValid()) {
            if (started >= todayStarts && started < tomorrowStarts) slot = 0;
            else if (started >= yesterdayStarts && started < todayStarts) slot = 1;
            else if (weekAgo.isValid() && started >= weekAgo) {
                slot = 2;
                // The earliest start in this group is the first to drop out as the week moves on,
                // which is what holdsAt() checks.
                if (!oldestThisWeek.isValid() || started < oldestThisWeek) oldestThisWeek = started;
            }
        }
        groups[slot].append(i);
    }
    // Callers that do not need the bounds pass null.
    if (regrouping) *regrouping = Regrouping{tomorrowStarts, oldestThisWeek};
    std::vector<SessionGroup> shown;
    // Empty groups are left out, so no title stands without sessions under it.
    for (SessionGroup& group : groups)
        if (!group.empty()) shown.push_back(std::move(group));
    return shown;
}

// Positions must arrive in ascending order. A position next to the last run lengthens it, any
// other opens a new run that notes how many came before: 0, 1, 2, 5, 6 become one run of 3 from 0
// with 0 before it, and one run of 2 from 5 with 3 before it.
void SessionGroup::append(std::size_t position) {
    if (!m_runs.empty() && m_runs.back().first + m_runs.back().count == position) ++m_runs.back().count;
    else m_runs.push_back(Run{position, 1, m_size});
    ++m_size;
}

// Expects k below the group's size and does not check it. With runs 0-2 and 5-6, k = 4 falls in
// the second run, which has 3 before it, and gives 5 + (4 - 3) = 6.
std::size_t SessionGroup::at(std::size_t k) const {
    const auto run = std::prev(std::upper_bound(m_runs.begin(), m_runs.end(), k, [](std::size_t k, const Run& r) { return k < r.before; }));
    return run->first + (k - run->before);
}

// The inverse of at(): with runs 0-2 and 5-6, position 6 gives 3 + (6 - 5) = 4, while position 4
// lies past the end of the first run and gives none.
std::optional<std::size_t> SessionGroup::find(std::size_t position) const {
    // Runs come in list order, so the one that may hold the position is the last starting at or before it.
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), position, [](std::size_t p, const Run& r) { return p < r.first; });
    if (after == m_runs.begin()) return std::nullopt;
    const Run& run = *std::prev(after);
    if (position >= run.first + run.count) return std::nullopt;
    return run.before + (position - run.first);
}

std::vector<std::size_t> SessionGroup::positions() const {
    std::vector<std::size_t> all;
    all.reserve(m_size);
    for (const Run& run : m_runs)
        for (std::size_t i = 0; i < run.count; ++i) all.push_back(run.first + i);
    return all;
}

// Valid only for the same list and zone, and for a moment not before the grouping. A Regrouping
// that was never filled has no midnight and holds at no time.
bool Regrouping::holdsAt(const QDateTime& later, const QTimeZone& zone) const {
    // Today and yesterday change only at midnight; as the week's start moves on, its oldest session
    // is the first to leave it (and none of the earlier ones comes back).
    if (!nextMidnight.isValid() || later >= nextMidnight) return false;
    // Equality still holds, matching the >= in group(): a session from Monday 10:00 stays in the
    // week up to and including the next Monday at 10:00.
    return !oldestThisWeek.isValid() || later.toTimeZone(zone).addDays(-7) <= oldestThisWeek;
}

// The day is read in the zone before one is added: 23:30 UTC on 7 March in a zone two hours ahead
// is already 8 March, so the result is 00:00 on 9 March there.
QDateTime nextMidnight(const QDateTime& now, const QTimeZone& zone) {
    const QDate tomorrow = now.toTimeZone(zone).date().addDays(1);
    return QDateTime(tomorrow, QTime(0, 0), zone);
}

// A title of blanks counts as none and falls back to the profile name and start time. The one
// stock title is translated; any other is shown as typed, without its outer blanks.
QString displayTitle(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager& language, const QTimeZone& zone) {
    const QString trimmed = Text::trimmed(entry.title);
    if (trimmed == QStringLiteral("Previous conversation")) return language.localized(trimmed);
    if (!trimmed.isEmpty()) return trimmed;
    return language.localizedFormat(QStringLiteral("%@ \u00b7 %@"),
                                    {entry.profileNameSnapshot,
                                     DateTimeText::format(entry.startedAt, DateTimeText::Style::dateTime, zone)});
}

// Whole minutes, with the remainder cut off: 125 minutes give "2h 5m" and 120 give "2h". A session
// that has not ended has no duration.
std::optional<QString> durationText(const ConversationSessionIndexEntry& entry) {
    if (!entry.endedAt) return std::nullopt;
    qint64 minutes = entry.startedAt.msecsTo(*entry.endedAt) / 1000 / 60;
    // Anything under a minute shows as "1m", as does an end at or before the start.
    if (minutes < 1) minutes = 1;
    if (minutes < 60) return QString::number(minutes) + u'm';
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0) return QString::number(hours) + u'h';
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + u'm';
}

QString startTimeText(const ConversationSessionIndexEntry& entry, const QTimeZone& zone) {
    return DateTimeText::format(entry.startedAt, DateTimeText::Style::time, zone);
}

QString timeLine(const ConversationSessionIndexEntry& entry, const QTimeZone& zone) {
    QString line = startTimeText(entry, zone) + QStringLiteral(" \u00b7 ") + entry.profileNameSnapshot;
    // Left out together with its separator while the session has no end.
    if (const std::optional<QString> duration = durationText(entry)) line += QStringLiteral(" \u00b7 ") + *duration;
    return line;
}

QString purposeLine(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager&) {
    QString line = interfaceDisplayName(entry.purpose);
    if (entry.participantLabel) {
        const QString participant = Text::trimmed(*entry.participantLabel);
        // Tested after trimming, so a label of blanks does not leave a separator hanging at the
        // end.
        if (!participant.isEmpty()) line += QStringLiteral(" \u00b7 ") + participant;
    }
    return line;
}

QString statusSymbol(ConversationWorkSessionStatus status) {
    switch (status) {
    case ConversationWorkSessionStatus::active:
        return QStringLiteral("waveform-circle-filled");
    case ConversationWorkSessionStatus::completed:
        return QStringLiteral("check-circle");
    case ConversationWorkSessionStatus::interrupted:
        return QStringLiteral("emblem-important");
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new status is not handled.
    return {};
}

QString statusAccessibleValue(ConversationWorkSessionStatus status, const InterfaceLanguageManager& language) {
    switch (status) {
    case ConversationWorkSessionStatus::active:
        return language.localized(QStringLiteral("Live"));
    case ConversationWorkSessionStatus::completed:
        return language.localized(QStringLiteral("Completed"));
    case ConversationWorkSessionStatus::interrupted:
        return language.localized(QStringLiteral("Session ended unexpectedly"));
    }
    return {};
}

QString rowAccessibleName(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager& language, const QTimeZone& zone) {
    return displayTitle(entry, language, zone) + QStringLiteral(", ") + entry.profileNameSnapshot;
}

// Trims as displayTitle() does, so a name that would be shown as missing cannot be confirmed.
bool canConfirmRename(const QString& text, bool canMutateConversationSessionLibrary) {
    return canMutateConversationSessionLibrary && !Text::trimmed(text).isEmpty();
}

// The sentence with its placeholder is the lookup key, so a translation can put the title where
// its grammar needs it.
QString deleteMessage(const QString& displayTitle, const InterfaceLanguageManager& language) {
    return language.localizedFormat(QStringLiteral("This permanently removes the transcript, saved moments, and outputs for %@."),
                                    {displayTitle});
}

} // namespace ombrelo::SessionLibraryPresenter
