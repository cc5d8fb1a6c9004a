/*
 * Keeps secrets in a mutex-guarded map and opens each SecretStore call with enter(), where calls
 * are counted, the hook runs and scripted failures are thrown. fail() and setDuringCall() set up
 * that behaviour, while stored() and put(), called directly, bypass it.
 */
#include "Platform/Secrets/InMemorySecretStore.h"

namespace ombrelo {

void InMemorySecretStore::enter(Operation operation) {
    const int now = ++m_concurrent;
    int seen = m_maximumConcurrent.load();
    // Raises the maximum without the mutex: a failed exchange reloads seen, and the loop ends once
    // another thread has recorded a value at least as high.
    while (now > seen && !m_maximumConcurrent.compare_exchange_weak(seen, now)) {
    }
    std::function<void(Operation)> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_calls[operation];
        hook = m_duringCall;
    }
    // The hook runs from a copy and without the lock, so it may block or use the store's locked
    // methods without a deadlock.
    if (hook) hook(operation);
    std::lock_guard lock(m_mutex);
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (it->operation != operation) continue;
        const SecretStoreError error = it->error;
        // With times 2 the second match erases the entry; -1 is not counted down and stays until
        // clearFailures().
        if (it->times > 0 && --it->times == 0) m_failures.erase(it);
        // The throw skips the caller's leave(), so the running count is lowered here.
        --m_concurrent;
        throw error;
    }
}

void InMemorySecretStore::leave() { --m_concurrent; }

std::optional<QByteArray> InMemorySecretStore::read(const Item& item) {
    enter(Operation::read);
    std::optional<QByteArray> out = stored(item.service, item.account);
    leave();
    return out;
}

void InMemorySecretStore::write(const Item& item, const QByteArray& secret) {
    enter(Operation::write);
    put(item.service, item.account, secret);
    leave();
}

void InMemorySecretStore::remove(const Item& item) {
    enter(Operation::remove);
    {
        std::lock_guard lock(m_mutex);
        m_items.erase({item.service, item.account});
    }
    leave();
}

void InMemorySecretStore::fail(Operation operation, SecretStoreError error, int times) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back(Failure{operation, std::move(error), times});
}

void InMemorySecretStore::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

std::optional<QByteArray> InMemorySecretStore::stored(const QString& service, const QString& account) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_items.find({service, account});
    if (it == m_items.end()) return std::nullopt;
    return it->second;
}

void InMemorySecretStore::put(const QString& service, const QString& account, const QByteArray& secret) {
    std::lock_guard lock(m_mutex);
    m_items[{service, account}] = secret;
}

int InMemorySecretStore::calls(Operation operation) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_calls.find(operation);
    return it == m_calls.end() ? 0 : it->second;
}

void InMemorySecretStore::setDuringCall(std::function<void(Operation)> hook) {
    std::lock_guard lock(m_mutex);
    m_duringCall = std::move(hook);
}

} // namespace ombrelo
