#pragma once

#include <QObject>
#include <concepts>
#include <utility>

namespace ombrelo {

// The change signal of one window-state cell. Surfaces connect to `changed` of the cells they
// draw from; the cell has its new value when the signal arrives.
class StateCellSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// One cell of the window's state: a value, and a signal after every change. An assignment of an
// equal value changes nothing and sends nothing, so a surface may write back what it read.
template <typename T>
class StateCell final : public StateCellSignal {
public:
    explicit StateCell(T initial = T{}) : m_value(std::move(initial)) {}
    StateCell(const StateCell&) = delete;
    StateCell& operator=(const StateCell&) = delete;

    const T& get() const noexcept { return m_value; }
    const T& operator()() const noexcept { return m_value; }

    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value) return;
        }
        m_value = std::move(value);
        emit changed();
    }
    StateCell& operator=(T value) {
        set(std::move(value));
        return *this;
    }

private:
    T m_value;
};

} // namespace ombrelo
