#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/Sessions/CalendarMeeting.h"
#include "OmbreloCore/Sessions/CalendarStore.h"

#include <QDateTime>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

enum class LocalCalendarMeetingErrorCase { permissionDenied };

// Calendar access is off and cannot be asked for, or the user refused it.
class LocalCalendarMeetingError final : public TypedAppError<LocalCalendarMeetingErrorCase> {
public:
    static constexpr const char* kDomain = "dev.ombrelo.calendar-meetings";
    static inline const QString kPermissionDeniedMessage = QStringLiteral(
        "Calendar access is off: OmbriAI cannot read your calendar files. Make them readable to your user to prepare from a meeting.");

    explicit LocalCalendarMeetingError(LocalCalendarMeetingErrorCase kase = LocalCalendarMeetingErrorCase::permissionDenied)
        : TypedAppError(kase, QString::fromLatin1(kDomain), 1, kPermissionDeniedMessage) {}
};

// The upcoming timed meetings of the user's calendars, read afresh on every call and never kept.
// Its calls run one after another on its own queue, off the caller's thread.
class LocalCalendarMeetingProvider {
public:
    static constexpr qint64 kMinimumHorizonSeconds = 60;
    static constexpr int kMaximumCount = 100;
    static inline const QString kUntitledMeetingTitle = QStringLiteral("Upcoming meeting");

    explicit LocalCalendarMeetingProvider(std::shared_ptr<CalendarStore> store);
    ~LocalCalendarMeetingProvider();

    // Asks for access when it was never answered; throws LocalCalendarMeetingError when it is off,
    // the store's own error when asking fails, CancellationError once the token is cancelled.
    QCoro::Task<std::vector<CalendarMeeting>> upcomingMeetings(QDateTime now, double horizonSeconds, int maximumCount,
                                                               CancellationToken cancellation = CancellationToken());

    // The same work on the calling thread (the queue's job, and tests).
    static std::vector<CalendarMeeting> readUpcomingMeetings(CalendarStore& store, const QDateTime& now, double horizonSeconds,
                                                             int maximumCount, const CancellationToken& cancellation = CancellationToken::none());
    // One event as a meeting: its id is the event's identifier and its start, so the occurrences of
    // a repeating event stay apart.
    static CalendarMeeting meetingOf(const CalendarEvent& event);

private:
    std::shared_ptr<CalendarStore> m_store;
    std::shared_ptr<SerialExecutor> m_queue;
};

} // namespace ombrelo
