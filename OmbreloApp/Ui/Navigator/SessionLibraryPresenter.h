#pragma once

#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The navigator's rules for the saved-session library, as pure functions.
namespace SessionLibraryPresenter {

// One day group: its English title key ("Today", "Yesterday", "This week", "Earlier") and the
// positions, in the view model's list, of its sessions. They are kept as runs of consecutive
// positions: a list in the library's order makes each group one run (two for "This week" when a
// session starts in the future), so a group costs the same whatever the library's size.
class SessionGroup {
public:
    SessionGroup() = default;
    explicit SessionGroup(QString title) : title(std::move(title)) {}

    QString title;

    // Positions come in list order, each after the last.
    void append(std::size_t position);
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // The position of the group's `k`-th session, `k` below size().
    std::size_t at(std::size_t k) const;
    // Where in the group the position stands; none when the group does not hold it.
    std::optional<std::size_t> find(std::size_t position) const;
    std::vector<std::size_t> positions() const;

    friend bool operator==(const SessionGroup&, const SessionGroup&) = default;

private:
    struct Run {
        std::size_t first = 0;  // position in the list
        std::size_t count = 0;
        std::size_t before = 0; // the group's sessions in the runs before it
        friend bool operator==(const Run&, const Run&) = default;
    };
    std::vector<Run> m_runs;
    std::size_t m_size = 0;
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
