#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo {

// The reading side of an enumeration's wire text: the case whose toWire() equals the text
// exactly, found through the enumeration's list of all cases.
template <typename E, std::size_t N>
std::optional<E> enumFromWire(const std::array<E, N>& allCases, QStringView raw) {
    // The texts of the first list asked about are made once: the store reads thousands of rows at a
    // start, and made every case's text again for each. Another list of the same cases is read as before.
    static const std::array<std::pair<E, QString>, N> texts = [&allCases] {
        std::array<std::pair<E, QString>, N> made;
        for (std::size_t i = 0; i < N; ++i) made[i] = {allCases[i], toWire(allCases[i])};
        return made;
    }();
    bool sameList = true;
    for (std::size_t i = 0; i < N && sameList; ++i) sameList = texts[i].first == allCases[i];
    if (sameList) {
        for (const auto& [value, text] : texts)
            if (text == raw) return value;
        return std::nullopt;
    }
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
