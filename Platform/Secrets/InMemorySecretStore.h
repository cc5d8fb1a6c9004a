#pragma once

#include "OmbreloCore/Account/SecretStore.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace ombrelo {

// The secret store of the tests: a map, with failures scripted per operation.
class InMemorySecretStore final : public SecretStore {
public:
    enum class Operation { read, write, remove };

    std::optional<QByteArray> read(const Item& item) override;
    void write(const Item& item, const QByteArray& secret) override;
    void remove(const Item& item) override;

    // The next `times` calls of the operation fail with the error (-1: every call until cleared).
    void fail(Operation operation, SecretStoreError error, int times = 1);
    void clearFailures();

    // Direct access, as another program on the desktop would have.
    std::optional<QByteArray> stored(const QString& service, const QString& account) const;
    void put(const QString& service, const QString& account, const QByteArray& secret);

    int calls(Operation operation) const;
    // The most calls that ever ran at the same time.
    int maximumConcurrentCalls() const { return m_maximumConcurrent; }
    // Runs inside every call, before it does anything (to hold a call open in a test).
    void setDuringCall(std::function<void(Operation)> hook);

private:
    struct Failure {
        Operation operation;
        SecretStoreError error;
        int times;
    };
    void enter(Operation operation);
    void leave();

    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::deque<Failure> m_failures;
    std::map<Operation, int> m_calls;
    std::function<void(Operation)> m_duringCall;
    std::atomic<int> m_concurrent{0};
    std::atomic<int> m_maximumConcurrent{0};
};

} // namespace ombrelo
