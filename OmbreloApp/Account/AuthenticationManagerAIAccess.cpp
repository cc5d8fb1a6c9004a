// The account's AI-access lock as the backend last reported it, and the check scheduled for just
// after a temporary lock ends.
#include "OmbreloApp/Account/AuthenticationManager.h"

#include <QPointer>

namespace ombrelo {

void AuthenticationManager::applyAIServiceAccess(const AIServiceAccess& access) {
    if (!m_user) return; // a report after sign-out is dropped
    cancelTemporaryAIRestrictionRefresh();
    setAIAccess(access);
    scheduleTemporaryAIRestrictionRefresh(access);
}

void AuthenticationManager::resetAIAccess() {
    cancelTemporaryAIRestrictionRefresh();
    setAIAccess(std::nullopt);
}

void AuthenticationManager::cancelTemporaryAIRestrictionRefresh() {
    if (m_temporaryAIRestrictionRefresh) m_temporaryAIRestrictionRefresh->cancel();
    m_temporaryAIRestrictionRefresh.reset();
}

void AuthenticationManager::scheduleTemporaryAIRestrictionRefresh(const std::optional<AIServiceAccess>& access) {
    if (!access) return;
    const auto delay = access->refreshDelay(m_dependencies.clock->now());
    if (!delay) return;
    const CancellationToken cancellation;
    m_temporaryAIRestrictionRefresh = cancellation;
    refreshAIAccessAfter(std::chrono::duration_cast<std::chrono::milliseconds>(*delay), cancellation);
}

QCoro::Task<> AuthenticationManager::refreshAIAccessAfter(std::chrono::milliseconds delay, CancellationToken cancellation) {
    QPointer<AuthenticationManager> self(this);
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    co_await clock->sleep(delay);
    if (cancellation.isCancelled() || !self) co_return;
    co_await refreshAIAccess();
}

QCoro::Task<> AuthenticationManager::refreshAIAccess() {
    if (!m_accessToken) co_return;
    QPointer<AuthenticationManager> self(this);
    const quint64 generation = m_authenticationGeneration;
    std::exception_ptr failure;
    try {
        const QByteArray body = co_await request(QStringLiteral("api/v1/auth/me"), "GET", m_accessToken, std::nullopt, QStringList());
        AccountWire::decodeCurrentUserResponse(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_authenticationGeneration) co_return;
    if (failure) {
        // The lock stays as reported; only maintenance is worth noting.
        handleMaintenanceResponse(failure);
        co_return;
    }
    // The account answers again: the lock's stated end has passed.
    resetAIAccess();
}

} // namespace ombrelo
