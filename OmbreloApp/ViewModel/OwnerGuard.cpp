/*
 * Lets tasks and posted calls outlive the object that started them without running on it
 * afterwards: guards and owner share an anchor, and OwnerLifetime::end() closes it.
 */
#include "OmbreloApp/ViewModel/OwnerGuard.h"

namespace ombrelo {

// Call it inside a catch handler; elsewhere there is no current exception and it does nothing.
void rethrowIfOwnerGone() {
    if (isOwnerGone(std::current_exception())) throw OwnerGone{};
}

bool isOwnerGone(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const OwnerGone&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The lock spans the check and the post, so end() cannot delete the context in between. Work for
// an ended owner is dropped.
void OwnerGuard::post(std::function<void()> work) const {
    if (!m_anchor) return;
    const std::lock_guard lock(m_anchor->contextMutex);
    if (!m_anchor->context || !m_anchor->alive.load(std::memory_order_acquire)) return;
    MainActor::post(m_anchor->context, std::move(work));
}

std::shared_ptr<TaskHandle> OwnerGuard::startTask(std::function<QCoro::Task<>(CancellationToken)> body) const {
    const OwnerGuard owner = *this;
    const std::function<void(std::function<void()>)> post = [owner](std::function<void()> work) { owner.post(std::move(work)); };
    return startTaskPostedBy(post, std::move(body));
}

OwnerLifetime::OwnerLifetime() : m_anchor(std::make_shared<owner_guard_detail::OwnerAnchor>()) { m_anchor->context = new QObject(); }

// Only the first call acts, as it takes the anchor out of the member.
void OwnerLifetime::end() {
    const std::shared_ptr<owner_guard_detail::OwnerAnchor> anchor = std::exchange(m_anchor, nullptr);
    if (!anchor) return;
    anchor->alive.store(false, std::memory_order_release);
    QObject* context = nullptr;
    {
        const std::lock_guard lock(anchor->contextMutex);
        context = std::exchange(anchor->context, nullptr);
    }
    // Deleting the context drops what is still queued on it.
    delete context;
}

} // namespace ombrelo
