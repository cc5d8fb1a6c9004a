#pragma once

#include "OmbreloApp/ViewModel/NeighbourState.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Desktop/LocalNotificationCenter.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/WorkItems/WorkReminderPlanner.h"

#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// `notificationsUnavailable`: no notification service answers on this desktop; the reminders were
// kept and are shown once one runs.
enum class LocalWorkReminderErrorCase { permissionDenied, notificationsUnavailable };

class LocalWorkReminderError : public TypedAppError<LocalWorkReminderErrorCase> {
public:
    explicit LocalWorkReminderError(LocalWorkReminderErrorCase kase);
    // Whether the failure is that case: reminders kept, but nobody shows them now.
    static bool isNotificationsUnavailable(const std::exception_ptr& failure);
};

// The application's one client of the local notifications: a work item has at most one reminder,
// the request "ombri.work-item.<lower-case id>". Nothing of it leaves this computer. Main thread;
// calls may interleave at their suspensions, which the fixed identifiers make harmless.
class LocalWorkReminderScheduler {
public:
    static constexpr qsizetype maximumPlansPerCall = 20;
    static inline const QString identifierPrefix = QStringLiteral("ombri.work-item.");

    // Without a centre every schedule is refused as not permitted and nothing is pending.
    explicit LocalWorkReminderScheduler(std::shared_ptr<LocalNotificationCenter> center);
    ~LocalWorkReminderScheduler();
    LocalWorkReminderScheduler(const LocalWorkReminderScheduler&) = delete;
    LocalWorkReminderScheduler& operator=(const LocalWorkReminderScheduler&) = delete;

    // Schedules the first 20 plans; an add that fails takes back this call's earlier ones and is rethrown.
    // Throws LocalWorkReminderError, the permission request's error or the centre's. When no
    // notification service answers, the plans are kept all the same and the call then throws
    // `notificationsUnavailable`.
    QCoro::Task<> schedule(std::vector<WorkReminderPlan> plans);
    QCoro::Task<> schedule(WorkReminderPlan plan);
    // Removes the pending and the shown reminders of the items. Never fails.
    void cancel(const std::vector<QUuid>& workItemIDs);
    void cancel(const QUuid& workItemID) { cancel(std::vector<QUuid>{workItemID}); }
    // The work items whose reminder has not fired yet.
    QCoro::Task<QSet<QUuid>> scheduledWorkItemIDs();

    // The work item and session a reminder's request points to; none for any other request.
    static std::optional<LocalWorkReminderNavigation> navigation(const LocalNotificationRequest& request);
    static QString identifier(const QUuid& workItemID);
    // The request of a plan, under the given title.
    static LocalNotificationRequest request(const WorkReminderPlan& plan, const QString& notificationTitle);

    const std::shared_ptr<LocalNotificationCenter>& center() const noexcept { return m_center; }

private:
    // False when no notification service answers; throws when notifications are refused.
    QCoro::Task<bool> ensureAuthorization();

    std::shared_ptr<LocalNotificationCenter> m_center;
    // Its calls resume only while it lives (the centre may answer after it has gone). Made on the
    // main thread.
    OwnerLifetime m_lifetime;
};

} // namespace ombrelo
