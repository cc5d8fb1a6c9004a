#include "OmbreloApp/Concurrency/OwnerGuard.h"

namespace ombrelo {

namespace {
// A QObject owner's anchor, kept as the owner's child so that every guard of the owner shares it.
class OwnerAnchorHolder final : public QObject {
public:
    explicit OwnerAnchorHolder(QObject* owner) : QObject(owner), anchor(std::make_shared<owner_guard_detail::OwnerAnchor>()) {
        anchor->context = owner;
        anchor->ownsContext = false;
        // `destroyed` comes before the owner's children go, so the end is seen no later than a
        // QPointer to the owner would see it.
        QObject::connect(owner, &QObject::destroyed, this, [held = anchor] { owner_guard_detail::endAnchor(held); },
                         Qt::DirectConnection);
    }
    ~OwnerAnchorHolder() override { owner_guard_detail::endAnchor(anchor); }

    const std::shared_ptr<owner_guard_detail::OwnerAnchor> anchor;
};
} // namespace

void owner_guard_detail::endAnchor(const std::shared_ptr<OwnerAnchor>& anchor) {
    if (!anchor) return;
    anchor->alive.store(false, std::memory_order_release);
    QObject* context = nullptr;
    {
        const std::lock_guard lock(anchor->contextMutex);
        context = std::exchange(anchor->context, nullptr);
    }
    // Deleting the context drops what is still queued on it; an owner that is its own context is
    // being destroyed, which drops it the same way.
    if (anchor->ownsContext) delete context;
}

OwnerGuard OwnerGuard::of(QObject* owner) {
    if (!owner) return OwnerGuard();
    for (QObject* child : owner->children()) {
        if (auto* holder = dynamic_cast<OwnerAnchorHolder*>(child)) return OwnerGuard(holder->anchor);
    }
    return OwnerGuard((new OwnerAnchorHolder(owner))->anchor);
}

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

std::shared_ptr<TaskHandle> OwnerGuard::startTaskNow(std::function<QCoro::Task<>(CancellationToken)> body) const {
    const OwnerGuard owner = *this;
    const std::function<void(std::function<void()>)> now = [owner](std::function<void()> work) {
        if (owner.isAlive()) work();
    };
    return startTaskPostedBy(now, std::move(body));
}

OwnerLifetime::OwnerLifetime() : m_anchor(std::make_shared<owner_guard_detail::OwnerAnchor>()) { m_anchor->context = new QObject(); }

void OwnerLifetime::end() { owner_guard_detail::endAnchor(std::exchange(m_anchor, nullptr)); }

} // namespace ombrelo
