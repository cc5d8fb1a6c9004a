#pragma once

#include <QJsonArray>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

namespace ombrelo {

// The reading side of an enumeration's wire text: the case whose toWire() equals the text
// exactly, found through the enumeration's list of all cases.
template <typename E, std::size_t N>
std::optional<E> enumFromWire(const std::array<E, N>& allCases, QStringView raw) {
    for (E value : allCases)
        if (toWire(value) == raw) return value;
    return std::nullopt;
}

// The writing side of a list of enumeration values: their wire texts in order.
template <typename E>
QJsonArray toWireArray(const std::vector<E>& values) {
    QJsonArray out;
    for (E value : values) out.append(toWire(value));
    return out;
}

} // namespace ombrelo
