#pragma once

#include <functional>
#include <map>
#include <utility>

namespace ombrelo {

// The view model's one will-change announcement. Screens subscribe and re-read what they show;
// it is sent before a published value changes. Main thread only.
class ObjectWillChangePublisher {
public:
    using Subscriber = std::function<void()>;

    ObjectWillChangePublisher() = default;
    ObjectWillChangePublisher(const ObjectWillChangePublisher&) = delete;
    ObjectWillChangePublisher& operator=(const ObjectWillChangePublisher&) = delete;

    int subscribe(Subscriber subscriber) {
        const int id = ++m_lastID;
        m_subscribers.emplace(id, std::move(subscriber));
        return id;
    }
    void unsubscribe(int id) { m_subscribers.erase(id); }

    void send() const {
        // A subscriber may unsubscribe while it runs: walk a copy.
        const auto subscribers = m_subscribers;
        for (const auto& [id, subscriber] : subscribers) subscriber();
    }

private:
    int m_lastID = 0;
    std::map<int, Subscriber> m_subscribers;
};

// A published property: every assignment, also of an equal value, announces the change first,
// then stores the value, then runs the property's observer before it returns.
template <typename T>
class Published {
public:
    Published(ObjectWillChangePublisher& publisher, T initial = T{}) : m_publisher(&publisher), m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const noexcept { return m_value; }
    const T& operator()() const noexcept { return m_value; }
    const T* operator->() const noexcept { return &m_value; }

    void set(T value) {
        m_publisher->send();
        m_value = std::move(value);
        if (m_observer) m_observer();
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // The action that runs after each assignment (one per property; installing replaces it).
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

private:
    ObjectWillChangePublisher* m_publisher;
    T m_value;
    std::function<void()> m_observer;
};

} // namespace ombrelo
