// The account's AI-access lock as the backend last reported it, and the check scheduled for just
// after a temporary lock ends.
#include "OmbreloApp/Account/AuthenticationManager.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"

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
    const OwnerGuard guard = OwnerGuard::of(this);
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    QCoro::Task<> sleeping = clock->sleep(delay);
    co_await guard(std::move(sleeping));
    if (cancellation.isCancelled()) co_return;
    QCoro::Task<> refreshing = refreshAIAccess();
    co_await std::move(refreshing);
}

QCoro::Task<> AuthenticationManager::refreshAIAccess() {
    if (!m_accessToken) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    const quint64 generation = m_authenticationGeneration;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> asking = request(QStringLiteral("api/v1/auth/me"), "GET", m_accessToken, std::nullopt, QStringList());
        const QByteArray body = co_await guard(std::move(asking));
        AccountWire::decodeCurrentUserResponse(body);
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (generation != m_authenticationGeneration) co_return;
    if (failure) {
        // The lock stays as reported; only maintenance is worth noting.
        handleMaintenanceResponse(failure);
        co_return;
    }
    // The account answers again: the lock's stated end has passed.
    resetAIAccess();
}

} // namespace ombrelo
