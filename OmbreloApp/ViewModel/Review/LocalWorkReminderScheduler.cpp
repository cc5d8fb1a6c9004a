/*
 * Turns reminder plans into notification requests, hands them to the notification center, and
 * reads them back. The link between the two is the identifier, built from a fixed prefix and the
 * work item id, so cancelling, listing and opening need no table of their own. schedule asks for
 * authorization first, then adds the requests one by one, and takes back those already added if
 * one fails. A missing notification service is reported only after the requests were added.
 */
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {
QString localWorkReminderErrorText(LocalWorkReminderErrorCase kase) {
    switch (kase) {
    case LocalWorkReminderErrorCase::permissionDenied:
        return QStringLiteral("Notifications are disabled for OmbriAI. Allow them in your desktop's notification settings to create local reminders.");
    case LocalWorkReminderErrorCase::notificationsUnavailable:
        return QStringLiteral("No notification service answers on this desktop, so reminders cannot be shown now. They are kept and shown once one runs.");
    }
    return {};
}
} // namespace

LocalWorkReminderError::LocalWorkReminderError(LocalWorkReminderErrorCase kase)
    : TypedAppError(kase, QStringLiteral("dev.ombrelo.local-work-reminders"), kase == LocalWorkReminderErrorCase::permissionDenied ? 1 : 2,
                    localWorkReminderErrorText(kase)) {}

bool LocalWorkReminderError::isNotificationsUnavailable(const std::exception_ptr& failure) {
    // Rethrowing a null exception_ptr is undefined, and callers pass null after a success.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const LocalWorkReminderError& error) {
        return error.kind() == LocalWorkReminderErrorCase::notificationsUnavailable;
    } catch (const std::exception&) {
        return false;
    }
}

LocalWorkReminderScheduler::LocalWorkReminderScheduler(std::shared_ptr<LocalNotificationCenter> center) : m_center(std::move(center)) {}

// Ends the lifetime that the guards in the coroutines below come from, so that a wait still open
// can notice that the scheduler is gone.
LocalWorkReminderScheduler::~LocalWorkReminderScheduler() { m_lifetime.end(); }

// The same work item gives the same identifier, which lets cancel and navigation compute it again
// instead of storing it.
QString LocalWorkReminderScheduler::identifier(const QUuid& workItemID) { return identifierPrefix + Json::uuidPathString(workItemID); }

LocalNotificationRequest LocalWorkReminderScheduler::request(const WorkReminderPlan& plan, const QString& notificationTitle) {
    LocalNotificationRequest request;
    request.identifier = identifier(plan.workItemID);
    request.title = notificationTitle;
    // A plan "Send notes" in the session "Weekly call" reads "Send notes — Weekly call"; without a
    // session title it is just "Send notes".
    request.body = plan.sessionTitle.isEmpty() ? plan.title : plan.title + QStringLiteral(" \u2014 ") + plan.sessionTitle;
    request.playsDefaultSound = true;
    request.userInfo.insert(QStringLiteral("work_item_id"), Json::uuidPathString(plan.workItemID));
    request.userInfo.insert(QStringLiteral("session_id"), Json::uuidPathString(plan.sessionID));
    // Whole seconds in UTC: the reminder fires at that instant whatever zone the user moves to.
    const QDateTime utc = plan.fireAt.toUTC();
    // Fractions of a second are dropped: 09:00:00.750 becomes 09:00:00.
    request.fireAt = QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
    return request;
}

// True means that notifications are allowed, false that no service is available, and a refusal is
// thrown as permissionDenied. False is not an error here, so that schedule can still hand over the
// requests. Without a center the answer is permissionDenied too.
QCoro::Task<bool> LocalWorkReminderScheduler::ensureAuthorization() {
    const OwnerGuard guard = m_lifetime.guard();
    const std::shared_ptr<LocalNotificationCenter> center = m_center;
    if (!center) throw LocalWorkReminderError(LocalWorkReminderErrorCase::permissionDenied);
    QCoro::Task<LocalNotificationAuthorizationStatus> reading = center->authorizationStatus();
    const LocalNotificationAuthorizationStatus status = co_await guard(std::move(reading));
    switch (status) {
    case LocalNotificationAuthorizationStatus::authorized:
    case LocalNotificationAuthorizationStatus::provisional:
    case LocalNotificationAuthorizationStatus::ephemeral: co_return true;
    case LocalNotificationAuthorizationStatus::notDetermined: {
        QCoro::Task<bool> asking = center->requestAuthorization();
        const bool granted = co_await guard(std::move(asking));
        if (granted) co_return true;
        throw LocalWorkReminderError(LocalWorkReminderErrorCase::permissionDenied);
    }
    case LocalNotificationAuthorizationStatus::unavailable: co_return false;
    case LocalNotificationAuthorizationStatus::denied: break;
    }
    throw LocalWorkReminderError(LocalWorkReminderErrorCase::permissionDenied);
}

// Plans beyond maximumPlansPerCall are dropped from the end without an error, so a caller that
// counts or marks them has to cut its list the same way.
QCoro::Task<> LocalWorkReminderScheduler::schedule(std::vector<WorkReminderPlan> plans) {
    if (plans.empty()) co_return;
    const OwnerGuard guard = m_lifetime.guard();
    if (static_cast<qsizetype>(plans.size()) > maximumPlansPerCall) plans.resize(maximumPlansPerCall);
    QCoro::Task<bool> authorizing = ensureAuthorization();
    const bool serviceAnswers = co_await guard(std::move(authorizing));

    const QString title = InterfaceLanguageManager::shared().localized(QStringLiteral("Work item due"));
    // Shown instead when the reminder reaches the desktop well after its time (computer off or asleep).
    const QString lateTitle = InterfaceLanguageManager::shared().localized(QStringLiteral("Overdue work item"));
    const std::shared_ptr<LocalNotificationCenter> center = m_center;
    std::vector<QUuid> added;
    for (const WorkReminderPlan& plan : plans) {
        std::exception_ptr failure;
        try {
            LocalNotificationRequest reminder = request(plan, title);
            reminder.lateTitle = lateTitle;
            QCoro::Task<> adding = center->add(std::move(reminder));
            co_await guard(std::move(adding));
        } catch (...) {
            // Comes before the rollback, because cancel uses members of this object, which must
            // not be touched once it is gone.
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        // If the third of three plans fails, the first two are withdrawn and the third one's error
        // goes to the caller. The failed plan itself is not in added.
        if (failure) {
            // No partial set of this call's reminders stays behind.
            cancel(added);
            std::rethrow_exception(failure);
        }
        added.push_back(plan.workItemID);
    }
    // Thrown last on purpose of order: by now the center has accepted all requests, and callers
    // read this error as kept but not shown.
    if (!serviceAnswers) throw LocalWorkReminderError(LocalWorkReminderErrorCase::notificationsUnavailable);
}

QCoro::Task<> LocalWorkReminderScheduler::schedule(WorkReminderPlan plan) {
    std::vector<WorkReminderPlan> plans{std::move(plan)};
    QCoro::Task<> scheduling = schedule(std::move(plans));
    co_await std::move(scheduling);
}

// Takes away both the waiting request and a notification already on display. An empty list or a
// missing center makes this a no-op.
void LocalWorkReminderScheduler::cancel(const std::vector<QUuid>& workItemIDs) {
    if (workItemIDs.empty() || !m_center) return;
    QStringList identifiers;
    for (const QUuid& id : workItemIDs) identifiers << identifier(id);
    m_center->removePendingRequests(identifiers);
    m_center->removeDeliveredNotifications(identifiers);
}

// Requests with another prefix, or whose remainder is not a valid id, are skipped. Without a
// center the set is empty.
QCoro::Task<QSet<QUuid>> LocalWorkReminderScheduler::scheduledWorkItemIDs() {
    const OwnerGuard guard = m_lifetime.guard();
    QSet<QUuid> ids;
    const std::shared_ptr<LocalNotificationCenter> center = m_center;
    if (!center) co_return ids;
    QCoro::Task<std::vector<LocalNotificationRequest>> reading = center->pendingRequests();
    const std::vector<LocalNotificationRequest> pending = co_await guard(std::move(reading));
    for (const LocalNotificationRequest& request : pending) {
        if (!request.identifier.startsWith(identifierPrefix)) continue;
        if (const auto id = Json::parseUuid(QStringView(request.identifier).mid(identifierPrefix.size()))) ids.insert(*id);
    }
    co_return ids;
}

// The session id is found only in userInfo, as the identifier carries just the work item. A
// missing or unreadable value gives no navigation.
std::optional<LocalWorkReminderNavigation> LocalWorkReminderScheduler::navigation(const LocalNotificationRequest& request) {
    if (!request.identifier.startsWith(identifierPrefix)) return std::nullopt;
    const auto workItemText = request.userInfo.constFind(QStringLiteral("work_item_id"));
    const auto sessionText = request.userInfo.constFind(QStringLiteral("session_id"));
    if (workItemText == request.userInfo.constEnd() || sessionText == request.userInfo.constEnd()) return std::nullopt;
    const std::optional<QUuid> workItemID = Json::parseUuid(*workItemText);
    const std::optional<QUuid> sessionID = Json::parseUuid(*sessionText);
    if (!workItemID || !sessionID) return std::nullopt;
    // The work item id is present twice, in the identifier and in userInfo. If the two disagree,
    // the request leads nowhere rather than to a wrong item.
    if (request.identifier != identifier(*workItemID)) return std::nullopt;
    return LocalWorkReminderNavigation{*workItemID, *sessionID};
}

} // namespace ombrelo
