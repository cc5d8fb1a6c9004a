#pragma once

#include <QStringView>
#include <array>
#include <optional>

namespace ombrelo {

// The reading side of an enumeration's wire text: the case whose toWire() equals the text
// exactly, found through the enumeration's list of all cases.
template <typename E, std::size_t N>
std::optional<E> enumFromWire(const std::array<E, N>& allCases, QStringView raw) {
    for (E value : allCases)
        if (toWire(value) == raw) return value;
    return std::nullopt;
}

} // namespace ombrelo
