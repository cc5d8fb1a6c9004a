#pragma once

#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The navigator's rules for the saved-session library, as pure functions.
namespace SessionLibraryPresenter {

// One day group: its English title key ("Today", "Yesterday", "This week", "Earlier") and the
// positions, in the view model's list, of its sessions.
struct SessionGroup {
    QString title;
    std::vector<std::size_t> entries;
    friend bool operator==(const SessionGroup&, const SessionGroup&) = default;
};

// What decides whether a later moment groups the same entries the same way.
struct Regrouping {
    QDateTime nextMidnight;
    QDateTime oldestThisWeek; // invalid: none in "This week"
    // Whether `later`, not before the grouped moment, groups the same entries the same way in the zone.
    bool holdsAt(const QDateTime& later, const QTimeZone& zone) const;
};

// Groups the list by the day each session started, in the given zone, in one pass; the list's
// order is kept inside each group and empty groups are left out. "This week" is the seven days
// before now, not the calendar week. `regrouping`, when given, gets what decides regrouping.
std::vector<SessionGroup> group(const ConversationSessionList& entries, const QDateTime& now, const QTimeZone& zone,
                                Regrouping* regrouping = nullptr);
// The first moment of the day after `now` in the zone: when the groups change next.
QDateTime nextMidnight(const QDateTime& now, const QTimeZone& zone);

// The title shown for a session: its own title, the localised "Previous conversation", or the
// profile name and the start date and time.
QString displayTitle(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager& language, const QTimeZone& zone);
// "45m", "1h", "1h 5m"; none while the session has no end.
std::optional<QString> durationText(const ConversationSessionIndexEntry& entry);
QString startTimeText(const ConversationSessionIndexEntry& entry, const QTimeZone& zone);
// The second detail line: the purpose, and the trimmed participant when there is one.
QString purposeLine(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager& language);
QString timeLine(const ConversationSessionIndexEntry& entry, const QTimeZone& zone);

QString statusSymbol(ConversationWorkSessionStatus status);
QString statusAccessibleValue(ConversationWorkSessionStatus status, const InterfaceLanguageManager& language);
QString rowAccessibleName(const ConversationSessionIndexEntry& entry, const InterfaceLanguageManager& language, const QTimeZone& zone);

// The rename dialog's confirm button: not while the text is blank or the library may not change.
bool canConfirmRename(const QString& text, bool canMutateConversationSessionLibrary);
QString deleteMessage(const QString& displayTitle, const InterfaceLanguageManager& language);

} // namespace SessionLibraryPresenter

} // namespace ombrelo
